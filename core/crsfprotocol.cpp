/*
 * Builds outgoing CRSF frames, cuts the received byte stream into frames with a matching CRC, and
 * turns payloads into values and display rows. Bytes enter through feed(), which appends them to
 * m_receiveBuffer and starts parseReceiveBuffer(); that loop advances m_readPos past each frame
 * and then emits its signals. m_parsing marks a running loop, so that a slot can feed more bytes
 * without starting a second one. The decoders don't touch this state: they take a payload and
 * return a default result when it is too short.
 */
#include "core/crsfprotocol.h"

#include "core/rcchannels.h"

#include <QDebug>
#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velarc {

namespace {

// Entry i is the CRC of the single byte i: eight shifts, top bit first, with 0xD5 xored in
// whenever a set bit falls out. Entry 1 reaches 0x80 after seven shifts, so the eighth leaves
// 0xD5.
constexpr std::array<quint8, 256> makeCrcTable()
{
    std::array<quint8, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint8 crc = quint8(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0xD5) : quint8(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}

constexpr std::array<quint8, 256> kCrcTable = makeCrcTable();

// Starts from 0 and folds in one byte per table lookup; an empty range gives 0.
inline quint8 crcOf(const char *data, qsizetype size)
{
    quint8 crc = 0;
    for (qsizetype i = 0; i < size; ++i)
        crc = kCrcTable[crc ^ quint8(data[i])];
    return crc;
}

constexpr int kMinBufferedBytes = 4; // address, length, type, CRC
constexpr int kFrameOverhead = 2; // address and length bytes before the L counted ones
constexpr int kReceiveReserve = 4096;
// The length byte holds at most 255 and also counts the type and the CRC, which leaves 253.
constexpr int kMaxPayload = 253;

constexpr int kGpsPayloadSize = CrsfProtocol::kGpsPayloadSize;
constexpr int kBatteryPayloadSize = 8;
constexpr int kLinkStatisticsPayloadSize = 10;
constexpr int kAttitudePayloadSize = CrsfProtocol::kAttitudePayloadSize;
constexpr int kCarMotionPayloadSize = CrsfProtocol::kCarMotionPayloadSize;
constexpr int kBatteryMotionMinSize = CrsfProtocol::kBatteryMotionMinSize; // "over 5 bytes"
constexpr int kWrapperMinSize = 2 + kCarMotionPayloadSize; // type tag byte, car-motion tag, payload
constexpr float kRadToDeg = 57.29578f;

// Indexed by the power code of the link statistics frame, so the order is that of the codes and
// must not be sorted.
constexpr int kTxPowerMw[] = {0, 10, 25, 100, 500, 1000, 2000, 250, 50};

inline bool isAddressByte(quint8 b)
{
    return b == CrsfProtocol::kAddressReceiver || b == CrsfProtocol::kAddressHandset
        || b == CrsfProtocol::kAddressTransmitter;
}

inline bool isExtendedType(quint8 type)
{
    // Device ping, device info, the parameter frames and the ELRS status.
    return type == CrsfProtocol::kTypeDevicePing || type == CrsfProtocol::kTypeDeviceInfo
        || type == CrsfProtocol::kTypeParameterEntry
        || type == CrsfProtocol::kTypeParameterRead || type == CrsfProtocol::kTypeParameterWrite
        || type == CrsfProtocol::kTypeElrsStatus;
}

// This reader and the wider ones below check no bounds; the caller has to compare the payload size
// first. Multi-byte values are big-endian.
inline quint8 u8(const QByteArray &b, int i)
{
    return quint8(b.constData()[i]);
}

inline quint16 u16(const QByteArray &b, int i)
{
    return quint16((u8(b, i) << 8) | u8(b, i + 1));
}

inline qint16 s16(const QByteArray &b, int i)
{
    return qint16(u16(b, i));
}

inline quint32 u24(const QByteArray &b, int i)
{
    return (quint32(u8(b, i)) << 16) | (quint32(u8(b, i + 1)) << 8) | u8(b, i + 2);
}

inline qint32 s24(const QByteArray &b, int i)
{
    const quint32 raw = u24(b, i);
    // Extends the sign from bit 23: 0xFFFFFF is 16777215 and becomes -1 after subtracting
    // 16777216.
    return (raw & 0x800000u) ? qint32(raw) - 0x1000000 : qint32(raw);
}

inline qint32 s32(const QByteArray &b, int i)
{
    // Each high byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return qint32((quint32(u8(b, i)) << 24) | (quint32(u8(b, i + 1)) << 16)
                  | (quint32(u8(b, i + 2)) << 8) | u8(b, i + 3));
}

// A field with all bits set counts as not reported; describeTelemetryFrame() leaves out its row.
inline bool allFF(const QByteArray &b, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        if (u8(b, i) != 0xFF)
            return false;
    }
    return true;
}

// RSSI bytes: 0 is 0 dBm, 128 and up are already negative, 1..127 a magnitude.
inline int rssiFromByte(quint8 b)
{
    if (b == 0)
        return 0;
    // Both notations end up negative: byte 196 is -60 as a signed byte, and byte 60 becomes -60
    // below.
    if (b >= 128)
        return int(qint8(b));
    return -int(b);
}

// float -> int without undefined behaviour for values beyond int.
inline int saturatingInt(double v)
{
    // The limits are compared as double because a float cannot hold the largest int exactly. NaN
    // fails both comparisons and would reach the cast, so callers must filter it first.
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

inline float finiteOrZero(float x)
{
    // Infinities pass through here; the callers deal with them by clamping or saturating.
    return std::isnan(x) ? 0.0f : x;
}

BatterySensor decodeBattery(const QByteArray &payload)
{
    BatterySensor battery;
    if (payload.size() < kBatteryPayloadSize)
        return battery;
    battery.voltage = float(u16(payload, 0)) / 10.0f;
    battery.current = float(u16(payload, 2)) / 10.0f;
    battery.capacity = int(u24(payload, 4));
    battery.remaining = u8(payload, 7);
    return battery;
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

TelemetryRow makeRow(const char *key, QString label, QString value)
{
    TelemetryRow row;
    row.key = QString::fromLatin1(key);
    row.label = std::move(label);
    row.valueText = std::move(value);
    return row;
}

QString degreesText(float degrees)
{
    return QStringLiteral("%1 °").arg(fixed(degrees, 1));
}

// One sensor row of a decoded frame: its key, its label (translated in the
// protocol's context) and how its value reads.
template<typename Decoded>
struct SensorRow
{
    const char *key;
    const char *label;
    // A plain function pointer is enough because the lambdas in the tables capture nothing.
    QString (*value)(const Decoded &);
};

// Marks a label for translation but keeps the source text; appendRows() looks it up when the row
// is made. The context here has to match that of CrsfProtocol::tr(), or the lookup finds nothing.
#define SENSOR_LABEL(text) QT_TRANSLATE_NOOP("velarc::CrsfProtocol", text)

const SensorRow<GpsFix> kGpsRows[] = {
    {"GPS", SENSOR_LABEL("GPS · Position"),
     [](const GpsFix &f) {
         return f.valid ? QStringLiteral("%1, %2").arg(fixed(f.latitude, 6), fixed(f.longitude, 6))
                        : CrsfProtocol::tr("No fix");
     }},
    {"GSpd", SENSOR_LABEL("GSpd · GPS speed"),
     [](const GpsFix &f) { return QStringLiteral("%1 km/h").arg(fixed(f.groundSpeedKmh, 1)); }},
    {"Hdg", SENSOR_LABEL("Hdg · Course"),
     [](const GpsFix &f) { return QStringLiteral("%1 °").arg(fixed(f.headingDeg, 0)); }},
    {"GAlt", SENSOR_LABEL("GAlt · Altitude"),
     [](const GpsFix &f) { return QStringLiteral("%1 m").arg(f.altitudeM); }},
    {"Sats", SENSOR_LABEL("Sats · Satellites"), [](const GpsFix &f) { return QString::number(f.satellites); }},
};

QString dbmText(int v)
{
    return QStringLiteral("%1 dBm").arg(v);
}

QString percentText(int v)
{
    return QStringLiteral("%1 %").arg(v);
}

QString dbText(int v)
{
    return QStringLiteral("%1 dB").arg(v);
}

const SensorRow<LinkStatistics> kLinkRows[] = {
    {"1RSS", SENSOR_LABEL("1RSS · Up RSSI ant1"), [](const LinkStatistics &s) { return dbmText(s.uplinkRssiAnt1); }},
    {"2RSS", SENSOR_LABEL("2RSS · Up RSSI ant2"), [](const LinkStatistics &s) { return dbmText(s.uplinkRssiAnt2); }},
    {"RQly", SENSOR_LABEL("RQly · Up link quality"),
     [](const LinkStatistics &s) { return percentText(s.uplinkLinkQuality); }},
    {"RSNR", SENSOR_LABEL("RSNR · Up SNR"), [](const LinkStatistics &s) { return dbText(s.uplinkSnr); }},
    {"ANT", SENSOR_LABEL("ANT · Active antenna"),
     [](const LinkStatistics &s) { return QString::number(s.activeAntenna); }},
    {"RFMD", SENSOR_LABEL("RFMD · RF mode"), [](const LinkStatistics &s) { return QString::number(s.rfMode); }},
    {"TPWR", SENSOR_LABEL("TPWR · TX power"),
     [](const LinkStatistics &s) {
         const int power = s.uplinkTxPower;
         // A power code beyond the table is shown as the bare number instead of being used as an
         // index.
         return power < int(std::size(kTxPowerMw)) ? QStringLiteral("%1 mW").arg(kTxPowerMw[power])
                                                   : QString::number(power);
     }},
    {"TRSS", SENSOR_LABEL("TRSS · Down RSSI"), [](const LinkStatistics &s) { return dbmText(s.downlinkRssi); }},
    {"TQly", SENSOR_LABEL("TQly · Down link quality"),
     [](const LinkStatistics &s) { return percentText(s.downlinkLinkQuality); }},
    {"TSNR", SENSOR_LABEL("TSNR · Down SNR"), [](const LinkStatistics &s) { return dbText(s.downlinkSnr); }},
};

const SensorRow<AttitudeSample> kAttitudeRows[] = {
    {"Ptch", SENSOR_LABEL("Ptch · Pitch"), [](const AttitudeSample &a) { return degreesText(a.pitchDeg); }},
    {"Roll", SENSOR_LABEL("Roll · Roll"), [](const AttitudeSample &a) { return degreesText(a.rollDeg); }},
    {"Yaw", SENSOR_LABEL("Yaw · Yaw"), [](const AttitudeSample &a) { return degreesText(a.yawDeg); }},
};

QString gText(float g)
{
    return QStringLiteral("%1 g").arg(fixed(g, 2));
}

const SensorRow<GForceSample> kCarMotionRows[] = {
    {"GLon", SENSOR_LABEL("GLon · Longitudinal G"), [](const GForceSample &g) { return gText(g.lonG); }},
    {"GLat", SENSOR_LABEL("GLat · Lateral G"), [](const GForceSample &g) { return gText(g.latG); }},
    {"GVrt", SENSOR_LABEL("GVrt · Vertical G"), [](const GForceSample &g) { return gText(g.vertG); }},
};

const SensorRow<BatteryFrameMotion> kBatteryMotionRows[] = {
    {"latA", SENSOR_LABEL("latA · Lateral accel"),
     [](const BatteryFrameMotion &m) { return QStringLiteral("%1 m/s²").arg(fixed(m.lateralAccel, 2)); }},
    {"yawR", SENSOR_LABEL("yawR · Yaw rate"),
     [](const BatteryFrameMotion &m) { return QStringLiteral("%1 rad/s").arg(fixed(m.yawRate, 2)); }},
    {"jerk", SENSOR_LABEL("jerk · Lateral jerk"),
     [](const BatteryFrameMotion &m) { return QStringLiteral("%1 m/s³").arg(fixed(m.lateralJerk, 1)); }},
};

#undef SENSOR_LABEL

// The table size is deduced from the array, so a new sensor needs just a new table entry. Rows
// come out in table order.
template<typename Decoded, size_t N>
void appendRows(QList<TelemetryRow> &rows, const SensorRow<Decoded> (&table)[N], const Decoded &decoded)
{
    for (const SensorRow<Decoded> &sensor : table)
        rows.append(makeRow(sensor.key, CrsfProtocol::tr(sensor.label), sensor.value(decoded)));
}

} // namespace

CrsfProtocol::CrsfProtocol(QObject *parent)
    : QObject(parent)
{
    // Registered so that these types can travel through queued signal connections, for instance to
    // a receiver in another thread.
    qRegisterMetaType<velarc::LinkStatistics>();
    qRegisterMetaType<velarc::GpsFix>();
    qRegisterMetaType<velarc::BatterySensor>();
    qRegisterMetaType<velarc::GForceSample>();
    // This capacity is also the point at which appendToReceiveBuffer() moves the unread tail to
    // the front before it lets the buffer grow.
    m_receiveBuffer.reserve(kReceiveReserve);
    m_currentPayload.reserve(kMaxPayload);
}

quint8 CrsfProtocol::crc8(QByteArrayView bytes)
{
    return crcOf(bytes.data(), bytes.size());
}

QByteArray CrsfProtocol::buildRcChannelsFrame(const std::array<int, kChannelCount> &channels)
{
    QByteArray frame(kRcChannelsFrameSize, Qt::Uninitialized);
    char *out = frame.data();
    out[0] = char(kSyncByte);
    out[1] = char(kRcChannelsFrameSize - kFrameOverhead);
    out[2] = char(kTypeRcChannels);

    // Little-endian bit string, 11 bits a channel, CH1 first: every 8
    // channels fill exactly 11 bytes. The CRC runs along as bytes come out.
    quint8 crc = kCrcTable[kTypeRcChannels];
    char *pos = out + 3;
    for (int half = 0; half < 2; ++half) {
        quint32 c[8];
        // Clamped because a value wider than 11 bits would spill into the next channel's bits.
        for (int i = 0; i < 8; ++i)
            c[i] = quint32(std::clamp(channels[size_t(half * 8 + i)], 0, kChannelMax));
        // 88 bits: bits 0..63 first, then 64..87 (the top of the sixth
        // channel and the last two).
        quint64 bits = 0;
        // The sixth channel starts at bit 55, so its low 9 bits fit here and its top 2 are shifted
        // out.
        for (int i = 0; i < 6; ++i)
            bits |= quint64(c[i]) << (11 * i);
        // Holds bits 64 to 87: the 2 bits left of the sixth channel, the seventh from bit 66 (2
        // here) and the eighth from bit 77 (13 here).
        const quint32 top = (c[5] >> 9) | (c[6] << 2) | (c[7] << 13);
        for (int i = 0; i < 8; ++i) {
            const quint8 b = quint8(bits >> (8 * i));
            *pos++ = char(b);
            crc = kCrcTable[crc ^ b];
        }
        for (int i = 0; i < 3; ++i) {
            const quint8 b = quint8(top >> (8 * i));
            *pos++ = char(b);
            crc = kCrcTable[crc ^ b];
        }
    }
    // Offset 25 follows 3 header bytes and 2 * 11 channel bytes. The CRC started with the type, so
    // address and length are not covered.
    out[25] = char(crc);
    return frame;
}

QByteArray CrsfProtocol::buildExtendedFrame(quint8 type, quint8 destination, quint8 origin,
                                            const QByteArray &body)
{
    // The length byte has to hold the body size plus 4. A longer body yields an empty array, which
    // a caller must not take for a frame.
    if (body.size() > kMaxExtendedBody) {
        qWarning() << "CrsfProtocol: extended frame body of" << body.size()
                   << "bytes is longer than" << kMaxExtendedBody << "- frame not built";
        return {};
    }
    const int n = int(body.size());
    QByteArray frame(n + 6, Qt::Uninitialized);
    char *out = frame.data();
    out[0] = char(kSyncByte);
    out[1] = char(n + 4);
    out[2] = char(type);
    out[3] = char(destination);
    out[4] = char(origin);
    if (n > 0)
        std::memcpy(out + 5, body.constData(), size_t(n));
    // Covers type, both addresses and body. A 2-byte body makes an 8-byte frame with length 6, a
    // CRC over 5 bytes, and that CRC at offset 7.
    out[5 + n] = char(crcOf(out + 2, n + 3));
    return frame;
}

QByteArray CrsfProtocol::buildParameterRead(quint8 fieldIndex, quint8 chunkNumber,
                                            quint8 destination, quint8 origin)
{
    const char body[2] = {char(fieldIndex), char(chunkNumber)};
    return buildExtendedFrame(kTypeParameterRead, destination, origin, QByteArray(body, 2));
}

QByteArray CrsfProtocol::buildParameterWrite(quint8 fieldIndex, const QByteArray &value,
                                             quint8 destination, quint8 origin)
{
    QByteArray body;
    body.reserve(value.size() + 1);
    body.append(char(fieldIndex));
    body.append(value);
    return buildExtendedFrame(kTypeParameterWrite, destination, origin, body);
}

QByteArray CrsfProtocol::buildDevicePing(quint8 destination, quint8 origin)
{
    return buildExtendedFrame(kTypeDevicePing, destination, origin, QByteArray());
}

quint16 CrsfProtocol::readUInt16BE(const QByteArray &bytes, int offset)
{
    // Subtracting the offset, rather than adding 2 to it, cannot overflow for a huge offset. The 0
    // returned here looks the same as a real 0 in the data.
    if (offset < 0 || bytes.size() - offset < 2)
        return 0;
    return u16(bytes, offset);
}

int CrsfProtocol::bipolarTo11Bit(float x)
{
    // Maps -1 to 0, 0 to 1023 and 1 to 2047. Input outside -1..1 is not limited: 2 gives 3070,
    // which buildRcChannelsFrame() would clamp.
    const float v = (finiteOrZero(x) + 1.0f) * 1023.5f;
    return saturatingInt(double(v)); // int() truncates toward zero
}

int CrsfProtocol::bipolarToCrsf(float x)
{
    const float clamped = std::clamp(finiteOrZero(x), -1.0f, 1.0f);
    const int v = int(std::round(clamped * 819.5f + float(RcChannels::EscNeutral)));
    // Needed despite the clamped input: at 1 the sum is neutral plus 819.5, which rounds up to
    // neutral plus 820.
    return std::clamp(v, RcChannels::EscFullReverse, RcChannels::EscFullForward);
}

int CrsfProtocol::unipolarToCrsf(float x)
{
    const float clamped = std::clamp(finiteOrZero(x), 0.0f, 1.0f);
    // Zero sits at the full reverse end, not at neutral, and 1 lies 1639 units above it.
    return int(std::round(clamped * 1639.0f + float(RcChannels::EscFullReverse)));
}

int CrsfProtocol::microsToCrsf(int micros)
{
    // 1500 µs gives 620 * 1.6 = 992. The subtraction runs in double, so extreme inputs cannot
    // overflow before the clamp; 2200 µs would be 2112 and ends at 2047.
    const double v = std::round((double(micros) - 880.0) * 8.0 / 5.0);
    return int(std::clamp(v, 0.0, double(kChannelMax)));
}

int CrsfProtocol::crsfToMicros(int value)
{
    // Inverts microsToCrsf() only up to rounding, as one microsecond spans 1.6 units: 992 returns
    // to 1500 µs, but 993 gives 1501 µs, which converts back to 994.
    return int(std::round(double(value) * 5.0 * 0.125 + 880.0));
}

void CrsfProtocol::feed(QByteArrayView bytes)
{
    appendToReceiveBuffer(bytes);
    // A slot that feeds more bytes while frames are being emitted only
    // appends; the running loop below picks them up in order.
    if (m_parsing)
        return;
    m_parsing = true;
    // Keep this the last statement: a slot may have deleted the object by the time it returns, so
    // no member can be touched afterwards.
    parseReceiveBuffer();
}

void CrsfProtocol::appendToReceiveBuffer(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // During a parse the unread part can hold many whole frames, so a nested feed leaves it in
    // place and lets the buffer grow if it must.
    if (!m_parsing && m_readPos > 0
        && m_receiveBuffer.size() + bytes.size() > m_receiveBuffer.capacity()) {
        // The pending tail is shorter than one frame; move it to the front
        // rather than growing the buffer.
        const qsizetype pending = m_receiveBuffer.size() - m_readPos;
        char *data = m_receiveBuffer.data();
        // The old and new positions may overlap, which memcpy does not allow.
        std::memmove(data, data + m_readPos, size_t(pending));
        m_receiveBuffer.resize(pending);
        m_readPos = 0;
    }
    m_receiveBuffer.append(bytes.data(), bytes.size());
}

void CrsfProtocol::parseReceiveBuffer()
{
    static const QMetaMethod extendedSignal =
        QMetaMethod::fromSignal(&CrsfProtocol::extendedFrameReceived);
    // A slot may delete this object; stop touching it then.
    const QPointer<CrsfProtocol> alive(this);

    // Each round handles one frame: find it, take its payload, move past it, emit.
    for (;;) {
        // Re-read every round: a slot may have appended and moved the buffer.
        const char *data = m_receiveBuffer.constData();
        const qsizetype end = m_receiveBuffer.size();
        qsizetype pos = m_readPos;
        bool found = false;
        while (end - pos >= kMinBufferedBytes) {
            const quint8 length = quint8(data[pos + 1]);
            if (isAddressByte(quint8(data[pos])) && length >= 2) {
                if (end - pos < length + kFrameOverhead)
                    break; // wait for the rest
                // The length counts type, payload and CRC. With length 24 the CRC covers 23 bytes
                // from the type on and sits at offset 25 of a 26-byte frame.
                if (crcOf(data + pos + 2, length - 1) == quint8(data[pos + length + 1])) {
                    found = true;
                    break;
                }
            }
            // Moves on by one byte, not by the claimed length, since a real frame may begin inside
            // what only looked like one.
            ++pos;
        }
        if (!found) {
            // Keeps the progress of the scan: rejected bytes are not looked at again, and an
            // incomplete frame stays at the read position for the next feed.
            m_readPos = pos;
            break;
        }

        const quint8 length = quint8(data[pos + 1]);
        const quint8 type = quint8(data[pos + 2]);
        const int payloadSize = length - 2;
        // An unshared payload is overwritten in place, which saves an allocation per frame.
        if (m_currentPayload.isDetached()) {
            m_currentPayload.resize(payloadSize);
            if (payloadSize > 0)
                std::memcpy(m_currentPayload.data(), data + pos + 3, size_t(payloadSize));
        } else {
            // A receiver still holds the previous payload; leave it alone.
            m_currentPayload = QByteArray(data + pos + 3, payloadSize);
        }
        m_currentFrameType = type;
        m_frameSeen = true;
        // Advanced before any signal goes out, so the next round starts behind this frame whatever
        // the slots append.
        m_readPos = pos + length + kFrameOverhead;

        // The signals get this copy: a nested feed may replace the member.
        const QByteArray payload = m_currentPayload;
        // The first two payload bytes are destination and origin. The connection test avoids
        // copying the body when nobody listens; the frame still goes out through frameReceived()
        // below.
        if (isExtendedType(type) && payload.size() >= 2 && isSignalConnected(extendedSignal)) {
            emit extendedFrameReceived(type, quint8(payload[0]), quint8(payload[1]),
                                       payload.sliced(2));
            if (!alive)
                return;
        }
        emit frameReceived(type, payload);
        if (!alive)
            return;
        if (type == kTypeLinkStatistics)
            emit linkStatisticsReceived(decodeLinkStatistics(payload));
        else if (type == kTypeBattery)
            emit batterySensorReceived(decodeBattery(payload));
        if (!alive)
            return;
    }

    // With everything consumed the buffer starts over at the front, and the next feed has nothing
    // to move.
    if (m_readPos == m_receiveBuffer.size()) {
        m_receiveBuffer.resize(0);
        m_readPos = 0;
    }
    // Cleared last, so a feed from inside a slot could never start a second loop over the same
    // buffer.
    m_parsing = false;
}

GpsFix CrsfProtocol::decodeGps(const QByteArray &payload)
{
    GpsFix fix;
    if (payload.size() < kGpsPayloadSize)
        return fix;
    const qint32 rawLat = s32(payload, 0);
    const qint32 rawLon = s32(payload, 4);
    // Degrees are sent as integers in units of 1e-7: 450000000 is 45.0.
    fix.latitude = rawLat / 10000000.0;
    fix.longitude = rawLon / 10000000.0;
    fix.groundSpeedKmh = float(u16(payload, 8)) / 10.0f;
    fix.headingDeg = float(u16(payload, 10)) / 100.0f;
    // The offset of 1000 lets an unsigned field express heights below zero: 1120 is 120 m and 950
    // is -50 m.
    fix.altitudeM = int(u16(payload, 12)) - 1000;
    fix.satellites = u8(payload, 14);
    // Exactly 0, 0 is taken as no fix, as are coordinates outside the globe. The other fields stay
    // filled in, so check valid before using the position.
    fix.valid = (rawLat != 0 || rawLon != 0) && std::abs(fix.latitude) <= 90.0
        && std::abs(fix.longitude) <= 180.0;
    return fix;
}

LinkStatistics CrsfProtocol::decodeLinkStatistics(const QByteArray &payload)
{
    LinkStatistics s;
    if (payload.size() < kLinkStatisticsPayloadSize)
        return s;
    s.uplinkRssiAnt1 = rssiFromByte(u8(payload, 0));
    s.uplinkRssiAnt2 = rssiFromByte(u8(payload, 1));
    s.uplinkLinkQuality = u8(payload, 2);
    // SNR is a signed byte: 0xFB means -5 dB. It does not go through the RSSI rule, which would
    // read small positive values as negative.
    s.uplinkSnr = qint8(u8(payload, 3));
    s.activeAntenna = u8(payload, 4);
    s.rfMode = u8(payload, 5);
    s.uplinkTxPower = u8(payload, 6);
    s.downlinkRssi = rssiFromByte(u8(payload, 7));
    s.downlinkLinkQuality = u8(payload, 8);
    s.downlinkSnr = qint8(u8(payload, 9));
    return s;
}

GForceSample CrsfProtocol::decodeGForce(const QByteArray &payload)
{
    GForceSample g;
    if (payload.size() < kCarMotionPayloadSize)
        return g;
    g.sequence = u8(payload, 0);
    // Thousandths of a g, signed: 1250 is 1.25 g.
    g.lonG = float(s16(payload, 1)) / 1000.0f;
    g.latG = float(s16(payload, 3)) / 1000.0f;
    g.vertG = float(s16(payload, 5)) / 1000.0f;
    g.valid = true;
    return g;
}

AttitudeSample CrsfProtocol::decodeAttitude(const QByteArray &payload)
{
    AttitudeSample a;
    if (payload.size() < kAttitudePayloadSize)
        return a;
    // 1/10000 rad each.
    a.pitchDeg = float(s16(payload, 0)) / 10000.0f * kRadToDeg;
    // A raw 15708 is 1.5708 rad, about 90 degrees. The 16-bit range reaches about 187 degrees
    // either way, enough for a full turn.
    a.rollDeg = float(s16(payload, 2)) / 10000.0f * kRadToDeg;
    a.yawDeg = float(s16(payload, 4)) / 10000.0f * kRadToDeg;
    a.valid = true;
    return a;
}

BatteryFrameMotion CrsfProtocol::decodeBatteryFrameMotion(const QByteArray &payload)
{
    BatteryFrameMotion m;
    if (payload.size() < kBatteryMotionMinSize)
        return m;
    // Reads the bytes of a battery frame as motion data, with its own scales: hundredths for the
    // first two fields, tenths for the jerk. A raw 250 is 2.5 m/s² here but 25 m/s³ there.
    m.lateralAccel = float(s16(payload, 0)) / 100.0f;
    m.yawRate = float(s16(payload, 2)) / 100.0f;
    m.lateralJerk = float(s16(payload, 4)) / 10.0f;
    m.valid = true;
    return m;
}

QByteArray CrsfProtocol::unwrapCarMotion(const QByteArray &wrapperPayload)
{
    // The second byte tells whether car motion is inside. Anything else gives an empty array,
    // which decodeGForce() in turn reports as not valid.
    if (wrapperPayload.size() < kWrapperMinSize || u8(wrapperPayload, 1) != kWrapperCarMotionTag)
        return QByteArray();
    // Drops both tag bytes, so the result starts with the sequence number as decodeGForce()
    // expects.
    return wrapperPayload.mid(2);
}

QList<TelemetryRow> CrsfProtocol::describeTelemetryFrame(quint8 frameType, const QByteArray &payload,
                                                         int receiverMode)
{
    QList<TelemetryRow> rows;
    const qsizetype size = payload.size();

    // An unknown type, or a payload too short for its type, adds no rows, so the caller gets an
    // empty list.
    switch (frameType) {
    case kTypeGps:
        if (size >= kGpsPayloadSize)
            appendRows(rows, kGpsRows, decodeGps(payload));
        break;
    case kTypeBattery: {
        // Its rows depend on the receiver and on fields marked unreported, so they stay as code.
        const auto batteryPercentRow = [&] {
            if (u8(payload, 7) != 0xFF)
                rows.append(makeRow("Bat%", tr("Bat% · Battery"),
                                    QStringLiteral("%1 %").arg(u8(payload, 7))));
        };
        // The receiver mode decides what the same bytes mean. A first field of 12 reads as 1.2 V
        // in mode 1, as 1.2 g in mode 2 and as 0.12 m/s² in the last branch.
        if (receiverMode == 1 && size >= kBatteryPayloadSize) {
            if (!allFF(payload, 0, 2))
                rows.append(makeRow("RxBt", tr("RxBt · Battery voltage"),
                                    QStringLiteral("%1 V").arg(fixed(u16(payload, 0) / 10.0, 1))));
            if (!allFF(payload, 2, 2))
                rows.append(makeRow("Curr", tr("Curr · Current"),
                                    QStringLiteral("%1 A").arg(fixed(u16(payload, 2) / 10.0, 1))));
            if (!allFF(payload, 4, 3))
                rows.append(makeRow("Capa", tr("Capa · Used capacity"),
                                    QStringLiteral("%1 mAh").arg(u24(payload, 4))));
            batteryPercentRow();
        } else if (receiverMode == 2 && size >= kBatteryPayloadSize) {
            if (!allFF(payload, 0, 2))
                rows.append(makeRow("RxBt", tr("RxBt · Longitudinal G (radio copy)"),
                                    QStringLiteral("%1 g").arg(fixed(s16(payload, 0) / 10.0, 1))));
            if (!allFF(payload, 2, 2))
                rows.append(makeRow("Curr", tr("Curr · Lateral G (radio copy)"),
                                    QStringLiteral("%1 g").arg(fixed(s16(payload, 2) / 10.0, 1))));
            if (!allFF(payload, 4, 3))
                rows.append(makeRow("Capa", tr("Capa · Vertical G (radio copy)"),
                                    QStringLiteral("%1 g").arg(fixed(s24(payload, 4) / 1000.0, 2))));
            batteryPercentRow();
        } else if (const BatteryFrameMotion m = decodeBatteryFrameMotion(payload); m.valid) {
            appendRows(rows, kBatteryMotionRows, m);
            // The motion fields need fewer bytes than a full battery payload, so the size is
            // tested again before the last byte is read. It holds tenths of an ampere: 35 is 3.5
            // A.
            if (size >= kBatteryPayloadSize)
                rows.append(makeRow("Curr", tr("Curr · Current"),
                                    QStringLiteral("%1 A").arg(fixed(u8(payload, 7) / 10.0, 1))));
        }
        break;
    }
    case kTypeLinkStatistics:
        if (size >= kLinkStatisticsPayloadSize)
            appendRows(rows, kLinkRows, decodeLinkStatistics(payload));
        break;
    case kTypeAttitude:
        if (const AttitudeSample a = decodeAttitude(payload); a.valid)
            appendRows(rows, kAttitudeRows, a);
        break;
    case kTypeCarMotion:
        // The valid flag stands for the size check here, because the decoder sets it only when the
        // payload was long enough.
        if (const GForceSample g = decodeGForce(payload); g.valid)
            appendRows(rows, kCarMotionRows, g);
        break;
    default:
        break;
    }
    return rows;
}

} // namespace velarc
