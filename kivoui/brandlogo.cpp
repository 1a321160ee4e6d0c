/*
 * Recolours a logo pixel by pixel, crops it to its red part on request and scales it for the
 * screen's pixel ratio.
 */
#include "kivoui/brandlogo.h"

#include "kivoui/theme.h"

#include <QGuiApplication>
#include <QImage>

#include <cmath>

namespace kivo {

QPixmap brandLogo(int width, bool markOnly)
{
    initResources();
    return brandLogoFrom(QImage(QStringLiteral(":/images/tessaro-logo.png")), width, markOnly);
}

QPixmap brandLogoFrom(const QImage &logo, int width, bool markOnly)
{
    if (logo.isNull())
        return QPixmap();
    QImage image = logo.convertToFormat(QImage::Format_ARGB32);
    const QColor ink = theme::primary;
    QRect mark;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int alpha = qAlpha(px);
            if (alpha == 0)
                continue;
            const QColor c = QColor::fromRgb(px);
            // Low saturation covers black and white as well as grey. The pixel's own alpha is
            // kept, so soft edges stay soft.
            if (c.hsvSaturationF() < 0.3f) {
                line[x] = qRgba(ink.red(), ink.green(), ink.blue(), alpha);
            } else if (alpha > 160) {
                const int hue = c.hsvHue();
                // Hue is a circle with red at both ends: 350 and 10 pass, 30 does not.
                if (hue < 20 || hue > 340)
                    mark |= QRect(x, y, 1, 1);
            }
        }
    }
    if (markOnly && !mark.isEmpty())
        image = image.copy(mark.adjusted(-1, -1, 1, 1));

    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Scaled in device pixels: width 100 at ratio 1.5 makes 150 pixels, which the ratio set below
    // shows as 100 units.
    image = image.scaledToWidth(int(std::lround(width * ratio)), Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace kivo
