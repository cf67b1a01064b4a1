#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QSocketNotifier>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/selection_source.h"

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
};
// Replies and events of xcb are malloc'ed blocks.
struct XcbFreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;
template <class T>
using XcbPtr = std::unique_ptr<T, XcbFreeDeleter>;

// The CLIPBOARD selection of an X server, on a connection of its own (never Qt's, so no
// wait of ours holds up Qt's event handling, and none of Qt's waits holds up ours).
//
// Owner changes come from XFixes selection events, taken in by every call and, between
// calls, from the event loop (a socket notifier), which reports each new copy at once
// (NoticeClipboardCopy); an offer's formats from its TARGETS, of which only the picture types
// are kept (compared as atoms interned at the start, so that no offer costs a question to
// the server per type); the bytes through a property
// of a window of ours, in one piece or as an INCR transfer. Every wait for the owner is
// bounded (kOwnerAnswerTime for each answer, kTransferTime for a transfer) and keeps the
// windows answering (fd_wait.h); a transfer ends at once when another copy replaces its
// offer.
//
// The clear makes our window the owner, with the time of the copy that was read (which the
// X server ignores when a newer copy took the clipboard since), and offers nothing: the
// clipboard is empty, but owned, so that no clipboard manager or bridge between window
// systems finds it without an owner and puts its last picture back. Requests to it are
// refused (TARGETS names only itself), answered from Qt's event loop whenever they come.
// A copy made in the same millisecond as the one read is not newer to the X server and is
// emptied with it: it is counted among the replaced copies.
//
// A picture read whose owner quits before our clear took the clipboard (its window destroyed
// or its connection closed, so the clipboard is left without an owner) may be put back by the
// session's clipboard manager, which keeps the clipboard filled when its owner quits; the X
// server then ignores our clear if the manager came first, and the manager overrides it if it
// came later. So the next owner after such a quit, if it is a window of the clipboard
// manager's client (the owner of CLIPBOARD_MANAGER), and if it offers a picture, is that
// picture put back: once its formats are asked (by Current, never from the event loop) it is
// emptied with its own time and never offered. What it offers otherwise (its last text, put
// back on a clipboard it found empty) is an offer of no picture, left alone. A copy by any
// other program is an offer as ever, and so is the manager's own once it has asked our
// emptied clipboard for its formats (it has seen the clear, so it no longer puts the picture
// back; what it offers then the user chose). So the clipboard is emptied at most twice for a
// copy taken: our clear, and that picture put back once; it is never changed between the
// calls, nor while no call asks.
//
// Under a Wayland compositor, the X server is its XWayland, and the compositor's window
// manager client (the owner of WM_S0) bridges the two clipboards: an offer by one of its
// windows is a copy made on the Wayland side (SelectionOffer::bridged). The other way, sway
// 1.7 and kwin 5.27 pass an X11 program's copy to their Wayland clipboard only while a window
// of an X11 program has the input focus (not none, as sway leaves it, nor a window of the
// window manager's own, as kwin does, while a Wayland window has the focus): an offer made
// then is passedOn. ReplacedBridgedCopies counts the offers of the bridge among
// ReplacedCopies.
//
// The compositor passes Wayland programs' copies on to X11 programs through one window of its
// own, for every copy alike; GNOME's mutter also
// keeps a copy of each picture and, when the program behind the clipboard quits, puts it back
// under the same window. Nothing on X11 tells that copy from a new one, so it is an offer as
// ever; what can be told is how the compositor answers for the copy that is gone:
//   - with no bytes for a picture it listed (the program quit): the copy is gone, not broken,
//     and the next owner (mutter's copy, a few ms later) is waited for as during a transfer;
//   - after its window took the clipboard again (an answer for the old copy that comes after
//     the owner event is served from the new one): no answer for the old copy, which was
//     replaced;
//   - late, to a conversion given up: no answer to the next conversion (see Handle).
// A program that quits after our read but before the compositor took our clear still leaves
// mutter's copy as a second offer; once it has our clear, mutter keeps nothing to put back.
class X11Selection : public SelectionSource {
  public:
    // Connects to the display (nullptr: DISPLAY). Throws Error kClipboardUnavailable when
    // there is no such X server or it lacks XFixes.
    explicit X11Selection(const char* display = nullptr);
    ~X11Selection() override;

    SelectionOffer Current() override;
    std::optional<QByteArray> Fetch(const SelectionOffer& offer, const QString& format) override;
    void ClearIf(const SelectionOffer& offer) override;
    uint64_t ReplacedCopies() const override { return replaced_; }
    uint64_t ReplacedBridgedCopies() const { return replacedBridged_; }

  private:
    xcb_atom_t Atom(const char* name);
    // The atoms of the names, interned in one round trip.
    std::vector<xcb_atom_t> Atoms(const std::vector<QByteArray>& names);
    void TakeEvents();
    void Handle(const xcb_generic_event_t& event);
    // The clipboard holds the offer now (id 0: nothing); the one before it is counted among
    // the replaced copies (if it may have been a picture whose bytes did not all come) when
    // replaced: another copy or our clear took its place, or its owner quit. Not so when the
    // compositor took back a copy whose program quit (Fetch): its own copy of the picture
    // comes next.
    void Hold(const SelectionOffer& offer, bool replaced);
    // Answers a request to the empty clipboard we own: no format but TARGETS.
    void RefuseRequest(const xcb_selection_request_event_t& request);
    void OwnerChanged(const xcb_xfixes_selection_notify_event_t& notify);
    // A new offer of the window's at the time, its formats not yet asked.
    SelectionOffer NewOffer(xcb_window_t owner, uint32_t time);
    // Whether the window belongs to the client that owns the selection.
    bool OfSelectionOwner(xcb_atom_t selection, xcb_window_t window);
    bool OfClipboardManager(xcb_window_t window) {
        return OfSelectionOwner(clipboardManager_, window);
    }
    // Whether the window belongs to the window manager's client (the owner of WM_S0): under
    // Wayland, the compositor.
    bool OfCompositor(xcb_window_t window) { return OfSelectionOwner(windowManager_, window); }
    // Handles events until done() or the deadline; false when the deadline came first.
    bool WaitUntil(const std::function<bool()>& done, WaitClock::time_point deadline);
    // The selection converted to the target, bytes as the owner put them; nullopt when the
    // owner refused, or ended or was replaced by another copy before it answered or before
    // all was sent. Throws
    // Error kClipboardUnavailable when the owner does not answer.
    std::optional<QByteArray> Transfer(xcb_atom_t target, uint32_t time);
    // The conversion's property, deleted as it is read (an INCR owner then sends the next
    // piece). Throws Error kClipboardUnavailable when the server does not answer.
    XcbPtr<xcb_get_property_reply_t> TakeProperty();
    void LearnFormats();

    XcbConnectionPtr connection_;
    xcb_window_t window_ = 0;
    uint8_t xfixesEvent_ = 0;
    xcb_atom_t clipboard_ = 0;
    xcb_atom_t targets_ = 0;
    xcb_atom_t incr_ = 0;
    std::array<xcb_atom_t, 3> properties_{};
    xcb_atom_t property_ = 0;   // of the conversion in progress or the last
    uint64_t conversions_ = 0;  // asked so far, each into the next of properties_
    xcb_atom_t clipboardManager_ = 0;
    xcb_atom_t windowManager_ = 0;  // WM_S0
    // The picture types (PictureFormats), interned at the start: an offer's TARGETS are
    // compared with them.
    std::vector<std::pair<xcb_atom_t, QString>> pictureFormats_;

    SelectionOffer current_;
    xcb_window_t owner_ = XCB_NONE;  // of the clipboard, as the last owner event said
    uint64_t ownerChanges_ = 0;      // owner events taken in so far
    bool fetched_ = false;           // all the bytes of current_ were fetched in one format
    uint64_t lastId_ = 0;
    uint64_t replaced_ = 0;
    uint64_t replacedBridged_ = 0;
    uint64_t lastReplaced_ = 0;  // the offer counted last in replaced_
    uint64_t delivered_ = 0;     // the offer whose owner sent us its bytes last
    // The owner of the offer delivered quit before our clear: the next owner may be the
    // clipboard manager putting that picture back.
    bool putBackExpected_ = false;
    uint64_t putBackOffer_ = 0;  // the manager's offer that may be that picture put back

    // The conversion in progress: its target, and the property of the owner's answer
    // (XCB_NONE: refused) once it came.
    xcb_atom_t converting_ = 0;
    uint32_t requestTime_ = 0;
    std::optional<xcb_atom_t> answer_;
    bool propertyWritten_ = false;
    std::optional<uint32_t> serverTime_;  // of the last change of our property
    std::unique_ptr<QSocketNotifier> notifier_;
};
