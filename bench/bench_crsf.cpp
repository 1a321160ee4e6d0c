// CRSF hot paths: parsing the telemetry stream from the transmitter and
// building the RC-channels frame sent every 7 ms.
#include "allocationcounter.h"
#include "core/crsfprotocol.h"
#include "sim/crsfreference.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <vector>

namespace ref = kivotest::crsf;

namespace {

// One benchmark input, replayed by feedAll on each pass. The chunks add up to exactly
// bytes.size(), which lets feedAll advance a bare pointer without a bounds check; frames is the
// divisor of the per-frame figures.
struct Stream
{
    QByteArray bytes;
    std::vector<int> chunks; // 1..256, covering bytes
    qint64 frames = 0;
};

// A transmitter's telemetry: mostly link statistics, GPS, attitude and
// battery, some parameter-entry frames, and noiseShare of stray bytes.
Stream makeStream(double noiseShare, qsizetype targetSize = 1 << 20)
{
    // The fixed seed gives the same stream for the same arguments on each run, so results stay
    // comparable.
    QRandomGenerator rng(2024);
    Stream s;
    qint64 noiseBytes = 0;
    while (s.bytes.size() < targetSize) {
        QByteArray frame;
        const int pick = int(rng.bounded(100));
        if (pick < 30) {
            frame = ref::buildFrame(0x14, ref::linkStatisticsPayload(quint8(40 + rng.bounded(60)), 70, 100, 9, 1,
                                                                     5, 3, 55, 100, 7));
        } else if (pick < 50) {
            frame = ref::buildFrame(0x02, ref::gpsPayload(473977000 + int(rng.bounded(1000)), 85000000, 412,
                                                          18000, 1408, 11));
        } else if (pick < 70) {
            frame = ref::buildFrame(0x1E, ref::attitudePayload(qint16(rng.bounded(3000)), -120, 3300));
        } else if (pick < 85) {
            frame = ref::buildFrame(0x08, ref::batteryPayload(74, 31, 1200, 88));
        } else if (pick < 92) {
            frame = ref::buildFrame(0x23, ref::carMotionPayload(quint8(rng.bounded(256)), 120, -40, 1000));
        } else {
            // The length is passed because the text holds zero bytes: without it the array would
            // end after the first byte. The literal is split before 50Hz so that \0 does not join
            // the digits into the octal escape \050.
            QByteArray body("\x05\x00\x09Packet Rate\0" "50Hz;150Hz;250Hz;500Hz\0\x02\0\0", 40);
            frame = ref::buildExtendedFrame(0x2B, 0xEA, 0xEE, body);
        }
        s.bytes += frame;
        ++s.frames;
        // Stray bytes of any value, sync bytes included.
        while (noiseBytes < qint64(double(s.bytes.size()) * noiseShare)) {
            // The share counts the noise itself: at 0.05, 1000 bytes of frames get 53 stray ones,
            // 5 % of 1053.
            s.bytes += char(rng.bounded(256));
            ++noiseBytes;
        }
    }
    // What actually parses (a stray sync byte can, rarely, swallow a frame).
    s.frames = ref::splitFrames(s.bytes).size();
    for (qsizetype at = 0; at < s.bytes.size();) {
        // With 100 bytes left, a draw of 200 is cut to 100.
        const int n = int(std::min<qsizetype>(1 + rng.bounded(256), s.bytes.size() - at));
        s.chunks.push_back(n);
        at += n;
    }
    return s;
}

// Chunk edges ignore frame edges, so a frame can be spread over several feed calls. The parser is
// not reset between passes.
void feedAll(velarc::CrsfProtocol &p, const Stream &s)
{
    const char *data = s.bytes.constData();
    for (int n : s.chunks) {
        p.feed(QByteArrayView(data, n));
        data += n;
    }
}

void runParse(benchmark::State &state, const Stream &s, velarc::CrsfProtocol &p)
{
    feedAll(p, s); // warm the buffers up
    // Read after the warm-up, so the first growth of the buffers is not charged to the timed
    // passes.
    const std::size_t allocsBefore = kivobench::allocationCount();
    for (auto _ : state)
        feedAll(p, s);
    const std::size_t allocs = kivobench::allocationCount() - allocsBefore;
    state.SetBytesProcessed(qint64(state.iterations()) * s.bytes.size());
    state.counters["frames/s"] = benchmark::Counter(double(s.frames) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = double(allocs) / (double(s.frames) * double(state.iterations()));
}

void BM_ParseMixedTelemetry(benchmark::State &state)
{
    // Static because the library may call this function several times to settle the iteration
    // count; the stream is built once, outside the timed loop. The parser is new on each call.
    static const Stream s = makeStream(0.05);
    velarc::CrsfProtocol p;
    runParse(state, s, p);
}
BENCHMARK(BM_ParseMixedTelemetry)->Unit(benchmark::kMillisecond);

void BM_ParseHealthyTelemetry(benchmark::State &state)
{
    static const Stream s = makeStream(0.0);
    velarc::CrsfProtocol p;
    runParse(state, s, p);
}
BENCHMARK(BM_ParseHealthyTelemetry)->Unit(benchmark::kMillisecond);

// For comparison: one receiver on frameReceived that reads each payload.
void BM_ParseMixedTelemetryWithReceiver(benchmark::State &state)
{
    // Same arguments as in BM_ParseMixedTelemetry, hence the same bytes: the two results differ by
    // the cost of the receiver.
    static const Stream s = makeStream(0.05);
    velarc::CrsfProtocol p;
    qint64 sum = 0;
    // Sender and context are one object in one thread, so the lambda runs inside feed and is timed
    // with it.
    QObject::connect(&p, &velarc::CrsfProtocol::frameReceived, &p,
                     [&sum](quint8 type, const QByteArray &payload) { sum += type + payload.size(); });
    runParse(state, s, p);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ParseMixedTelemetryWithReceiver)->Unit(benchmark::kMillisecond);

void BM_BuildRcChannelsFrame(benchmark::State &state)
{
    std::array<int, 16> channels;
    for (int i = 0; i < 16; ++i)
        channels[std::size_t(i)] = 172 + i * 100;
    int tick = 0;
    for (auto _ : state) {
        // Runs from 172 to 1195 and starts over after 1024 frames, so consecutive frames differ.
        channels[0] = 172 + (tick++ & 1023);
        QByteArray frame = velarc::CrsfProtocol::buildRcChannelsFrame(channels);
        benchmark::DoNotOptimize(frame.constData());
    }
}
BENCHMARK(BM_BuildRcChannelsFrame);

} // namespace

BENCHMARK_MAIN();
