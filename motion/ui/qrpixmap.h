#pragma once

#include <QPixmap>
#include <QString>

namespace velarc {

// The text as a black-on-white QR code (error correction MEDIUM), at most
// sizePx square in whole-pixel modules and without a quiet zone: whoever
// shows it adds the white margin. Null when the text cannot be encoded.
QPixmap renderQrPixmap(const QString &text, int sizePx);

} // namespace velarc
