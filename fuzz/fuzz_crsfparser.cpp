// Feeds arbitrary bytes to the CRSF stream parser in arbitrary chunks and
// runs every decoder on what comes out, and on the raw input too.
#include "core/crsfprotocol.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Unlike assert(), this still fires in builds with NDEBUG; the trap ends the process, which the
// fuzzer records as a crash.
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void decodeAll(quint8 type, const QByteArray &payload)
{
    // Runs each display mode on the same payload, since a mode may take its own formatting path.
    for (int mode = 0; mode <= 3; ++mode) {
        const auto rows = velarc::CrsfProtocol::describeTelemetryFrame(type, payload, mode);
        check(rows.size() <= 10);
        for (const auto &row : rows)
            check(!row.key.isEmpty() && !row.label.isEmpty() && !row.valueText.isEmpty());
    }
    (void)velarc::CrsfProtocol::decodeGps(payload);
    (void)velarc::CrsfProtocol::decodeLinkStatistics(payload);
    (void)velarc::CrsfProtocol::decodeGForce(payload);
    // Starts before the payload and ends past it on purpose: for 2 bytes it tries -1, 0, 1 and 2,
    // of which only 0 has two bytes to read.
    for (int offset = -1; offset <= int(payload.size()); ++offset)
        (void)velarc::CrsfProtocol::readUInt16BE(payload, offset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A function-local static is initialised once per process, so the handler is not reinstalled
    // for every input.
    static bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;

    // The first byte picks the chunk sizes; the rest is the stream.
    const unsigned chunkSeed = data[0];
    // With size 1 this points one past the end, which is legal because streamSize is then 0 and
    // nothing is read.
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype streamSize = qsizetype(size - 1);

    // A new parser for each input keeps partial frames from leaking into the next one, so a crash
    // replays from its input alone.
    velarc::CrsfProtocol protocol;
    qsizetype frameBytes = 0;
    QObject::connect(&protocol, &velarc::CrsfProtocol::frameReceived, &protocol,
                     [&](quint8 type, const QByteArray &payload) {
                         // The length byte counts type, payload and checksum, so at most 255 - 2 =
                         // 253 bytes are payload.
                         check(payload.size() <= 253);
                         // The 4 adds the address, length, type and checksum bytes around the
                         // payload.
                         frameBytes += payload.size() + 4;
                         decodeAll(type, payload);
                     });
    // Destination and origin take two more bytes out of the 253.
    QObject::connect(&protocol, &velarc::CrsfProtocol::extendedFrameReceived, &protocol,
                     [&](quint8, quint8, quint8, const QByteArray &payload) { check(payload.size() <= 251); });
    QObject::connect(&protocol, &velarc::CrsfProtocol::linkStatisticsReceived, &protocol,
                     [](const velarc::LinkStatistics &s) { check(s.uplinkRssiAnt1 <= 0 && s.downlinkRssi <= 0); });
    // Capacity is a 24-bit unsigned field, hence the upper bound.
    QObject::connect(&protocol, &velarc::CrsfProtocol::batterySensorReceived, &protocol,
                     [](const velarc::BatterySensor &b) { check(b.capacity >= 0 && b.capacity <= 0xFFFFFF); });

    // The chunk sequence depends only on the first byte, so a failing split can be repeated.
    unsigned state = chunkSeed * 2654435761u + 1;
    for (qsizetype at = 0; at < streamSize;) {
        state = state * 1103515245u + 12345u;
        // The leading 1 guarantees progress and min() trims the last chunk. Seed 0 feeds single
        // bytes; seed 255 gives chunks of 1 to 256.
        const qsizetype n = std::min<qsizetype>(1 + qsizetype((state >> 16) % (chunkSeed + 1)), streamSize - at);
        protocol.feed(QByteArrayView(stream + at, n));
        at += n;
    }
    // Fails if the parser uses any stream byte in two accepted frames.
    check(frameBytes <= streamSize);

    // The decoders and builders on the raw input as a payload or body.
    const QByteArray raw(stream, streamSize);
    // Bypasses the parser's length limits, so the decoders also meet empty and oversized payloads.
    decodeAll(quint8(chunkSeed), raw);
    const QByteArray ext = velarc::CrsfProtocol::buildExtendedFrame(0x2D, 0xEE, 0xEF, raw);
    // 251 bytes give a 257-byte frame; 252 would overflow the length byte, so the result must be
    // empty.
    check(raw.size() > 251 ? ext.isEmpty() : ext.size() == raw.size() + 6);
    if (!ext.isEmpty()) {
        // What we build, we parse back unchanged.
        velarc::CrsfProtocol back;
        QByteArray got;
        QObject::connect(&back, &velarc::CrsfProtocol::frameReceived, &back,
                         [&](quint8, const QByteArray &payload) { got = payload; });
        back.feed(ext);
        // frameReceived keeps destination and origin at the front of the payload, hence the 2. If
        // no frame came out, got stays empty and the size test fails, even for an empty raw.
        check(got.size() == raw.size() + 2 && got.mid(2) == raw);
    }
    return 0;
}
