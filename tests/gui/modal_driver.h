#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QWidget;

// Plays the user in front of modal windows: each time a new modal window is active, the
// next step is run on it (from the event loop that the window's exec() runs). Steps type,
// click and read what the window shows, through the window's own widgets, and return
// false when the window is not the one they expect. A window that no step expects is
// closed with Escape (or its close box) and noted, so that a test fails instead of waiting forever.
class ModalDriver : public QObject {
  public:
    using Step = std::function<bool(QWidget* modal)>;

    ModalDriver();

    // Adds a step for the next modal window that appears.
    void Then(Step step);

    // Steps not run yet.
    size_t Pending() const { return steps_.size(); }

    // The modal windows that came unexpected (class and title or text).
    const QStringList& Unexpected() const { return unexpected_; }

  protected:
    // A window hidden again counts as new when it shows the next time (a dialog that is
    // created once and shown for every recording).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void poll();

    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    QStringList unexpected_;
    QTimer timer_;
};

// Steps.

// In a save dialog: picks the file type (1-based; 0 keeps the shown one) in the type list
// with the arrow keys, types the name into the name box and presses Enter. Records the
// dialog's file types as its type list shows them and the type it opened with.
struct SaveDialogSeen {
    bool shown = false;
    QStringList nameFilters;
    QString openedFilter;
    QString openedDirectory;
    QString openedName;
};
ModalDriver::Step SaveAs(const QString& name, int fileType = 0, SaveDialogSeen* seen = nullptr);

// Presses Escape in the modal window.
ModalDriver::Step PressEscape();

// In a message box: records its title, icon and text, then clicks the button with the
// given text ("OK", "&Yes", "&No").
struct MessageSeen {
    bool shown = false;
    QString title;
    QString text;
    int icon = 0;  // QMessageBox::Icon
};
ModalDriver::Step ClickInMessageBox(MessageSeen* seen, const QString& button);
