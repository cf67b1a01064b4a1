#pragma once

#include <QSlider>

// The preview's position slider: vertical with its minimum at the top (the arrow keys and
// the wheel move it the way its handle is drawn). It holds Min <= Position <= Max: a
// position outside the range is clamped to it, and a maximum below the minimum (or a
// minimum above the maximum) is refused, the range staying as it was.
class TTrackBar : public QSlider {
  public:
    explicit TTrackBar(QWidget* parent);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int min);
    void SetMax(int max);
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    // The move of Page Up and Page Down, and of the arrow keys.
    void SetPageSize(int size) { setPageStep(size); }
    void SetLineSize(int size) { setSingleStep(size); }
};
