#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <cstdint>

// A CRSF encoder/decoder of the tests' own, written apart from core/ so a
// fault in the production code cannot hide in a shared helper. Used to check
// the bytes the program writes and to play the transmitter.
namespace kivotest::crsf {

constexpr std::uint8_t kSync = 0xC8;
constexpr int kChannels = 16;

using Channels = std::array<int, kChannels>;

// CRC-8/DVB-S2: polynomial 0xD5, initial value 0, no reflection, no final XOR.
std::uint8_t crc8(QByteArrayView bytes);

// 16 channels of 11 bits, CH1 first, least significant bit first: 22 bytes.
// Values are clamped to 0..2047.
QByteArray packChannels(const Channels &channels);
// Reads the 22 bytes that packChannels writes (fewer bytes read as zeros).
Channels unpackChannels(QByteArrayView packed);

// address, length, type, payload, CRC over type and payload.
QByteArray buildFrame(std::uint8_t type, QByteArrayView payload, std::uint8_t address = kSync);
// Payload begins with the destination and origin addresses.
QByteArray buildExtendedFrame(std::uint8_t type, std::uint8_t destination, std::uint8_t origin,
                              QByteArrayView body, std::uint8_t address = kSync);
QByteArray buildRcChannelsFrame(const Channels &channels);

// Telemetry payloads as a transmitter sends them (big-endian fields).
QByteArray linkStatisticsPayload(std::uint8_t rssi1, std::uint8_t rssi2, std::uint8_t lq,
                                 std::int8_t snr, std::uint8_t antenna, std::uint8_t rfMode,
                                 std::uint8_t txPower, std::uint8_t downRssi, std::uint8_t downLq,
                                 std::int8_t downSnr);
QByteArray gpsPayload(std::int32_t lat1e7, std::int32_t lon1e7, std::uint16_t speed01Kmh,
                      std::uint16_t heading001Deg, std::uint16_t altitudePlus1000,
                      std::uint8_t satellites);
QByteArray batteryPayload(std::uint16_t voltage01, std::uint16_t current01, std::uint32_t capacity,
                          std::uint8_t remaining);
QByteArray attitudePayload(std::int16_t pitch, std::int16_t roll, std::int16_t yaw);
QByteArray carMotionPayload(std::uint8_t sequence, std::int16_t lon, std::int16_t lat,
                            std::int16_t vert);

struct Frame
{
    std::uint8_t address = 0;
    std::uint8_t type = 0;
    QByteArray payload; // after the type byte, before the CRC

    bool isExtended() const;
    std::uint8_t destination() const; // extended frames: payload byte 0
    std::uint8_t origin() const; // payload byte 1
    QByteArray body() const; // payload after the two addresses

    friend bool operator==(const Frame &, const Frame &) = default;
};

// Cuts a byte stream into frames. Bytes that do not begin a frame with a
// good CRC are set aside as "other" bytes (text lines, noise), in order.
class FrameSplitter
{
public:
    void push(QByteArrayView bytes);
    QList<Frame> takeFrames();
    QByteArray takeOther();
    // Bytes still waiting for the rest of a frame.
    QByteArray pending() const { return m_pending; }

private:
    QByteArray m_pending;
    QList<Frame> m_frames;
    QByteArray m_other;
};

// Splits a whole capture; a trailing partial frame is counted as other bytes.
QList<Frame> splitFrames(QByteArrayView bytes, QByteArray *other = nullptr);

} // namespace kivotest::crsf
