#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <optional>

// The paint box View: shows the last clipboard picture at its top left, unscaled (what is
// transparent in it, over black, as the frames get it), and always has the picture's size:
// 0 x 0 before the first picture, so that no mouse input reaches it then. Its coordinates
// are those of the picture, wherever a scrolling area around it has scrolled to.
class TViewBox : public QWidget {
    Q_OBJECT

  public:
    explicit TViewBox(QWidget* parent = nullptr);

    // Shows the picture from the next paint on, without an outline; the box takes its
    // width and height now.
    void SetPicture(const QImage& picture);

    // The next paint draws, over the picture, the outline of the block from first to
    // second, both corners included: solid red, one pixel wide. Nothing when second lies
    // left of or above first. Any later paint shows the picture alone again.
    void ShowOutline(QPoint first, QPoint second);

    // The next paint shows the picture alone.
    void WipeOutline();

  signals:
    // A mouse button was pressed on the box; after it, until the release, moves are reported
    // wherever the pointer goes (coordinates may be negative or beyond the picture).
    void MousePressed(int x, int y);
    void MouseMoved(int x, int y);
    void MouseReleased();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QImage picture_;  // shared with the caller's picture: a frame is never copied to be shown
    std::optional<QRect> outline_;
};
