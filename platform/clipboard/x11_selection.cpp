#include "platform/clipboard/x11_selection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/notifier_pause.h"
#include "platform/clipboard/transfer_limit.h"
#include "platform/errors/error.h"

namespace {

// The properties of our window that owners write into, one conversion after the other; any
// names of our own do.
constexpr const char* kPropertyNames[] = {"PIKROVA_CLIPBOARD", "PIKROVA_CLIPBOARD_2",
                                          "PIKROVA_CLIPBOARD_3"};

[[noreturn]] void Unavailable() {
    throw Error(kClipboardUnavailable);
}

WaitClock::time_point AnswerDeadline() {
    return WaitClock::now() + kOwnerAnswerTime;
}

}  // namespace

X11Selection::X11Selection(const char* display) {
    connection_.reset(xcb_connect(display, nullptr));
    xcb_connection_t* c = connection_.get();
    if (xcb_connection_has_error(c) != 0) {
        Unavailable();
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes == nullptr || xfixes->present == 0) {
        Unavailable();
    }
    xfixesEvent_ = xfixes->first_event;
    XcbPtr<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    if (!version) {
        Unavailable();
    }

    clipboard_ = Atom("CLIPBOARD");
    targets_ = Atom("TARGETS");
    incr_ = Atom("INCR");
    for (size_t i = 0; i < properties_.size(); ++i) {
        properties_[i] = Atom(kPropertyNames[i]);
    }
    property_ = properties_[0];
    clipboardManager_ = Atom("CLIPBOARD_MANAGER");
    windowManager_ = Atom("WM_S0");
    const QStringList pictures = PictureFormats();
    std::vector<QByteArray> names;
    for (const QString& format : pictures) {
        names.push_back(format.toLatin1());
    }
    const std::vector<xcb_atom_t> atoms = Atoms(names);
    for (size_t i = 0; i < atoms.size(); ++i) {
        pictureFormats_.emplace_back(atoms[i], pictures[static_cast<qsizetype>(i)]);
    }

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window_ = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_xfixes_select_selection_input(c, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);

    // The owner there already: a copy made before now. Its own time is unknown, so the
    // server's time of now stands for it (a later copy has a later time all the same).
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr));
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    if (!owner || !WaitUntil([this] { return serverTime_.has_value(); }, AnswerDeadline())) {
        Unavailable();
    }
    if (owner->owner != XCB_NONE && current_.id == 0) {
        current_ = NewOffer(owner->owner, *serverTime_);
        owner_ = owner->owner;
    }

    // Requests to the empty clipboard we own are answered whenever they come, also while
    // no check runs. A connection that broke is reported by the next check.
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        try {
            TakeEvents();
        } catch (const Error&) {
            notifier_->setEnabled(false);
        }
    });
}

X11Selection::~X11Selection() {
    xcb_destroy_window(connection_.get(), window_);
    xcb_flush(connection_.get());
}

xcb_atom_t X11Selection::Atom(const char* name) {
    return Atoms({QByteArray(name)}).front();
}

std::vector<xcb_atom_t> X11Selection::Atoms(const std::vector<QByteArray>& names) {
    xcb_connection_t* c = connection_.get();
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray& name : names) {
        cookies.push_back(
            xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()));
    }
    std::vector<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
        if (!reply) {
            Unavailable();
        }
        atoms.push_back(reply->atom);
    }
    return atoms;
}

void X11Selection::TakeEvents() {
    xcb_connection_t* c = connection_.get();
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        Handle(*event);
    }
    if (xcb_connection_has_error(c) != 0) {
        Unavailable();
    }
}

void X11Selection::Handle(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7F;
    if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.selection == clipboard_) {
            OwnerChanged(notify);
        }
    } else if (type == XCB_SELECTION_REQUEST) {
        RefuseRequest(reinterpret_cast<const xcb_selection_request_event_t&>(event));
    } else if (type == XCB_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        // The answer to the conversion in progress, not a late one to an earlier conversion
        // given up when its copy was replaced (GNOME answers so for a Wayland program that
        // quit): owners answer with the time of the request, which is the time of the copy
        // asked, and in the property asked for, a conversion's own among three in turn.
        if (notify.requestor == window_ && notify.selection == clipboard_ &&
            notify.target == converting_ && notify.time == requestTime_ &&
            (notify.property == property_ || notify.property == XCB_NONE)) {
            answer_ = notify.property;
            if (notify.property != XCB_NONE && converting_ != targets_) {
                delivered_ = current_.id;  // before a quit of the owner that comes with it
            }
        }
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == window_ && notify.atom == property_ &&
            notify.state == XCB_PROPERTY_NEW_VALUE) {
            propertyWritten_ = true;
            serverTime_ = notify.time;
        }
    }
}

void X11Selection::Hold(const SelectionOffer& offer, bool replaced) {
    if (replaced && current_.id != 0 && !fetched_ && MayBePicture(current_)) {
        ++replaced_;
        replacedBridged_ += current_.bridged ? 1 : 0;
        lastReplaced_ = current_.id;
    }
    current_ = offer;
    fetched_ = false;
    // An answer to the conversion in progress that comes after this event is not the old
    // offer's: an owner that keeps its window for the newer copy (GNOME's, for every Wayland
    // program) serves it from the newer one.
    converting_ = 0;
}

void X11Selection::OwnerChanged(const xcb_xfixes_selection_notify_event_t& notify) {
    ++ownerChanges_;
    owner_ = notify.owner;
    if (notify.owner == window_) {
        Hold(SelectionOffer{}, true);  // our clear; a put-back may still follow the quit
        return;
    }
    const bool putBack =
        putBackExpected_ && notify.owner != XCB_NONE && OfClipboardManager(notify.owner);
    // Expected right after the owner of the offer whose bytes we have quit, and only then.
    putBackExpected_ = notify.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                       current_.id != 0 && current_.id == delivered_;
    if (notify.owner == XCB_NONE) {
        Hold(SelectionOffer{}, true);  // the owner quit: its copy is gone
        return;
    }
    Hold(NewOffer(notify.owner, notify.selection_timestamp), true);
    // What the manager puts back is judged by its formats (LearnFormats).
    putBackOffer_ = putBack ? current_.id : 0;
    NoticeClipboardCopy();
}

SelectionOffer X11Selection::NewOffer(xcb_window_t owner, uint32_t time) {
    SelectionOffer offer{++lastId_, {}, true, time, false};
    offer.bridged = OfSelectionOwner(windowManager_, owner);
    if (!offer.bridged) {
        xcb_connection_t* c = connection_.get();
        XcbPtr<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        offer.passedOn = focus && focus->focus != XCB_NONE &&
                         focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
                         !OfSelectionOwner(windowManager_, focus->focus);
    }
    return offer;
}

bool X11Selection::OfSelectionOwner(xcb_atom_t selection, xcb_window_t window) {
    xcb_connection_t* c = connection_.get();
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE || window == XCB_NONE) {
        return false;
    }
    // The X server gives each client the ids that differ from its base in the mask's bits.
    const uint32_t clientBits = ~xcb_get_setup(c)->resource_id_mask;
    return (window & clientBits) == (owner->owner & clientBits);
}

void X11Selection::RefuseRequest(const xcb_selection_request_event_t& request) {
    xcb_connection_t* c = connection_.get();
    if (putBackExpected_ && OfClipboardManager(request.requestor)) {
        putBackExpected_ = false;  // the manager has seen the clear
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_NONE;
    if (request.target == targets_) {
        // The one format of an empty clipboard. (An old client asks with no property.)
        notify.property = request.property != XCB_NONE ? request.property : request.target;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, notify.property,
                            XCB_ATOM_ATOM, 32, 1, &targets_);
    }
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

bool X11Selection::WaitUntil(const std::function<bool()>& done, WaitClock::time_point deadline) {
    const int fd = xcb_get_file_descriptor(connection_.get());
    for (;;) {
        TakeEvents();
        if (done()) {
            return true;
        }
        // Also while events keep coming (an owner or a clipboard manager that never stops
        // changing something), which WaitReadable reports at once.
        if (WaitClock::now() >= deadline || !WaitReadable(fd, deadline)) {
            return false;
        }
    }
}

SelectionOffer X11Selection::Current() {
    const NotifierPause call(*notifier_);
    TakeEvents();
    LearnFormats();
    TakeEvents();  // what came with the answers, so that none waits for the notifier
    return current_;
}

void X11Selection::LearnFormats() {
    // A new owner may come while the last one is asked; then the new one is asked.
    while (!current_.formatsKnown) {
        const uint64_t asked = current_.id;
        const uint64_t abandoned = AbandonedWaits();
        std::optional<QByteArray> atoms;
        bool answered = true;
        try {
            atoms = Transfer(targets_, current_.copyTime);
        } catch (const Error&) {
            if (AbandonedWaits() != abandoned) {
                throw;  // we stopped waiting, not the owner answering: asked again next time
            }
            answered = false;
        }
        if (current_.id != asked) {
            continue;
        }
        current_.formatsKnown = true;
        current_.answered = answered;
        if (!atoms) {
            continue;
        }
        // The picture types among the offered ones, compared as atoms: no question to the
        // server for an offer's own names, however many it has.
        const auto count = static_cast<size_t>(atoms->size()) / sizeof(xcb_atom_t);
        std::vector<xcb_atom_t> list(count);
        std::memcpy(list.data(), atoms->constData(), count * sizeof(xcb_atom_t));
        std::sort(list.begin(), list.end());
        for (const auto& [atom, name] : pictureFormats_) {
            if (std::binary_search(list.begin(), list.end(), atom)) {
                current_.formats << name;
            }
        }
        if (current_.id == putBackOffer_ && MayBePicture(current_)) {
            // The picture read, put back by the manager: emptied with its own time, never
            // offered (a copy made since keeps the clipboard). Its text, or nothing, it may
            // keep there: an offer of no picture, left alone.
            xcb_set_selection_owner(connection_.get(), window_, clipboard_, current_.copyTime);
            xcb_flush(connection_.get());
            Hold(SelectionOffer{}, false);
        }
    }
}

std::optional<QByteArray> X11Selection::Fetch(const SelectionOffer& offer, const QString& format) {
    const NotifierPause call(*notifier_);
    TakeEvents();
    if (offer.id != current_.id) {
        return std::nullopt;
    }
    const auto known = std::find_if(pictureFormats_.begin(), pictureFormats_.end(),
                                    [&](const auto& picture) { return picture.second == format; });
    if (known == pictureFormats_.end()) {
        return std::nullopt;  // not a type this source offers
    }
    std::optional<QByteArray> bytes = Transfer(known->first, offer.copyTime);
    if (bytes && bytes->isEmpty() && offer.id == current_.id && OfCompositor(owner_)) {
        // The Wayland program whose copy the compositor passed on has quit: the copy is gone,
        // and the compositor hands the clipboard on, which is read as the next offer.
        const uint64_t changes = ownerChanges_;
        Hold(SelectionOffer{}, false);
        WaitUntil([&] { return ownerChanges_ != changes; }, AnswerDeadline());
        return std::nullopt;
    }
    if (bytes && offer.id == current_.id) {
        fetched_ = true;
    } else if (bytes && offer.id == lastReplaced_) {
        --replaced_;  // its bytes had come before the copy that replaced it was seen
        replacedBridged_ -= offer.bridged ? 1 : 0;
    }
    return bytes;
}

std::optional<QByteArray> X11Selection::Transfer(xcb_atom_t target, uint32_t time) {
    xcb_connection_t* c = connection_.get();
    // Each conversion into the next property in turn: an owner still answering a conversion
    // that was given up writes where neither of the next two (the newer copy's formats, then
    // its picture) reads, and names a property they do not wait for.
    property_ = properties_[++conversions_ % properties_.size()];
    xcb_delete_property(c, window_, property_);
    converting_ = target;
    requestTime_ = time;
    answer_.reset();
    xcb_convert_selection(c, window_, clipboard_, target, property_, time);
    xcb_flush(c);
    // An owner that ended while asked never answers, and one replaced by another copy is no
    // longer waited for: its offer is gone, at once.
    const uint64_t asked = current_.id;
    const auto ownerGone = [this, asked] { return current_.id != asked; };
    const bool answered =
        WaitUntil([&] { return answer_.has_value() || ownerGone(); }, AnswerDeadline());
    converting_ = 0;
    if (!answered) {
        Unavailable();
    }
    if (!answer_ || *answer_ == XCB_NONE) {
        return std::nullopt;
    }

    // Taking the property deletes it; an owner sending INCR then writes the data piece by
    // piece, each time we have deleted the last piece, and ends with an empty piece.
    propertyWritten_ = false;
    const XcbPtr<xcb_get_property_reply_t> first = TakeProperty();
    if (first->type != incr_) {
        return QByteArray(static_cast<const char*>(xcb_get_property_value(first.get())),
                          xcb_get_property_value_length(first.get()));
    }
    const TransferLimit limit;
    QByteArray data;
    // The owner announces at least how many bytes come: room for them from the start, so
    // that the pieces are copied once and the data does not move as it grows. Only as much as
    // a 4K picture's bytes, whatever an owner claims; more is grown into as it comes.
    constexpr uint32_t kMostReserved = 64u << 20;
    if (xcb_get_property_value_length(first.get()) >= 4) {
        uint32_t announced = 0;
        std::memcpy(&announced, xcb_get_property_value(first.get()), sizeof announced);
        data.reserve(static_cast<qsizetype>(std::min(announced, kMostReserved)));
    }
    for (;;) {
        const bool written = WaitUntil([&] { return propertyWritten_ || ownerGone(); },
                                       std::min(AnswerDeadline(), limit.end()));
        if (!written) {
            Unavailable();
        }
        if (!propertyWritten_) {
            return std::nullopt;
        }
        propertyWritten_ = false;
        const XcbPtr<xcb_get_property_reply_t> piece = TakeProperty();
        const int size = xcb_get_property_value_length(piece.get());
        if (size == 0) {
            return data;
        }
        limit.Append(data, static_cast<const char*>(xcb_get_property_value(piece.get())), size);
    }
}

XcbPtr<xcb_get_property_reply_t> X11Selection::TakeProperty() {
    xcb_connection_t* c = connection_.get();
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    if (!reply) {
        Unavailable();
    }
    xcb_flush(c);
    return reply;
}

void X11Selection::ClearIf(const SelectionOffer& offer) {
    const NotifierPause call(*notifier_);
    TakeEvents();
    if (current_.id != 0 && offer.id != current_.id) {
        return;  // a newer copy holds the clipboard
    }
    // Also when the owner of the offer quit: the clipboard is then left without an owner, and
    // ours keeps a clipboard manager from putting the picture back.
    xcb_connection_t* c = connection_.get();
    xcb_set_selection_owner(c, window_, clipboard_, offer.copyTime);
    // A round trip: the owner event of our clear (or of a newer copy that made the server
    // refuse it) comes before the answer, and the events say what the clipboard holds. The
    // answer itself is not: a copy made right after our clear may already be among the
    // events read with it, and the clipboard is that copy's then, not empty.
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr));
    if (!owner) {
        Unavailable();
    }
    TakeEvents();
}
