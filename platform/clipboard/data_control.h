#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard/wayland_selection.h"

struct wl_registry;
struct wl_seat;

// A global the compositor announced.
struct WaylandGlobal {
    uint32_t name = 0;
    std::string interface;
    uint32_t version = 0;
};

// The data-control device of one seat: the offers the compositor announced, the one that
// is the clipboard now, and the two requests the program makes. Offers of the primary
// selection are dropped as they come.
class WaylandSelection::Device {
  public:
    virtual ~Device() = default;

    // The clipboard's offer: a number that changes with each copy (0: empty, also when
    // the offer has no format) and its formats. Valid after the compositor's events were
    // dispatched.
    uint64_t selectionId() const { return selectionId_; }
    // The number of the newest offer with a type so far (0: none yet): offers are numbered
    // in the order the compositor announces them.
    uint64_t newestId() const { return lastId_; }
    QStringList formats() const;
    // True once the compositor has ended the device.
    bool finished() const { return finished_; }
    // How many offers that MayBePicture were replaced by another offer, ours included, or
    // went with their owner, before all of their bytes were fetched.
    uint64_t replaced() const { return replaced_; }
    // All the bytes of the clipboard's offer were fetched in one format.
    void Fetched() { fetched_ = true; }

    // Asks the owner of the clipboard's offer to write it in the format into fd, which
    // the caller keeps and closes.
    virtual void Receive(const QString& format, int fd) = 0;
    // Sets a selection of our own that offers nothing but kEmptiedType, and forgets the offer
    // at once.
    virtual void Clear() = 0;

    // The one type of our empty clipboard: a name of our own, which no program reads. A
    // selection without any type would do as well but for KDE: Klipper takes one for an empty
    // clipboard and puts its last entry back, marked application/x-kde-onlyReplaceEmpty,
    // which kwin 5.27 refuses while any selection is set, and sends Klipper our selection
    // again; the two then take turns thousands of times a second for as long as our selection
    // stays. With a type, Klipper finds the clipboard in use (by a type it does not store)
    // and leaves it alone. An offer of this type alone is an empty clipboard, ours or another
    // Pikrova's.
    static constexpr const char* kEmptiedType = "application/x-pikrova-emptied";

  protected:
    void Announced(void* offer) { offers_[offer]; }
    void Offered(void* offer, const char* mimeType) {
        offers_[offer] << QString::fromUtf8(mimeType);
    }
    // The offer (nullptr: none) is the clipboard now; returns the one it replaces, which
    // the caller destroys. A new offer with a type is reported (NoticeClipboardCopy).
    void* Selected(void* offer);
    // The offer is no longer of use; the caller destroys it.
    void Dropped(void* offer) { offers_.erase(offer); }
    void Finished() { finished_ = true; }
    void* selection() const { return selection_; }

  private:
    std::map<void*, QStringList> offers_;
    void* selection_ = nullptr;
    uint64_t selectionId_ = 0;
    uint64_t lastId_ = 0;
    uint64_t replaced_ = 0;
    bool fetched_ = false;
    bool finished_ = false;
};

// The data-control device of the seat, by ext-data-control when the compositor announced
// it, else by wlr-data-control; nullptr when it announced neither.
std::unique_ptr<WaylandSelection::Device> MakeDataControlDevice(
    wl_registry* registry, const std::vector<WaylandGlobal>& globals, wl_seat* seat);
