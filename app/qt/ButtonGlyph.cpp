/*
 * Makes a two-state icon from one bitmap, clearing the key colour before the bitmap is halved, so
 * both halves share one key.
 */
#include "app/qt/ButtonGlyph.h"

#include <QPixmap>

namespace quarnel {

QImage WithTransparentKey(const QImage& bitmap)
{
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // A null image has no pixel to read the key from.
    if (image.isNull())
        return image;
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

QIcon ButtonGlyph(const QImage& bitmap)
{
    const QImage image = WithTransparentKey(bitmap);
    // An odd width loses its last column: 33 pixels give two halves of 16.
    const int half = image.width() / 2;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image.copy(0, 0, half, image.height())), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(image.copy(half, 0, half, image.height())), QIcon::Disabled);
    return icon;
}

} // namespace quarnel
