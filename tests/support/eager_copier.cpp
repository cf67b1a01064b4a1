// A program that copies a series of PNG files to the clipboard, each the instant the
// clipboard lost the one before: on X11 the CLIPBOARD selection (DISPLAY), taken again as
// soon as the selection-clear event comes; under a Wayland compositor the selection of its
// seat through wlr-data-control (WAYLAND_DISPLAY), set again as soon as the last source is
// cancelled. It prints "owner" once it holds the first file, and ends once it lost the last.
//
// usage: eager_copier x11|wayland FILE...

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

int CopyOnX11(const std::vector<std::string>& files) {
    const auto [c, clipboard, targets, png, window] = ConnectX11Owner("eager_copier");
    if (c == nullptr) {
        return 1;
    }
    size_t current = 0;
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    SayOwner();
    while (OwnerXcbPtr<xcb_generic_event_t> event{xcb_wait_for_event(c), &std::free}) {
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
            if (++current == files.size()) {
                return 0;
            }
            xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
            xcb_flush(c);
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
        }
    }
    return 1;
}

struct WaylandCopier {
    const std::vector<std::string>* files = nullptr;
    size_t current = 0;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    bool done = false;

    void Offer();
};

void OnSend(void* data, zwlr_data_control_source_v1*, const char*, int fd) {
    const auto& copier = *static_cast<WaylandCopier*>(data);
    const std::string& bytes = (*copier.files)[copier.current];
    // Small files: the pipe takes them whole.
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    static_cast<void>(written);
    close(fd);
}

void OnCancelled(void* data, zwlr_data_control_source_v1* source) {
    auto& copier = *static_cast<WaylandCopier*>(data);
    zwlr_data_control_source_v1_destroy(source);
    if (++copier.current == copier.files->size()) {
        copier.done = true;
        return;
    }
    copier.Offer();
}

void WaylandCopier::Offer() {
    static const zwlr_data_control_source_v1_listener listener{OnSend, OnCancelled};
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, this);
    zwlr_data_control_source_v1_offer(source, "image/png");
    zwlr_data_control_device_v1_set_selection(device, source);
}

int CopyOnWayland(const std::vector<std::string>& files) {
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
    WaylandCopier copier{
        &files, 0, globals.manager,
        zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat)};
    copier.Offer();
    wl_display_roundtrip(display);
    SayOwner();
    while (!copier.done && wl_display_dispatch(display) >= 0) {
    }
    return copier.done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string system = argc >= 2 ? argv[1] : "";
    if (argc < 3 || (system != "x11" && system != "wayland")) {
        std::fprintf(stderr, "usage: eager_copier x11|wayland FILE...\n");
        return 2;
    }
    const std::vector<std::string> files = ReadFiles(argv + 2, argc - 2);
    return system == "x11" ? CopyOnX11(files) : CopyOnWayland(files);
}
