/*
 * Draws a picture held by reference, so each paint shows whatever the picture contains at that
 * moment.
 */
#include "platform/media/movie_surface.h"

#include <QImage>
#include <QPainter>

MovieSurface::MovieSurface(QWidget* window, const QImage& picture)
    : QWidget(window), picture_(picture) {
    setObjectName(QStringLiteral("MovieSurface"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MovieSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Qt does not clear an opaque-paint widget beforehand, so a null picture still needs its area
    // filled.
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (picture_.size() == size()) {
        painter.drawImage(0, 0, picture_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
    }
}
