/*
 * Checks that the motion output dialog edits the controller's telemetry sender and reports its
 * state. The tests act on the dialog's fields and button, then read the sender back, or set up the
 * sender first and read the status label. One test lets real packets flow to a loopback socket.
 * Most of the others use a fixture with a settable clock, so the age of the last car sample is
 * exact.
 */
#include "core/velarccontroller.h"
#include "motion/motiontelemetrysender.h"
#include "motion/ui/motionoutputdialog.h"
#include "sim/tempenvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUdpSocket>
#include <QtTest>

using velarc::MotionOutputDialog;
using velarc::MotionTelemetrySender;

namespace {

// The motion software's end: counts whole 264-byte packets on a free
// loopback port.
struct LoopbackReceiver
{
    QUdpSocket socket;
    int packets = 0;
    int badSizes = 0;

    LoopbackReceiver()
    {
        // Port 0 lets the system pick a free port, which port() then reports, so parallel runs do
        // not collide.
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            // The loop empties the queue, because readyRead may be signalled once for several
            // datagrams and is not repeated for those left unread.
            while (socket.hasPendingDatagrams()) {
                // Sizing the buffer to the pending datagram keeps its true length; a fixed buffer
                // would cut long ones and hide a wrong size.
                QByteArray data(int(socket.pendingDatagramSize()), 0);
                socket.readDatagram(data.data(), data.size());
                if (data.size() == MotionTelemetrySender::PacketBytes)
                    ++packets;
                else
                    ++badSizes;
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
};

// Member order matters: the environment exists before the controller, and sender is fetched from
// the controller, so it must come after it. The clock callback captures this, so the fixture must
// stay where it was built.
struct Fixture
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    qint64 nowMs = 50000;
    MotionTelemetrySender *sender = controller.motionTelemetrySender();

    Fixture()
    {
        // Output is switched off first so that a test starts from a stopped stream, whatever the
        // sender's initial state.
        sender->setEnabled(false);
        sender->setClock([this] { return nowMs; });
    }
};

// Finds a widget by object name and type; the result is null if either differs, and the callers
// use it unchecked.
template <typename T> T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

} // namespace

class TestMotionOutputDialog : public QObject
{
    Q_OBJECT

private slots:
    void withoutSenderNothingHappens();
    void startingStreamsToTheFieldsEvenBeforeLeavingThem();
    void clearedTargetSendsToLoopbackButKeepsTheFieldEmpty();
    void everyPortStepSavesTheTarget();
    void status_data();
    void status();
    void statusShowsAHostWithTagsLiterally();
    void closingLeavesTheStreamRunning();
};

// With a null controller the dialog still opens on its default target, and a click on the button
// changes nothing.
void TestMotionOutputDialog::withoutSenderNothingHappens()
{
    MotionOutputDialog d(nullptr);
    QCOMPARE(child<QLineEdit>(&d, "targetHost")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(child<QSpinBox>(&d, "targetPort")->value(), 20777);
    auto *start = child<QPushButton>(&d, "startButton");
    QVERIFY(!start->isChecked());
    QCOMPARE(start->text(), QStringLiteral("Start motion output"));
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Start motion output"));
    QCOMPARE(child<QLabel>(&d, "statusLabel")->text(), QStringLiteral("Not available."));
}

void TestMotionOutputDialog::startingStreamsToTheFieldsEvenBeforeLeavingThem()
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    MotionTelemetrySender *sender = controller.motionTelemetrySender();
    sender->setEnabled(false);
    LoopbackReceiver rx;
    MotionOutputDialog d(&controller);
    auto *port = child<QSpinBox>(&d, "targetPort");
    port->setValue(rx.port());
    // setText does not emit editingFinished, so the click itself must pick up the field. The
    // spaces check that the host is trimmed before it reaches the sender.
    child<QLineEdit>(&d, "targetHost")->setText(QStringLiteral("  127.0.0.1 "));
    auto *start = child<QPushButton>(&d, "startButton");
    start->click();
    QVERIFY(sender->isEnabled());
    QCOMPARE(sender->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(sender->port(), rx.port());
    QCOMPARE(start->text(), QStringLiteral("Streaming — click to stop"));
    // Several packets are awaited because one alone would not prove a running stream.
    QTRY_VERIFY(rx.packets >= 3);
    QCOMPARE(rx.badSizes, 0);
    auto *status = child<QLabel>(&d, "statusLabel");
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("Streaming to 127.0.0.1:%1 — ").arg(rx.port())));
    // The label may first show a count of 0, so the test polls until a later refresh shows
    // packets.
    QTRY_VERIFY(!status->text().contains(QStringLiteral(" — 0 packets sent")));
    start->click();
    QVERIFY(!sender->isEnabled());
    QCOMPARE(status->text(), QStringLiteral("Output stopped."));
}

void TestMotionOutputDialog::clearedTargetSendsToLoopbackButKeepsTheFieldEmpty()
{
    Fixture f;
    f.sender->setTarget(QStringLiteral("10.0.0.9"), 20777);
    MotionOutputDialog d(&f.controller);
    auto *host = child<QLineEdit>(&d, "targetHost");
    QCOMPARE(host->text(), QStringLiteral("10.0.0.9"));
    host->clear();
    // clear() does not emit editingFinished either, so the end of editing is signalled by hand.
    // The sender falls back to loopback while the field is left as the user made it.
    emit host->editingFinished();
    QCOMPARE(f.sender->host(), QStringLiteral("127.0.0.1"));
    QVERIFY(host->text().isEmpty());
}

void TestMotionOutputDialog::everyPortStepSavesTheTarget()
{
    Fixture f;
    MotionOutputDialog d(&f.controller);
    auto *port = child<QSpinBox>(&d, "targetPort");
    port->setFocus();
    // The focus stays in the field between the two keys, so the new port is saved on the step
    // itself and not on leaving: 20777 becomes 20778, then 20779.
    QTest::keyClick(port, Qt::Key_Up);
    QCOMPARE(f.sender->port(), quint16(20778));
    QTest::keyClick(port, Qt::Key_Up);
    QCOMPARE(f.sender->port(), quint16(20779));
    // Out of range cannot be entered.
    port->setValue(80);
    // QSpinBox clamps a value below its minimum, so 80 turns into 1024.
    QCOMPARE(port->value(), 1024);
}

void TestMotionOutputDialog::status_data()
{
    QTest::addColumn<bool>("sampled");
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("colour");
    QTest::newRow("never") << false << 0
                           << QStringLiteral("waiting for car telemetry (start a transmission) — output at rest")
                           << QStringLiteral("#D98A00");
    // The limit lies between these two rows: at 999 ms the telemetry still counts as live, at 1000
    // ms it is lost. The seconds are rounded down, so 2500 ms reads "2 s".
    QTest::newRow("live") << true << 999 << QStringLiteral("car telemetry live") << QStringLiteral("#12A66A");
    QTest::newRow("lost 1 s") << true << 1000 << QStringLiteral("car telemetry lost 1 s ago — output at rest")
                              << QStringLiteral("#D98A00");
    QTest::newRow("lost 2.5 s") << true << 2500 << QStringLiteral("car telemetry lost 2 s ago — output at rest")
                                << QStringLiteral("#D98A00");
}

void TestMotionOutputDialog::status()
{
    QFETCH(bool, sampled);
    QFETCH(int, ageMs);
    QFETCH(QString, state);
    QFETCH(QString, colour);
    Fixture f;
    f.sender->setTickInterval(3600 * 1000); // no packets: the count stays 0
    // The sample is fed at clock 50000 and the clock is then moved on by ageMs, which makes the
    // sample exactly that old. Feeding it after the move would give an age of 0.
    if (sampled)
        f.sender->feedMotion(0.1f, 0.0f, 1.0f);
    f.nowMs += ageMs;
    f.sender->setTarget(QStringLiteral("127.0.0.1"), 20777);
    f.sender->setEnabled(true);
    // Built last, so the label is right from construction; the compare below does not wait for a
    // refresh.
    MotionOutputDialog d(&f.controller);
    auto *status = child<QLabel>(&d, "statusLabel");
    QCOMPARE(status->text(), QStringLiteral("Streaming to 127.0.0.1:20777 — 0 packets sent · ") + state);
    QVERIFY(status->styleSheet().endsWith(QStringLiteral("color: %1;").arg(colour)));
}

void TestMotionOutputDialog::statusShowsAHostWithTagsLiterally()
{
    Fixture f;
    // The tags would vanish if the label read them as rich text, and the 300 extra characters show
    // that neither the label nor the field shortens a long host.
    const QString host = QStringLiteral("<b>evil</b>") + QString(300, QLatin1Char('x'));
    f.sender->setTarget(host, 20777);
    f.sender->setEnabled(true);
    MotionOutputDialog d(&f.controller);
    auto *status = child<QLabel>(&d, "statusLabel");
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QVERIFY(status->text().startsWith(QStringLiteral("Streaming to ") + host + QStringLiteral(":20777")));
    QCOMPARE(child<QLineEdit>(&d, "targetHost")->text(), host);
}

void TestMotionOutputDialog::closingLeavesTheStreamRunning()
{
    Fixture f;
    {
        // The inner scope destroys the dialog as well as accepting it. The stream must survive
        // both, as the sender is obtained from the controller.
        MotionOutputDialog d(&f.controller);
        child<QPushButton>(&d, "startButton")->click();
        d.accept();
    }
    QVERIFY(f.sender->isEnabled());
}

QTEST_MAIN(TestMotionOutputDialog)
#include "tst_motionoutputdialog.moc"
