/*
 * Reads and clears a Wayland compositor's clipboard on a private connection, while the device
 * object holds the selection state that events change. Incoming events after the constructor's
 * round trips pass through ReadEvents, which waits, dispatches and throws once the connection or
 * device has ended; TakeEvents, RoundTrip and Next build on it. An offer's id may go stale during
 * any wait, so Fetch and ClearIf compare it with the current selection's before acting. The copied
 * bytes themselves come through a pipe, not the connection.
 */
#include "platform/clipboard/wayland_selection.h"

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/data_control.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/notifier_pause.h"
#include "platform/clipboard/transfer_limit.h"
#include "platform/errors/error.h"
#include "platform/files/unique_fd.h"

namespace {

[[noreturn]] void Unavailable() {
    throw Error(kClipboardUnavailable);
}

struct RegistryDeleter {
    void operator()(wl_registry* registry) const noexcept { wl_registry_destroy(registry); }
};
struct SeatDeleter {
    void operator()(wl_seat* seat) const noexcept { wl_seat_destroy(seat); }
};

void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    static_cast<std::vector<WaylandGlobal>*>(data)->push_back({name, interface, version});
}

// Nothing to do, but the entry must exist: libwayland aborts when an event arrives whose listener
// function is null.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{.global = OnGlobal,
                                                 .global_remove = OnGlobalRemove};

}  // namespace

void WaylandSelection::DisplayDeleter::operator()(wl_display* display) const noexcept {
    wl_display_disconnect(display);
}

WaylandSelection::WaylandSelection(const char* display) : display_(wl_display_connect(display)) {
    if (!display_) {
        Unavailable();
    }
    std::vector<WaylandGlobal> globals;
    const std::unique_ptr<wl_registry, RegistryDeleter> registry(
        wl_display_get_registry(display_.get()));
    wl_registry_add_listener(registry.get(), &kRegistryListener, &globals);
    // The globals arrive as events, so the list is empty until this round trip has dispatched
    // them.
    if (wl_display_roundtrip(display_.get()) < 0) {
        Unavailable();
    }
    const auto seat = std::find_if(globals.begin(), globals.end(), [](const WaylandGlobal& g) {
        return g.interface == wl_seat_interface.name;
    });
    if (seat == globals.end()) {
        Unavailable();
    }
    // The device keeps working for the seat; the seat object itself is not needed after.
    const std::unique_ptr<wl_seat, SeatDeleter> seatObject(
        static_cast<wl_seat*>(wl_registry_bind(registry.get(), seat->name, &wl_seat_interface, 1)));
    device_ = MakeDataControlDevice(registry.get(), globals, seatObject.get());
    // The second round trip sends the device request and takes in the compositor's first events
    // for it, so a copy made before the start is already known.
    if (!device_ || wl_display_roundtrip(display_.get()) < 0) {
        Unavailable();
    }
    // New copies are seen as they come, also while no check runs. A connection that broke
    // is reported by the next check.
    notifier_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(display_.get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        try {
            TakeEvents();
        } catch (const Error&) {
            // A broken socket stays readable, so an enabled notifier would fire again and again.
            notifier_->setEnabled(false);
        }
    });
}

WaylandSelection::~WaylandSelection() {
    // The notifier goes first because its handler uses the device and the display. Destroying the
    // device may only queue requests, which the flush sends before display_ disconnects as a
    // member.
    notifier_.reset();
    device_.reset();
    wl_display_flush(display_.get());
}

bool WaylandSelection::ReadEvents(WaitClock::time_point deadline) {
    wl_display* display = display_.get();
    // Preparing fails while events are still queued, so those are dispatched first. Once it
    // succeeds, exactly one read or cancel must follow, which the two branches below provide.
    while (wl_display_prepare_read(display) != 0) {
        wl_display_dispatch_pending(display);
    }
    // Queued requests must leave before the wait, or the compositor would never answer them.
    wl_display_flush(display);
    const bool readable = WaitReadable(wl_display_get_fd(display), deadline);
    if (readable) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_pending(display);
    if (wl_display_get_error(display) != 0 || device_->finished()) {
        Unavailable();
    }
    return readable;
}

void WaylandSelection::TakeEvents() {
    // A deadline of now makes this a look at the socket without a wait.
    ReadEvents(WaitClock::now());
}

// Does the work of wl_display_roundtrip, but with a deadline, as that call would block for as long
// as the compositor stays silent. The compositor handles requests in order, so the sync callback
// fires after the events of everything sent before it.
void WaylandSelection::RoundTrip() {
    struct CallbackDeleter {
        void operator()(wl_callback* callback) const noexcept { wl_callback_destroy(callback); }
    };
    static constexpr wl_callback_listener kDone{
        .done = [](void* done, wl_callback*, uint32_t) { *static_cast<bool*>(done) = true; }};
    bool done = false;
    const std::unique_ptr<wl_callback, CallbackDeleter> sync(wl_display_sync(display_.get()));
    wl_callback_add_listener(sync.get(), &kDone, &done);
    const WaitClock::time_point deadline = WaitClock::now() + kOwnerAnswerTime;
    while (!done) {
        // A false return before the deadline is no failure; the loop then waits again for the time
        // that is left.
        if (!ReadEvents(deadline) && WaitClock::now() >= deadline) {
            Unavailable();
        }
    }
}

SelectionOffer WaylandSelection::Current() {
    // The waits keep the windows answering, so the notifier is held off for the whole call; its
    // handler would otherwise dispatch in the middle of one.
    const NotifierPause call(*notifier_);
    TakeEvents();
    return Held();
}

SelectionOffer WaylandSelection::Next(const SelectionOffer& offer, WaitClock::time_point deadline) {
    const NotifierPause call(*notifier_);
    TakeEvents();
    // An emptied clipboard has id 0 and so ends the wait like a new copy does.
    while (device_->selectionId() == offer.id && ReadEvents(deadline)) {
    }
    return Held();
}

SelectionOffer WaylandSelection::Held() const {
    return SelectionOffer{device_->selectionId(), device_->formats(), true, 0};
}

std::optional<QByteArray> WaylandSelection::Fetch(const SelectionOffer& offer,
                                                  const QString& format) {
    const NotifierPause call(*notifier_);
    TakeEvents();
    // Receive takes no offer and asks the device's current selection, so a stale id must stop here
    // or a newer copy's bytes would be returned as this one's.
    if (offer.id == 0 || offer.id != device_->selectionId()) {
        return std::nullopt;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        Unavailable();
    }
    const UniqueFd readEnd(ends[0]);
    {
        // The scope closes our copy of the write end. While it stayed open, read would never
        // return 0 and each transfer would end in a timeout.
        const UniqueFd writeEnd(ends[1]);
        device_->Receive(format, writeEnd.Get());
        if (wl_display_flush(display_.get()) < 0) {
            Unavailable();
        }
    }
    // The owner writes and closes its end; the end of the data is the end of the pipe.
    const TransferLimit limit;
    QByteArray data;
    char buffer[65536];
    for (;;) {
        // Each wait restarts at kOwnerAnswerTime but is cut off at the transfer's end: data still
        // moving after 7 of the 10 seconds leaves at most 3 for the next piece.
        if (!WaitReadable(readEnd.Get(),
                          std::min(WaitClock::now() + kOwnerAnswerTime, limit.end()))) {
            Unavailable();
        }
        const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
        if (got == 0) {
            if (data.isEmpty()) {
                // No bytes at all: an owner that quit when asked closes its end before the
                // compositor tells that its copy went with it. That news is waited for, up
                // to kOwnerGoneTime, so that a copy gone is not taken for one of no picture.
                const WaitClock::time_point deadline = WaitClock::now() + kOwnerGoneTime;
                while (device_->selectionId() == offer.id && ReadEvents(deadline)) {
                }
                if (device_->selectionId() != offer.id) {
                    return std::nullopt;
                }
            } else if (offer.id == device_->selectionId()) {
                // Fetched names no offer either, so it is called only while this one is current;
                // otherwise a newer, unread copy would be marked as read.
                device_->Fetched();
            }
            return data;
        }
        // An interrupted read or one with nothing ready yet is no error; the loop goes back to
        // waiting.
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
            Unavailable();
        }
        if (got > 0) {
            limit.Append(data, buffer, got);
        }
    }
}

void WaylandSelection::ClearIf(const SelectionOffer& offer) {
    const NotifierPause call(*notifier_);
    RoundTrip();
    // Checked only after the round trip, whose events may have brought a newer copy. With id 0
    // there is nothing to clear.
    if (offer.id != 0 && offer.id == device_->selectionId()) {
        device_->Clear();
        RoundTrip();
    }
}

uint64_t WaylandSelection::NewestOffer() const {
    return device_->newestId();
}

void WaylandSelection::Mirrored(const SelectionOffer& offer) {
    if (offer.id != 0 && offer.id == device_->selectionId()) {
        device_->Fetched();
    }
}

uint64_t WaylandSelection::ReplacedCopies() const {
    return device_->replaced();
}
