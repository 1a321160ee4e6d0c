#pragma once

#include <QPixmap>

namespace kivo {

// The logo resource ":/images/tessaro-logo.png" for the current theme: its
// grey lettering takes the theme's primary colour. With markOnly, cropped to
// the red mark (the whole logo when it has none). Scaled to `width` device-
// independent pixels; a null pixmap when the resource is missing.
QPixmap brandLogo(int width, bool markOnly);

// The same from any image, for callers that hold the artwork themselves.
QPixmap brandLogoFrom(const QImage &logo, int width, bool markOnly);

} // namespace kivo
