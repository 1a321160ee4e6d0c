#pragma once

// Where the update flows fetch their release files: one base address per
// product, each ending in "/". The files ("VERSION.md", "firmware.uf2", …)
// are fixed names under it.

#include <QString>

namespace velarc {

struct ReleaseLocations
{
    QString receiver;        // the older receiver (RP2040)
    QString transmitter;     // the transmitter's MCU board (RP2040)
    QString transmitterSoc;  // the transmitter's SoC, first generation
    QString receiverV4;      // the receiver V4; ends in "v4/"

    // Settings "firmware/receiverUrl", "firmware/transmitterUrl",
    // "firmware/transmitterSocUrl" and "firmware/receiverV4Url". A value that
    // is not an absolute HTTPS address (plain HTTP only to this machine, for a
    // local mirror) without login, query or fragment reads as its default;
    // so does a receiver V4 address whose last piece is not "v4/". The
    // defaults follow the "firmwareSource" settings.
    static ReleaseLocations fromSettings();
    static ReleaseLocations defaults();

    // A usable base address, with a trailing "/" added; empty when refused.
    static QString normalizedBase(const QString &text);
};

} // namespace velarc
