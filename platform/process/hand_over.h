#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

// Calls handed from one thread to another through the receiving thread's event loop. Each call
// goes over in an event of its own, made by the sender and let go of only by the receiving
// thread once it has run (or been dropped with its target), so nothing of it is touched by two
// threads but in that order.

// An object that runs the calls posted to it, on its own thread.
class CallTarget : public QObject {
  public:
    bool event(QEvent* event) override;
};

// Runs call() on the target's thread; from any thread.
void PostCall(CallTarget* target, std::function<void()> call);

// Runs call() on the thread of the application object (the windows' thread), unless the
// receiver (an object of that thread) is gone by then; from any thread.
void HandOver(QPointer<QObject> receiver, std::function<void()> call);
