// A program that copies a series of PNG files to the clipboard, each the instant the one
// before was done with: on X11 the CLIPBOARD selection (DISPLAY), under a Wayland compositor
// the selection of its seat through wlr-data-control (WAYLAND_DISPLAY). When the next file is
// copied depends on the mode:
//   emptied   the instant the clipboard lost the file before (on X11 as soon as the
//             selection-clear event comes, under Wayland as soon as the source is
//             cancelled);
//   read      the instant the file before was read (its bytes sent), so that the copy comes
//             between a reader's read and its clear; a file emptied before it was read is
//             followed by the next one all the same;
//   MS        (a number; X11 only) every MS milliseconds, whether or not the file before was
//             read, as a user copying at a steady pace (bench/copy_pace_bench.py).
// It prints "owner" once it holds the first file, and ends once it lost the last (at a pace:
// or a second after it was copied).
//
// usage: eager_copier x11|wayland emptied|read|MS FILE...

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "tests/support/clipboard_owner.h"

namespace {

std::vector<std::string> ReadFiles(char** names, int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        std::ifstream file(names[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return files;
}

void SayOwner() {
    std::puts("owner");
    std::fflush(stdout);
}

// When the X11 copier copies the next file.
struct X11Pace {
    bool whenRead = false;
    std::chrono::milliseconds every{0};  // 0: when the last was emptied or read
};

int CopyOnX11(const std::vector<std::string>& files, X11Pace pace) {
    const auto [c, clipboard, targets, png, window] = ConnectX11Owner("eager_copier");
    if (c == nullptr) {
        return 1;
    }
    size_t current = 0;
    // Each file is a new copy, with a time of its own: the selection taken again (the X
    // server reports every take, also by the owner it has).
    const auto copyNext = [&, c = c, clipboard = clipboard, window = window] {
        if (++current == files.size()) {
            return false;
        }
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        return true;
    };
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    SayOwner();
    using Clock = std::chrono::steady_clock;
    const bool paced = pace.every.count() > 0;
    Clock::time_point due = Clock::now() + pace.every;
    for (;;) {
        OwnerXcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c), &std::free};
        if (!event && paced) {
            // The next copy when it is due; after the last, a second for it to be taken.
            const bool last = current + 1 == files.size();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                (last ? due + std::chrono::seconds(1) : due) - Clock::now());
            if (xcb_connection_has_error(c) != 0) {
                return 1;
            }
            if (left.count() > 0) {
                pollfd watched{xcb_get_file_descriptor(c), POLLIN, 0};
                poll(&watched, 1, static_cast<int>(left.count()));
            } else if (last) {
                return 0;
            } else {
                copyNext();
                due += pace.every;
            }
            continue;
        }
        if (!event) {
            event.reset(xcb_wait_for_event(c));
            if (!event) {
                return 1;
            }
        }
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR && paced) {
            if (current + 1 == files.size()) {
                return 0;
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            if (!copyNext()) {
                return 0;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
            if (AnswerTargets(c, request, targets, png)) {
                continue;
            }
            if (request.target != png) {
                NotifyRequestor(c, request, XCB_NONE);
                continue;
            }
            const std::string& bytes = files[current];
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, png,
                                8, static_cast<uint32_t>(bytes.size()), bytes.data());
            NotifyRequestor(c, request, request.property);
            if (pace.whenRead && current + 1 < files.size()) {
                copyNext();
            }
        }
    }
    return 1;
}

struct WaylandCopier;

// One file on offer: the source of the copy and the file it serves.
struct WaylandCopy {
    WaylandCopier* copier = nullptr;
    size_t file = 0;
};

struct WaylandCopier {
    const std::vector<std::string>* files = nullptr;
    bool whenRead = false;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    std::list<WaylandCopy> copies;  // the copies whose sources are not cancelled yet
    size_t current = 0;             // the file of the last copy
    bool done = false;

    void Offer(size_t file);
    // The file after the current one, or done after the last.
    void OfferNext() {
        if (current + 1 == files->size()) {
            done = true;
        } else {
            Offer(current + 1);
        }
    }
};

void OnSend(void* data, zwlr_data_control_source_v1*, const char*, int fd) {
    const auto& copy = *static_cast<WaylandCopy*>(data);
    WaylandCopier& copier = *copy.copier;
    const std::string& bytes = (*copier.files)[copy.file];
    // Small files: the pipe takes them whole.
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    static_cast<void>(written);
    close(fd);
    if (copier.whenRead && copy.file == copier.current && copy.file + 1 < copier.files->size()) {
        copier.Offer(copy.file + 1);
    }
}

void OnCancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* copy = static_cast<WaylandCopy*>(data);
    WaylandCopier& copier = *copy->copier;
    const bool last = copy->file == copier.current;
    zwlr_data_control_source_v1_destroy(source);
    copier.copies.remove_if([copy](const WaylandCopy& c) { return &c == copy; });
    if (last) {
        copier.OfferNext();  // another program took the clipboard from the last copy
    }
}

void WaylandCopier::Offer(size_t file) {
    static const zwlr_data_control_source_v1_listener listener{OnSend, OnCancelled};
    current = file;
    copies.push_back(WaylandCopy{this, file});
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, &copies.back());
    zwlr_data_control_source_v1_offer(source, "image/png");
    zwlr_data_control_device_v1_set_selection(device, source);
}

int CopyOnWayland(const std::vector<std::string>& files, bool whenRead) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "eager_copier: no Wayland compositor\n");
        return 1;
    }
    const DataControlGlobals globals = BindDataControl(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "eager_copier: no seat or no wlr-data-control\n");
        return 1;
    }
    WaylandCopier copier;
    copier.files = &files;
    copier.whenRead = whenRead;
    copier.manager = globals.manager;
    copier.device = zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    copier.Offer(0);
    wl_display_roundtrip(display);
    SayOwner();
    while (!copier.done && wl_display_dispatch(display) >= 0) {
    }
    return copier.done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string system = argc >= 2 ? argv[1] : "";
    const std::string mode = argc >= 3 ? argv[2] : "";
    const int every = std::atoi(mode.c_str());
    if (argc < 4 || (system != "x11" && system != "wayland") ||
        (mode != "emptied" && mode != "read" && (every <= 0 || system != "x11"))) {
        std::fprintf(stderr, "usage: eager_copier x11|wayland emptied|read|MS FILE...\n");
        return 2;
    }
    const std::vector<std::string> files = ReadFiles(argv + 3, argc - 3);
    const bool whenRead = mode == "read";
    if (system == "wayland") {
        return CopyOnWayland(files, whenRead);
    }
    return CopyOnX11(files, X11Pace{whenRead, std::chrono::milliseconds(every)});
}
