#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <functional>

class TPikrova_mainForm;

// Pictures copied back to back into a recording whose frames are slow: each time the window
// empties the clipboard, the next picture is copied from the event loop (as another program
// would copy it while the frame is still being written), and the window's check clock moves
// on 150 ms with every reading, so that every frame takes longer than the check interval and
// the timer is restarted with nothing left of it. The checks come from the window's own
// timer, each through the same guard as in the program, and the helper notes how deeply
// they nest.
class BackToBack {
  public:
    // picture(k): the k-th picture copied (k from 0). The recording must be running.
    BackToBack(TPikrova_mainForm& form, std::function<QImage(int)> picture);
    // Gives the timer back to the window's own handler, the clock back to the system's.
    ~BackToBack();
    BackToBack(const BackToBack&) = delete;
    BackToBack& operator=(const BackToBack&) = delete;

    // Copies the first picture and runs an event loop until frames frames were made; false
    // when they were not made within 10 s for each hundred frames (a stalled recording).
    bool Run(int frames);

    // The most checks that were ever running at once: 1 when no check ran inside another.
    int Deepest() const { return deepest_; }

  private:
    void copyNext();

    TPikrova_mainForm& form_;
    std::function<QImage(int)> picture_;
    int copied_ = 0;
    int depth_ = 0;
    int deepest_ = 0;
    std::function<void()> afterTick_;
    // The context of the copies: a copy still queued goes with the helper.
    QObject copies_;
    QMetaObject::Connection tick_;
    QMetaObject::Connection emptied_;
};
