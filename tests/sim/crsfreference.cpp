/*
 * Encodes and decodes CRSF frames as plain byte arrays. Encoding goes from the inside out: a
 * payload helper lays out the fields, buildFrame wraps them in address, length and CRC, and the
 * extended variant first puts two addresses in front of the payload. Decoding goes through
 * FrameSplitter, which gathers bytes in a buffer across pushes, tests each possible frame start
 * with the same crc8 and keeps good frames and left-over bytes apart until they are taken. What
 * outlasts a call is the CRC table, built once, and the splitter's own buffers.
 */
#include "sim/crsfreference.h"

#include <utility>

namespace kivotest::crsf {

namespace {

const std::array<std::uint8_t, 256> &crcTable()
{
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned n = 0; n < 256; ++n) {
            // Each entry is the CRC of the single byte n. For n = 1, seven shifts give 0x80; the
            // eighth pushes the top bit out, leaving 0, and the XOR makes t[1] = 0xD5.
            unsigned reg = n;
            for (int k = 0; k < 8; ++k) {
                // Read before the shift, because the 0xFF mask then drops this bit.
                const bool top = (reg & 0x80u) != 0;
                reg = (reg << 1) & 0xFFu;
                if (top)
                    reg ^= 0xD5u;
            }
            t[n] = std::uint8_t(reg);
        }
        return t;
    }();
    return table;
}

// A cheap first filter on the address byte. The same values also occur inside payloads, so the
// length and CRC checks in push decide whether a frame really starts here.
bool startsFrame(std::uint8_t b)
{
    return b == 0xC8 || b == 0xEA || b == 0xEE;
}

void putBE(QByteArray &out, std::uint32_t value, int bytes)
{
    // Highest byte first: 0x1234 in 2 bytes uses shifts 8 and 0 and appends 0x12, 0x34. Bits above
    // the requested width are dropped.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

} // namespace

std::uint8_t crc8(QByteArrayView bytes)
{
    const auto &table = crcTable();
    std::uint8_t crc = 0;
    // char may be signed, so both casts are needed to keep the table index in 0..255. Empty input
    // leaves the CRC at 0.
    for (char c : bytes)
        crc = table[std::uint8_t(crc ^ std::uint8_t(c))];
    return crc;
}

QByteArray packChannels(const Channels &channels)
{
    // 16 channels of 11 bits are 176 bits, exactly 22 bytes. The loop below only sets bits, so the
    // bytes must start at zero.
    QByteArray out(22, '\0');
    for (int ch = 0; ch < kChannels; ++ch) {
        int v = channels[std::size_t(ch)];
        // Only bits 0..10 are packed, so without the clamp 2048 would turn into 0 and -1 into
        // 2047.
        v = v < 0 ? 0 : (v > 2047 ? 2047 : v);
        for (int bit = 0; bit < 11; ++bit) {
            if (v & (1 << bit)) {
                // Position in the whole bit stream. Channel 1, bit 0 is at 11, which is byte 1,
                // bit 3.
                const int at = ch * 11 + bit;
                out[at / 8] = char(std::uint8_t(out[at / 8]) | (1u << (at % 8)));
            }
        }
    }
    return out;
}

Channels unpackChannels(QByteArrayView packed)
{
    Channels channels{};
    for (int ch = 0; ch < kChannels; ++ch) {
        int v = 0;
        for (int bit = 0; bit < 11; ++bit) {
            const int at = ch * 11 + bit;
            // The size test must come first: it stops a short input from being read past its end
            // and leaves those bits at 0.
            if (at / 8 < packed.size() && (std::uint8_t(packed[at / 8]) >> (at % 8)) & 1u)
                v |= 1 << bit;
        }
        channels[std::size_t(ch)] = v;
    }
    return channels;
}

QByteArray buildFrame(std::uint8_t type, QByteArrayView payload, std::uint8_t address)
{
    QByteArray body;
    body.append(char(type));
    body.append(payload.data(), payload.size());
    QByteArray frame;
    frame.append(char(address));
    // The length counts type, payload and CRC, but not the address or itself. A 22-byte channel
    // payload gives 24 in a frame of 26 bytes. It is a single byte, so the payload must not exceed
    // 253 bytes.
    frame.append(char(std::uint8_t(payload.size() + 2)));
    frame.append(body);
    // The address and length are outside the CRC; push checks the same range.
    frame.append(char(crc8(body)));
    return frame;
}

QByteArray buildExtendedFrame(std::uint8_t type, std::uint8_t destination, std::uint8_t origin,
                              QByteArrayView body, std::uint8_t address)
{
    // To buildFrame the two addresses are ordinary payload, so the length and the CRC cover them
    // too.
    QByteArray payload;
    payload.append(char(destination));
    payload.append(char(origin));
    payload.append(body.data(), body.size());
    return buildFrame(type, payload, address);
}

QByteArray buildRcChannelsFrame(const Channels &channels)
{
    return buildFrame(0x16, packChannels(channels));
}

QByteArray linkStatisticsPayload(std::uint8_t rssi1, std::uint8_t rssi2, std::uint8_t lq,
                                 std::int8_t snr, std::uint8_t antenna, std::uint8_t rfMode,
                                 std::uint8_t txPower, std::uint8_t downRssi, std::uint8_t downLq,
                                 std::int8_t downSnr)
{
    // Ten one-byte fields, so byte order plays no part. The casts keep the bit pattern of negative
    // SNR values.
    const char bytes[10] = {char(rssi1), char(rssi2), char(lq), char(snr), char(antenna),
                            char(rfMode), char(txPower), char(downRssi), char(downLq),
                            char(downSnr)};
    return QByteArray(bytes, 10);
}

QByteArray gpsPayload(std::int32_t lat1e7, std::int32_t lon1e7, std::uint16_t speed01Kmh,
                      std::uint16_t heading001Deg, std::uint16_t altitudePlus1000,
                      std::uint8_t satellites)
{
    QByteArray out;
    // The unsigned cast keeps the two's complement pattern: -1 goes out as FF FF FF FF.
    putBE(out, std::uint32_t(lat1e7), 4);
    putBE(out, std::uint32_t(lon1e7), 4);
    putBE(out, speed01Kmh, 2);
    putBE(out, heading001Deg, 2);
    putBE(out, altitudePlus1000, 2);
    putBE(out, satellites, 1);
    return out;
}

QByteArray batteryPayload(std::uint16_t voltage01, std::uint16_t current01, std::uint32_t capacity,
                          std::uint8_t remaining)
{
    QByteArray out;
    putBE(out, voltage01, 2);
    putBE(out, current01, 2);
    // The capacity field has 24 bits; a larger value loses its top byte, so 0x01000000 is sent as
    // 0.
    putBE(out, capacity & 0xFFFFFFu, 3);
    putBE(out, remaining, 1);
    return out;
}

QByteArray attitudePayload(std::int16_t pitch, std::int16_t roll, std::int16_t yaw)
{
    QByteArray out;
    putBE(out, std::uint16_t(pitch), 2);
    putBE(out, std::uint16_t(roll), 2);
    putBE(out, std::uint16_t(yaw), 2);
    return out;
}

QByteArray carMotionPayload(std::uint8_t sequence, std::int16_t lon, std::int16_t lat,
                            std::int16_t vert)
{
    QByteArray out;
    putBE(out, sequence, 1);
    putBE(out, std::uint16_t(lon), 2);
    putBE(out, std::uint16_t(lat), 2);
    putBE(out, std::uint16_t(vert), 2);
    return out;
}

bool Frame::isExtended() const
{
    // The type alone is not enough: a listed type whose payload cannot hold both addresses is not
    // treated as extended.
    switch (type) {
    case 0x28: case 0x29: case 0x2B: case 0x2C: case 0x2D: case 0x2E:
        return payload.size() >= 2;
    default:
        return false;
    }
}

std::uint8_t Frame::destination() const
{
    // A missing address reads as 0, just like a real address 0; isExtended tells whether the bytes
    // are there.
    return payload.size() > 0 ? std::uint8_t(payload[0]) : 0;
}

std::uint8_t Frame::origin() const
{
    return payload.size() > 1 ? std::uint8_t(payload[1]) : 0;
}

QByteArray Frame::body() const
{
    return payload.size() > 2 ? payload.mid(2) : QByteArray();
}

void FrameSplitter::push(QByteArrayView bytes)
{
    m_pending.append(bytes.data(), bytes.size());
    qsizetype start = 0;
    for (;;) {
        const qsizetype left = m_pending.size() - start;
        // The smallest frame is address, length 2, type and CRC. Up to three bytes therefore stay
        // pending even when they are plain text.
        if (left < 4)
            break;
        const auto *p = reinterpret_cast<const std::uint8_t *>(m_pending.constData()) + start;
        const int len = p[1];
        if (startsFrame(p[0]) && len >= 2) {
            // Waits for the rest of the frame without consuming anything. A stray address byte
            // followed by a large length also holds back what comes after it until enough bytes
            // arrive to test the CRC.
            if (left < len + 2)
                break;
            // From the type byte to the end of the payload. With len 24 that is 23 bytes at offset
            // 2, and the CRC sits at offset 25.
            const QByteArrayView checked(reinterpret_cast<const char *>(p) + 2, len - 1);
            if (crc8(checked) == p[len + 1]) {
                Frame f;
                f.address = p[0];
                f.type = p[2];
                f.payload = QByteArray(reinterpret_cast<const char *>(p) + 3, len - 2);
                m_frames.append(f);
                start += len + 2;
                continue;
            }
        }
        // Gives up one byte, not the whole candidate, so a real frame that begins inside a false
        // one is still found.
        m_other.append(char(p[0]));
        ++start;
    }
    // Removed once after the loop: p points into m_pending, and start counts from its beginning.
    m_pending.remove(0, start);
}

QList<Frame> FrameSplitter::takeFrames()
{
    return std::exchange(m_frames, {});
}

QByteArray FrameSplitter::takeOther()
{
    return std::exchange(m_other, {});
}

QList<Frame> splitFrames(QByteArrayView bytes, QByteArray *other)
{
    FrameSplitter splitter;
    splitter.push(bytes);
    if (other) {
        *other = splitter.takeOther();
        // Pending bytes come later in the stream than those already set aside, so appending them
        // keeps the order.
        other->append(splitter.pending());
    }
    return splitter.takeFrames();
}

} // namespace kivotest::crsf
