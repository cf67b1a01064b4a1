#include "platform/clipboard/bridged_selection.h"

#include <utility>

BridgedSelection::BridgedSelection()
    : x11_(std::make_unique<X11Selection>()), wayland_(std::make_unique<WaylandSelection>()) {}

SelectionSource& BridgedSelection::Of(Side side) {
    if (side == Side::X11) {
        return *x11_;
    }
    return *wayland_;
}

void BridgedSelection::Copied(Side side, const SelectionOffer& own, const SelectionOffer& other) {
    latest_ = Copy{++lastId_, side, own, other};
}

void BridgedSelection::Update() {
    // The Wayland side first: an X11 copy that the compositor offers there took the X11
    // clipboard before, so the X11 events read afterwards tell of it. An X11 copy first seen
    // now was made after the last call read the X11 side, so its mirror comes after every
    // Wayland offer that call had read.
    const SelectionOffer wayland = wayland_->Current();
    const uint64_t waylandBefore = std::exchange(waylandNewest_, wayland_->NewestOffer());
    const SelectionOffer x11 = x11_->Current();
    if (x11.id != x11Seen_.id) {
        x11Seen_ = x11;
        mirrorExpected_ = 0;
        if (x11.id != 0 && !x11.bridged) {
            Copied(Side::X11, x11, waylandSeen_);
            mirrorExpected_ = x11.passedOn ? x11.id : 0;
            mirrorOffer_ = waylandBefore + 1;
        }
    }
    if (wayland.id != waylandSeen_.id) {
        waylandSeen_ = wayland;
        const bool mirror = wayland.id != 0 && mirrorExpected_ != 0 && mirrorExpected_ == x11.id &&
                            wayland.id == mirrorOffer_;
        if (wayland.id > mirrorOffer_) {
            mirrorExpected_ = 0;  // past the mirror, seen or not: later offers are copies
        }
        if (mirror) {
            mirrorExpected_ = 0;
            wayland_->Mirrored(wayland);
            latest_.other = wayland;
        } else if (wayland.id != 0) {
            // The X11 clipboard follows the Wayland one by itself once the compositor's mirror
            // of this copy or of our clear takes it; what a program offers there is older.
            Copied(Side::Wayland, wayland, x11.bridged ? SelectionOffer{} : x11);
        }
    }
    // An X11 offer may come before its formats are known, which a later call learns.
    const SelectionOffer& now = latest_.side == Side::X11 ? x11 : wayland;
    if (now.id == latest_.own.id) {
        latest_.own = now;
    }
}

SelectionOffer BridgedSelection::Current() {
    Update();
    const SelectionOffer& held = latest_.side == Side::X11 ? x11Seen_ : waylandSeen_;
    if (latest_.id == 0 || held.id != latest_.own.id) {
        return SelectionOffer{};
    }
    SelectionOffer offer = latest_.own;
    offer.id = latest_.id;
    return offer;
}

std::optional<QByteArray> BridgedSelection::Fetch(const SelectionOffer& offer,
                                                  const QString& format) {
    if (offer.id == 0 || offer.id != latest_.id) {
        return std::nullopt;
    }
    return Of(latest_.side).Fetch(latest_.own, format);
}

void BridgedSelection::ClearIf(const SelectionOffer& offer) {
    Update();
    if (offer.id != 0 && mirrorExpected_ != 0 && offer.id == latest_.id) {
        wayland_->Next(waylandSeen_, WaitClock::now() + kOwnerAnswerTime);
        Update();
        mirrorExpected_ = 0;  // also when it did not come in time: it is given up
    }
    if (offer.id == 0 || offer.id != latest_.id) {
        return;  // a newer copy holds the clipboard
    }
    const Copy copy = latest_;
    Of(copy.side).ClearIf(copy.own);
    if (copy.other.id != 0 && MayBePicture(copy.other)) {
        Of(copy.side == Side::X11 ? Side::Wayland : Side::X11).ClearIf(copy.other);
    }
}

uint64_t BridgedSelection::ReplacedCopies() const {
    return x11_->ReplacedCopies() - x11_->ReplacedBridgedCopies() + wayland_->ReplacedCopies();
}
