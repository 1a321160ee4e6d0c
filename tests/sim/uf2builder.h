#pragma once

// The tests' own UF2 writer and reader, kept apart from the program's check
// so that a fault in one does not hide in the other.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <utility>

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

// Images made from a whole one that the board must not be given although
// each of their blocks is well formed (a block missing, one twice, counts
// that disagree, a cut on a block boundary), and one with a partial block
// at the end; by name, for test tables. whole needs four blocks or more.
QList<std::pair<const char *, QByteArray>> partialUf2Images(const QByteArray &whole);
// whole joined with a small image for another chip in front, which the
// board skips: still a whole image for this one.
QByteArray joinedWithOtherChip(const QByteArray &whole);

} // namespace kivotest
