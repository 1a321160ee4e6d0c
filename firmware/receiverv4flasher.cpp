/*
 * Checks a release image against its description, and reads or reprograms an STM32G0B1 board over
 * a serial line. Both slots run to the end on the calling thread and report failures through the
 * finished signal. An update first gets the ROM bootloader to answer, checks what it is talking
 * to, then erases, writes and reads back page by page, and finally starts the firmware and asks
 * its version. Exception types steer recovery: most errors are retried after a resync, while
 * LostContact restarts the programming pass. The bootloader is spoken to with even parity and the
 * firmware with none, so parity must change with the partner.
 */
#include "firmware/receiverv4flasher.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>

#include <algorithm>

namespace velarc {

namespace {

using Flasher = ReceiverV4Flasher;

// Appended to the errors for a board that answers neither as firmware nor as bootloader.
const QString kWiringHint = QStringLiteral(
    "Check the wiring: cable TXD -> J14 RX, RXD -> J14 TX, GND. If it still fails, unplug the USB-UART "
    "cable as well while the board is off (the cable can keep the chip half-powered), or fit the BOOT "
    "jumper (JP1), then retry.");

// Exceptions carry UTF-8 in a std::string; the slots turn what() back with fromUtf8, so non-ASCII
// text such as a system error message survives the trip.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Pads with zeros to eight digits, so 0x8000 shows as 00008000.
QString hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The caller must make sure that offset + 4 bytes exist. The bytes 00 40 02 20 give 0x20024000;
// each is widened to 32 unsigned bits before its shift, so a high top byte can't overflow a signed
// int.
quint32 littleEndianWord(const QByteArray &bytes, int offset)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

QString orQuestionMark(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace

// Takes the first match anywhere in the block, so noise or an echo before it does no harm. The
// version must begin with a digit and ends at the first character outside the set: "ORN:1.2.3\r\n"
// gives "1.2.3".
QString parseVersionLine(const QByteArray &bytes)
{
    static const QRegularExpression re(QStringLiteral("ORN:([0-9][0-9A-Za-z.\\-]*)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(bytes));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The class from space to tilde is printable ASCII, so the capture stops at the carriage return or
// line feed. Only blanks after "HW:" give an empty result, the same as no line.
QString parseHardwareLine(const QByteArray &bytes)
{
    static const QRegularExpression re(QStringLiteral("HW:([ -~]+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(bytes));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

ReceiverV4Flasher::ReceiverV4Flasher(QObject *parent)
    : QObject(parent)
{
    // A queued call of update can carry an Image only once the type is registered under the name
    // its slot signature uses.
    qRegisterMetaType<Image>("velarc::ReceiverV4Flasher::Image");
}

ReceiverV4Flasher::~ReceiverV4Flasher()
{
    // The port is created without a parent, so this class owns it; deleting null is harmless.
    delete port;
}

// ---------------------------------------------------------------------------
// Release image check

bool ReceiverV4Flasher::loadImage(const QByteArray &bin, const QByteArray &json, Image *out, QString *error)
{
    // Lets each check below refuse in one statement. The error pointer may be null, and the output
    // image is not touched until every check has passed.
    auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("The firmware description (.json) can't be read."));
    const QJsonObject desc = doc.object();

    // A missing or non-string value is refused too, and then shows as empty quotes in the message.
    const QJsonValue hardware = desc.value(QStringLiteral("hardware"));
    if (!hardware.isString() || hardware.toString() != QLatin1String("ORN-V4-G0B1")) {
        return refuse(QStringLiteral("This firmware is for \"%1\", not a ORN receiver V4.")
                          .arg(hardware.toString()));
    }

    // Accepted only as a JSON string of hex digits, with or without 0x: "0x08000000" and "8000000"
    // both pass, a JSON number does not.
    const QJsonValue address = desc.value(QStringLiteral("flash_address"));
    bool addressOk = false;
    if (address.isString()) {
        QString digits = address.toString();
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        // toULongLong by itself would skip leading blanks, so the digits are tested first.
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
        if (hexDigits.match(digits).hasMatch()) {
            // Turns false when the digits exceed 64 bits, so an overlong address is refused
            // instead of being cut down to one that fits.
            bool ok = false;
            const qulonglong value = digits.toULongLong(&ok, 16);
            addressOk = ok && value == kFlashBase;
        }
    }
    if (!addressOk)
        return refuse(QStringLiteral("The firmware's flash address is not 0x08000000."));

    const QJsonValue size = desc.value(QStringLiteral("size"));
    const QJsonValue sha = desc.value(QStringLiteral("sha256"));
    // Hashed before any padding, because the description speaks of the file as released. JSON
    // numbers are doubles, hence the comparison of sizes as doubles, which is exact at these
    // magnitudes.
    const QByteArray digest = QCryptographicHash::hash(bin, QCryptographicHash::Sha256).toHex();
    if (!size.isDouble() || size.toDouble() != double(bin.size()) || !sha.isString()
        || sha.toString().compare(QString::fromLatin1(digest), Qt::CaseInsensitive) != 0) {
        return refuse(QStringLiteral("The firmware file doesn't match its description (corrupted or wrong file)."));
    }

    const QJsonValue versionValue = desc.value(QStringLiteral("version"));
    const QString version = versionValue.isString() ? versionValue.toString().trimmed() : QString();
    if (version.isEmpty())
        return refuse(QStringLiteral("The firmware description has no version."));

    // The two vector words read below take 8 bytes; a shorter file would be read past its end.
    if (bin.size() < 8)
        return refuse(QStringLiteral("The firmware file is too small."));
    if (bin.size() > kMaxImageSize)
        return refuse(QStringLiteral("The firmware file is larger than 256 KB."));

    // The first word of a Cortex-M vector table is the initial stack pointer. The upper bound
    // itself is allowed because the stack grows down from it: 0x20024000 is the address just past
    // 144 KB of RAM starting at 0x20000000.
    const quint32 stackPointer = littleEndianWord(bin, 0);
    if (stackPointer < 0x20000001u || stackPointer > 0x20024000u)
        return refuse(QStringLiteral("Not a ORN receiver firmware (stack pointer 0x%1).").arg(hex8(stackPointer)));

    // The second word is the reset handler's address with bit 0 set to mark Thumb code. Without
    // that bit it must fall inside the image: 0x08000101 means code at 0x08000100, which needs a
    // file of more than 256 bytes.
    const quint32 resetVector = littleEndianWord(bin, 4);
    const quint32 resetAddress = resetVector & ~1u;
    if (!(resetVector & 1u) || resetAddress < kFlashBase || resetAddress >= kFlashBase + quint32(bin.size()))
        return refuse(QStringLiteral("Not a ORN receiver firmware (reset address 0x%1).").arg(hex8(resetVector)));

    if (out) {
        QByteArray padded = bin;
        // The flash is programmed in units of 8 bytes. A file of 13 bytes leaves a rest of 5 and
        // gains 3 bytes of 0xFF, the value of erased flash, while size still reports 13.
        const qsizetype rest = padded.size() % 8;
        if (rest != 0)
            padded.append(8 - rest, char(0xFF));
        out->data = padded;
        out->version = version;
        out->size = int(bin.size());
    }
    return true;
}

// ---------------------------------------------------------------------------
// Serial port operations

void ReceiverV4Flasher::openPort(const QString &portName)
{
    // A port left from an earlier run is dropped first, so at most one is held.
    delete port;
    port = new QSerialPort(portName);
    port->setBaudRate(kBaudRate, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::EvenParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        // The reason has to be copied before the port is deleted, and the pointer cleared before
        // the throw, so that the closePort in the caller's handler finds nothing to close.
        const QString reason = port->errorString();
        delete port;
        port = nullptr;
        throw Error(utf8(QStringLiteral("Can't open %1: %2. Close any other program using it.").arg(portName, reason)));
    }
    // A cable that drives these lines can hold the chip in reset or in boot mode.
    port->setRequestToSend(false);
    port->setDataTerminalReady(false);
    // Adapters without modem lines refuse the calls above; that is harmless.
    port->clearError();
    // Bytes kept from an earlier connection must not pass for the first reply on this one.
    rxBuffer.clear();
}

// May be called again after the port is closed: update closes it before checking the reported
// version, and its handlers close it once more if that check throws.
void ReceiverV4Flasher::closePort()
{
    if (!port)
        return;
    port->close();
    delete port;
    port = nullptr;
}

void ReceiverV4Flasher::setEvenParity(bool even)
{
    if (port)
        port->setParity(even ? QSerialPort::EvenParity : QSerialPort::NoParity);
}

// The time-out covers each wait for progress, not the whole transfer, so a long frame passes as
// long as bytes keep leaving.
void ReceiverV4Flasher::writeBytes(const QByteArray &bytes)
{
    if (!port)
        throw Error("serial write timeout");
    port->write(bytes);
    while (port->bytesToWrite() > 0) {
        if (!port->waitForBytesWritten(kWriteWaitMs))
            throw Error("serial write timeout");
    }
}

// Returns at most count bytes, and fewer when the time runs out, so callers must check the size.
// Surplus bytes stay in rxBuffer for the next call: with 3 buffered, asking for 1 leaves 2.
QByteArray ReceiverV4Flasher::readExact(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (port && rxBuffer.size() < count) {
        rxBuffer.append(port->readAll());
        if (rxBuffer.size() >= count)
            break;
        // The time-out is a budget for the whole call; a reply trickling in byte by byte doesn't
        // renew it.
        const qint64 remaining = timeoutMs - timer.elapsed();
        if (remaining > 0 && port->waitForReadyRead(int(remaining)))
            continue;
        // One last look picks up bytes that arrived just as the wait ended.
        rxBuffer.append(port->readAll());
        break;
    }
    const QByteArray out = rxBuffer.left(count);
    rxBuffer.remove(0, out.size());
    return out;
}

// Collects for the full time even if an answer comes early, since the firmware's text replies
// carry no length that would tell when they are complete.
QByteArray ReceiverV4Flasher::readFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (port) {
        const qint64 remaining = ms - timer.elapsed();
        if (remaining <= 0)
            break;
        const bool came = port->waitForReadyRead(int(remaining));
        rxBuffer.append(port->readAll());
        if (!came) {
            // A port in error returns at once; keep the promised duration
            // without spinning.
            const qint64 left = ms - timer.elapsed();
            if (left > 0)
                QThread::msleep(quint64(left));
            break;
        }
    }
    if (!port) {
        // Without a port the call still lasts as long as promised, so the caller's timing stays
        // the same.
        const qint64 left = ms - timer.elapsed();
        if (left > 0)
            QThread::msleep(quint64(left));
    }
    QByteArray out;
    out.swap(rxBuffer);
    return out;
}

// Input waits in two places, the serial port's own buffers and rxBuffer. Both must be emptied, or
// an old byte could be taken for the next acknowledgement.
void ReceiverV4Flasher::drainInput()
{
    if (port) {
        port->readAll();
        port->clear(QSerialPort::Input);
    }
    rxBuffer.clear();
}

void ReceiverV4Flasher::sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(quint64(ms));
}

// The clock starts at the first call and is shared by all instances, so only differences between
// two readings mean anything.
qint64 ReceiverV4Flasher::elapsedMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// ---------------------------------------------------------------------------
// Bootloader protocol

quint8 ReceiverV4Flasher::xorChecksum(const QByteArray &bytes)
{
    quint8 x = 0;
    for (const char b : bytes)
        x ^= quint8(b);
    return x;
}

// The exception type tells callers what went wrong: silence gives NoReply, a refusal Nacked, any
// other byte a plain Error. readoutProtected depends on the refusal being distinct.
void ReceiverV4Flasher::waitAck(int timeoutMs)
{
    const QByteArray b = readExact(1, timeoutMs);
    if (b.isEmpty())
        throw NoReply("no reply from the bootloader");
    const quint8 byte = quint8(b.at(0));
    if (byte == kNack)
        throw Nacked("bootloader NACK");
    if (byte == kAck)
        return;
    throw Error(utf8(QStringLiteral("unexpected byte 0x%1").arg(byte, 2, 16, QLatin1Char('0'))));
}

// Begins every command with an empty input, so that the byte waitAck reads belongs to this
// command. The code is followed by its complement as a check: 0x11 goes out with 0xEE.
void ReceiverV4Flasher::sendCommand(quint8 code)
{
    drainInput();
    const char frame[2] = {char(code), char(code ^ 0xFF)};
    writeBytes(QByteArray(frame, 2));
    waitAck(kAckTimeoutMs);
}

// Sends the high byte first, then the XOR of the four: 0x08000800 goes out as 08 00 08 00 with
// checksum 00. Valid only right after a command that expects an address has been acknowledged.
void ReceiverV4Flasher::sendAddress(quint32 address)
{
    QByteArray frame;
    frame.reserve(5);
    frame.append(char(address >> 24));
    frame.append(char(address >> 16));
    frame.append(char(address >> 8));
    frame.append(char(address));
    frame.append(char(xorChecksum(frame)));
    writeBytes(frame);
    waitAck(kAckTimeoutMs);
}

QByteArray ReceiverV4Flasher::getCommands()
{
    sendCommand(kCmdGet);
    const QByteArray length = readExact(1, kReplyTimeoutMs);
    if (length.isEmpty())
        throw NoReply("GET: no length");
    // The length byte holds the count minus one, so the body has 1 to 256 bytes. It is never
    // empty, which is why checkBootloader can read its first byte without a test.
    const int n = quint8(length.at(0)) + 1;
    const QByteArray body = readExact(n, kReplyTimeoutMs);
    if (body.size() < n)
        throw NoReply("GET: short reply");
    waitAck(kAckTimeoutMs);
    return body;
}

QByteArray ReceiverV4Flasher::readMemory(quint32 address, int count)
{
    // The count travels as one byte holding count - 1, so 256 is sent as 255, and 0 can't be
    // expressed.
    Q_ASSERT(count >= 1 && count <= kChunkSize);
    sendCommand(kCmdReadMemory);
    return readMemoryAfterCommand(address, count);
}

QByteArray ReceiverV4Flasher::readMemoryAfterCommand(quint32 address, int count)
{
    sendAddress(address);
    // This count is followed by its complement as a command is, so a single byte is sent as 00 FF.
    const quint8 n = quint8(count - 1);
    const char frame[2] = {char(n), char(n ^ 0xFF)};
    writeBytes(QByteArray(frame, 2));
    waitAck(kAckTimeoutMs);
    const QByteArray data = readExact(count, kReadDataTimeoutMs);
    if (data.size() < count)
        throw NoReply("READ: short data");
    return data;
}

// The target must be erased already. The checksum covers the count byte as well as the data, so a
// full chunk makes a frame of 258 bytes.
void ReceiverV4Flasher::writeMemory(quint32 address, const QByteArray &bytes)
{
    Q_ASSERT(!bytes.isEmpty() && bytes.size() <= kChunkSize);
    sendCommand(kCmdWriteMemory);
    sendAddress(address);
    QByteArray frame;
    frame.reserve(bytes.size() + 2);
    frame.append(char(bytes.size() - 1));
    frame.append(bytes);
    frame.append(char(xorChecksum(frame)));
    writeBytes(frame);
    waitAck(kWriteAckTimeoutMs);
}

// The frame holds the number of pages minus one, then the page number, both as 16 bits with the
// high byte first. Page 5 goes out as 00 00 00 05 with checksum 05.
void ReceiverV4Flasher::erasePage(int page)
{
    sendCommand(kCmdExtendedErase);
    QByteArray frame;
    frame.append(char(0x00));
    frame.append(char(0x00));
    frame.append(char(page >> 8));
    frame.append(char(page));
    frame.append(char(xorChecksum(frame)));
    writeBytes(frame);
    waitAck(kEraseAckTimeoutMs);
}

// True only once a GET has gone through: a single matching byte could be chance noise or firmware
// output. The deadline is tested between rounds, so a GET under way can run past it. Needs even
// parity.
bool ReceiverV4Flasher::probeBootloader(int ms)
{
    const qint64 deadline = elapsedMs() + ms;
    drainInput();
    while (elapsedMs() < deadline) {
        // The one place where a cancel request is noticed, so programming pages is not interrupted
        // by it.
        if (cancelRequested.load())
            throw Cancelled("cancelled");
        writeBytes(QByteArray(1, char(kSync)));
        const QByteArray b = readExact(1, kProbeReadMs);
        if (b.isEmpty())
            continue;
        const quint8 byte = quint8(b.at(0));
        // NACK too: a bootloader that was synchronised already refuses 0x7F
        // as a command but is listening.
        if (byte != kAck && byte != kNack)
            continue;
        // Lets answers still on their way arrive, so that the drain removes them before GET
        // expects its own.
        sleepMs(kProbeSettleMs);
        drainInput();
        try {
            getCommands();
            return true;
        } catch (const Error &) {
            drainInput();
        }
    }
    return false;
}

// Brings the bootloader back to where it expects a command, whatever point the last one broke off
// at. The proof is a complete GET; when no attempt gets one, LostContact is thrown, which
// withRetries passes on without retrying.
void ReceiverV4Flasher::resync()
{
    for (int attempt = 0; attempt < kResyncAttempts; ++attempt) {
        drainInput();
        // Each 0x7F either syncs a fresh bootloader or fills the command it
        // is still waiting on, until it answers.
        for (int i = 0; i < timings.resyncSyncTries; ++i) {
            writeBytes(QByteArray(1, char(kSync)));
            if (!readExact(1, kResyncReadMs).isEmpty())
                break;
        }
        sleepMs(kResyncSettleMs);
        drainInput();
        try {
            getCommands();
            return;
        } catch (const Error &) {
        }
    }
    throw LostContact("lost contact with the bootloader");
}

QString ReceiverV4Flasher::secondsSinceStart()
{
    return QString::number(double(elapsedMs() - startMs) / 1000.0, 'f', 2);
}

// Throws a plain Error, not LostContact, so running out of retries ends the update instead of
// restarting it.
void ReceiverV4Flasher::giveUp(int attempts, const Error &last)
{
    throw Error(std::string("giving up after ") + std::to_string(attempts) + " attempts: " + last.what());
}

void ReceiverV4Flasher::logResync(const Error &e)
{
    log(QStringLiteral("  [%1 s] %2 - resyncing").arg(secondsSinceStart(), QString::fromUtf8(e.what())));
}

// ---------------------------------------------------------------------------
// Procedures

void ReceiverV4Flasher::readBoard(const QString &portName)
{
    // A cancel left over from an earlier run would otherwise stop the first probe.
    cancelRequested.exchange(false);
    try {
        openPort(portName);
        setEvenParity(true);
        // The bootloader is tried first. Finding it counts as success, with empty version and
        // hardware, because no firmware is running to report them.
        if (probeBootloader(timings.probeMs)) {
            closePort();
            log(QStringLiteral("The board is in the bootloader (no firmware running)."));
            emit boardInfo(QString(), QString(), true);
            emit finished(true, QString());
            return;
        }
        setEvenParity(false);
        drainInput();
        // The leading newline puts VER at the start of a line of its own, after the sync bytes the
        // probe has just sent.
        writeBytes(QByteArrayLiteral("\nVER\nHW\n"));
        const QByteArray reply = readFor(timings.firmwareReplyMs);
        const QString version = parseVersionLine(reply);
        const QString hardware = parseHardwareLine(reply);
        closePort();
        // Either answer proves that the firmware is there; only the lack of both is a failure.
        if (version.isEmpty() && hardware.isEmpty()) {
            emit finished(false, QStringLiteral("No reply from the receiver. ") + kWiringHint);
            return;
        }
        const QString shown = version.isEmpty() ? QStringLiteral("ORN:?") : QStringLiteral("ORN:") + version;
        log(QStringLiteral("Board: %1 %2").arg(shown, hardware));
        emit boardInfo(version, hardware, false);
        emit finished(true, version);
    } catch (const std::exception &e) {
        closePort();
        emit finished(false, QString::fromUtf8(e.what()));
    }
}

// Tries the way in that asks least of the user first: already there, then the DFU command, then a
// power cycle. It returns only with the bootloader answering and even parity set; otherwise it
// throws.
void ReceiverV4Flasher::enterBootloader()
{
    setEvenParity(true);
    if (probeBootloader(timings.probeMs)) {
        log(QStringLiteral("The board is already in the bootloader."));
        return;
    }
    log(QStringLiteral("Asking the firmware to restart into the bootloader (DFU)."));
    setEvenParity(false);
    drainInput();
    writeBytes(QByteArrayLiteral("\nVER\nHW\n"));
    const QByteArray reply = readFor(timings.firmwareReplyMs);
    const QString version = parseVersionLine(reply);
    const QString hardware = parseHardwareLine(reply);
    if (version.isEmpty() && hardware.isEmpty()) {
        log(QStringLiteral("No reply from the firmware (continuing; it may be in OSD mode or too old)."));
    } else {
        log(QStringLiteral("Running firmware: %1 on %2").arg(orQuestionMark(version), orQuestionMark(hardware)));
        emit boardInfo(version, hardware, false);
    }
    // Sent even when the firmware gave no answer; if it has no effect, the probe below times out
    // and the power cycle takes over.
    writeBytes(QByteArrayLiteral("DFU\n"));
    setEvenParity(true);
    if (probeBootloader(timings.dfuProbeMs))
        return;
    waitForPowerCycle(timings.powerCycleMs);
}

// Each powerCycleRequested(true) is followed by a false on every way out, a cancel included, so a
// prompt tied to the signal can't stay open.
void ReceiverV4Flasher::waitForPowerCycle(int ms)
{
    log(QStringLiteral("POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for %1 s...")
            .arg(ms / 1000));
    emit powerCycleRequested(true);
    setEvenParity(true);
    bool found = false;
    try {
        found = probeBootloader(ms);
    } catch (...) {
        emit powerCycleRequested(false);
        throw;
    }
    emit powerCycleRequested(false);
    if (!found)
        throw Error(utf8(QStringLiteral("The board did not enter the bootloader. ") + kWiringHint));
    log(QStringLiteral("Bootloader found."));
}

// Runs before the first erase and again after each power cycle. It only reads, so a board refused
// here on the first pass still has its old firmware.
void ReceiverV4Flasher::checkBootloader()
{
    const QByteArray get = getCommands();
    // The first byte is the protocol version, one digit per half: 0x31 is shown as 3.1. The rest
    // are the supported command codes.
    const quint8 protocol = quint8(get.at(0));
    const QByteArray supported = get.mid(1);
    static const std::pair<quint8, const char *> needed[] = {
        {kCmdGet, "GET"},          {kCmdGetId, "GET_ID"},          {kCmdReadMemory, "READ MEMORY"},
        {kCmdGo, "GO"},            {kCmdWriteMemory, "WRITE MEMORY"}, {kCmdExtendedErase, "EXTENDED ERASE"},
    };
    // Readout protection leaves this list as it is; a command missing from it
    // is a bootloader of another kind.
    for (const auto &[code, name] : needed) {
        if (!supported.contains(char(code))) {
            throw Error(utf8(QStringLiteral("The board's bootloader has no %1 command (0x%2), so it can't be updated "
                                            "over the cable. Nothing was written.")
                                 .arg(QLatin1String(name))
                                 .arg(code, 2, 16, QLatin1Char('0'))));
        }
    }

    sendCommand(kCmdGetId);
    const QByteArray length = readExact(1, kReplyTimeoutMs);
    if (length.isEmpty())
        throw NoReply("GET_ID: no length");
    const QByteArray idBytes = readExact(quint8(length.at(0)) + 1, kReplyTimeoutMs);
    waitAck(kAckTimeoutMs);
    // The ID comes high byte first: 04 67 folds to 0x467.
    quint32 id = 0;
    for (const char b : idBytes)
        id = id << 8 | quint8(b);

    const QString idText = QStringLiteral("%1").arg(id, 3, 16, QLatin1Char('0'));
    log(QStringLiteral("Bootloader protocol %1.%2, chip ID 0x%3").arg(protocol >> 4).arg(protocol & 0x0F).arg(idText));
    if (id != kChipId) {
        throw Error(utf8(QStringLiteral("This is not a ORN receiver V4 (chip ID 0x%1, expected 0x467). Nothing was written.")
                             .arg(idText)));
    }
    if (readoutProtected())
        throw Error("The board's readout protection is on, so it can't be updated over the cable.");
}

// With readout protection on, the bootloader NACKs every command that
// touches the flash, the command byte itself. Asked twice, with a resync
// between, so one garbled byte on the line is not taken for it.
bool ReceiverV4Flasher::readoutProtected()
{
    for (int asked = 1;; ++asked) {
        const bool refused = withRetries(
            [this] {
                try {
                    // Only a NACK to the command byte counts as protection. One that comes later,
                    // for the address or count, leaves through withRetries as an ordinary failure.
                    sendCommand(kCmdReadMemory);
                } catch (const Nacked &) {
                    return true;
                }
                // Finishes the command just accepted; otherwise the bootloader would still be
                // waiting for an address when the next command arrives.
                readMemoryAfterCommand(kFlashBase, 1);
                return false;
            },
            kLinkAttempts);
        if (!refused)
            return false;
        if (asked == 2)
            return true;
        resync();
    }
}

void ReceiverV4Flasher::programImage()
{
    // Rounds up to whole pages: 5000 bytes give 7047 / 2048 = 3.
    const int n = int((imageData.size() + kPageSize - 1) / kPageSize);
    log(QStringLiteral("Erasing page 0 (vector table)."));
    // Page 0 stays erased until everything else is in place, so a broken
    // update never leaves a half-written image that looks bootable.
    withRetries([this] { erasePage(0); }, kLinkAttempts);
    emit progress(QStringLiteral("program"), 0, n);
    for (int k = 1; k <= n; ++k) {
        // Maps the last step to page 0: three pages are written in the order 1, 2, 0, and a single
        // page is just 0.
        programPage(k == n ? 0 : k);
        emit progress(QStringLiteral("program"), k, n);
    }
    log(QStringLiteral("Programmed and verified %1 bytes (%2 retries).").arg(imageData.size()).arg(retries));
}

// Each attempt starts with an erase, since flash that already holds data can't simply be written
// again. The page counts as done only when its read-back equals the image.
void ReceiverV4Flasher::programPage(int page)
{
    const int offset = page * kPageSize;
    // The last page may be short: for 5000 bytes, page 2 holds 904.
    const QByteArray bytes = imageData.mid(offset, kPageSize);
    for (int attempt = 1; attempt <= kPageAttempts; ++attempt) {
        withRetries([this, page] { erasePage(page); }, kLinkAttempts);
        // Page 0 is written from its end down: the chip boots its bootloader
        // by itself while the first word (the initial stack pointer) is
        // erased, so that word goes last and a contact lost during this pass
        // still leaves a board that recovers without its boot jumper.
        QList<int> chunkOffsets;
        for (int a = 0; a < bytes.size(); a += kChunkSize)
            chunkOffsets.append(a);
        if (page == 0)
            std::reverse(chunkOffsets.begin(), chunkOffsets.end());
        bool written = true;
        for (const int a : chunkOffsets) {
            if (!writeChunk(kFlashBase + quint32(offset + a), bytes.mid(a, kChunkSize))) {
                written = false;
                break;
            }
        }
        // The read-back is skipped after a failed chunk, as the page has to be erased again
        // anyway.
        if (written && readBack(offset, int(bytes.size())) == bytes)
            return;
        ++retries;
        if (attempt < kPageAttempts)
            log(QStringLiteral("Page %1: verify failed, rewriting (attempt %2)").arg(page).arg(attempt + 1));
    }
    throw Error(utf8(QStringLiteral("Page %1 could not be programmed.").arg(page)));
}

// False means that the chunk can't be completed in place and the whole page must be erased and
// rewritten. LostContact goes through to update, which restarts the pass.
bool ReceiverV4Flasher::writeChunk(quint32 address, const QByteArray &chunk)
{
    try {
        writeMemory(address, chunk);
        return true;
    } catch (const LostContact &) {
        throw;
    } catch (const Error &e) {
        ++retries;
        log(QStringLiteral("  [%1 s] write 0x%2: %3 - resyncing")
                .arg(secondsSinceStart(), hex8(address), QString::fromUtf8(e.what())));
        resync();
    }

    // The write may have landed before its acknowledgement was lost.
    const QByteArray back = withRetries([&] { return readMemory(address, int(chunk.size())); }, kLinkAttempts);
    if (back == chunk)
        return true;
    // All 0xFF means that nothing was written, so one more try needs no erase. A chunk that is
    // itself all 0xFF has already matched above.
    if (back.count(char(0xFF)) == back.size()) {
        try {
            writeMemory(address, chunk);
            return true;
        } catch (const LostContact &) {
            throw;
        } catch (const Error &) {
            ++retries;
            resync();
            return false;
        }
    }
    // Other contents are a partial or damaged write, which only an erase can clear.
    return false;
}

// Reads in chunks, the last one as long as what remains: 904 bytes make three of 256 and one of
// 136. Each chunk has its own retries, so one bad reply doesn't repeat the page.
QByteArray ReceiverV4Flasher::readBack(int offset, int length)
{
    QByteArray out;
    out.reserve(length);
    for (int a = 0; a < length; a += kChunkSize) {
        const quint32 address = kFlashBase + quint32(offset + a);
        const int count = qMin(kChunkSize, length - a);
        out.append(withRetries([&] { return readMemory(address, count); }, kLinkAttempts));
    }
    return out;
}

void ReceiverV4Flasher::update(const QString &portName, const velarc::ReceiverV4Flasher::Image &image)
{
    cancelRequested.exchange(false);
    retries = 0;
    // Kept in members so that a restart after lost contact programs the same image from the
    // beginning.
    imageData = image.data;
    imageVersion = image.version;
    startMs = elapsedMs();
    try {
        log(QStringLiteral("Firmware %1, %2 bytes.").arg(imageVersion).arg(image.size));
        // Only images that passed loadImage reach here from the dialog; refuse
        // anything else before page 0 is touched.
        if (imageData.size() < 8)
            throw Error("The firmware file is too small.");
        if (imageData.size() > kMaxImageSize)
            throw Error("The firmware file is larger than 256 KB.");

        openPort(portName);
        emit progress(QStringLiteral("connect"), 0, 1);
        enterBootloader();
        checkBootloader();
        emit progress(QStringLiteral("connect"), 1, 1);

        for (int restarts = 0;; ++restarts) {
            try {
                programImage();
                break;
            } catch (const LostContact &) {
                // Two restarts are allowed, which makes three passes at most; the next loss ends
                // the update. Only LostContact comes here, other errors leave the loop at once.
                if (restarts >= kMaxRestarts)
                    throw;
                log(QStringLiteral("[%1 s] Lost contact with the board (it may have reset). Starting over.")
                        .arg(secondsSinceStart()));
                waitForPowerCycle(timings.powerCycleMs);
                checkBootloader();
            }
        }

        emit progress(QStringLiteral("verify"), 0, 1);
        // GO is acknowledged twice, for the command and for the address; after that the firmware
        // runs and the line no longer speaks the bootloader protocol.
        sendCommand(kCmdGo);
        sendAddress(kFlashBase);

        setEvenParity(false);
        // The firmware needs time to start before it can answer, and draining afterwards drops
        // whatever it printed meanwhile.
        sleepMs(timings.startupMs);
        drainInput();
        writeBytes(QByteArrayLiteral("\nVER\n"));
        const QString reported = parseVersionLine(readFor(timings.startupReplyMs));
        closePort();
        if (reported.isEmpty()) {
            throw Error("The firmware was written and verified, but the receiver did not answer after starting. "
                        "Power-cycle it and check the version.");
        }
        // The texts must be equal, so a description version of "1.2" fails against a reported
        // "1.2.0".
        if (reported != imageVersion)
            throw Error(utf8(QStringLiteral("The receiver reports %1, expected %2.").arg(reported, imageVersion)));
        emit progress(QStringLiteral("verify"), 1, 1);
        log(QStringLiteral("Update complete: running %1.").arg(reported));
        emit finished(true, reported);
    } catch (const Cancelled &) {
        // The derived exceptions are caught ahead of std::exception, which would otherwise take
        // them and show their short internal texts.
        closePort();
        emit finished(false, QStringLiteral("Cancelled."));
    } catch (const LostContact &) {
        closePort();
        emit finished(false, QStringLiteral("Lost contact with the bootloader. Power-cycle the receiver and run the update again."));
    } catch (const std::exception &e) {
        closePort();
        emit finished(false, QString::fromUtf8(e.what()));
    }
}

} // namespace velarc
