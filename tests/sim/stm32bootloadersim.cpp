/*
 * Plays the chip's side of the serial bootloader dialogue one byte at a time. feed() waits for the
 * sync byte, then for a command code and its complement; dispatch() either answers at once or sets
 * the state and the number of argument bytes to gather in m_buf, which the finish methods check
 * and apply to m_flash. Completed and refused commands end in toIdle(), so the next byte is read
 * as a new command code. GO and scripted silences are only latched here: the owner has to collect
 * them through takeJump() and takeSilence() after feeding.
 */
#include "stm32bootloadersim.h"

namespace kivotest {

namespace {

// Covers the half-open range [from, to); a negative end means the whole rest. The bytes 08 00 01
// 00 give 0x09.
quint8 xorOf(const QByteArray &bytes, int from = 0, int to = -1)
{
    if (to < 0)
        to = int(bytes.size());
    quint8 x = 0;
    for (int i = from; i < to; ++i)
        x ^= quint8(bytes.at(i));
    return x;
}

QByteArray byte(quint8 b)
{
    return QByteArray(1, char(b));
}

} // namespace

// Flash begins erased: 256 * 2048 = 524288 bytes of 0xFF. The command table is built with an
// explicit length because its first byte is zero, which would otherwise end the string.
Stm32BootloaderSim::Stm32BootloaderSim()
    : m_flash(kPageCount * kPageSize, char(0xFF))
{
    // What the G0 ROM bootloader lists: GET, GET_VERSION, GET_ID, READ, GO,
    // WRITE, EXTENDED ERASE, write/read protect and unprotect.
    m_commands = QByteArray("\x00\x01\x02\x11\x21\x31\x44\x63\x73\x82\x92", 11);
    // m_commands decides what is accepted, m_listed only what GET reports, so hiding a command
    // does not disable it.
    m_listed = m_commands;
}

// Counters, logs and flash survive, so fault ordinals keep counting across resets.
void Stm32BootloaderSim::reset()
{
    m_state = State::Unsynced;
    m_buf.clear();
    m_need = 0;
    m_jump = false;
    m_silencePending = false;
}

// Unlike reset(), this leaves a latched jump or silence for the owner to collect.
void Stm32BootloaderSim::resumeIdle()
{
    m_state = State::Idle;
    m_buf.clear();
    m_need = 0;
}

bool Stm32BootloaderSim::takeJump()
{
    const bool j = m_jump;
    m_jump = false;
    return j;
}

// Writes *ms only when it returns true, and reports each latched silence once.
bool Stm32BootloaderSim::takeSilence(int *ms)
{
    if (!m_silencePending)
        return false;
    m_silencePending = false;
    *ms = m_silenceMs;
    return true;
}

// The image has to fit: a longer one would lengthen m_flash, and inFlash() takes its limit from
// that size.
void Stm32BootloaderSim::loadFlash(const QByteArray &image)
{
    m_flash.fill(char(0xFF));
    m_flash.replace(0, image.size(), image);
}

bool Stm32BootloaderSim::pageErased(int page) const
{
    const QByteArray p = m_flash.mid(page * kPageSize, kPageSize);
    return p.count(char(0xFF)) == p.size();
}

// The sums are 64-bit because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and pass. The end is
// exclusive, so 0x0807FFFF is accepted with length 1 and refused with length 2.
bool Stm32BootloaderSim::inFlash(quint32 address, int length) const
{
    return address >= kFlashBase && quint64(address) + quint64(length) <= quint64(kFlashBase) + quint64(m_flash.size());
}

// Needs five bytes in m_buf and leaves *address untouched on a bad checksum. 08 00 01 00 09 yields
// 0x08000100.
bool Stm32BootloaderSim::takeAddress(quint32 *address) const
{
    // Four address bytes, MSB first, then their XOR.
    if (xorOf(m_buf, 0, 4) != quint8(m_buf.at(4)))
        return false;
    *address = quint32(quint8(m_buf.at(0))) << 24 | quint32(quint8(m_buf.at(1))) << 16
             | quint32(quint8(m_buf.at(2))) << 8 | quint32(quint8(m_buf.at(3)));
    return true;
}

QByteArray Stm32BootloaderSim::toIdle(QByteArray out)
{
    m_state = State::Idle;
    m_buf.clear();
    m_need = 0;
    return out;
}

QByteArray Stm32BootloaderSim::feed(quint8 b)
{
    wireIn.append(char(b));
    switch (m_state) {
    case State::Unsynced:
        if (b != 0x7F)
            return {};
        ++syncs;
        // A noisy answer leaves the state unsynced, so the host must send 0x7F again. These
        // attempts count in syncs too.
        if (noiseOnSync > 0) {
            --noiseOnSync;
            // A line that is not settled yet: anything but ACK or NACK.
            return byte(syncs % 2 ? 0x00 : 0xA5);
        }
        m_state = State::Idle;
        return byte(kAck);

    case State::Idle:
        m_code = b;
        m_state = State::Command;
        return {};

    case State::Command:
        // The code 0x31 must be followed by 0xCE. The check uses m_commands, so a hidden command
        // still gets through.
        if (quint8(b ^ 0xFF) != m_code || !m_commands.contains(char(m_code)))
            return toIdle(byte(kNack));
        if (m_readoutProtected && m_code != 0x00 && m_code != 0x01 && m_code != 0x02) {
            ++refusedForProtection;
            return toIdle(byte(kNack));
        }
        return dispatch(m_code);

    default:
        break;
    }

    // The remaining states share this collector: nothing is examined until m_need bytes have
    // arrived.
    m_buf.append(char(b));
    if (m_buf.size() < m_need)
        return {};

    switch (m_state) {
    case State::ReadAddress:
        // The length is not known yet, so only the first byte is checked here; finishRead() checks
        // the whole range.
        if (!takeAddress(&m_address) || !inFlash(m_address, 1))
            return toIdle(byte(kNack));
        m_state = State::ReadCount;
        m_buf.clear();
        m_need = 2;
        return byte(kAck);
    case State::ReadCount:
        return finishRead();
    case State::WriteAddress:
        if (!takeAddress(&m_address) || !inFlash(m_address, 1))
            return toIdle(byte(kNack));
        m_state = State::WriteData;
        m_buf.clear();
        m_need = 1;  // the length byte first; the rest follows from it
        return byte(kAck);
    case State::WriteData:
        // The length byte stays in m_buf because the checksum covers it. A value of 7 means 8 data
        // bytes, so m_need becomes 7 + 1 + 2 = 10.
        if (m_buf.size() == 1) {
            m_need = quint8(m_buf.at(0)) + 1 + 2;
            return {};
        }
        return finishWrite();
    case State::EraseCount: {
        // The count is sent as pages minus one: 0x0001 announces two pages, so m_need is 2 + 4 + 1
        // = 7, including the two count bytes already held.
        const int n = quint8(m_buf.at(0)) << 8 | quint8(m_buf.at(1));
        m_state = State::ErasePages;
        // Special erases (0xFFFx) carry only a checksum; page lists carry 2 bytes a page.
        m_need = n >= 0xFFF0 ? 3 : 2 + 2 * (n + 1) + 1;
        return {};
    }
    case State::ErasePages:
        return finishErase();
    case State::GoAddress: {
        quint32 address = 0;
        if (!takeAddress(&address) || !inFlash(address, 4))
            return toIdle(byte(kNack));
        ops.append(QStringLiteral("GO"));
        m_jump = true;
        return toIdle(byte(kAck));
    }
    default:
        return toIdle({});
    }
}

QByteArray Stm32BootloaderSim::dispatch(quint8 code)
{
    m_buf.clear();
    switch (code) {
    case 0x00: {
        ++gets;
        ops.append(QStringLiteral("GET"));
        QByteArray out = byte(kAck);
        out.append(char(m_listed.size()));  // N = bytes that follow - 1
        out.append(char(m_protocol));
        out.append(m_listed);
        out.append(char(kAck));
        return toIdle(out);
    }
    case 0x01: {
        QByteArray out = byte(kAck);
        out.append(char(m_protocol));
        out.append(char(0x00));
        out.append(char(0x00));
        out.append(char(kAck));
        return toIdle(out);
    }
    case 0x02: {
        ops.append(QStringLiteral("ID"));
        QByteArray out = byte(kAck);
        out.append(char(0x01));
        out.append(char(m_chipId >> 8));
        out.append(char(m_chipId & 0xFF));
        out.append(char(kAck));
        return toIdle(out);
    }
    case 0x11:
        m_state = State::ReadAddress;
        m_need = 5;
        return byte(kAck);
    case 0x21:
        m_state = State::GoAddress;
        m_need = 5;
        return byte(kAck);
    case 0x31: {
        // Counted before the address arrives, so a write refused later still uses up its ordinal.
        // finishWrite() looks up its faults by this same number.
        ++writes;
        for (int i = 0; i < silenceAtWrite.size(); ++i) {
            if (silenceAtWrite.at(i).first == writes) {
                m_silenceMs = silenceAtWrite.at(i).second;
                m_silencePending = true;
                // The command gets no ACK and is abandoned, leaving the flash unchanged.
                return toIdle({});
            }
        }
        m_state = State::WriteAddress;
        m_need = 5;
        return byte(kAck);
    }
    case 0x44:
        m_state = State::EraseCount;
        m_need = 2;
        return byte(kAck);
    default:
        // Listed but not simulated.
        return toIdle(byte(kNack));
    }
}

QByteArray Stm32BootloaderSim::finishRead()
{
    const quint8 n = quint8(m_buf.at(0));
    // The count is also sent minus one: 0xFF with complement 0x00 reads 256 bytes.
    if (quint8(m_buf.at(1)) != quint8(n ^ 0xFF) || !inFlash(m_address, n + 1))
        return toIdle(byte(kNack));
    ++reads;
    ops.append(QStringLiteral("R%1:%2").arg(m_address, 0, 16).arg(n + 1));
    QByteArray out = byte(kAck);
    out.append(m_flash.mid(qsizetype(m_address - kFlashBase), n + 1));
    return toIdle(out);
}

QByteArray Stm32BootloaderSim::finishWrite()
{
    const int n = quint8(m_buf.at(0)) + 1;
    const QByteArray data = m_buf.mid(1, n);
    if (xorOf(m_buf, 0, n + 1) != quint8(m_buf.at(n + 1)))
        return toIdle(byte(kNack));
    // The G0 programs double words: aligned, whole, and only over erased flash.
    if (m_address % 8 != 0 || n % 8 != 0 || !inFlash(m_address, n))
        return toIdle(byte(kNack));
    const qsizetype at = qsizetype(m_address - kFlashBase);
    const QByteArray target = m_flash.mid(at, n);
    // One programmed byte in the range refuses the whole write, even if the new data equals the
    // old.
    if (target.count(char(0xFF)) != target.size())
        return toIdle(byte(kNack));
    QByteArray landed = data;
    // Only the stored copy changes. The log and the ACK look normal, so the host can notice only
    // by reading back.
    if (corruptWrite.contains(writes))
        landed[n / 2] = char(landed.at(n / 2) ^ 0x10);
    m_flash.replace(at, n, landed);
    ops.append(QStringLiteral("W%1:%2").arg(m_address, 0, 16).arg(n));
    // The flash has already changed here, so a host that simply repeats the write gets a NACK,
    // unless the data was all 0xFF.
    if (dropWriteAck.contains(writes))
        return toIdle({});
    return toIdle(byte(kAck));
}

QByteArray Stm32BootloaderSim::finishErase()
{
    if (xorOf(m_buf, 0, int(m_buf.size()) - 1) != quint8(m_buf.back()))
        return toIdle(byte(kNack));
    const int n = quint8(m_buf.at(0)) << 8 | quint8(m_buf.at(1));
    if (n >= 0xFFF0)
        return toIdle(byte(kNack));  // mass and bank erases are not used here
    // Page numbers are all checked before the first erase, so one out of range leaves every page
    // intact.
    QList<int> pages;
    for (int i = 0; i <= n; ++i) {
        const int page = quint8(m_buf.at(2 + 2 * i)) << 8 | quint8(m_buf.at(3 + 2 * i));
        if (page >= kPageCount)
            return toIdle(byte(kNack));
        pages.append(page);
    }
    // Unlike writes, erases are counted only once the request has proved well formed.
    ++erases;
    if (nackErase.contains(erases))
        return toIdle(byte(kNack));
    for (const int page : pages) {
        m_flash.replace(page * kPageSize, kPageSize, QByteArray(kPageSize, char(0xFF)));
        ops.append(QStringLiteral("E%1").arg(page));
    }
    return toIdle(byte(kAck));
}

} // namespace kivotest
