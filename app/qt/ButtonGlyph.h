// Button pictures: one bitmap holds the enabled image and, beside it, the greyed one;
// the colour of its bottom-left pixel is drawn transparent.
#pragma once

#include <QIcon>
#include <QImage>

namespace quarnel {

// The two halves of the bitmap as the icon's Normal and Disabled images.
QIcon ButtonGlyph(const QImage& bitmap);

// The bitmap with every pixel of its bottom-left pixel's colour made transparent.
QImage WithTransparentKey(const QImage& bitmap);

} // namespace quarnel
