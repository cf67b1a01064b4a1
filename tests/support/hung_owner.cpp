// A program that takes the clipboard and never answers a request for its data, as a hung
// program would: on X11 the CLIPBOARD selection (DISPLAY), under a Wayland compositor the
// selection of its seat through wlr-data-control (WAYLAND_DISPLAY), offering a PNG picture
// whose data never comes (the pipe stays open). Prints "owner" once it owns the clipboard,
// then stays until it is killed.
//
// usage: hung_owner x11|wayland

#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

int HoldX11Clipboard() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "hung_owner: no X server\n");
        return 1;
    }
    const char name[] = "CLIPBOARD";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
        &std::free);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
        &std::free);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "hung_owner: the selection was not taken\n");
        return 1;
    }
    std::puts("owner");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}

struct Globals {
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::string(interface) == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::string(interface) == zwlr_data_control_manager_v1_interface.name) {
        globals->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// The pipes of the requests, kept open and never written.
std::vector<int> unanswered;

void OnSend(void*, zwlr_data_control_source_v1*, const char*, int fd) {
    unanswered.push_back(fd);
}

void OnCancelled(void*, zwlr_data_control_source_v1*) {
    std::exit(0);
}

int HoldWaylandClipboard() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "hung_owner: no Wayland compositor\n");
        return 1;
    }
    Globals globals;
    static const wl_registry_listener registryListener{OnGlobal, OnGlobalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "hung_owner: no seat or no wlr-data-control\n");
        return 1;
    }
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(globals.manager);
    static const zwlr_data_control_source_v1_listener sourceListener{OnSend, OnCancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
    zwlr_data_control_source_v1_offer(source, "image/png");
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::puts("owner");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string system = argc == 2 ? argv[1] : "";
    if (system == "x11") {
        return HoldX11Clipboard();
    }
    if (system == "wayland") {
        return HoldWaylandClipboard();
    }
    std::fprintf(stderr, "usage: hung_owner x11|wayland\n");
    return 2;
}
