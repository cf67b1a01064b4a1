// Linked into the test executables of the ThreadSanitizer build only (PIKROVA_TSAN); see the
// header. The queued calls are marked where our code hands them to Qt: these definitions
// take the place of Qt's for the calls made from this executable (Qt calls its own
// directly), mark the release and call Qt's own.
#include "tests/support/tsan_queued_calls.h"

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <QCoreApplication>
#include <QObject>

namespace {

// The address ThreadSanitizer knows the queue's lock by.
char queueToken;

// Qt's own definition of the function of the given mangled name.
template <typename Function>
Function QtOwn(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void TsanQueuedCallTaken() {
    __tsan_acquire(&queueToken);
}

// QMetaObject::invokeMethod with a function or a lambda.
bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret) {
    using Function = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qtOwn = QtOwn<Function>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
        "ConnectionTypeEPv");
    __tsan_release(&queueToken);
    return qtOwn(object, slot, type, ret);
}

// An event posted (the hand-over of a worker's result, platform/process/hand_over.h).
void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority) {
    using Function = void (*)(QObject*, QEvent*, int);
    static const auto qtOwn = QtOwn<Function>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(&queueToken);
    qtOwn(receiver, event, priority);
}

// A signal emitted (moc's code for each signal of our classes).
void QMetaObject::activate(QObject* sender, const QMetaObject* metaObject, int localSignalIndex,
                           void** argv) {
    using Function = void (*)(QObject*, const QMetaObject*, int, void**);
    static const auto qtOwn = QtOwn<Function>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&queueToken);
    qtOwn(sender, metaObject, localSignalIndex, argv);
}
