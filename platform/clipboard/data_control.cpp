/*
 * Follows which offer is a Wayland seat's clipboard, over either of two data-control protocols,
 * and can put an empty selection in its place. The compositor's events arrive through C callbacks:
 * an offer is announced, its types are gathered one by one, and a selection event then makes it
 * current and numbers it. The bookkeeping works on untyped pointers and hands back a displaced
 * offer, which the protocol-specific template destroys. A macro gives both protocols the same
 * names, so one template serves either. Nothing here locks, so event dispatch and calls must share
 * one thread.
 */
#include "platform/clipboard/data_control.h"

#include <unistd.h>
#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "platform/clipboard/clipboard.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

// An empty list when nothing is selected, since a null selection has no entry in the map.
QStringList WaylandSelection::Device::formats() const {
    const auto found = offers_.find(selection_);
    return found != offers_.end() ? found->second : QStringList();
}

// Serves both the compositor's selection event and Clear, which passes null.
void* WaylandSelection::Device::Selected(void* offer) {
    // Must come first: formats() reads the outgoing offer's entry, which is erased below, and
    // fetched_ still speaks of that offer. An id of 0 means there was no content to lose.
    if (selectionId_ != 0 && !fetched_ && MayBePicture(SelectionOffer{selectionId_, formats()})) {
        ++replaced_;
    }
    // When the same offer is selected again, nothing is handed back; otherwise its types would be
    // erased and the caller would destroy a proxy still in use.
    void* replaced = selection_ != offer ? selection_ : nullptr;
    if (replaced != nullptr) {
        offers_.erase(replaced);
    }
    selection_ = offer;
    // Fetching is tracked per selection, so even the same offer selected again counts as
    // unfetched.
    fetched_ = false;
    // An offer of no type is an empty clipboard that someone owns, and so is one of our
    // empty clipboard's type alone (ours after a clear, or another Pikrova's).
    const auto found = offers_.find(offer);
    // The comparison is with the whole list: an offer of kEmptiedType plus image/png still counts
    // as typed.
    const bool typed = found != offers_.end() && !found->second.isEmpty() &&
                       found->second != QStringList{QString::fromLatin1(kEmptiedType)};
    // lastId_ is never set back, so numbers are not reused: a copy gets 1, a clear gives 0, and
    // the next copy gets 2.
    selectionId_ = typed ? ++lastId_ : 0;
    if (typed) {
        NoticeClipboardCopy();
    }
    return replaced;
}

namespace {

// The two protocols have the same requests and events under two sets of names.
#define PIKROVA_DATA_CONTROL(Protocol, prefix, bindVersion)                                        \
    struct Protocol {                                                                              \
        using Manager = prefix##_manager_v1;                                                       \
        using Device = prefix##_device_v1;                                                         \
        using Offer = prefix##_offer_v1;                                                           \
        using Source = prefix##_source_v1;                                                         \
        using DeviceListener = prefix##_device_v1_listener;                                        \
        using OfferListener = prefix##_offer_v1_listener;                                          \
        using SourceListener = prefix##_source_v1_listener;                                        \
        static constexpr const char* kName = #prefix "_manager_v1";                                \
        static constexpr uint32_t kVersion = bindVersion;                                          \
        static const wl_interface* ManagerInterface() { return &prefix##_manager_v1_interface; }   \
        static Device* GetDevice(Manager* m, wl_seat* s) {                                         \
            return prefix##_manager_v1_get_data_device(m, s);                                      \
        }                                                                                          \
        static void Listen(Device* d, const DeviceListener* l, void* data) {                       \
            prefix##_device_v1_add_listener(d, l, data);                                           \
        }                                                                                          \
        static void Listen(Offer* o, const OfferListener* l, void* data) {                         \
            prefix##_offer_v1_add_listener(o, l, data);                                            \
        }                                                                                          \
        static void Listen(Source* s, const SourceListener* l, void* data) {                       \
            prefix##_source_v1_add_listener(s, l, data);                                           \
        }                                                                                          \
        static Source* CreateSource(Manager* m) {                                                  \
            return prefix##_manager_v1_create_data_source(m);                                      \
        }                                                                                          \
        static void SetSelection(Device* d, Source* s) { prefix##_device_v1_set_selection(d, s); } \
        static void OfferType(Source* s, const char* type) { prefix##_source_v1_offer(s, type); }  \
        static void Receive(Offer* o, const char* type, int fd) {                                  \
            prefix##_offer_v1_receive(o, type, fd);                                                \
        }                                                                                          \
        static void Destroy(Manager* m) { prefix##_manager_v1_destroy(m); }                        \
        static void Destroy(Device* d) { prefix##_device_v1_destroy(d); }                          \
        static void Destroy(Offer* o) { prefix##_offer_v1_destroy(o); }                            \
        static void Destroy(Source* s) { prefix##_source_v1_destroy(s); }                          \
    };

// The manager's name is made from the prefix, here "ext_data_control_manager_v1", and must equal
// the interface string in the compositor's announcement.
PIKROVA_DATA_CONTROL(ExtDataControl, ext_data_control, 1)
// Version 1: the primary selection, which version 2 adds, is of no use to the program.
PIKROVA_DATA_CONTROL(WlrDataControl, zwlr_data_control, 1)
#undef PIKROVA_DATA_CONTROL

template <class P>
class DataControlDevice : public WaylandSelection::Device {
  public:
    // Takes over the manager, which the destructor destroys; the seat stays the caller's. The
    // listener is set before any event can be dispatched to the new device, as libwayland drops
    // events of a proxy that has none.
    DataControlDevice(typename P::Manager* manager, wl_seat* seat)
        : manager_(manager), device_(P::GetDevice(manager, seat)) {
        P::Listen(device_, &kDeviceListener, this);
    }
    ~DataControlDevice() override {
        if (selection() != nullptr) {
            P::Destroy(static_cast<typename P::Offer*>(selection()));
        }
        if (emptySource_ != nullptr) {
            P::Destroy(emptySource_);
        }
        P::Destroy(device_);
        P::Destroy(manager_);
    }

    // Needs a current offer, as selection() is passed on unchecked. The request is only queued on
    // the connection here, not flushed.
    void Receive(const QString& format, int fd) override {
        P::Receive(static_cast<typename P::Offer*>(selection()), format.toUtf8().constData(), fd);
    }

    void Clear() override {
        if (emptySource_ != nullptr) {
            P::Destroy(emptySource_);
        }
        // The order matters: the protocol takes types only before the source is set as the
        // selection.
        emptySource_ = P::CreateSource(manager_);
        P::Listen(emptySource_, &kSourceListener, this);
        P::OfferType(emptySource_, kEmptiedType);
        P::SetSelection(device_, emptySource_);
        // Reads as empty at once, without waiting for the compositor. When it announces our own
        // source back as an offer, the kEmptiedType test in Selected keeps the id at 0.
        DestroyOffer(Selected(nullptr));
    }

  private:
    // The cast is exact because the listeners were given a DataControlDevice pointer, not one to
    // the base.
    static DataControlDevice* Self(void* data) { return static_cast<DataControlDevice*>(data); }
    static void DestroyOffer(void* offer) {
        if (offer != nullptr) {
            P::Destroy(static_cast<typename P::Offer*>(offer));
        }
    }

    // The offer's types follow as separate events, so its listener must be set within this
    // callback to catch them.
    static void OnDataOffer(void* data, typename P::Device*, typename P::Offer* offer) {
        Self(data)->Announced(offer);
        P::Listen(offer, &kOfferListener, data);
    }
    static void OnSelection(void* data, typename P::Device*, typename P::Offer* offer) {
        DestroyOffer(Self(data)->Selected(offer));
    }
    static void OnFinished(void* data, typename P::Device*) { Self(data)->Finished(); }
    // Erased from the map before its proxy goes, so that no entry is left under a pointer that a
    // later offer may reuse.
    static void OnPrimarySelection(void* data, typename P::Device*, typename P::Offer* offer) {
        if (offer != nullptr) {
            Self(data)->Dropped(offer);
            DestroyOffer(offer);
        }
    }
    static void OnOffer(void* data, typename P::Offer* offer, const char* mimeType) {
        Self(data)->Offered(offer, mimeType);
    }
    // Our empty clipboard offers no type but its own; a request for any gets no bytes.
    static void OnSend(void*, typename P::Source*, const char*, int fd) { close(fd); }
    // A cancelled source may no longer be the current one; the pointer is cleared only on a match,
    // which keeps Clear and the destructor from destroying it a second time.
    static void OnCancelled(void* data, typename P::Source* source) {
        DataControlDevice* self = Self(data);
        if (source == self->emptySource_) {
            self->emptySource_ = nullptr;
        }
        P::Destroy(source);
    }

    // Static because libwayland keeps the pointer to the listener table rather than a copy.
    static constexpr typename P::DeviceListener kDeviceListener{
        .data_offer = OnDataOffer,
        .selection = OnSelection,
        .finished = OnFinished,
        .primary_selection = OnPrimarySelection,
    };
    static constexpr typename P::OfferListener kOfferListener{.offer = OnOffer};
    static constexpr
        typename P::SourceListener kSourceListener{.send = OnSend, .cancelled = OnCancelled};

    typename P::Manager* manager_;
    typename P::Device* device_;
    typename P::Source* emptySource_ = nullptr;  // our empty clipboard, while it is the one
};

template <class P>
std::unique_ptr<WaylandSelection::Device> Bind(wl_registry* registry, const WaylandGlobal& global,
                                               wl_seat* seat) {
    auto* manager = static_cast<typename P::Manager*>(
        wl_registry_bind(registry, global.name, P::ManagerInterface(), P::kVersion));
    return std::make_unique<DataControlDevice<P>>(manager, seat);
}

}  // namespace

std::unique_ptr<WaylandSelection::Device> MakeDataControlDevice(
    wl_registry* registry, const std::vector<WaylandGlobal>& globals, wl_seat* seat) {
    // Two passes let the ext protocol win whatever the order of announcement: with wlr listed
    // first and ext second, ext is still bound.
    for (const WaylandGlobal& global : globals) {
        if (global.interface == ExtDataControl::kName) {
            return Bind<ExtDataControl>(registry, global, seat);
        }
    }
    for (const WaylandGlobal& global : globals) {
        if (global.interface == WlrDataControl::kName) {
            return Bind<WlrDataControl>(registry, global, seat);
        }
    }
    return nullptr;
}
