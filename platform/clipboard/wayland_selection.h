#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/selection_source.h"

struct wl_display;

// The clipboard of a Wayland compositor through its data-control protocol
// (ext_data_control_manager_v1, or zwlr_data_control_manager_v1 where that is all the
// compositor has), on a connection of its own: it sees and empties the clipboard of the
// first seat whether or not a window of ours has the keyboard focus, and whether our
// windows are Wayland or XWayland windows.
//
// The compositor's events are taken in by every call and, between calls, from the event loop
// (a socket notifier), which reports each new copy at once (NoticeClipboardCopy). An offer's
// bytes come through a pipe that the owner writes into; every wait for the next bytes is
// bounded (kOwnerAnswerTime, kTransferTime in all) and keeps the windows answering
// (fd_wait.h); a pipe closed without any bytes is followed by a wait of up to kOwnerGoneTime
// for the compositor to tell whether the owner quit (its copy is gone then, and counted
// among the replaced copies). The clear first asks the compositor for a round trip (answered within
// kOwnerAnswerTime), so that every copy it took before then is known, and only if the
// clipboard still holds the offer read, sets a selection of our own that offers nothing (but a
// type of our own, which KDE's Klipper needs: Device::kEmptiedType): the clipboard is empty,
// but owned, so that no clipboard manager or bridge to X11 finds it without an owner and puts
// its last picture back. The protocol's selection carries no
// serial the compositor could refuse it by: a copy that reaches the compositor in the
// moment between its answer and our clear is emptied with it. A second round trip after the
// clear shows such a copy (the compositor announces it before our empty selection), and it
// is counted among the replaced copies.
class WaylandSelection : public SelectionSource {
  public:
    static constexpr std::chrono::milliseconds kOwnerGoneTime{500};
    // Connects to the compositor (nullptr: WAYLAND_DISPLAY). Throws Error
    // kClipboardUnavailable when there is no compositor, no seat or no data-control.
    explicit WaylandSelection(const char* display = nullptr);
    ~WaylandSelection() override;

    SelectionOffer Current() override;
    std::optional<QByteArray> Fetch(const SelectionOffer& offer, const QString& format) override;
    void ClearIf(const SelectionOffer& offer) override;
    uint64_t ReplacedCopies() const override;

    // Waits until the clipboard holds another offer than this one, or the deadline passes;
    // the clipboard's offer then. Throws Error kClipboardUnavailable when the connection or
    // the device ended.
    SelectionOffer Next(const SelectionOffer& offer, WaitClock::time_point deadline);

    // The number of the newest offer with a type that the calls so far took in (0: none):
    // every later one has a higher number.
    uint64_t NewestOffer() const;

    // The offer, if still the clipboard's, mirrors a copy counted elsewhere (one that the
    // compositor passed on from its X11 clipboard): it is not counted among the replaced
    // copies.
    void Mirrored(const SelectionOffer& offer);

    // The data-control device in use, by either protocol (data_control.cpp).
    class Device;

  private:
    // Reads and dispatches what the compositor sent, waiting for it until the deadline;
    // false when nothing came. Throws Error kClipboardUnavailable when the connection or the
    // device ended.
    bool ReadEvents(WaitClock::time_point deadline);
    // Dispatches what came, without waiting.
    void TakeEvents();
    // Dispatches until the compositor answered everything sent so far. Throws Error
    // kClipboardUnavailable when it does not within kOwnerAnswerTime.
    void RoundTrip();
    // The clipboard's offer as the events dispatched so far tell it.
    SelectionOffer Held() const;

    struct DisplayDeleter {
        void operator()(wl_display* display) const noexcept;
    };
    std::unique_ptr<wl_display, DisplayDeleter> display_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
