#pragma once

// The tests' own UF2 writer and reader, kept apart from the program's check
// so that a fault in one does not hide in the other.

#include <QByteArray>
#include <QtGlobal>

namespace kivotest {

struct Uf2Options
{
    bool familyIdPresent = true;
    quint32 familyId = 0xE48BFF56; // RP2040
    quint32 targetAddress = 0x10000000;
    int payloadSize = 256;
};

// An image carrying payload in blocks of options.payloadSize bytes.
QByteArray buildUf2(const QByteArray &payload, const Uf2Options &options = {});
// The payload of an image, or an empty array when it is not a valid image.
QByteArray readUf2Payload(const QByteArray &image);
// A payload of n bytes, different per seed.
QByteArray uf2Filler(int n, quint8 seed = 1);

} // namespace kivotest
