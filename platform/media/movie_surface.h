#pragma once

#include <QWidget>

class QImage;

// The place of a movie's picture inside the display window: a child widget that paints
// the picture it is given, stretched to its own size. It lets mouse clicks through to the
// window, and paints all of its area, so that drawing a frame never repaints the window
// under it.
class MovieSurface : public QWidget {
  public:
    // The picture is read at each paint; it must outlive the surface.
    MovieSurface(QWidget* window, const QImage& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const QImage& picture_;
};
