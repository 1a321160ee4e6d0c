#pragma once

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kivotest {

// The image on white with a margin of the given width, as a scanner wants
// a QR code's quiet zone.
inline QImage padWhite(const QImage &image, int margin)
{
    QImage out(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(margin, margin, image);
    return out;
}

// Decodes a QR code with zbarimg (zbar-tools); empty with why on failure.
inline QString decodeQr(const QImage &image, QString *why)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty()) {
        *why = QStringLiteral("zbarimg not found: install zbar-tools (./test.sh does)");
        return {};
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(path)) {
        *why = QStringLiteral("could not write %1").arg(path);
        return {};
    }
    QProcess p;
    p.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                   QStringLiteral("-Sqrcode.enable"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *why = QStringLiteral("zbarimg failed: exit %1, %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()));
        return {};
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace kivotest
