/*
 * Turns a vertical QSlider upside down and stops either bound from crossing the other.
 */
#include "preview/track_bar.h"

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Vertical, parent) {
    setInvertedAppearance(true);
    setInvertedControls(true);
    setTickPosition(QSlider::NoTicks);
}

void TTrackBar::SetMin(int min) {
    // Unchecked, Qt would raise the maximum too: 0..10 given 20 becomes 20..20.
    if (min <= maximum())
        setMinimum(min);
}

void TTrackBar::SetMax(int max) {
    if (max >= minimum())
        setMaximum(max);
}
