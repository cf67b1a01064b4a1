#pragma once

// The ThreadSanitizer build's view of Qt's queue of posted events (test executables only,
// tests/support/tsan_queued_calls.cpp). A call queued to another thread's object
// (QMetaObject::invokeMethod with Qt::QueuedConnection, a signal to an object of another
// thread, an event posted: QCoreApplication::postEvent) is put into the receiving thread's queue
// under Qt's lock, and the receiving thread takes it out under the same lock, so everything the
// sending thread did before is done when the call runs. That lock is a futex inside Qt, built
// without ThreadSanitizer, which does not see it: it would take every queued call's data, written
// by one thread and read by the other, for a race. The test executables tell it instead: each
// queued call marks a release, and each event the application delivers an acquire, of one token.

class QEvent;
class QObject;

// Called by the test application's notify() before each event it delivers.
void TsanQueuedCallTaken();

// The test application (QCoreApplication, QApplication) that does so.
template <class Base>
class TsanQueuedCallsApplication : public Base {
  public:
    using Base::Base;
    bool notify(QObject* receiver, QEvent* event) override {
        TsanQueuedCallTaken();
        return Base::notify(receiver, event);
    }
};
