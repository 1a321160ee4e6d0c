/*
 * Drives the transmission dialog and its raw-frame helpers through Qt Test, checking what the user
 * would read in its labels, log, trees and editors. Some tests give the view no controller and
 * call its slots directly. The others connect a bench's controller to a simulated transmitter, act
 * on the view, and then check three places: the widgets, the controller's state and what the
 * simulator recorded. Effects that pass through the link or a timer are polled for with the QTRY
 * macros, while plain checks mark results that must hold before the event loop turns again.
 */
#include "core/velarccontroller.h"
#include "link/elrsparametermanager.h"
#include "link/ui/transmissionview.h"
#include "sim/controllerrig.h"
#include "sim/modalanswer.h"
#include "sim/simparamentry.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"
#include "sim/transmitterbench.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using kivotest::SimTransmitter;
using velarc::TransmissionView;
using velarc::VelarcController;

namespace {

// The log is recognised by its block limit, so this lookup depends on no other plain text edit in
// the dialog having the same maximum.
QPlainTextEdit *logView(TransmissionView &v)
{
    for (auto *e : v.findChildren<QPlainTextEdit *>()) {
        if (e->maximumBlockCount() == TransmissionView::MaxLogLines)
            return e;
    }
    return nullptr;
}

// Returns the first label whose text matches anywhere, so callers anchor the pattern with ^ and $
// when the whole text matters. Hidden labels are found too, which lets tests check isHidden on the
// result.
QLabel *labelWith(TransmissionView &v, const QRegularExpression &re)
{
    for (auto *l : v.findChildren<QLabel *>()) {
        if (re.match(l->text()).hasMatch())
            return l;
    }
    return nullptr;
}

// Compares the raw text property, mnemonic marks included. A button that shows a single ampersand
// must therefore be asked for with two, as in "Apply && restart".
QPushButton *button(QWidget &v, const QString &text)
{
    for (auto *b : v.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The value label under a link-status caption.
QString cell(TransmissionView &v, const QString &caption)
{
    // Finds the caption by exact text, asks its grid for the position, and reads the label one row
    // below in the same column: a caption at row 2, column 1 has its value at row 3, column 1. If
    // no caption matches, the returned marker shows up in the failed comparison.
    for (auto *l : v.findChildren<QLabel *>()) {
        if (l->text() != caption)
            continue;
        auto *grid = qobject_cast<QGridLayout *>(l->parentWidget()->layout());
        if (!grid)
            continue;
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(l), &r, &c, &rs, &cs);
        return qobject_cast<QLabel *>(grid->itemAtPosition(r + 1, c)->widget())->text();
    }
    return QStringLiteral("<none>");
}

QTreeWidget *paramTree(TransmissionView &v)
{
    for (auto *t : v.findChildren<QTreeWidget *>()) {
        if (t->headerItem()->text(0) == QStringLiteral("Setting"))
            return t;
    }
    return nullptr;
}

// Takes ints so that values above 0x7F, such as 0xFC, can stand in a braced list without a
// narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int x : list)
        b.append(char(x));
    return b;
}

using Bench = kivotest::TransmitterBench;

// Starts from the view's default timings and shortens the delays the tests wait out. The applied
// label outlasts the apply delay (80 against 40 ms).
TransmissionView::Timings fast()
{
    TransmissionView::Timings t;
    t.engageMs = 30;
    t.writeWatchdogMs = 300;
    t.applyDelayMs = 40;
    t.appliedLabelMs = 80;
    return t;
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name without the suffix. Each
// test builds its own view, and its own bench where it needs one, so no state carries over. The
// bench is declared before the view, so the view is destroyed while its controller still exists.
class TstTransmissionView : public QObject
{
    Q_OBJECT

private slots:
    void frameTypeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("gps") << 0x02 << "GPS";
        QTest::newRow("vario") << 0x07 << "VARIO";
        QTest::newRow("motion") << 0x08 << "MOTION";
        QTest::newRow("baro") << 0x09 << "BARO_ALT";
        QTest::newRow("link") << 0x14 << "LINK_STATS";
        QTest::newRow("attitude") << 0x1E << "ATTITUDE";
        QTest::newRow("mode") << 0x21 << "FLIGHT_MODE";
        QTest::newRow("orn") << 0x23 << "ORN_MOTION";
        // A parameter frame has no name of its own here. The burst test below also expects this
        // type to stay out of the frame counter.
        QTest::newRow("param") << 0x2B << "UNKNOWN";
    }
    void frameTypeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(velarc::crsfFrameTypeName(quint8(type)), name);
    }

    void summaries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("summary");
        // The angles are big-endian signed 16-bit values in ten-thousandths of a radian: 0x03E8 is
        // 1000, or 0.1 rad, which is 5.7°, and 0xFC18 is -1000. With the sixth byte missing, as in
        // the next row, the summary is empty rather than partial.
        QTest::newRow("attitude") << 0x1E << bytes({0x03, 0xE8, 0xFC, 0x18, 0, 0})
                                  << QStringLiteral("pitch 5.7°  roll -5.7°  yaw 0.0°");
        QTest::newRow("attitude short") << 0x1E << bytes({0x03, 0xE8, 0xFC, 0x18, 0}) << QString();
        // Each pair of bytes has its own scale: 0x012C is 300 and reads 3.00, 0xFF38 is -200 and
        // reads -2.00, 0x000F is 15 and reads 1.5, and 0x007B is 123 and reads 12.3.
        QTest::newRow("motion 8") << 0x08 << bytes({0x01, 0x2C, 0xFF, 0x38, 0x00, 0x0F, 0x00, 0x7B})
                                  << QStringLiteral("latA 3.00 m/s²  yaw -2.00 rad/s  jerk 1.5  I 12.3 A");
        // The last field is optional: six bytes are enough for a summary, and the current then
        // reads 0.0.
        QTest::newRow("motion 6") << 0x08 << bytes({0, 100, 0, 0, 0, 0})
                                  << QStringLiteral("latA 1.00 m/s²  yaw 0.00 rad/s  jerk 0.0  I 0.0 A");
        // A seventh byte is only half of the current field, so its 9 must not leak into the
        // result.
        QTest::newRow("motion 7") << 0x08 << bytes({0, 0, 0, 0, 0, 0, 9})
                                  << QStringLiteral("latA 0.00 m/s²  yaw 0.00 rad/s  jerk 0.0  I 0.0 A");
        QTest::newRow("motion short") << 0x08 << bytes({0, 0, 0, 0, 0}) << QString();
        // The empty summary in this row is a placeholder. The test recognises the row by its tag
        // and checks the shape of the text instead.
        QTest::newRow("link") << 0x14 << SimTransmitter::linkStatisticsPayload({}) << QString();
        QTest::newRow("link short") << 0x14 << bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}) << QString();
        QTest::newRow("gps") << 0x02 << QByteArray(15, '\0') << QString();
        QTest::newRow("orn short") << 0x23 << QByteArray(6, '\0') << QString();
    }
    void summaries()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QString, summary);
        const QString got = velarc::rawFrameSummary(quint8(type), payload);
        if (QTest::currentDataTag() == QLatin1String("link")) {
            // Whatever the sim's defaults are, the line has its shape.
            QVERIFY2(QRegularExpression(QStringLiteral("^RSSI -?\\d+ dBm  LQ \\d+%  SNR -?\\d+ dB$")).match(got).hasMatch(),
                     qPrintable(got));
            return;
        }
        QCOMPARE(got, summary);
    }

    void gForceSummary()
    {
        // Only the sequence number, 7, is fixed by this test. The accelerations come from the
        // simulator's defaults, so just the start of the line and its unit are checked.
        const QByteArray p = SimTransmitter::carMotionPayload(7, {});
        const QString s = velarc::rawFrameSummary(0x23, p);
        QVERIFY2(s.startsWith(QStringLiteral("seq 7  lon ")), qPrintable(s));
        QVERIFY(s.endsWith(QStringLiteral(" g")));
    }

    void frameLineFormat()
    {
        TransmissionView v(nullptr);
        v.onCrsfFrameReceived(0x1E, bytes({0x03, 0xE8, 0xFC, 0x18, 0, 0}));
        QTRY_VERIFY(!logView(v)->toPlainText().isEmpty());
        const QString line = logView(v)->toPlainText();
        // The pattern fixes the whole line: a time with milliseconds, the padded name, the type in
        // lower-case hex, the payload length padded to two places, the bytes in upper-case hex,
        // and the summary after the bar.
        const QRegularExpression re(QStringLiteral(
            "^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  ATTITUDE    \\(0x1e\\)  \\[ 6\\]  03 E8 FC 18 00 00   \\|  "
            "pitch 5\\.7°  roll -5\\.7°  yaw 0\\.0°$"));
        QVERIFY2(re.match(line).hasMatch(), qPrintable(line));
        QTRY_VERIFY(labelWith(v, QRegularExpression(QStringLiteral("^1 frames$"))));
    }

    void burstIsBoundedAndPauseOnlyStopsFrameLines()
    {
        TransmissionView v(nullptr);
        for (int i = 0; i < 1000; ++i)
            v.onCrsfFrameReceived(0x07, QByteArray::number(i));
        // Neither this frame nor the next may be counted: the label has to settle at 1000, the
        // number of frames sent by the loop.
        v.onCrsfFrameReceived(0x2B, bytes({1, 2}));
        v.onCrsfFrameReceived(0x29, bytes({1, 2}));
        // The spaces around the text must be trimmed and its 4000 characters kept whole. The blank
        // line that follows must add nothing, or the log would no longer end with the x run.
        v.onTransmitterTextLine(QStringLiteral("  ") + QString(4000, QLatin1Char('x')) + QStringLiteral("  "));
        v.onTransmitterTextLine(QStringLiteral("   "));
        QTRY_VERIFY(labelWith(v, QRegularExpression(QStringLiteral("^1000 frames$"))));
        QTRY_COMPARE(logView(v)->blockCount(), TransmissionView::MaxLogLines);
        const QString text = logView(v)->toPlainText();
        QVERIFY(text.endsWith(QString(4000, QLatin1Char('x'))));
        QVERIFY(text.contains(QStringLiteral("39 39 39"))); // the payload "999"
        // The payload "599" must already have been pushed out by the line limit, while "999" above
        // is still there. The length prefix in the search text ties the match to the start of a
        // three-byte payload.
        QVERIFY(!text.contains(QStringLiteral("[ 3]  35 39 39 ")));

        button(v, QStringLiteral("Pause"))->click();
        QVERIFY(button(v, QStringLiteral("Resume")));
        // While paused, a frame still raises the counter to 1001 but writes no line, whereas text
        // from the transmitter is still logged.
        v.onCrsfFrameReceived(0x02, QByteArray(15, '\0'));
        v.onTransmitterTextLine(QStringLiteral("still here"));
        QTRY_VERIFY(labelWith(v, QRegularExpression(QStringLiteral("^1001 frames$"))));
        // Waiting for the later text line first gives the absence check below its meaning: by then
        // the earlier GPS frame has had its chance to appear.
        QTRY_VERIFY(logView(v)->toPlainText().endsWith(QStringLiteral("still here")));
        QVERIFY(!logView(v)->toPlainText().contains(QStringLiteral("GPS ")));

        button(v, QStringLiteral("Clear"))->click();
        QVERIFY(logView(v)->toPlainText().isEmpty());
        QVERIFY(labelWith(v, QRegularExpression(QStringLiteral("^0 frames$"))));
    }

    void withoutControllerEverythingIsInert()
    {
        TransmissionView v(nullptr);
        QCOMPARE(cell(v, QStringLiteral("RSSI 1 (dBm)")), QStringLiteral("--"));
        QCOMPARE(cell(v, QStringLiteral("TX Power")), QStringLiteral("--"));
        auto *console = v.findChild<QLineEdit *>(QStringLiteral("txConsole"));
        console->setText(QStringLiteral("  HELP "));
        QTest::keyClick(console, Qt::Key_Return);
        // The echo shows the trimmed command and the failure. Comparing the whole log also proves
        // that nothing else was written before it. The input is cleared even though the write
        // failed.
        QCOMPARE(logView(v)->toPlainText(), QStringLiteral("> HELP   [write FAILED — transmitter not connected]"));
        QVERIFY(console->text().isEmpty());
        // No modal answer is prepared here, so a confirmation box would block the test at this
        // click.
        button(v, QStringLiteral("Delete all"))->click(); // asks nothing
        QCOMPARE(v.rfPageState(), TransmissionView::Idle);
        v.done(QDialog::Rejected);
    }

    void linkCells_data()
    {
        QTest::addColumn<int>("rssi1");
        QTest::addColumn<int>("lq");
        QTest::addColumn<QString>("rssiText");
        QTest::addColumn<QString>("lqText");
        QTest::newRow("normal") << -71 << 99 << "-71" << "99%";
        // A zero RSSI shows a long dash, which differs from the "--" shown before any statistics
        // arrive. A link quality of 120 is capped at 100%.
        QTest::newRow("zero rssi, lq over 100") << 0 << 120 << "—" << "100%";
    }
    void linkCells()
    {
        QFETCH(int, rssi1);
        QFETCH(int, lq);
        TransmissionView v(nullptr);
        velarc::LinkStatistics s;
        s.uplinkRssiAnt1 = rssi1;
        s.uplinkRssiAnt2 = -80;
        s.uplinkLinkQuality = quint8(lq);
        s.uplinkSnr = -3;
        s.uplinkTxPower = 4;
        s.rfMode = 7;
        auto *hint = labelWith(v, QRegularExpression(QStringLiteral("^Link status appears")));
        v.onLinkStatisticsUpdated(s);
        // QTEST compares against the named column of the current data row, which is why the
        // expected text is not fetched above.
        QTEST(cell(v, QStringLiteral("RSSI 1 (dBm)")), "rssiText");
        QTEST(cell(v, QStringLiteral("Link Quality")), "lqText");
        QCOMPARE(cell(v, QStringLiteral("RSSI 2 (dBm)")), QStringLiteral("-80"));
        QCOMPARE(cell(v, QStringLiteral("SNR (dB)")), QStringLiteral("-3"));
        QCOMPARE(cell(v, QStringLiteral("TX Power")), QStringLiteral("4"));
        QCOMPARE(cell(v, QStringLiteral("RF Mode")), QStringLiteral("7"));
        QVERIFY(hint->isHidden());
    }

    void liveTelemetryAndConsole()
    {
        Bench b;
        QVERIFY(b.connect());
        TransmissionView v(&b.c);
        v.show();
        QVERIFY(b.sim.sendAttitude());
        QVERIFY(b.sim.sendLinkStatistics());
        QTRY_VERIFY(logView(v)->toPlainText().contains(QStringLiteral("ATTITUDE")));
        QTRY_VERIFY(logView(v)->toPlainText().contains(QStringLiteral("LINK_STATS")));
        QTRY_VERIFY(cell(v, QStringLiteral("Link Quality")) != QStringLiteral("--"));
        QTRY_VERIFY(labelWith(v, QRegularExpression(QStringLiteral("^RX [1-9]\\d* B$"))));
        QVERIFY(b.sim.sendLine(QStringLiteral("hello from tx")));
        // The newest line; printable bytes of the frames before it may lead it.
        QTRY_VERIFY(logView(v)->toPlainText().split(u'\n').constLast().endsWith(QStringLiteral("hello from tx")));

        auto *console = v.findChild<QLineEdit *>(QStringLiteral("txConsole"));
        console->setText(QStringLiteral("STATUS"));
        button(v, QStringLiteral("Send"))->click();
        QVERIFY(b.sim.waitForLine(QStringLiteral("STATUS")));
        // Seven bytes are the six letters of STATUS and one line ending.
        QVERIFY(logView(v)->toPlainText().contains(QStringLiteral("> STATUS   [sent 7 bytes]")));
    }

    void sensorListPinsRenamesAndDeletes()
    {
        Bench b;
        QVERIFY(b.connect());
        // Discovery is switched on before the view exists, so the button's text shows that the
        // dialog picks up the current state when it is built.
        b.c.setTelemetryDiscover(true);
        TransmissionView v(&b.c);
        QVERIFY(button(v, QStringLiteral("Discovering")));
        QVERIFY(b.sim.sendBattery());
        QVERIFY(b.sim.sendGps());
        QTreeWidget *list = nullptr;
        for (auto *t : v.findChildren<QTreeWidget *>()) {
            if (t->headerItem()->text(0) == QStringLiteral("Sensor"))
                list = t;
        }
        QTRY_VERIFY(list->topLevelItemCount() > 0);
        QTRY_VERIFY(labelWith(v, QRegularExpression(QStringLiteral("^[1-9]\\d* sensors$"))));
        QTreeWidgetItem *item = list->topLevelItem(0);
        const QString key = item->data(0, Qt::UserRole).toString();

        // Flips whichever state the first sensor has, then rebuilds the expected dashboard from
        // the ticked rows in list order. The comparison thus covers the order of the keys as well
        // as which ones are present.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        QStringList ticked;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
                ticked << list->topLevelItem(i)->data(0, Qt::UserRole).toString();
        }
        QCOMPARE(b.c.telemetryDashboard(), ticked);

        // Markup is shown as text, never interpreted.
        const QString odd = QStringLiteral("<b>bold</b>") + QString(500, QLatin1Char('y'));
        {
            // The answer must exist before the signal is emitted, because the rename prompt is
            // modal and holds up the emit until it is answered. The braces end its life before the
            // next prompt.
            ModalAnswer answer(ModalAnswer::type(odd));
            emit list->itemDoubleClicked(item, 0);
            QCOMPARE(answer.seen().title, QStringLiteral("Rename sensor"));
        }
        QCOMPARE(b.c.telemetrySensor(key)->customLabel, odd.trimmed());
        // A rename may rebuild the list: look the item up again.
        auto itemFor = [&] {
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (list->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
                    return list->topLevelItem(i);
            }
            return static_cast<QTreeWidgetItem *>(nullptr);
        };
        QTRY_COMPARE(itemFor()->text(0), odd);
        const QString label = b.c.telemetrySensor(key)->label;
        {
            // Typing the sensor's own label, here with leading spaces, removes the custom name
            // instead of storing a copy. The prompt must also have opened with the current custom
            // name in it.
            ModalAnswer answer(ModalAnswer::type(QStringLiteral("  ") + label));
            emit list->itemDoubleClicked(itemFor(), 0);
            QCOMPARE(answer.seen().value, odd);
        }
        QVERIFY(b.c.telemetrySensor(key)->customLabel.isEmpty());

        {
            // Answering No must leave the rows alone. Only the second round, answered with Yes,
            // empties them, and the controller's list is empty as soon as the click returns.
            ModalAnswer answer(ModalAnswer::click(QMessageBox::No));
            button(v, QStringLiteral("Delete all"))->click();
            QCOMPARE(answer.seen().title, QStringLiteral("Delete all sensors"));
        }
        QVERIFY(!b.c.telemetrySensorRows().isEmpty());
        {
            ModalAnswer answer(ModalAnswer::click(QMessageBox::Yes));
            button(v, QStringLiteral("Delete all"))->click();
        }
        QVERIFY(b.c.telemetrySensorRows().isEmpty());
        QTRY_VERIFY(labelWith(v, QRegularExpression(QStringLiteral("^0 sensors$"))));
    }

    // ---- RF settings ----

    void configureReadApplyAndLeave()
    {
        Bench b;
        QVERIFY(b.connect());
        TransmissionView v(&b.c, nullptr, fast());
        v.showRfSettingsTab();
        v.show();
        QCOMPARE(v.rfPageState(), TransmissionView::Idle);
        QVERIFY(labelWith(v, QRegularExpression(QStringLiteral("^Press Start Configuring to read"))));

        // Config mode is on as soon as the click returns, but the page stays in Engaging until the
        // event loop runs. It becomes Editable only once the parameters have been read.
        v.findChild<QPushButton *>(QStringLiteral("configureButton"))->click();
        QVERIFY(b.c.isConfigModeActive());
        QCOMPARE(v.rfPageState(), TransmissionView::Engaging);
        QTRY_COMPARE(v.rfPageState(), TransmissionView::Editable);
        QCOMPARE(v.findChild<QPushButton *>(QStringLiteral("configureButton"))->text(),
                 QStringLiteral("Stop configuring"));

        QTreeWidget *tree = paramTree(v);
        QVERIFY(tree);
        QStringList top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            top << tree->topLevelItem(i)->text(0);
        // Folders first, then the loose parameters; no Bind, no commands.
        QCOMPARE(top, (QStringList{"TX Power", "WiFi Connectivity", "Packet Rate", "Telem Ratio", "Switch Mode",
                                   "Model Match", "Version"}));
        QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
        QCOMPARE(tree->topLevelItem(1)->childCount(), 0);

        QWidget *row = velarc::findParameterRow(tree, QStringLiteral("Packet Rate"));
        QVERIFY(row);
        auto *editor = row->findChild<QComboBox *>();
        QVERIFY(editor->isEnabled());
        QCOMPARE(editor->currentData().toInt(), 3);
        // Calls the slot directly with the new value, 1 in place of 3. The change is only staged:
        // the row is marked unsaved and the bar counts it, and nothing is applied until the button
        // is pressed.
        v.onComboActivated(QStringLiteral("Packet Rate"), 1);
        auto *pending = row->findChild<QLabel *>(QStringLiteral("pendingLabel"));
        QCOMPARE(pending->text(), QStringLiteral("(unsaved)"));
        QVERIFY(!pending->isHidden());
        QVERIFY(labelWith(v, QRegularExpression(QStringLiteral("^1 unsaved change"))));

        // Dropping the earlier records makes the first write found below the one caused by this
        // Apply.
        b.sim.clearRecords();
        QSignalSpy mode(&b.c, &VelarcController::configModeChanged);
        button(v, QStringLiteral("Apply && restart"))->click();
        QVERIFY(b.sim.waitForParameterWrites(1));
        QCOMPARE(b.sim.parameterWrites().first().fieldId, std::uint8_t(1));
        // The controller leaves config mode on its own after the apply delay, and the simulator
        // follows once the command reaches it. The page then keeps its values as ReadOnly instead
        // of returning to Idle.
        QTRY_VERIFY(!b.c.isConfigModeActive());
        QVERIFY(b.sim.waitUntil([&] { return !b.sim.isConfigMode(); }));
        QCOMPARE(v.rfPageState(), TransmissionView::ReadOnly);
        auto *applied = labelWith(v, QRegularExpression(QStringLiteral("^✓ Configuration applied$")));
        QVERIFY(!applied->isHidden());
        QTRY_VERIFY(applied->isHidden());
    }

    void writesRefusedOrUnconfirmed()
    {
        Bench b;
        QVERIFY(b.connect());
        // Config mode stays on for both writes.
        TransmissionView::Timings t = fast();
        // Ten minutes, far longer than the test runs, so applying never ends config mode between
        // the two cases.
        t.applyDelayMs = 600000;
        TransmissionView v(&b.c, nullptr, t);
        v.findChild<QPushButton *>(QStringLiteral("configureButton"))->click();
        QTRY_COMPARE(v.rfPageState(), TransmissionView::Editable);
        QTreeWidget *tree = paramTree(v);
        QWidget *row = velarc::findParameterRow(tree, QStringLiteral("Switch Mode"));
        auto *pending = row->findChild<QLabel *>(QStringLiteral("pendingLabel"));
        auto *editor = row->findChild<QComboBox *>();

        // A write that is never confirmed: the watchdog's path.
        v.onComboActivated(QStringLiteral("Switch Mode"), 1);
        // With the manager's signals blocked during the click, the view hears nothing about the
        // write and the row stays pending. They are unblocked straight afterwards because the rest
        // of the test relies on them.
        b.c.elrsParameterManager()->blockSignals(true);
        button(v, QStringLiteral("Apply && restart"))->click();
        b.c.elrsParameterManager()->blockSignals(false);
        QCOMPARE(pending->text(), QStringLiteral("(pending…)"));
        QVERIFY(!editor->isEnabled());
        // Called by hand instead of waiting for the 300 ms watchdog. The row must report the
        // failure, return to the old value 0 and become editable again, and the message later
        // hides itself.
        v.onWriteTimeout(QStringLiteral("Switch Mode"));
        QCOMPARE(pending->text(), QStringLiteral("Write failed"));
        QCOMPARE(editor->currentData().toInt(), 0);
        QVERIFY(editor->isEnabled());
        QTRY_VERIFY(pending->isHidden());
        v.onWriteTimeout(QStringLiteral("Switch Mode")); // no longer in flight
        QVERIFY(pending->isHidden());

        // A write the manager refuses puts the editor back at once.
        v.onComboActivated(QStringLiteral("Switch Mode"), 99);
        button(v, QStringLiteral("Apply && restart"))->click();
        QCOMPARE(pending->text(), QStringLiteral("Write refused"));
        // This dialog is never shown, so isVisible would be false even for a label that was
        // switched on. isHidden reads the label's own state.
        QVERIFY(!pending->isHidden());
        QCOMPARE(editor->currentData().toInt(),
                 b.c.elrsParameterManager()->parameter(QStringLiteral("Switch Mode"))->currentValue);
        QVERIFY(editor->isEnabled());
        QCOMPARE(v.rfPageState(), TransmissionView::Editable);
        QTRY_VERIFY(pending->isHidden());
    }

    void anOddWalkGivesABoundedTree()
    {
        using kivotest::SimParamEntry;
        Bench b;
        QList<SimParamEntry> walk;
        walk << SimParamEntry::folder(1, 1, QStringLiteral("Loop"), {2}); // its own parent
        walk << SimParamEntry::folder(2, 0, QString(), {});
        walk << SimParamEntry::textSelection(3, 1, QStringLiteral("<i>Dup</i>"), {}, 0); // no options
        walk << SimParamEntry::textSelection(4, 99, QStringLiteral("<i>Dup</i>"), {QStringLiteral("A")}, 0);
        walk << SimParamEntry::command(5, 0, QStringLiteral("Bind"));
        // Every multiple of 7 goes into folder 1. The rest name parents from 200 to 249, of which
        // only 200 is in the walk, and that one is a number rather than a folder. Entry 200 even
        // names itself, since 200 % 50 is 0.
        for (int id = 6; id <= 200; ++id)
            walk << SimParamEntry::uint8(id, id % 7 == 0 ? 1 : 200 + id % 50, QString(), id % 100, 0, 255);
        b.sim.setWalkEntries(walk);
        QVERIFY(b.connect());
        TransmissionView v(&b.c, nullptr, fast());
        v.findChild<QPushButton *>(QStringLiteral("configureButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(v.rfPageState(), TransmissionView::Editable, 10000);
        QTreeWidget *tree = paramTree(v);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Loop"));
        // Counts the top level and one level below it. The sum matches the manager's list only if
        // each entry but Bind appears once and none sits deeper, whatever parent it named.
        int items = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            items += 1 + tree->topLevelItem(i)->childCount();
        QCOMPARE(items, b.c.elrsParameterManager()->parameters().size() - 1); // without Bind
        // An option-less selection is text; the first of two equal names has the editor.
        QWidget *row = velarc::findParameterRow(tree, QStringLiteral("<i>Dup</i>"));
        QVERIFY(row);
        // The single option is "A" from entry 4, which shows that the lookup passed over the
        // equally named entry 3 that has no options.
        QCOMPARE(row->findChild<QComboBox *>()->count(), 1);
        v.done(QDialog::Accepted);
        QVERIFY(!b.c.isConfigModeActive());
    }

    void manualTableAndDiscard()
    {
        Bench b;
        QVERIFY(b.connect());
        TransmissionView v(&b.c, nullptr, fast());
        // Outside config mode the manual table can be looked at, but its editors are disabled and
        // a hint tells how to start sending.
        v.onUseManualClicked();
        QCOMPARE(v.rfPageState(), TransmissionView::Manual);
        auto *hint = labelWith(v, QRegularExpression(QStringLiteral("^Press Start Configuring to send")));
        QVERIFY(hint && !hint->isHidden());
        auto *panel = v.findChild<QFrame *>(QStringLiteral("manualPanel"));
        const auto editors = panel->findChildren<QComboBox *>();
        QCOMPARE(editors.size(), 5);
        QVERIFY(!editors.first()->isEnabled());
        QCOMPARE(editors.first()->currentIndex(), 3);

        // Config mode always reads again; "Use manual settings" during the read.
        b.sim.setWalkLineInterval(40);
        // Started on the controller, not through the dialog's button: the view has to follow the
        // mode whoever turns it on, and it leaves the manual page to read again.
        b.c.startConfigMode();
        QCOMPARE(v.rfPageState(), TransmissionView::Engaging);
        QTRY_COMPARE(v.rfPageState(), TransmissionView::Discovering);
        v.onUseManualClicked();
        QCOMPARE(v.rfPageState(), TransmissionView::Manual);
        QVERIFY(editors.first()->isEnabled());
        QVERIFY(hint->isHidden());
        // Going to 5 and back to 1 leaves one staged change, not none and not two: touching an
        // editor stages its setting, even at the default value.
        editors.at(3)->setCurrentIndex(5);
        editors.at(3)->setCurrentIndex(1); // the default, still staged
        QVERIFY(labelWith(v, QRegularExpression(QStringLiteral("^1 unsaved change"))));
        button(v, QStringLiteral("Discard"))->click();
        QCOMPARE(editors.at(3)->currentIndex(), 1);
        QVERIFY(v.findChild<QFrame *>(QStringLiteral("applyBar"))->isHidden());

        editors.at(0)->setCurrentIndex(9);
        b.sim.clearRecords();
        button(v, QStringLiteral("Apply && restart"))->click();
        // One staged change is expected to reach the simulator as three writes. The first must
        // carry field 1 and the chosen index 9 as a single byte.
        QVERIFY(b.sim.waitForParameterWrites(3));
        QCOMPARE(b.sim.parameterWrites().first().fieldId, std::uint8_t(1));
        QCOMPARE(b.sim.parameterWrites().first().value, QByteArray(1, '\x09'));
        QTRY_VERIFY(!b.c.isConfigModeActive());
    }

    void closingLeavesConfigMode_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("Close") << true;
        QTest::newRow("Escape") << false;
    }
    void closingLeavesConfigMode()
    {
        QFETCH(bool, accept);
        Bench b;
        QVERIFY(b.connect());
        TransmissionView v(&b.c, nullptr, fast());
        v.show();
        v.findChild<QPushButton *>(QStringLiteral("configureButton"))->click();
        QVERIFY(b.c.isConfigModeActive());
        // No event loop turn separates the configure click from the closing, so the dialog is
        // closed while still engaging. reject() is what QDialog runs for the Escape key. Either
        // way the controller must leave config mode before the call returns, and the simulator a
        // little later.
        if (accept)
            button(v, QStringLiteral("Close"))->click();
        else
            v.reject();
        QVERIFY(!b.c.isConfigModeActive());
        QVERIFY(b.sim.waitUntil([&] { return !b.sim.isConfigMode(); }));
    }
};

// Supplies main() with an application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TstTransmissionView)
#include "tst_transmissionview.moc"
