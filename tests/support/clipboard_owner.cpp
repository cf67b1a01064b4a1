/*
 * Shared groundwork for programs that own the clipboard. On X11, ConnectX11Owner gathers the atoms
 * and a window; the owner's event loop can then pass each selection request to AnswerTargets first
 * and settle what that declines through NotifyRequestor. On Wayland, BindDataControl collects the
 * compositor's globals through a registry listener.
 */
#include "tests/support/clipboard_owner.h"

#include <cstdio>
#include <cstring>
#include <string>

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
    // The 0 (only_if_exists) makes the server create an atom it does not know yet, so XCB_NONE
    // comes back only when the request itself failed.
    OwnerXcbPtr<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
        &std::free);
    return atom ? atom->atom : XCB_NONE;
}

void NotifyRequestor(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                     xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    // Time, selection and target are echoed from the request, so that the requestor can tell which
    // of its requests this answers.
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

bool AnswerTargets(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                   xcb_atom_t targets, xcb_atom_t offered) {
    if (request.target != targets) {
        return false;
    }
    const xcb_atom_t list[] = {targets, offered};
    // The list must be in the property before the notification goes out, because the requestor
    // reads it on being notified. It is two items of 32 bits, one for each atom.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                        XCB_ATOM_ATOM, 32, 2, list);
    NotifyRequestor(c, request, request.property);
    return true;
}

X11Owner ConnectX11Owner(const char* program) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "%s: no X server\n", program);
        return {};
    }
    X11Owner owner{c, InternAtom(c, "CLIPBOARD"), InternAtom(c, "TARGETS"),
                   InternAtom(c, "image/png"), xcb_generate_id(c)};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The window is never mapped: it exists to own the selection and to receive its events.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    return owner;
}

namespace {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<DataControlGlobals*>(data);
    // With several seats the first one announced is kept.
    if (std::string(interface) == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::string(interface) == zwlr_data_control_manager_v1_interface.name) {
        globals->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

DataControlGlobals BindDataControl(wl_display* display) {
    DataControlGlobals globals;
    static const wl_registry_listener listener{OnGlobal, OnGlobalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, &globals);
    // Globals arrive as events, so the fields are filled only while this roundtrip dispatches
    // them; one that is not announced leaves its pointer null.
    wl_display_roundtrip(display);
    return globals;
}
