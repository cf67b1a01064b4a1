#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <memory>

#include "platform/files/unique_fd.h"

// SIGTERM, SIGHUP and SIGINT (the session ending, the terminal closed, Ctrl+C) as a Qt
// signal delivered by the event loop, so that the program can end as when its window is
// closed, a recording finished first. While the object lives those signals no longer end
// the process at once; their earlier handling comes back when it goes. One object at a
// time.
class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  signals:
    void Requested();

  private:
    void drain();

    UniqueFd readEnd_;
    UniqueFd writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, 3> previous_{};
};
