/*
 * Encodes text as a QR code, paints it module by module into a pixmap and can wrap that in a label
 * of fixed size.
 */
#include "motion/ui/qrpixmap.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <qrcodegen.hpp>

#include <algorithm>
#include <exception>

namespace velarc {

QPixmap renderQrPixmap(const QString &text, int sizePx)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        const std::vector<qrcodegen::QrSegment> segments
            = qrcodegen::QrSegment::makeSegments(utf8.constData());
        // The -1 lets the library choose the mask, and true lets it raise the error correction
        // where the version stays the same.
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
            segments, qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::MIN_VERSION,
            qrcodegen::QrCode::MAX_VERSION, -1, true);
        const int n = code.getSize();
        // Whole pixels keep the modules even: 200 px for 29 modules gives 6 px each, so a 174 px
        // image. The minimum of 1 means the image is n px wide when sizePx is smaller than n.
        const int m = std::max(1, sizePx / n);
        QImage image(n * m, n * m, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if (code.getModule(x, y))
                    p.drawRect(m * x, m * y, m, m);
            }
        }
        p.end();
        return QPixmap::fromImage(image);
    } catch (const std::exception &) {
        // Text too long for the largest version throws; the null pixmap makes makeQrLabel show its
        // message.
        return QPixmap();
    }
}

QLabel *makeQrLabel(const QString &text, int sizePx, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("qrCode"));
    label->setStyleSheet(QStringLiteral("background: white; border-radius: 8px; padding: 12px;"));
    label->setAlignment(Qt::AlignCenter);
    const QPixmap qr = renderQrPixmap(text, sizePx);
    if (qr.isNull())
        label->setText(QCoreApplication::translate("velarc::QrCode", "QR Code unavailable"));
    else
        label->setPixmap(qr);
    // The style sheet has to be applied before sizeHint, so that the 12 px padding counts in the
    // fixed size.
    label->ensurePolished();
    label->setFixedSize(label->sizeHint());
    return label;
}

} // namespace velarc
