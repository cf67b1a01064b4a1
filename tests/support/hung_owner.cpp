// A program that takes the clipboard and misbehaves as its owner, as a hung or broken
// program would: on X11 the CLIPBOARD selection (DISPLAY), under a Wayland compositor the
// selection of its seat through wlr-data-control (WAYLAND_DISPLAY). It offers a PNG
// picture and, by the way it is asked to behave:
//   never                    never answers: on X11 not even the list of formats; under
//                            Wayland the pipe of a request stays open and empty; prints
//                            "asked" for each request it leaves unanswered;
//   vanish                   tells its formats, then ends when the picture is asked for;
//   told                     ends the moment it told its formats (on X11 once it answered
//                            TARGETS; under Wayland once it owns the clipboard), as a copier
//                            that serves one request and quits (`xclip -loops 1`);
//   refused                  tells its formats, refuses a request for any other format than
//                            the picture (a clipboard manager asking for text), then ends;
//   cut FILE PIECE           serves the file's first piece of PIECE bytes (on X11 as an INCR
//                            transfer), then ends;
//   slow FILE PIECE PAUSE_MS serves the file's bytes in pieces of PIECE bytes, PAUSE_MS
//                            apart (on X11 always as an INCR transfer);
//   endless PIECE PAUSE_MS   the same with zero bytes that never end.
// Prints "owner" once it owns the clipboard, then stays until it is killed, loses the
// clipboard or ends as its behaviour says.
//
// usage: hung_owner x11|wayland [never | vanish | told | refused | cut FILE PIECE |
//                                slow FILE PIECE PAUSE_MS | endless PIECE PAUSE_MS]

#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/clipboard_owner.h"

namespace {

enum class Behaviour { Never, Vanish, Told, Refused, Serve };

// What the owner does when asked for the picture, and the bytes it serves.
struct Plan {
    Behaviour behaviour = Behaviour::Never;
    std::string bytes;  // served in pieces; empty with endless
    bool endless = false;
    bool cut = false;  // ends after the first piece
    size_t piece = 0;
    std::chrono::milliseconds pause{0};

    // The next piece after `sent` bytes; empty at the end.
    std::string Piece(size_t sent) const {
        if (endless) {
            return std::string(piece, '\0');
        }
        return sent < bytes.size() ? bytes.substr(sent, piece) : std::string();
    }
};

// "asked" only after "owner": a request can reach a Wayland owner while it still waits for
// the compositor to confirm its selection (a program that looks at every new copy at once).
bool announced = false;
int untold = 0;

void SayAsked() {
    if (!announced) {
        ++untold;
        return;
    }
    std::puts("asked");
    std::fflush(stdout);
}

void SayOwner() {
    std::puts("owner");
    announced = true;
    for (; untold > 0; --untold) {
        std::puts("asked");
    }
    std::fflush(stdout);
}

// An INCR transfer to one requestor: the next piece each time it deleted the last one.
struct IncrTransfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    size_t sent = 0;
    bool done = false;
};

int OwnX11Clipboard(const Plan& plan) {
    const auto [c, clipboard, targets, png, window] = ConnectX11Owner("hung_owner");
    if (c == nullptr) {
        return 1;
    }
    const xcb_atom_t incr = InternAtom(c, "INCR");
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    OwnerXcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr),
        &std::free);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "hung_owner: the selection was not taken\n");
        return 1;
    }
    SayOwner();
    IncrTransfer transfer;
    while (OwnerXcbPtr<xcb_generic_event_t> event{xcb_wait_for_event(c), &std::free}) {
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
            return 0;
        }
        if (type == XCB_SELECTION_REQUEST && plan.behaviour == Behaviour::Never) {
            SayAsked();
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
            if (AnswerTargets(c, request, targets, png)) {
                if (plan.behaviour == Behaviour::Told) {
                    return 0;
                }
                continue;
            }
            if (request.target != png) {
                NotifyRequestor(c, request, XCB_NONE);
                if (plan.behaviour == Behaviour::Refused) {
                    return 0;
                }
            } else if (plan.behaviour == Behaviour::Vanish) {
                return 0;
            } else {
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
                const auto size = static_cast<uint32_t>(plan.bytes.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    incr, 32, 1, &size);
                transfer = IncrTransfer{request.requestor, request.property, 0, false};
                NotifyRequestor(c, request, request.property);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
            if (transfer.done || notify.window != transfer.requestor ||
                notify.atom != transfer.property || notify.state != XCB_PROPERTY_DELETE) {
                continue;
            }
            std::this_thread::sleep_for(plan.pause);
            if (plan.cut && transfer.sent > 0) {
                return 0;
            }
            const std::string piece = plan.Piece(transfer.sent);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                                png, 8, static_cast<uint32_t>(piece.size()), piece.data());
            xcb_flush(c);
            transfer.sent += piece.size();
            transfer.done = piece.empty();
        }
    }
    return 1;
}

// The pipes of the requests that are never answered, kept open and never written.
std::vector<int> unanswered;

// Writes the pieces into the pipe in a child process of its own, so that several
// requests can be served at once; the child ends when the reader closes its end (or, cut,
// after the first piece).
void Serve(const Plan& plan, int fd) {
    if (fork() == 0) {
        signal(SIGPIPE, SIG_DFL);
        size_t sent = 0;
        for (;;) {
            std::this_thread::sleep_for(plan.pause);
            const std::string piece = plan.Piece(sent);
            if (piece.empty() || write(fd, piece.data(), piece.size()) < 0 || plan.cut) {
                _exit(0);
            }
            sent += piece.size();
        }
    }
    close(fd);
}

void OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int fd) {
    const Plan& plan = *static_cast<const Plan*>(data);
    switch (plan.behaviour) {
        case Behaviour::Never:
            unanswered.push_back(fd);
            SayAsked();
            break;
        case Behaviour::Vanish:
        case Behaviour::Told:
            std::exit(0);
        case Behaviour::Refused:
            close(fd);
            if (std::string(type) != "image/png") {
                std::exit(0);
            }
            break;
        case Behaviour::Serve:
            Serve(plan, fd);
            if (plan.cut) {
                std::exit(0);
            }
            break;
    }
}

void OnCancelled(void*, zwlr_data_control_source_v1*) {
    std::exit(0);
}

int OwnWaylandClipboard(const Plan& plan) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "hung_owner: no Wayland compositor\n");
        return 1;
    }
    signal(SIGCHLD, SIG_IGN);  // the children that served a request go away by themselves
    const DataControlGlobals globals = BindDataControl(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "hung_owner: no seat or no wlr-data-control\n");
        return 1;
    }
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(globals.manager);
    static const zwlr_data_control_source_v1_listener sourceListener{OnSend, OnCancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, const_cast<Plan*>(&plan));
    zwlr_data_control_source_v1_offer(source, "image/png");
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    SayOwner();
    if (plan.behaviour == Behaviour::Told) {
        return 0;  // the compositor has told our formats
    }
    while (wl_display_dispatch(display) >= 0) {
    }
    return 1;
}

// The plan from the arguments after the window system; false when they make none.
bool ReadPlan(const std::vector<std::string>& args, Plan& plan) {
    if (args.empty() || (args.size() == 1 && args[0] == "never")) {
        return true;
    }
    const std::pair<const char*, Behaviour> ending[] = {
        {"vanish", Behaviour::Vanish}, {"told", Behaviour::Told}, {"refused", Behaviour::Refused}};
    for (const auto& [name, behaviour] : ending) {
        if (args.size() == 1 && args[0] == name) {
            plan.behaviour = behaviour;
            return true;
        }
    }
    plan.behaviour = Behaviour::Serve;
    plan.cut = args[0] == "cut";
    if ((args.size() == 4 && args[0] == "slow") || (args.size() == 3 && plan.cut)) {
        std::ifstream file(args[1], std::ios::binary);
        plan.bytes.assign(std::istreambuf_iterator<char>(file), {});
    } else if (args.size() == 3 && args[0] == "endless") {
        plan.endless = true;
    } else {
        return false;
    }
    plan.piece = std::stoul(args[plan.endless ? 1 : 2]);
    if (!plan.cut) {
        plan.pause = std::chrono::milliseconds(std::stoul(args.back()));
    }
    return plan.piece > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string system = argc >= 2 ? argv[1] : "";
    static Plan plan;
    const bool planned =
        ReadPlan(std::vector<std::string>(argv + std::min(argc, 2), argv + argc), plan);
    if (planned && system == "x11") {
        return OwnX11Clipboard(plan);
    }
    if (planned && system == "wayland") {
        return OwnWaylandClipboard(plan);
    }
    std::fprintf(stderr,
                 "usage: hung_owner x11|wayland [never | vanish | told | refused | cut FILE PIECE "
                 "| slow FILE PIECE PAUSE_MS | endless PIECE PAUSE_MS]\n");
    return 2;
}
