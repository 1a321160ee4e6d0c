#pragma once

// After an RP2040 board restarted, finds its serial port again: by its old
// name, or by its USB ids when it came back under another name.

#include "core/serialportentry.h"

#include <QList>

namespace velarc {

struct RememberedPort
{
    QString name;
    uint16_t vendorId = 0;  // 0 when unknown
    uint16_t productId = 0;

    // Takes the ids of the first listed port with exactly this name; keeps
    // the old ids when there is none.
    void remember(const QString &portName, const QList<SerialPortEntry> &ports);

    // The first port with the remembered name, or with both remembered ids
    // when these are known; its name replaces the remembered one. False when
    // none is listed.
    bool findReturning(const QList<SerialPortEntry> &ports);
};

} // namespace velarc
