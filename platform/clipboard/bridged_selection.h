#pragma once

#include <memory>

#include "platform/clipboard/selection_source.h"
#include "platform/clipboard/wayland_selection.h"
#include "platform/clipboard/x11_selection.h"

// The clipboard of a Wayland compositor that bridges it with the clipboard of its XWayland
// (sway, kwin): both are watched, and each copy is one offer, whichever side it was made on.
//
// What sway 1.7 and kwin 5.27 do, as their XFixes events and data-control offers show:
//   - A Wayland program's copy is offered on the Wayland side, and the compositor's window
//     manager client (the owner of WM_S0; under sway also of CLIPBOARD_MANAGER) takes the
//     X11 clipboard for it: sway always, kwin while an X11 window has the focus. Our
//     Wayland clear is passed to X11 the same way, as a clipboard without a picture.
//   - An X11 program's copy is offered on the X11 side. Only while an X11 program's window
//     has the input focus does the compositor ask its formats and offer it on the Wayland
//     side as well; otherwise (a Wayland window focused: the X11 focus is none under sway,
//     a window of the window manager's own under kwin) the copy stays on X11 alone.
//   - Our X11 clear is passed on while an X11 window has the focus: sway empties its
//     Wayland clipboard, kwin offers a clipboard of no picture there. Otherwise it stays on
//     X11.
// So it is who offers that tells the copies from the compositor's mirrors of them:
//   - an X11 offer of a window of the window manager client (SelectionOffer::bridged) is
//     the mirror of a Wayland copy or clear, never a copy of its own;
//   - the first Wayland offer with a type after an X11 program's copy that was made while an
//     X11 program had the focus (SelectionOffer::passedOn), while the X11 clipboard still
//     holds that copy, is its mirror (the compositor offers it only after the copy took the
//     X11 clipboard, whose event is read before the Wayland side's). Data-control offers are
//     numbered in the order they come: only the first one after those announced before the
//     X11 copy was seen can be the mirror, also when it was replaced before a call saw it;
//   - every other offer is a copy, read on its own side: a Wayland copy made while the X11
//     copy is read, after its mirror, is a copy.
// A Wayland copy made in the moment between such an X11 copy and the compositor offering
// its mirror is taken for the mirror; nothing but timing could tell them apart.
//
// The clear empties the side of the copy, and on the other side whatever picture it held when
// the copy came (the copy's mirror, or an older copy), each only if it still holds it: a newer
// copy stays on both sides, and so does what is no picture (a clipboard manager's text, put
// back when it found the clipboard empty, is never emptied: each clear would bring it back). (One
// exception, which the sides count among the replaced copies: under sway, an X11 copy made while
// our Wayland clear is on its way is replaced by the window manager's mirror of that clear.) An X11
// copy whose mirror is still to come is emptied only once the mirror came (or after
// kOwnerAnswerTime): emptied before, the compositor would offer the mirror of a copy that is gone,
// which would be taken for a new copy.
class BridgedSelection : public SelectionSource {
  public:
    // Throws Error kClipboardUnavailable when either side cannot be reached.
    BridgedSelection();

    SelectionOffer Current() override;
    std::optional<QByteArray> Fetch(const SelectionOffer& offer, const QString& format) override;
    void ClearIf(const SelectionOffer& offer) override;
    // The replaced copies of both sides, the compositor's mirrors left out.
    uint64_t ReplacedCopies() const override;

  private:
    enum class Side { X11, Wayland };
    // The copy last seen: its number as the program sees it, and the offers of both sides.
    struct Copy {
        uint64_t id = 0;
        Side side = Side::X11;
        SelectionOffer own;    // of its side
        SelectionOffer other;  // of the other side: its mirror, or what it held before
    };

    SelectionSource& Of(Side side);
    // Takes in what both sides offer now.
    void Update();
    void Copied(Side side, const SelectionOffer& own, const SelectionOffer& other);

    std::unique_ptr<X11Selection> x11_;
    std::unique_ptr<WaylandSelection> wayland_;
    SelectionOffer x11Seen_;  // the offers of each side seen last
    SelectionOffer waylandSeen_;
    uint64_t mirrorExpected_ = 0;  // the X11 offer whose Wayland mirror is still to come
    uint64_t mirrorOffer_ = 0;     // the number of the Wayland offer that can be that mirror
    uint64_t waylandNewest_ = 0;   // NewestOffer when Update last read the Wayland side
    Copy latest_;
    uint64_t lastId_ = 0;
};
