#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>

namespace kivotest {

// Cuts what the program writes to the transmitter into CRSF frames and text
// lines. The program's text is printable ASCII and its frames start with an
// address byte that is never printable, so a stream that starts in step stays
// in step: a frame whose CRC fails is counted and skipped whole, so the bytes
// inside it are not read again as more bad frames.
class SimWireSplitter
{
public:
    // The longest frame CRSF allows is 64 bytes, so the length byte is at most 62.
    static constexpr int kMaxLength = 62;
    // A line longer than this is cut; the program never sends one.
    static constexpr int kMaxLine = 4096;

    struct Event
    {
        enum Kind { Frame, BadCrc, Line };
        Kind kind = Frame;
        std::uint8_t address = 0;
        std::uint8_t type = 0;
        QByteArray payload; // Frame: after the type byte, before the CRC
        QByteArray raw; // Frame and BadCrc: every byte of the frame; Line: the text without the line feed
    };

    static bool isAddress(std::uint8_t b) { return b == 0xC8 || b == 0xEA || b == 0xEE; }

    QList<Event> push(QByteArrayView bytes);

    // Bytes that were neither text nor part of a frame (bad length, unknown address, binary noise).
    qint64 strayBytes() const { return m_stray; }
    // Bytes of an unfinished frame and of an unfinished line.
    qsizetype pendingFrameBytes() const { return m_buffer.size(); }
    QByteArray pendingLine() const { return m_line; }
    void reset();

private:
    QByteArray m_buffer;
    QByteArray m_line;
    qint64 m_stray = 0;
};

} // namespace kivotest
