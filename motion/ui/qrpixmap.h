#pragma once

#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace velarc {

// The text as a black-on-white QR code (error correction MEDIUM), at most
// sizePx square in whole-pixel modules and without a quiet zone: whoever
// shows it adds the white margin. Null when the text cannot be encoded.
QPixmap renderQrPixmap(const QString &text, int sizePx);

// A label showing that code on a white plate with its margin, fixed at its
// size (a squeezed code does not scan), or "QR Code unavailable".
QLabel *makeQrLabel(const QString &text, int sizePx, QWidget *parent);

} // namespace velarc
