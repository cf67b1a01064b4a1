#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>

// Runs call() on the receiver's thread through its event loop, unless the receiver is gone by
// then; from any thread. Handed over through the application object, which outlives every
// thread of ours; the receiver is looked at on its own thread only. What the call holds lives
// in one shared block, which goes on whichever thread lets go of it last, once the other is
// done with it (so seen by ThreadSanitizer too, which does not see inside Qt's event queue).
template <class Call>
void HandOver(QPointer<QObject> receiver, Call call) {
    struct Block {
        QPointer<QObject> receiver;
        Call call;
    };
    auto block = std::make_shared<Block>(Block{std::move(receiver), std::move(call)});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [block] {
            if (!block->receiver.isNull()) {
                block->call();
            }
        },
        Qt::QueuedConnection);
}
