#pragma once

#include <memory>

#include "platform/clipboard/selection_source.h"

struct wl_display;

// The clipboard of a Wayland compositor through its data-control protocol
// (ext_data_control_manager_v1, or zwlr_data_control_manager_v1 where that is all the
// compositor has), on a connection of its own: it sees and empties the clipboard of the
// first seat whether or not a window of ours has the keyboard focus, and whether our
// windows are Wayland or XWayland windows.
//
// An offer's bytes come through a pipe that the owner writes into; every wait for the next
// bytes is bounded. The clear sets an empty selection only if no newer offer came.
class WaylandSelection : public SelectionSource {
  public:
    // Connects to the compositor (nullptr: WAYLAND_DISPLAY). Throws Error
    // kClipboardCannotOpen when there is no compositor, no seat or no data-control.
    explicit WaylandSelection(const char* display = nullptr);
    ~WaylandSelection() override;

    SelectionOffer Current() override;
    std::optional<QByteArray> Fetch(const SelectionOffer& offer, const QString& format) override;
    void ClearIf(const SelectionOffer& offer) override;

    // The data-control device in use, by either protocol (data_control.cpp).
    class Device;

  private:
    void TakeEvents();

    struct DisplayDeleter {
        void operator()(wl_display* display) const noexcept;
    };
    std::unique_ptr<wl_display, DisplayDeleter> display_;
    std::unique_ptr<Device> device_;
};
