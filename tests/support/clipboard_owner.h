#pragma once

// What the test programs that own the clipboard share: the X11 side (atoms, the answer to a
// request) and the Wayland side (the seat and wlr-data-control of the compositor).

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "wlr-data-control-unstable-v1-client-protocol.h"

template <typename T>
using OwnerXcbPtr = std::unique_ptr<T, decltype(&std::free)>;

// The atom of the name (interned).
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name);

// Tells the requestor that its request was answered in the property (XCB_NONE: refused).
void NotifyRequestor(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                     xcb_atom_t property);

// Answers a request for TARGETS with TARGETS and the one type offered; true when the
// request was for TARGETS.
bool AnswerTargets(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                   xcb_atom_t targets, xcb_atom_t offered);

// A connection to the X server of DISPLAY, with what an owner of a PNG picture on the
// clipboard needs: the atoms and a window of its own on the first screen. connection is
// null (after a message naming the program) when there is no X server.
struct X11Owner {
    xcb_connection_t* connection = nullptr;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t png = XCB_NONE;
    xcb_window_t window = XCB_NONE;
};
X11Owner ConnectX11Owner(const char* program);

// The seat and data-control manager of the compositor; either null where it has none.
struct DataControlGlobals {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
};
DataControlGlobals BindDataControl(wl_display* display);
