/*
 * Turns a payload into an image of 512-byte blocks, reads such an image back, and derives damaged
 * or joined images from a whole one. Writer, reader and the damaging code use the same field
 * offsets within a block, so a layout change has to be made in all three.
 */
#include "uf2builder.h"

#include <cstring>

namespace kivotest {

namespace {

// Lowest byte first: 0x0A324655 is stored as 55 46 32 0A. Overwrites in place, so b must already
// reach at + 3.
void put(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

quint32 get(const QByteArray &b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

} // namespace

QByteArray buildUf2(const QByteArray &payload, const Uf2Options &o)
{
    // Rounds up: 700 bytes in blocks of 256 give 955 / 256 = 3. An empty payload still gets one
    // block, with size 0.
    const int count = qMax(1, int((payload.size() + o.payloadSize - 1) / o.payloadSize));
    QByteArray out;
    for (int n = 0; n < count; ++n) {
        QByteArray block(512, '\0');
        put(block, 0, 0x0A324655);
        put(block, 4, 0x9E5D5157);
        put(block, 8, o.familyIdPresent ? 0x00002000 : 0);
        put(block, 12, o.targetAddress + quint32(n * o.payloadSize));
        const QByteArray chunk = payload.mid(qsizetype(n) * o.payloadSize, o.payloadSize);
        put(block, 16, quint32(chunk.size()));
        put(block, 20, quint32(n));
        put(block, 24, quint32(count));
        // The flag at offset 8 decides whether this field holds the family or the total payload
        // size.
        put(block, 28, o.familyIdPresent ? o.familyId : quint32(payload.size()));
        std::memcpy(block.data() + 32, chunk.constData(), size_t(qMin<qsizetype>(chunk.size(), 476)));
        put(block, 508, 0x0AB16F30);
        out += block;
    }
    return out;
}

// As the RP2040's boot ROM reads a copied file: blocks of another family
// are skipped, the others must come as 0..N-1 in order, all giving N.
QByteArray readUf2Payload(const QByteArray &image)
{
    if (image.isEmpty() || image.size() % 512)
        return {};
    QByteArray payload;
    quint32 next = 0;
    quint32 count = 0;
    for (qsizetype at = 0; at < image.size(); at += 512) {
        if (get(image, at) != 0x0A324655 || get(image, at + 4) != 0x9E5D5157 || get(image, at + 508) != 0x0AB16F30)
            return {};
        if ((get(image, at + 8) & 0x00002000) && get(image, at + 28) != 0xE48BFF56)
            continue;
        const quint32 size = get(image, at + 16);
        // Skipped blocks leave next at 0, so count comes from the first block that is kept.
        if (next == 0)
            count = get(image, at + 24);
        if (size > 476 || get(image, at + 20) != next || get(image, at + 24) != count)
            return {};
        payload += image.mid(at + 32, size);
        ++next;
    }
    // Catches an image cut short, such as two blocks left of four (next 2, count 4), and one whose
    // blocks were all skipped.
    if (next == 0 || next != count)
        return {};
    return payload;
}

QList<std::pair<const char *, QByteArray>> partialUf2Images(const QByteArray &whole)
{
    const qsizetype n = whole.size() / 512;
    const auto block = [&whole](qsizetype i) { return whole.mid(i * 512, 512); };
    QByteArray missing = whole;
    missing.remove(2 * 512, 512);
    QByteArray twice = whole;
    // The length stays the same, but number 2 comes again where 3 is due.
    twice.replace(3 * 512, 512, block(2));
    QByteArray counts = whole;
    put(counts, 1 * 512 + 24, quint32(n + 1));
    return {
        {"one block missing", missing},
        {"a block twice in place of another", twice},
        {"block counts that disagree", counts},
        {"cut on a block boundary", whole.left((n / 2) * 512)},
        {"a partial block at the end", whole + block(0).left(200)},
    };
}

QByteArray joinedWithOtherChip(const QByteArray &whole)
{
    Uf2Options other;
    other.familyId = 0x68ED2B88;
    return buildUf2(uf2Filler(700, 9), other) + whole;
}

QByteArray uf2Filler(int n, quint8 seed)
{
    QByteArray b(n, '\0');
    // The state must not be 0, which the shifts would keep at 0; an 8-bit seed cannot cancel this
    // constant.
    quint32 x = 2463534242u ^ seed;
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x & 0xFF);
    }
    return b;
}

} // namespace kivotest
