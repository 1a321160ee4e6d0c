/*
 * Turns a byte stream that arrives in arbitrary pieces into frame, bad-CRC and line events, in the
 * order in which they end. An unfinished frame and an unfinished line wait in separate buffers, so
 * one push can complete what an earlier one began.
 */
#include "sim/simwiresplitter.h"

#include "sim/crsfreference.h"

namespace kivotest {

QList<SimWireSplitter::Event> SimWireSplitter::push(QByteArrayView bytes)
{
    QList<Event> events;
    m_buffer.append(bytes.data(), bytes.size());
    const auto *p = reinterpret_cast<const std::uint8_t *>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    qsizetype i = 0;
    while (i < size) {
        const std::uint8_t b = p[i];
        if (isAddress(b)) {
            if (size - i < 2)
                break;
            const int len = p[i + 1];
            if (len < 2 || len > kMaxLength) {
                ++m_stray;
                ++i;
                continue;
            }
            // An incomplete frame stays in the buffer for the next push. The length byte counts
            // type, payload and CRC: at 24 the frame is 26 bytes, the CRC covers 23 and the
            // payload is 22.
            if (size - i < len + 2)
                break;
            const char *frame = reinterpret_cast<const char *>(p + i);
            Event e;
            e.raw = QByteArray(frame, len + 2);
            e.address = b;
            e.type = p[i + 2];
            if (crsf::crc8(QByteArrayView(frame + 2, len - 1)) == p[i + len + 1]) {
                e.kind = Event::Frame;
                e.payload = QByteArray(frame + 3, len - 2);
            } else {
                e.kind = Event::BadCrc;
            }
            events.append(e);
            i += len + 2;
        } else if (b == '\n') {
            Event e;
            e.kind = Event::Line;
            e.raw = m_line;
            m_line.clear();
            events.append(e);
            ++i;
        } else if (b == '\r' || (b >= 0x20 && b <= 0x7E)) {
            // Text past the limit is dropped, but the line still ends at its line feed.
            if (m_line.size() < kMaxLine)
                m_line.append(char(b));
            ++i;
        } else {
            ++m_stray;
            ++i;
        }
    }
    m_buffer.remove(0, i);
    return events;
}

void SimWireSplitter::reset()
{
    m_buffer.clear();
    m_line.clear();
    m_stray = 0;
}

} // namespace kivotest
