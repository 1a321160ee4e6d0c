#pragma once

#include "core/crsftelemetry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

#include <array>

namespace velarc {

// CRSF wire format: builds the frames this program sends and cuts the bytes
// the transmitter sends back into frames and telemetry records.
//
// Frame: address, length L (type + payload + CRC), type, payload, CRC-8
// (poly 0xD5, init 0) over type and payload. Multi-byte numbers are big-endian.
class CrsfProtocol : public QObject
{
    Q_OBJECT
public:
    static constexpr int kChannelCount = 16;
    static constexpr int kChannelMax = 2047;
    static constexpr int kRcChannelsFrameSize = 26;
    static constexpr int kMaxExtendedBody = 251; // length byte = body + 4 must fit a byte

    static constexpr quint8 kSyncByte = 0xC8;

    static constexpr quint8 kTypeGps = 0x02;
    static constexpr quint8 kTypeBattery = 0x08;
    static constexpr quint8 kTypeLinkStatistics = 0x14;
    static constexpr quint8 kTypeRcChannels = 0x16;
    static constexpr quint8 kTypeAttitude = 0x1E;
    static constexpr quint8 kTypeCarMotion = 0x23;
    static constexpr quint8 kTypeDevicePing = 0x28;
    static constexpr quint8 kTypeDeviceInfo = 0x29;
    static constexpr quint8 kTypeParameterEntry = 0x2B;
    static constexpr quint8 kTypeParameterRead = 0x2C;
    static constexpr quint8 kTypeParameterWrite = 0x2D;
    static constexpr quint8 kTypeElrsStatus = 0x2E;
    // A custom frame whose second byte names what it carries.
    static constexpr quint8 kTypeWrapper = 0x50;
    static constexpr quint8 kWrapperCarMotionTag = 0xCA;

    // The shortest payloads the decoders read in full.
    static constexpr int kGpsPayloadSize = 15;
    static constexpr int kAttitudePayloadSize = 6;
    static constexpr int kCarMotionPayloadSize = 7;
    static constexpr int kBatteryMotionMinSize = 6;

    static constexpr quint8 kAddressBroadcast = 0x00;
    static constexpr quint8 kAddressReceiver = 0xC8;
    static constexpr quint8 kAddressHandset = 0xEA;
    static constexpr quint8 kAddressTransmitter = 0xEE;
    static constexpr quint8 kAddressHost = 0xEF;

    explicit CrsfProtocol(QObject *parent = nullptr);

    // Frame builders; they keep no state and never fail.
    static QByteArray buildRcChannelsFrame(const std::array<int, kChannelCount> &channels);
    // Empty (and a warning) when the body is longer than kMaxExtendedBody.
    static QByteArray buildExtendedFrame(quint8 type, quint8 destination, quint8 origin,
                                         const QByteArray &body);
    static QByteArray buildParameterRead(quint8 fieldIndex, quint8 chunkNumber,
                                         quint8 destination, quint8 origin);
    static QByteArray buildParameterWrite(quint8 fieldIndex, const QByteArray &value,
                                          quint8 destination, quint8 origin);
    static QByteArray buildDevicePing(quint8 destination, quint8 origin);

    static quint8 crc8(QByteArrayView bytes);
    // 0 when fewer than offset + 2 bytes are present.
    static quint16 readUInt16BE(const QByteArray &bytes, int offset);

    // Conversions between normalised inputs, channel units and microseconds.
    // A NaN input counts as 0.
    static int bipolarTo11Bit(float x);
    static int bipolarToCrsf(float x);
    static int unipolarToCrsf(float x);
    static int microsToCrsf(int micros);
    static int crsfToMicros(int value);

    // Appends received bytes and emits the signals for every complete frame.
    // Bytes that do not start a good frame are dropped one at a time.
    void feed(QByteArrayView bytes);

    static GpsFix decodeGps(const QByteArray &payload);
    static LinkStatistics decodeLinkStatistics(const QByteArray &payload);
    static GForceSample decodeGForce(const QByteArray &payload);
    static AttitudeSample decodeAttitude(const QByteArray &payload);
    // The battery frame read as the older receiver's motion.
    static BatteryFrameMotion decodeBatteryFrameMotion(const QByteArray &payload);
    // The car-motion payload a wrapper frame carries; empty when the frame
    // is too short or carries something else.
    static QByteArray unwrapCarMotion(const QByteArray &wrapperPayload);
    // Display rows of a telemetry frame; receiverMode is 0 (older receiver),
    // 1 (receiver V4) or 2 (receiver V4 with its motion sensors on).
    static QList<TelemetryRow> describeTelemetryFrame(quint8 frameType, const QByteArray &payload,
                                                      int receiverMode);

signals:
    void frameReceived(quint8 frameType, const QByteArray &payload);
    void linkStatisticsReceived(const velarc::LinkStatistics &stats);
    void batterySensorReceived(const velarc::BatterySensor &battery);
    // payload without the two address bytes
    void extendedFrameReceived(quint8 type, quint8 dest, quint8 origin, const QByteArray &payload);

private:
    void parseReceiveBuffer();
    void appendToReceiveBuffer(QByteArrayView bytes);

    // Received bytes not yet consumed are m_receiveBuffer[m_readPos..]; the
    // consumed front is reclaimed only when the tail runs out of room.
    QByteArray m_receiveBuffer;
    qsizetype m_readPos = 0;
    QByteArray m_currentPayload;
    quint8 m_currentFrameType = 0;
    bool m_frameSeen = false;
    bool m_parsing = false;
};

} // namespace velarc
