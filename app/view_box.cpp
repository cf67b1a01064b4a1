#include "app/view_box.h"

#include <QPainter>

TViewBox::TViewBox(QWidget* parent) : QWidget(parent) {
    resize(0, 0);
}

void TViewBox::SetPicture(const QImage& picture) {
    picture_ = QPixmap::fromImage(picture);
    resize(picture.size());
    update();
}

void TViewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.hasAlpha()) {
        painter.fillRect(rect(), Qt::black);
    }
    painter.drawPixmap(0, 0, picture_);
}
