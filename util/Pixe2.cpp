#include "util/Pixe2.h"

#include <QImage>

void MakeDib24(QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_BGR888) {
        return;
    }
    if (image.hasAlphaChannel()) {
        // Premultiplied pixels read as opaque ones are the picture over black.
        const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage overBlack(premultiplied.constBits(), premultiplied.width(),
                               premultiplied.height(), premultiplied.bytesPerLine(),
                               QImage::Format_RGB32);
        image = overBlack.convertToFormat(QImage::Format_BGR888);
        return;
    }
    image.convertTo(QImage::Format_BGR888);
}

void Pixe2_Startup() {}
void Pixe2_Shutdown() {}
