#pragma once

#include <QSocketNotifier>

// Keeps a selection source's socket notifier off for the length of one of its calls: the
// call takes the events itself (and may wait while the event loop runs, fd_wait.h), so the
// notifier must neither take them from under it nor watch the same socket twice.
class NotifierPause {
  public:
    explicit NotifierPause(QSocketNotifier& notifier)
        : notifier_(notifier), enabled_(notifier.isEnabled()) {
        notifier_.setEnabled(false);
    }
    ~NotifierPause() { notifier_.setEnabled(enabled_); }
    NotifierPause(const NotifierPause&) = delete;
    NotifierPause& operator=(const NotifierPause&) = delete;

  private:
    QSocketNotifier& notifier_;
    bool enabled_;
};
