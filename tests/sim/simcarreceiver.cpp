/*
 * Simulates a receiver that answers one request frame per call of respond(). The constructor fills
 * a parameter table, attach() hands respond() to the transmitter, and each frame is then sorted by
 * type and destination into a ping, a chunk read or a write. Writes change the same table that
 * reads and value() report from, so a test can write and then read back. The setters change how
 * later frames are answered, while m_writes, m_reads and m_pings record what arrived. The mutex is
 * not recursive, so the private helpers take no lock of their own.
 */
#include "sim/simcarreceiver.h"

#include "sim/crsfreference.h"

namespace kivotest {

namespace {

constexpr std::uint8_t kPing = 0x28;
constexpr std::uint8_t kDeviceInfo = 0x29;
constexpr std::uint8_t kEntry = 0x2B;
constexpr std::uint8_t kRead = 0x2C;
constexpr std::uint8_t kWrite = 0x2D;
constexpr std::uint8_t kMe = 0xC8;

const QStringList kOffOn{QStringLiteral("Off"), QStringLiteral("On")};

// Labels for a numeric selection, whose value is an index and not the number itself: steps(10, 5,
// 29) gives "10" to "150", so index 10 selects "60".
QStringList steps(int minimum, int step, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(minimum + i * step);
    return out;
}

} // namespace

SimCarReceiver::SimCarReceiver(bool v4, int count)
    : m_v4(v4)
    , m_count(count)
    , m_serial(v4 ? "ORN4" : "ORN1")
{
    if (!v4) {
        m_major = 1;
        m_minor = 9;
        m_patch = 2;
    }
    buildTable();
}

// Needs m_v4 and m_count to be set already, since both decide which entries go in.
void SimCarReceiver::buildTable()
{
    using E = SimParamEntry;
    m_params.clear();
    // Ids above m_count are left out, so a count of 10 keeps parameters 1 to 10. DEVICE_INFO
    // reports m_count itself, even where the table has gaps, such as id 2 in the older one.
    auto add = [this](const E &e) {
        if (e.id <= m_count)
            m_params.insert(e.id, e);
    };
    if (!m_v4) {
        add(E::textSelection(1, 0, "OSD", kOffOn, 0));
        add(E::textSelection(3, 0, "HUD Top", steps(10, 5, 29), 10));
        add(E::textSelection(4, 0, "HUD Accel", steps(5, 5, 20), 5));
        add(E::textSelection(5, 0, "HUD Brake", steps(10, 10, 20), 5));
        add(E::textSelection(6, 0, "Mode", {"Car", "Heli"}, 0));
        return;
    }
    add(E::textSelection(1, 0, "OSD", kOffOn, 0));
    add(E::textSelection(2, 0, "Unused", kOffOn, 0));
    add(E::textSelection(3, 0, "GPS", kOffOn, 1));
    add(E::textSelection(4, 0, "GPS Rate", {"Auto", "1Hz", "2Hz", "4Hz", "5Hz", "10Hz"}, 0));
    add(E::info(5, 0, "GPS Status", "No fix, 4 sats"));
    add(E::textSelection(6, 0, "Unused", kOffOn, 0));
    add(E::textSelection(7, 0, "GPS Telem", kOffOn, 1));
    add(E::textSelection(8, 0, "IMU Telem", kOffOn, 1));
    add(E::textSelection(9, 0, "Motion Telem", kOffOn, 0));
    add(E::textSelection(10, 0, "Motion Rate", {"5Hz", "10Hz", "20Hz", "25Hz"}, 2));
    add(E::info(11, 0, "Unused", ""));
    add(E::info(12, 0, "IMU Axes", "+X +Y +Z"));
    add(E::command(13, 0, "Gyro Cal"));
    add(E::info(14, 0, "Version", "4.5.3"));
    add(E::textSelection(15, 0, "Motion Sensors", kOffOn, 0));
    add(E::command(16, 0, "Mount Level"));
    add(E::command(17, 0, "Mount Tilt"));
    add(E::textSelection(18, 0, "HUD Top", steps(10, 5, 29), 10));
    add(E::textSelection(19, 0, "HUD Accel", steps(5, 5, 20), 5));
    add(E::textSelection(20, 0, "HUD Brake", steps(10, 10, 20), 5));
    add(E::textSelection(21, 0, "Mode", {"Car", "Heli"}, 0));
    // Only parameter 13 starts with a non-zero status and changes its answer on the next step; the
    // other two give their final text at once.
    m_scripts[13] = {2, "Calibrating", 0, "Done"};
    m_scripts[16] = {0, "OK level", 0, "OK level"};
    m_scripts[17] = {0, "Saved", 0, "Saved"};
}

void SimCarReceiver::attach(SimTransmitter &tx)
{
    // The lambda holds a bare this, so the receiver has to live as long as the transmitter may
    // call the responder.
    tx.setFrameResponder([this](const SimFrame &f) { return respond(f); });
}

void SimCarReceiver::setFirmware(int major, int minor, int patch)
{
    std::lock_guard lock(m_mutex);
    m_major = major;
    m_minor = minor;
    m_patch = patch;
}

void SimCarReceiver::setAnswersPings(bool on)
{
    std::lock_guard lock(m_mutex);
    m_answersPings = on;
}

void SimCarReceiver::setSerial(const QByteArray &fourChars)
{
    std::lock_guard lock(m_mutex);
    m_serial = fourChars;
}

void SimCarReceiver::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void SimCarReceiver::setChunkSize(int bytes)
{
    std::lock_guard lock(m_mutex);
    // At least 1, because entryFrame() divides by it.
    m_chunkSize = std::max(1, bytes);
}

void SimCarReceiver::setEndlessChunks(int param)
{
    std::lock_guard lock(m_mutex);
    m_endless = param;
}

void SimCarReceiver::setStoredInstead(int param, int value)
{
    std::lock_guard lock(m_mutex);
    m_storedInstead[param] = value;
}

void SimCarReceiver::setRefused(int param, bool refused)
{
    std::lock_guard lock(m_mutex);
    m_refused[param] = refused;
}

void SimCarReceiver::setCommandScript(int param, int startStatus, const QString &startText, int doneStatus,
                                      const QString &doneText)
{
    std::lock_guard lock(m_mutex);
    m_scripts[param] = {startStatus, startText, doneStatus, doneText};
}

void SimCarReceiver::setInfo(int param, const QString &text)
{
    std::lock_guard lock(m_mutex);
    // Without this check, operator[] would insert an empty entry for an unknown id, and respond()
    // would start answering for it.
    if (m_params.contains(param))
        m_params[param].text = text;
}

int SimCarReceiver::value(int param) const
{
    std::lock_guard lock(m_mutex);
    return m_params.contains(param) ? m_params.value(param).value : -1;
}

QList<SimCarReceiver::Write> SimCarReceiver::writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

QList<int> SimCarReceiver::reads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int SimCarReceiver::pings() const
{
    std::lock_guard lock(m_mutex);
    return m_pings;
}

// PARAMETER_SETTINGS_ENTRY: to the handset, from the receiver; field, chunks
// remaining, that chunk's share of the entry.
QByteArray SimCarReceiver::entryFrame(int param, int chunk) const
{
    const QByteArray entry = m_params.value(param).entryBytes();
    // Rounds up: 50 entry bytes at 24 per chunk make (50 + 23) / 24 = 3 chunks. Chunk 0 then
    // reports 2 remaining, and chunk 2 reports 0 and carries the last 2 bytes.
    const int chunks = std::max<int>(1, int((entry.size() + m_chunkSize - 1) / m_chunkSize));
    int remaining = std::max(0, chunks - 1 - chunk);
    // A reader that follows the remaining count never reaches a last chunk here. The modulo below
    // wraps back to the start of the entry, so requests past its end still carry data.
    if (param == m_endless)
        remaining = 1;
    QByteArray body;
    body.append(char(param));
    body.append(char(remaining));
    body.append(entry.mid(qsizetype(chunk % chunks) * m_chunkSize, m_chunkSize));
    return crsf::buildExtendedFrame(kEntry, 0xEA, kMe, body);
}

QList<QByteArray> SimCarReceiver::respond(const SimFrame &f)
{
    std::lock_guard lock(m_mutex);
    // A silent receiver returns before anything is counted, whereas one that only leaves pings
    // unanswered still raises m_pings.
    if (m_silent || f.payload.size() < 2)
        return {};
    const std::uint8_t dest = std::uint8_t(f.payload.at(0));
    if (f.type == kPing && (dest == 0x00 || dest == kMe)) {
        ++m_pings;
        if (!m_answersPings)
            return {};
        QByteArray body("ORN Car RX");
        body.append('\0');
        body.append(m_serial.left(4));
        // The explicit length is needed because the literal starts with a zero byte and would
        // otherwise be taken as empty.
        body.append(QByteArray("\x00\x00\x00\x01", 4)); // hardware
        body.append(char(0));
        body.append(char(m_major));
        body.append(char(m_minor));
        body.append(char(m_patch));
        body.append(char(m_count));
        body.append(char(0)); // protocol version
        return {crsf::buildExtendedFrame(kDeviceInfo, 0xEA, kMe, body)};
    }
    if (dest != kMe || f.payload.size() < 4)
        return {};
    // Byte 2 is the parameter id; byte 3 is the chunk number in a read and the new value in a
    // write.
    const int param = std::uint8_t(f.payload.at(2));
    const int arg = std::uint8_t(f.payload.at(3));
    if (!m_params.contains(param))
        return {};
    if (f.type == kRead) {
        // An entry of three chunks, read in order, adds one item to m_reads and not three.
        if (arg == 0)
            m_reads << param;
        return {entryFrame(param, arg)};
    }
    if (f.type != kWrite)
        return {};
    // Recorded before the value is judged, so a refused write shows up in writes() too.
    m_writes << Write{param, arg};
    SimParamEntry &e = m_params[param];
    // A command keeps its last status and text in the entry, so later reads return them until
    // another step replaces them. An argument that matches no step changes nothing but is still
    // answered.
    if (e.type == SimParamEntry::Command) {
        const Script s = m_scripts.value(param);
        if (arg == 1) {
            e.value = s.startStatus;
            e.text = s.startText;
        } else if (arg == 6 || arg == 4) {
            e.value = s.doneStatus;
            e.text = s.doneText;
        } else if (arg == 5) {
            e.value = 0;
            e.text = QString();
        }
    } else if (e.type == SimParamEntry::TextSelection && !m_refused.value(param)) {
        if (m_storedInstead.contains(param))
            e.value = m_storedInstead.value(param);
        else if (arg <= e.max)
            e.value = arg;
    }
    // Carries the stored state, which can differ from what was written. Only chunk 0 goes out;
    // behind a long option list the value sits in a later chunk, which the client has to read
    // itself.
    return {entryFrame(param, 0)};
}

} // namespace kivotest
