/*
 * Carries a callable to another thread inside a posted Qt event, which CallTarget::event runs when
 * the target's event loop delivers it. HandOver does this with one shared target on the
 * application's thread.
 */
#include "platform/process/hand_over.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kCall = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
  public:
    explicit CallEvent(std::function<void()> call) : QEvent(kCall), call_(std::move(call)) {}
    void Run() { call_(); }

  private:
    std::function<void()> call_;
};

CallTarget* ApplicationTarget() {
    // Made by whichever thread hands over first, then given to the application's thread; it
    // lasts as long as the process.
    static CallTarget* const target = [] {
        auto* made = new CallTarget;
        // Only the thread an object lives in may move it away, so its creator does; the
        // application object must already exist.
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return target;
}

}  // namespace

bool CallTarget::event(QEvent* event) {
    if (event->type() != kCall) {
        return QObject::event(event);
    }
    static_cast<CallEvent*>(event)->Run();
    return true;
}

void PostCall(CallTarget* target, std::function<void()> call) {
    QCoreApplication::postEvent(target, new CallEvent(std::move(call)));
}

void HandOver(QPointer<QObject> receiver, std::function<void()> call) {
    PostCall(ApplicationTarget(), [receiver = std::move(receiver), call = std::move(call)] {
        // Tested on the receiver's own thread, so it cannot be destroyed between test and call.
        if (!receiver.isNull()) {
            call();
        }
    });
}
