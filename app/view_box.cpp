/*
 * Shows a picture unscaled and passes mouse input on as signals in the widget's own coordinates.
 * SetPicture, ShowOutline and WipeOutline only store state and request a repaint; paintEvent does
 * all the drawing and uses up the outline, so whoever wants it to stay must call ShowOutline again
 * after a paint.
 */
#include "app/view_box.h"

#include <QMouseEvent>
#include <QPainter>

TViewBox::TViewBox(QWidget* parent) : QWidget(parent) {
    resize(0, 0);
}

void TViewBox::SetPicture(const QImage& picture) {
    picture_ = picture;
    resize(picture.size());
    WipeOutline();
}

void TViewBox::ShowOutline(QPoint first, QPoint second) {
    // Equal corners pass: (5,5) to (5,5) outlines a single pixel.
    if (second.x() < first.x() || second.y() < first.y()) {
        outline_.reset();
    } else {
        outline_ = QRect(first, second);
    }
    update();
}

void TViewBox::WipeOutline() {
    outline_.reset();
    update();
}

void TViewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.hasAlphaChannel()) {
        painter.fillRect(rect(), Qt::black);
    }
    painter.drawImage(0, 0, picture_);
    if (outline_) {
        // Four one-pixel strips: exactly the border columns and rows of the block.
        const QRect& r = *outline_;
        painter.fillRect(r.left(), r.top(), r.width(), 1, Qt::red);
        // QRect's bottom() is top + height - 1, so for rows 2 to 5 this strip lies on row 5, still
        // inside the block.
        painter.fillRect(r.left(), r.bottom(), r.width(), 1, Qt::red);
        painter.fillRect(r.left(), r.top(), 1, r.height(), Qt::red);
        painter.fillRect(r.right(), r.top(), 1, r.height(), Qt::red);
        // The outline belongs to this paint only, as if drawn straight onto the screen.
        outline_.reset();
    }
}

void TViewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit MousePressed(at.x(), at.y());
}

void TViewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit MouseMoved(at.x(), at.y());
}

void TViewBox::mouseReleaseEvent(QMouseEvent*) {
    emit MouseReleased();
}
