#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The paint box View: shows the last clipboard picture at its top left, unscaled (what is
// transparent in it, over black, as the frames get it), and always has the picture's size:
// 0 x 0 before the first picture, so that no mouse input reaches it then.
class TViewBox : public QWidget {
    Q_OBJECT

  public:
    explicit TViewBox(QWidget* parent = nullptr);

    // Shows the picture from the next paint on; the box takes its width and height now.
    void SetPicture(const QImage& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};
