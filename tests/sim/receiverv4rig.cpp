/*
 * Sets up a simulated board with a recording flasher on a worker thread, and computes what a run
 * should have produced. Jobs reach the flasher as queued calls, so they run on its thread while
 * the test's thread stays free. programOps and expectedFlashOps use one notation, E with a page
 * number and W or R with a hex address and a byte count, so their lists can be compared.
 */
#include "receiverv4rig.h"

#include <QRegularExpression>

#include <algorithm>

namespace kivotest {

using velarc::ReceiverV4Flasher;

const QString kReceiverV4WiringHint = QStringLiteral(
    "Check the wiring: cable TXD -> J14 RX, RXD -> J14 TX, GND. If it still fails, unplug the USB-UART "
    "cable as well while the board is off (the cable can keep the chip half-powered), or fit the BOOT "
    "jumper (JP1), then retry.");

ReceiverV4Flasher::Timing fastFlasherTiming()
{
    ReceiverV4Flasher::Timing t;
    t.probeMs = 60;
    t.dfuProbeMs = 250;
    t.powerCycleMs = 3000;
    t.firmwareReplyMs = 300; // a loaded machine may answer late: these are collection windows
    t.startupMs = 20;
    t.startupReplyMs = 300;
    return t;
}

ReceiverV4Rig::ReceiverV4Rig(SimReceiverV4::Mode mode)
    : sim(mode)
{
    // Has no parent, because moveToThread refuses an object with one.
    flasher = new RecordingReceiverV4Flasher;
    flasher->setTiming(fastFlasherTiming());
    rec = std::make_unique<FlasherRecorder>(flasher);
    flasher->moveToThread(&thread);
    // Deferred deletes still run after finished, so the flasher is destroyed on its own thread.
    QObject::connect(&thread, &QThread::finished, flasher, &QObject::deleteLater);
    thread.start();
}

ReceiverV4Rig::~ReceiverV4Rig()
{
    // Called directly, since a queued call would wait behind the job it is meant to end. quit()
    // takes effect once that job returns to the thread's event loop, and wait() keeps sim alive
    // until then.
    flasher->requestCancel();
    thread.quit();
    thread.wait();
}

void ReceiverV4Rig::update(const ReceiverV4Flasher::Image &image)
{
    QMetaObject::invokeMethod(flasher, "update", Qt::QueuedConnection, Q_ARG(QString, sim.portName()),
                              Q_ARG(velarc::ReceiverV4Flasher::Image, image));
}

void ReceiverV4Rig::readBoard(const QString &port)
{
    QMetaObject::invokeMethod(flasher, "readBoard", Qt::QueuedConnection, Q_ARG(QString, port));
}

void ReceiverV4Rig::onPowerCycle(std::function<void()> action)
{
    // The direct connection runs the action inside the emit, so the flasher goes on only when it
    // returns. Each call adds a further action and replaces none.
    QObject::connect(flasher, &ReceiverV4Flasher::powerCycleRequested, flasher,
                     [action](bool active) {
                         if (active)
                             action();
                     },
                     Qt::DirectConnection);
}

QStringList ReceiverV4Rig::programOps()
{
    QStringList ops = sim.withBootloader([](Stm32BootloaderSim &b) { return b.ops; });
    ops.removeAll(QStringLiteral("GET"));
    ops.removeAll(QStringLiteral("ID"));
    // The readout-protection check reads one byte at the base.
    ops.removeAll(QStringLiteral("R8000000:1"));
    return ops;
}

ReceiverV4Flasher::Image makeCheckedImage(int size, const QString &version, const QString &marker)
{
    // The last argument depends on size alone, so equal sizes and markers repeat the same call:
    // 2048 gives 63493.
    const QByteArray bin = makeReceiverV4Image(size, marker, quint32(size) * 31 + 5);
    ReceiverV4Flasher::Image image;
    QString error;
    if (!ReceiverV4Flasher::loadImage(bin, makeReceiverV4Description(bin, version), &image, &error))
        qFatal("test image refused: %s", qPrintable(error));
    return image;
}

ReceiverV4Flasher::Image makeCheckedImage(int size, const QString &version)
{
    return makeCheckedImage(size, version, version);
}

QStringList expectedFlashOps(const QByteArray &data)
{
    // Rounds up to whole pages: 5000 bytes give 7047 / 2048 = 3.
    const int n = int((data.size() + 2047) / 2048);
    QList<int> order;
    for (int k = 1; k < n; ++k)
        order.append(k);
    // Page 0 comes last although it is erased first, so three pages are erased as E0, E1, E2, E0.
    // Until its own turn comes it stays blank.
    order.append(0);
    QStringList ops{QStringLiteral("E0")};
    for (const int page : order) {
        ops.append(QStringLiteral("E%1").arg(page));
        // The last page may be short: with 5000 bytes, page 2 holds 904, written as three blocks
        // of 256 and a final W8001300:136.
        const int length = int(qMin<qsizetype>(2048, data.size() - page * 2048));
        QStringList writes;
        QStringList reads;
        for (int a = 0; a < length; a += 256) {
            const quint32 address = 0x08000000u + quint32(page * 2048 + a);
            const int count = qMin(256, length - a);
            writes.append(QStringLiteral("W%1:%2").arg(address, 0, 16).arg(count));
            reads.append(QStringLiteral("R%1:%2").arg(address, 0, 16).arg(count));
        }
        // Page 0 is written from its end down, so its first word lands last;
        // it is read back from the start like every page.
        if (page == 0)
            std::reverse(writes.begin(), writes.end());
        ops.append(writes);
        ops.append(reads);
    }
    ops.append(QStringLiteral("GO"));
    return ops;
}

QStringList expectedProgress(int pages)
{
    QStringList p{QStringLiteral("connect 0/1"), QStringLiteral("connect 1/1")};
    // Counts from 0 up to and including pages, so two pages give 0/2, 1/2 and 2/2.
    for (int k = 0; k <= pages; ++k)
        p.append(QStringLiteral("program %1/%2").arg(k).arg(pages));
    p.append(QStringLiteral("verify 0/1"));
    p.append(QStringLiteral("verify 1/1"));
    return p;
}

// Returns the first write whose parity does not fit, or an empty string. The text lines are
// recognised by exact content, so a new one must be added to the comparison or it is held to even
// parity.
QString parityViolation(const RecordingReceiverV4Flasher &f)
{
    for (const auto &w : f.writes()) {
        const bool text = w.bytes == "\nVER\nHW\n" || w.bytes == "DFU\n" || w.bytes == "\nVER\n";
        if (w.evenParity == text) {
            return QStringLiteral("%1 written with %2 parity")
                .arg(QString::fromLatin1(w.bytes.toHex()), w.evenParity ? QStringLiteral("even") : QStringLiteral("no"));
        }
    }
    return {};
}

bool portClosedAtEnd(const RecordingReceiverV4Flasher &f)
{
    // Equal counts alone would accept a close followed by an open, so the last event is checked
    // too. No events at all counts as closed.
    const QStringList e = f.portEvents();
    return e.count(QStringLiteral("open")) == e.count(QStringLiteral("close"))
        && (e.isEmpty() || e.last() == QStringLiteral("close"));
}

int countMatching(const QStringList &lines, const QString &pattern)
{
    const QRegularExpression re(pattern);
    int n = 0;
    // Adds 0 or 1 per line, however often the pattern occurs in it. The pattern may match anywhere
    // unless it is anchored.
    for (const QString &l : lines)
        n += re.match(l).hasMatch();
    return n;
}

} // namespace kivotest
