#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kivotest {

// The STM32G0B1 ROM bootloader as seen over its USART (AN3155), as a pure
// byte-in/bytes-out state machine with a 512 KiB flash of 2 KiB pages.
// Written from the application note, independent of the code under test.
// Not thread-safe; the owner serialises access.
class Stm32BootloaderSim
{
public:
    static constexpr quint32 kFlashBase = 0x08000000;
    static constexpr int kPageSize = 2048;
    static constexpr int kPageCount = 256;
    static constexpr quint8 kAck = 0x79;
    static constexpr quint8 kNack = 0x1F;

    Stm32BootloaderSim();

    // Power-on or reset: not synchronised, no command in progress. Flash stays.
    void reset();
    // A glitch ended: synchronised, no command in progress.
    void resumeIdle();

    // One byte from the host; returns the chip's answer (maybe empty).
    QByteArray feed(quint8 byte);

    bool synced() const { return m_state != State::Unsynced; }
    // Set once GO was accepted; the owner then starts the firmware.
    bool takeJump();
    // Set when a scripted silence begins: its length in ms, -1 = until reset.
    bool takeSilence(int *ms);

    // Flash.
    QByteArray &flash() { return m_flash; }
    const QByteArray &flash() const { return m_flash; }
    void loadFlash(const QByteArray &image);  // whole flash erased, then image at the base
    bool pageErased(int page) const;

    // Identity.
    void setChipId(quint16 id) { m_chipId = id; }
    void setProtocolVersion(quint8 v) { m_protocol = v; }
    // Leaves a command out of GET's list (it is still accepted).
    void hideCommand(quint8 code)
    {
        const qsizetype i = m_listed.indexOf(char(code));
        if (i >= 0)
            m_listed.remove(i, 1);
    }
    QByteArray listedCommands() const { return m_listed; }
    // Readout protection (RDP level 1): GET still lists every command, but
    // all but GET, GET_VERSION and GET_ID are refused with a NACK of the
    // command byte and change nothing.
    void setReadoutProtected(bool on) { m_readoutProtected = on; }
    int refusedForProtection = 0;

    // Scripted faults, by 1-based ordinal of the command concerned, counted
    // over the simulator's whole life.
    QSet<int> dropWriteAck;    // the data lands, the final ACK is not sent
    QSet<int> corruptWrite;    // the data lands with one bit flipped, ACKed
    QSet<int> nackErase;       // the erase is refused and nothing is erased
    QList<QPair<int, int>> silenceAtWrite;  // (write ordinal, ms; -1 = until reset)
    int noiseOnSync = 0;       // this many 0x7F before sync get a noise byte instead of ACK

    // Observation.
    int writes = 0;
    int erases = 0;
    int reads = 0;
    int gets = 0;
    int syncs = 0;
    QStringList ops;           // "E<page>", "W<hex addr>:<len>", "R<hex addr>:<len>", "GO", "GET", "ID"
    QByteArray wireIn;         // every byte fed while listening (for frame checks)

private:
    enum class State {
        Unsynced,
        Idle,
        Command,        // waiting for the complement of m_code
        ReadAddress,
        ReadCount,
        WriteAddress,
        WriteData,
        EraseCount,
        ErasePages,
        GoAddress,
    };

    QByteArray dispatch(quint8 code);
    QByteArray finishRead();
    QByteArray finishWrite();
    QByteArray finishErase();
    bool takeAddress(quint32 *address) const;
    bool inFlash(quint32 address, int length) const;
    QByteArray toIdle(QByteArray out);

    State m_state = State::Unsynced;
    quint8 m_code = 0;
    QByteArray m_buf;
    int m_need = 0;
    quint32 m_address = 0;
    bool m_jump = false;
    int m_silenceMs = 0;
    bool m_silencePending = false;

    QByteArray m_flash;
    quint16 m_chipId = 0x467;
    quint8 m_protocol = 0x31;
    QByteArray m_commands;
    QByteArray m_listed;
    bool m_readoutProtected = false;
};

} // namespace kivotest
