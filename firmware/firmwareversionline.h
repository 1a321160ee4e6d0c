#pragma once

#include <QString>

namespace velarc {

// Reads the version out of one line an RP2040 board (the older receiver, the
// transmitter's MCU board) sends after "VER": "ORN:" and the version, or a
// bare "1.2.3". True with the trimmed version (which may be empty after
// "ORN:"); false for any other line.
bool readFirmwareVersionLine(const QString &line, QString *version);

} // namespace velarc
