// Draws the brand logo, resources/images/tessaro-logo.png: a red mosaic mark
// and the grey word mark. Run once by hand when the artwork changes:
//   QT_QPA_PLATFORM=offscreen build/tests/kivoui/kivo_logogen resources/images/tessaro-logo.png
// The lettering is low-saturation grey and the mark saturated red, so the
// kit can recolour the lettering for the theme and crop to the mark alone.

#include "kivoui/theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr double kMark = 240;    // side of the mark
constexpr double kGap = 18;      // gap between its tiles
constexpr double kPadding = 6;   // transparent room around everything

// A rounded square cut into four tesserae by a level gap and a slanted one.
QPainterPath markPath(const QPointF &origin)
{
    QPainterPath square;
    square.addRoundedRect(QRectF(origin, QSizeF(kMark, kMark)), 54, 54);
    const double x = origin.x();
    const double y = origin.y();
    // Level gap a little above the middle.
    QPainterPath level;
    level.addRect(QRectF(x - 1, y + kMark * 0.44 - kGap / 2, kMark + 2, kGap));
    // Slanted gap leaning forward, like a speed stripe.
    QPolygonF slant;
    const double lean = kMark * 0.16;
    const double mid = x + kMark * 0.5;
    slant << QPointF(mid + lean - kGap / 2, y - 1) << QPointF(mid + lean + kGap / 2, y - 1)
          << QPointF(mid - lean + kGap / 2, y + kMark + 1) << QPointF(mid - lean - kGap / 2, y + kMark + 1);
    QPainterPath stripe;
    stripe.addPolygon(slant);
    stripe.closeSubpath();
    return square.subtracted(level.united(stripe));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivo_logogen OUTPUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    kivo::initResources();
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Geist-SemiBold.ttf")) < 0) {
        std::fprintf(stderr, "Geist SemiBold missing from resources\n");
        return 1;
    }

    QFont font(QStringLiteral("Geist"));
    font.setPixelSize(176);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    font.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath word;
    word.addText(0, 0, font, QStringLiteral("TESSARO"));
    const QRectF wordBox = word.boundingRect();

    const double gapToWord = 64;
    const QSize size(int(std::ceil(kPadding * 2 + kMark + gapToWord + wordBox.width())),
                     int(std::ceil(kPadding * 2 + kMark)));
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x26, 0x2B));
        p.drawPath(markPath(QPointF(kPadding, kPadding)));

        // The word's cap height centred on the mark.
        const double left = kPadding + kMark + gapToWord - wordBox.left();
        const double baseline = kPadding + kMark / 2 - wordBox.center().y();
        p.setBrush(QColor(0x6B, 0x76, 0x84));
        p.drawPath(word.translated(left, baseline));
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%dx%d\n", size.width(), size.height());
    return 0;
}
