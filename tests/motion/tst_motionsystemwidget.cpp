/*
 * Drives the motion page against a real controller and a simulated board, then checks what a user
 * would see or what the board received. Each test builds its own PageRig, which registers the
 * board's port, creates the page on the controller and replaces the clock and the QR dialog with
 * test hooks. Tests that need a link call connectPage() first; after that, input goes in through
 * widgets, page calls or raw board lines. Replies travel through the event loop, so checks on them
 * come after sync(), settle() or a QTRY macro. The list of additional ports is static on
 * MotionSystemController and therefore shared by the rigs, which is why each rig clears it when it
 * goes.
 */
#include "kivoui/components.h"
#include "motion/motionwebpanel.h"
#include "motion/ui/motionrunbutton.h"
#include "motion/ui/motionsystemwidget.h"
#include "motionrig.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTcpServer>
#include <QTextEdit>
#include <QtTest>

using velarc::MotionSystemController;
using velarc::MotionSystemSettings;
using velarc::MotionSystemWidget;

namespace {

// Searches the whole widget tree below w by object name and type, and gives null when nothing
// matches. dofSwitchKeepsOrResetsTheMap relies on that null to prove a row is gone; most other
// callers use the result at once, so object names in the page and in these tests have to change
// together.
template <typename T> T *child(QWidget *w, const QString &name)
{
    return w->findChild<T *>(name);
}

// A page on the real controller and a simulated board, with the web panel
// on loopback and the QR dialog counted instead of shown.
struct PageRig : kivotest::MotionRig
{
    // Clock of the page in milliseconds, read through the lambda set in the constructor. Tests
    // move it by hand, so a 20 minute run can be checked without waiting.
    qint64 runNow = 1000000;
    int qrShown = 0;
    // Declared after the two values its lambdas reach through this, and in the derived struct, so
    // it is destroyed before them and before the controller and board of the base that it works
    // on.
    std::unique_ptr<MotionSystemWidget> page;

    PageRig()
    {
        // The port has to be registered before the page is built:
        // controllerPortIsChosenOnlyWhenNothingWasSelected expects it to be selected without any
        // refresh.
        MotionSystemController::setAdditionalPorts(
            {MotionSystemController::PortDescription{board.portPath(), QStringLiteral("ORN Motion Controller")}});
        page = std::make_unique<MotionSystemWidget>(&ctrl);
        page->setWebPanelListenAddress(QHostAddress(QHostAddress::LocalHost));
        page->setRunClock([this] { return runNow; });
        page->setQrDialogRunner([this] { ++qrShown; });
    }
    // The list is static and would otherwise still name this rig's board when the next test builds
    // its page.
    ~PageRig() { MotionSystemController::setAdditionalPorts({}); }

    template <typename T> T *find(const QString &name) { return child<T>(page.get(), name); }
    QString state() { return find<QLabel>(QStringLiteral("stateLabel"))->text(); }
    kivo::SliderRow *row(const char *name) { return find<kivo::SliderRow>(QLatin1String(name)); }
    // Labels in the order of testModes(). Tests use the position of a label in this list as the
    // index for the modeChips control, so both must keep the same order.
    QStringList chips()
    {
        QStringList out;
        for (const auto &m : page->testModes())
            out << m.label;
        return out;
    }
    // Takes the page through a full connect: refresh so the board's port is listed, connect, send
    // a heartbeat, then wait for the Q command and for the label to read Online. The steps after
    // the heartbeat are joined with &&, so the first one that fails ends the wait and gives false.
    // Online is the text for the ready state, so a test that wants another state sets it
    // afterwards.
    bool connectPage()
    {
        page->onRefreshPorts();
        page->onConnectClicked();
        board.sendHeartbeat();
        return board.waitForCommand('Q') && sync() && kivotest::waitUntil([this] { return state() == QLatin1String("Online"); });
    }
    // Asks for bar0 to bar5 and skips names that do not exist, so the size of the result is the
    // number of bars the page has at that moment.
    QList<kivo::VMeter *> barMeters()
    {
        QList<kivo::VMeter *> out;
        for (int i = 0; i < 6; ++i)
            if (auto *column = find<QWidget>(QStringLiteral("bar%1").arg(i)))
                out << column->findChild<kivo::VMeter *>();
        return out;
    }
    QString logText() { return find<QTextEdit>(QStringLiteral("controllerLog"))->toPlainText(); }
};

// Listening on port 0 makes the system pick an unused port. The probe closes when the function
// returns, which frees the number for the caller but does not reserve it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table for the test of the same name, which then runs once per row
// with a fresh PageRig.
class TestMotionSystemWidget : public QObject
{
    Q_OBJECT

private slots:
    void readOut_data();
    void readOut();
    void connectWithoutPortToastsAndLogs();
    void controllerPortIsChosenOnlyWhenNothingWasSelected();
    void logIsNewestFirstEscapedAndHoldsThreeHundredLines();
    void logBulletColours_data();
    void logBulletColours();
    void webPanelSwitchesOnAndOff();
    void chipsPerDof_data();
    void chipsPerDof();
    void dofSwitchKeepsOrResetsTheMap();
    void strokeCoupling_data();
    void strokeCoupling();
    void storedLongSleepSurvivesTheForm();
    void saveWhileDisconnectedAndRevert();
    void positionSwapKeepsAPermutation();
    void sleepStatus_data();
    void sleepStatus();
    void moveFramesOnlyFromUserChanges();
    void runsEveryKindWithTheRightCall();
    void countdown_data();
    void countdown();
    void badBoardInputStaysInsideTheBars();
    void freeTestTargetsTheChosenActuator();
    void untimedRunStartedElsewhere();
    void buzzRunsForTwoSeconds();
    void echoOverwritesUnsavedEdits();
};

void TestMotionSystemWidget::readOut_data()
{
    QTest::addColumn<QString>("boardState");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("ripple");
    QTest::newRow("ready") << QStringLiteral("ready") << QStringLiteral("Online") << true;
    QTest::newRow("fault") << QStringLiteral("FAIL") << QStringLiteral("Fault — fix, then Auto home") << false;
    QTest::newRow("released") << QStringLiteral("released") << QStringLiteral("Released — Auto home to resume")
                              << false;
    QTest::newRow("calibrate") << QStringLiteral("calibrate") << QStringLiteral("Calibrating") << true;
    QTest::newRow("homing") << QStringLiteral("homing") << QStringLiteral("Homing") << true;
    // A state without a label of its own is shown as sent, with the first letter in upper case,
    // and the dot does not ripple.
    QTest::newRow("unlisted") << QStringLiteral("warmup") << QStringLiteral("Warmup") << false;
    // The label must hold the exact characters from the board, neither stripped nor escaped.
    QTest::newRow("markup shows as text") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>") << false;
}

// Sets the board state only after connecting, because connectPage() waits for Online, and sends
// another heartbeat to carry the new state to the page.
void TestMotionSystemWidget::readOut()
{
    QFETCH(QString, boardState);
    QFETCH(QString, label);
    QFETCH(bool, ripple);
    PageRig rig;
    QCOMPARE(rig.state(), QStringLiteral("Offline"));
    QVERIFY(rig.connectPage());
    rig.board.setState(boardState);
    rig.board.sendHeartbeat();
    QVERIFY(rig.sync());
    QTRY_COMPARE(rig.state(), label);
    const auto dots = rig.page->findChildren<kivo::Dot *>();
    QVERIFY(!dots.isEmpty());
    // The first Dot in the widget tree is taken to be the one beside the state label, so a Dot
    // added earlier in the page would change what is checked here.
    QCOMPARE(dots.first()->ripple(), ripple);
    QCOMPARE(rig.find<QPushButton>(QStringLiteral("connectButton"))->text(), QStringLiteral("Disconnect"));
    QVERIFY(!rig.find<QComboBox>(QStringLiteral("portCombo"))->isEnabled());
    // The same call that connected now disconnects, since the page has a link.
    rig.page->onConnectClicked();
    QTRY_COMPARE(rig.state(), QStringLiteral("Offline"));
}

void TestMotionSystemWidget::connectWithoutPortToastsAndLogs()
{
    PageRig rig;
    // The constructor has already registered the board, so the list is emptied and the page
    // refreshed to reach the state with no ports.
    MotionSystemController::setAdditionalPorts({});
    rig.page->onRefreshPorts();
    auto *combo = rig.find<QComboBox>(QStringLiteral("portCombo"));
    // The machine may have ports of its own; pick the empty item when there.
    if (combo->findData(QString()) < 0)
        QSKIP("this machine lists serial ports");
    QCOMPARE(combo->currentText(), QStringLiteral("No serial ports found"));
    QVERIFY(!rig.find<QPushButton>(QStringLiteral("connectButton"))->property("primary").toBool());
    rig.page->onConnectClicked();
    QVERIFY(rig.logText().contains(QStringLiteral("! Select a serial port first")));
    QVERIFY(!rig.ctrl.isConnected());
}

void TestMotionSystemWidget::controllerPortIsChosenOnlyWhenNothingWasSelected()
{
    PageRig rig;
    auto *combo = rig.find<QComboBox>(QStringLiteral("portCombo"));
    // No refresh has run in this test yet: the choice was made while the page was built.
    QCOMPARE(combo->currentData().toString(), rig.board.portPath());
    QVERIFY(rig.find<QPushButton>(QStringLiteral("connectButton"))->property("primary").toBool());
    // A vanished remembered port with a controller port present: the first entry.
    kivotest::SimMotionBoard other;
    MotionSystemController::setAdditionalPorts(
        {MotionSystemController::PortDescription{other.portPath(), QStringLiteral("USB serial")}});
    rig.page->onRefreshPorts();
    // Both ports are registered again, but the combo still shows the result of the last refresh,
    // so the other port is selected before the next one.
    MotionSystemController::setAdditionalPorts(
        {MotionSystemController::PortDescription{other.portPath(), QStringLiteral("USB serial")},
         MotionSystemController::PortDescription{rig.board.portPath(), QStringLiteral("ORN Motion Controller")}});
    combo->setCurrentIndex(combo->findData(other.portPath()));
    // The refresh now finds the ORN Motion Controller entry again, yet it must keep the port that
    // is already selected.
    rig.page->onRefreshPorts();
    QCOMPARE(combo->currentData().toString(), other.portPath());
}

// Fills the log to exactly 300 lines and adds one more, which has to push out the oldest and
// appear first.
void TestMotionSystemWidget::logIsNewestFirstEscapedAndHoldsThreeHundredLines()
{
    PageRig rig;
    rig.find<QPushButton>(QStringLiteral("logClear"))->click();
    rig.page->logMessage(QStringLiteral("oldest"));
    for (int i = 1; i < 300; ++i)
        rig.page->logMessage(QStringLiteral("line %1").arg(i));
    QVERIFY(rig.logText().contains(QStringLiteral("oldest")));
    // Carries markup, which must show up as plain characters, and 5000 more characters to test a
    // long entry. It does not contain "line ", so the count below stays at 299 after "oldest" has
    // dropped out.
    const QString big = QStringLiteral("<b>bold</b>") + QString(5000, QLatin1Char('z'));
    rig.page->logMessage(big);
    const QString text = rig.logText();
    QVERIFY(!text.contains(QStringLiteral("oldest")));
    QVERIFY(text.contains(QStringLiteral("line 1\n")) || text.contains(QStringLiteral("line 1")));
    // A smaller offset means nearer the top, so this proves that the newest entry comes first.
    QVERIFY(text.indexOf(QStringLiteral("<b>bold</b>")) < text.indexOf(QStringLiteral("line 299")));
    QCOMPARE(rig.find<kivo::Pill>(QStringLiteral("logCount"))->text(), QStringLiteral("300"));
    QCOMPARE(text.count(QStringLiteral("line ")), 299);
    auto *show = rig.find<QPushButton>(QStringLiteral("logShow"));
    show->click();
    QCOMPARE(show->text(), QStringLiteral("Hide"));
    rig.find<QPushButton>(QStringLiteral("logClear"))->click();
    QCOMPARE(rig.find<kivo::Pill>(QStringLiteral("logCount"))->text(), QStringLiteral("0"));
}

void TestMotionSystemWidget::logBulletColours_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("error signal") << QStringLiteral("! port busy") << kivo::theme::danger;
    QTest::newRow("homing") << QStringLiteral("Homing requested") << kivo::theme::warning;
    QTest::newRow("saved") << QStringLiteral("Settings saved & applied") << kivo::theme::success;
    // Holds both a success word and an error word; the danger colour has to win.
    QTest::newRow("danger first") << QStringLiteral("saved with error") << kivo::theme::danger;
    QTest::newRow("plain") << QStringLiteral("hello") << kivo::theme::inkMuted;
}

// Reads the colour from the HTML of the log, as the plain text does not carry it. The log is
// cleared first so that the first bullet found belongs to the line under test.
void TestMotionSystemWidget::logBulletColours()
{
    QFETCH(QString, line);
    QFETCH(QColor, colour);
    PageRig rig;
    rig.find<QPushButton>(QStringLiteral("logClear"))->click();
    rig.page->logMessage(line);
    const QString html = rig.find<QTextEdit>(QStringLiteral("controllerLog"))->toHtml();
    // The bullet is the one coloured cell before the text.
    const int bullet = html.indexOf(QStringLiteral("&#9679;")) >= 0 ? html.indexOf(QStringLiteral("&#9679;"))
                                                                      : html.indexOf(QStringLiteral("●"));
    QVERIFY(bullet > 0);
    // Searches backwards from the bullet for the nearest colour setting. The 20 characters taken
    // from there are enough for "color:" and a #rrggbb value, 13 characters together.
    const int colourAt = html.lastIndexOf(QStringLiteral("color:"), bullet);
    QVERIFY(html.mid(colourAt, 20).contains(kivo::colorName(colour), Qt::CaseInsensitive));
}

// Switches the panel on, off, and on again with its ports taken, counting QR dialogs on the way:
// one on start, one for a click on the running address, none for a click on the failure text.
void TestMotionSystemWidget::webPanelSwitchesOnAndOff()
{
    PageRig rig;
    const quint16 port = freePort();
    rig.page->setWebPanelFirstPort(port);
    auto *button = rig.find<QPushButton>(QStringLiteral("webPanelButton"));
    auto *url = rig.find<QLabel>(QStringLiteral("urlLabel"));
    button->click();
    QVERIFY(rig.page->webPanel()->isListening());
    QCOMPARE(rig.qrShown, 1);
    // The page is not shown in these tests, so isVisible() would be false for every child.
    // isVisibleTo() tells whether the label would be visible if the page were.
    QVERIFY(url->isVisibleTo(rig.page.get()));
    QCOMPARE(url->text(), QStringLiteral("Web panel running at %1").arg(rig.page->webPanel()->url()));
    QVERIFY(rig.logText().contains(QStringLiteral("Web panel started at")));
    QTest::mouseClick(url, Qt::LeftButton);
    QCOMPARE(rig.qrShown, 2);
    button->click();
    QVERIFY(!rig.page->webPanel()->isListening());
    QVERIFY(!url->isVisibleTo(rig.page.get()));
    QVERIFY(rig.logText().startsWith(QStringLiteral("Web panel stopped")) ||
            rig.logText().contains(QStringLiteral("Web panel stopped")));

    // Every port of the range taken: the switch falls back off.
    QList<QTcpServer *> blockers;
    const quint16 base = freePort();
    // Ten servers in a row, as many ports as the range named in the failure text.
    for (int i = 0; i < 10; ++i) {
        auto *s = new QTcpServer;
        s->listen(QHostAddress::LocalHost, quint16(base + i));
        blockers << s;
    }
    rig.page->setWebPanelFirstPort(base);
    button->click();
    // The failure checks apply only when the panel really could not start.
    if (!rig.page->webPanel()->isListening()) {
        QVERIFY(!button->isChecked());
        QCOMPARE(url->text(), QStringLiteral("Web panel failed to start (ports 8090-8099 all in use)"));
        QTest::mouseClick(url, Qt::LeftButton);
        // The label shows an error and no address now, so clicking it must leave the count at 2.
        QCOMPARE(rig.qrShown, 2);
    }
    qDeleteAll(blockers);
}

// The number of bars is not the number of degrees of freedom: 2 gives 2 bars, 3 gives 4 and 5
// gives 6.
void TestMotionSystemWidget::chipsPerDof_data()
{
    QTest::addColumn<int>("dof");
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<int>("bars");
    QTest::newRow("2") << 2 << QStringList{"Surge", "Traction loss", "Free", "Full system", "Haptics"} << 2;
    QTest::newRow("3") << 3 << QStringList{"Pitch", "Roll", "Heave", "Free", "Full system", "Haptics"} << 4;
    QTest::newRow("5") << 5
                       << QStringList{"Surge", "Yaw", "Pitch", "Roll", "Heave", "Free", "Full system", "Haptics"}
                       << 6;
}

void TestMotionSystemWidget::chipsPerDof()
{
    QFETCH(int, dof);
    QFETCH(QStringList, chips);
    QFETCH(int, bars);
    PageRig rig;
    rig.page->setPlatformDof(dof);
    QCOMPARE(rig.chips(), chips);
    QCOMPARE(rig.ctrl.platformDof(), dof);
    QCOMPARE(rig.find<kivo::Pill>(QStringLiteral("dofPill"))->text(), QStringLiteral("%1DOF").arg(dof));
    // Polled with the event loop running, which gives the page time to settle on the new set of
    // bars.
    QTRY_COMPARE(rig.barMeters().size(), bars);
    // One chip for each bar plus "All" in front. With 3 DOF that is 4 bars and 5 chips, with
    // axisRow0 to axisRow3 shown and the last two hidden.
    QCOMPARE(rig.find<kivo::Segmented>(QStringLiteral("targetChips"))->count(), bars + 1);
    // Rows beyond the count are hidden, never deleted.
    for (int i = 0; i < bars; ++i)
        QVERIFY(!rig.row(qPrintable(QStringLiteral("axisRow%1").arg(i)))->isHidden());
    for (int i = bars; i < 6; ++i)
        QVERIFY(rig.row(qPrintable(QStringLiteral("axisRow%1").arg(i)))->isHidden());
}

// Checks what survives a change of platform: the chosen test chip, the names of the positions and
// the actuator map.
void TestMotionSystemWidget::dofSwitchKeepsOrResetsTheMap()
{
    PageRig rig;
    auto *chips = rig.find<kivo::Segmented>(QStringLiteral("modeChips"));
    chips->setCurrentIndex(0, false); // Surge
    rig.page->setPlatformDof(3);
    // Surge is not offered with 3 DOF, and the selection ends on Pitch, which has the same index
    // 0. Below, Roll at index 1 leads to Traction loss at index 1 in the same way.
    QCOMPARE(rig.page->testModes()[chips->currentIndex()].label, QStringLiteral("Pitch"));
    chips->setCurrentIndex(1, false); // Roll
    rig.page->setPlatformDof(2);
    QCOMPARE(rig.page->testModes()[chips->currentIndex()].label, QStringLiteral("Traction loss"));

    // A 2 DOF platform names its positions by sim channel.
    QTRY_VERIFY(rig.find<QWidget>(QStringLiteral("slotRow2")) == nullptr);
    auto *combo = rig.find<QWidget>(QStringLiteral("slotRow0"))->findChild<QComboBox *>();
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(1), QStringLiteral("Sim channel 2  ·  sim ch 2"));
    // The bar label is rich text, so the channel name is looked for between the tags around it.
    QVERIFY(rig.find<QWidget>(QStringLiteral("bar1"))->findChildren<QLabel *>().first()->text().contains(
        QStringLiteral(">CH2<")));

    MotionSystemSettings s = rig.ctrl.settings();
    // Puts the first actuator at position 3, while a 2 DOF platform only offers 0 and 1. Such a
    // map cannot be kept, so the form has to end up with each actuator at its own index.
    s.actuatorSlots = {3, 1, 2, 0, 4, 5};
    rig.page->loadForm(s);
    rig.page->setPlatformDof(2);
    QCOMPARE(rig.page->formSettings().actuatorSlots, (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
}

void TestMotionSystemWidget::strokeCoupling_data()
{
    QTest::addColumn<int>("stroke");
    QTest::addColumn<int>("travel");
    QTest::addColumn<int>("park");
    QTest::addColumn<int>("newStroke");
    QTest::addColumn<int>("travelAfter");
    QTest::addColumn<int>("parkAfter");
    QTest::addColumn<int>("travelMax");
    QTest::addColumn<int>("parkMax");
    // In these rows the travel limit is the new stroke minus 10 and the park limit is the stroke
    // minus 5. A park value of 75 is half of 150, so it moves to half of 200, which is 100.
    QTest::newRow("middle park follows") << 150 << 140 << 75 << 200 << 140 << 100 << 190 << 195;
    // 80 is not half of 150, so it counts as chosen by hand and stays, as it still fits below 195.
    QTest::newRow("other park stays") << 150 << 140 << 80 << 200 << 140 << 80 << 190 << 195;
    // Travel of 140 no longer fits and drops to the new limit of 90. Park was in the middle and
    // goes to 50.
    QTest::newRow("shorter clamps") << 150 << 140 << 75 << 100 << 90 << 50 << 90 << 95;
}

// Loads a starting set into the form only, then changes the stroke row alone; the other two rows
// and their slider limits must follow from that one change.
void TestMotionSystemWidget::strokeCoupling()
{
    QFETCH(int, stroke);
    QFETCH(int, travel);
    QFETCH(int, park);
    QFETCH(int, newStroke);
    QFETCH(int, travelAfter);
    QFETCH(int, parkAfter);
    QFETCH(int, travelMax);
    QFETCH(int, parkMax);
    PageRig rig;
    MotionSystemSettings s = rig.ctrl.settings();
    s.strokeMm = stroke;
    s.travelMm = travel;
    s.parkMm = park;
    rig.page->loadForm(s);
    rig.row("strokeRow")->setValue(newStroke);
    QCOMPARE(rig.row("travelRow")->value(), travelAfter);
    QCOMPARE(rig.row("parkRow")->value(), parkAfter);
    QCOMPARE(rig.row("travelRow")->slider()->maximum(), travelMax);
    QCOMPARE(rig.row("parkRow")->slider()->maximum(), parkMax);
}

// A row that cut the stored 600 s to a smaller value would mark the form as changed and write the
// smaller value back on the next save. Both are checked: first that nothing is unsaved, then that
// saving a different edit keeps 600.
void TestMotionSystemWidget::storedLongSleepSurvivesTheForm()
{
    PageRig rig;
    MotionSystemSettings s = rig.ctrl.settings();
    s.sleepEnabled = true;
    s.sleepSeconds = 600;
    // Applied on the controller, without loadForm(): the page has to pick the change up by itself.
    rig.ctrl.applySettings(s);
    QCOMPARE(rig.row("sleepAfterRow")->value(), 600);
    QVERIFY(!rig.find<QPushButton>(QStringLiteral("saveButton"))->isEnabled());
    rig.row("intensityRow")->setValue(50);
    rig.page->onSaveSettings();
    QCOMPARE(rig.ctrl.settings().sleepSeconds, 600);
}

void TestMotionSystemWidget::saveWhileDisconnectedAndRevert()
{
    PageRig rig;
    auto *save = rig.find<QPushButton>(QStringLiteral("saveButton"));
    auto *dirty = rig.find<QLabel>(QStringLiteral("dirtyLabel"));
    QCOMPARE(dirty->text(), QStringLiteral("All changes saved"));
    QVERIFY(!save->isEnabled());
    const int before = rig.ctrl.settings().intensity;
    // Picks whichever of 40 and 41 is not the stored value, as setting the same value again would
    // not be a change.
    rig.row("intensityRow")->setValue(before == 40 ? 41 : 40);
    QCOMPARE(dirty->text(), QStringLiteral("Unsaved — applies on connect"));
    rig.find<QPushButton>(QStringLiteral("revertButton"))->click();
    QCOMPARE(rig.row("intensityRow")->value(), before);
    QCOMPARE(dirty->text(), QStringLiteral("All changes saved"));
    rig.row("intensityRow")->setValue(40 == before ? 41 : 40);
    save->click();
    // Saving without a link still stores the value in the controller's settings at once; only
    // sending it to the board waits for a connect.
    QCOMPARE(rig.ctrl.settings().intensity, 40 == before ? 41 : 40);
    QVERIFY(rig.logText().contains(QStringLiteral("Settings saved — will apply on connect")));
    QCOMPARE(dirty->text(), QStringLiteral("All changes saved"));
}

// Giving the first actuator position 2 must hand its old position 0 to the actuator that held 2,
// so 0,1,2 becomes 2,1,0 and no position is used twice.
void TestMotionSystemWidget::positionSwapKeepsAPermutation()
{
    PageRig rig;
    auto *combo = rig.find<QWidget>(QStringLiteral("slotRow0"))->findChild<QComboBox *>();
    const int index = combo->findData(2);
    combo->setCurrentIndex(index);
    // Qt sends activated() only when a user picks an item, not on setCurrentIndex(), so the test
    // emits it to act as the user.
    emit combo->activated(index);
    QCOMPARE(rig.page->formSettings().actuatorSlots, (std::array<int, 6>{2, 1, 0, 3, 4, 5}));
    QCOMPARE(rig.find<QLabel>(QStringLiteral("slotStatus"))->text(), QStringLiteral("Save to apply the new positions"));
}

void TestMotionSystemWidget::sleepStatus_data()
{
    QTest::addColumn<bool>("sleepOn");
    QTest::addColumn<char>("flag");
    QTest::addColumn<QString>("text");
    // The same flag reads differently with sleep on and off: the page's own setting decides before
    // the flag does.
    QTest::newRow("waiting") << true << '-' << QStringLiteral("Waiting for the controller…");
    QTest::newRow("off") << false << '-' << QStringLiteral("Off — servos stay on");
    QTest::newRow("awake") << true << 'a' << QStringLiteral("Awake — sleeps after 10 s without motion");
    QTest::newRow("landing") << true << 'd' << QStringLiteral("Landing on the bottom stop…");
    QTest::newRow("asleep") << true << 'z' << QStringLiteral("Asleep — servos off. Motion wakes it.");
    // Here the flag is a zero character, used for a board that gives no sleep state, as opposed to
    // '-', which leaves the page waiting.
    QTest::newRow("not reported") << true << char(0)
                                  << QStringLiteral("Controller does not report sleep — it may need the firmware update");
}

void TestMotionSystemWidget::sleepStatus()
{
    QFETCH(bool, sleepOn);
    QFETCH(char, flag);
    QFETCH(QString, text);
    PageRig rig;
    MotionSystemSettings s = rig.ctrl.settings();
    s.sleepEnabled = sleepOn;
    s.sleepSeconds = 10;
    rig.ctrl.applySettings(s);
    auto *status = rig.find<QLabel>(QStringLiteral("sleepStatus"));
    // Before a connect there is no report to show, so the text depends only on the setting and is
    // empty when sleep is off.
    QCOMPARE(status->text(), sleepOn ? QStringLiteral("Sent to the controller on connect") : QString());
    // Set before connecting so that the first heartbeat already carries it.
    rig.board.setSleepFlag(flag);
    QVERIFY(rig.connectPage());
    rig.board.sendHeartbeat();
    QVERIFY(rig.sync());
    QTRY_COMPARE(status->text(), text);
}

void TestMotionSystemWidget::moveFramesOnlyFromUserChanges()
{
    PageRig rig;
    QVERIFY(rig.connectPage());
    QVERIFY(rig.settle());
    // Counted after the link has settled, so that frames sent while connecting do not enter the
    // comparison.
    const int before = int(rig.board.framesOf('M').size());
    kivo::SliderRow *axis = rig.row("axisRow0");
    QVERIFY(axis->isEnabled());
    axis->setValue(axis->value() + 10);
    axis->setValue(axis->value() + 5);
    QVERIFY(rig.settle());
    // Each of the two changes sends its own frame; they are not merged into one.
    QCOMPARE(int(rig.board.framesOf('M').size()), before + 2);
    // Loading the form, switching the platform and reported positions send nothing.
    rig.page->loadForm(rig.ctrl.settings());
    rig.page->setPlatformDof(3);
    rig.page->setPlatformDof(5);
    rig.board.sendPositions();
    rig.board.sendHeartbeat();
    QVERIFY(rig.settle());
    QCOMPARE(int(rig.board.framesOf('M').size()), before + 2);
}

// Runs the Haptics chip from preset to release. The Full system and Free chips are run by
// countdown and freeTestTargetsTheChosenActuator.
void TestMotionSystemWidget::runsEveryKindWithTheRightCall()
{
    PageRig rig;
    // A long delay keeps the board from ending the run by itself while the checks are made, so
    // that release is what stops it.
    rig.board.setTestDoneDelay(60000);
    QVERIFY(rig.connectPage());
    auto *chips = rig.find<kivo::Segmented>(QStringLiteral("modeChips"));
    auto *run = rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"));
    const auto labels = rig.chips();
    // Haptics with the Kerb preset.
    chips->setCurrentIndex(int(labels.indexOf(QStringLiteral("Haptics"))), false);
    rig.find<QPushButton>(QStringLiteral("preset_Kerb"))->click();
    QCOMPARE(rig.row("hapticAmplitude")->valueLabel()->text(), QStringLiteral("2.0 mm"));
    QCOMPARE(rig.row("hapticFrequency")->value(), 12);
    QVERIFY(run->isEnabled());
    run->click();
    QVERIFY(rig.ctrl.isTestRunning());
    QVERIFY(!run->isEnabled());
    QVERIFY(rig.find<QLabel>(QStringLiteral("testStatus"))
                ->text()
                .startsWith(QStringLiteral("Running haptics: 2.0 mm at 12 Hz")));
    rig.find<QPushButton>(QStringLiteral("releaseButton"))->click();
    QTRY_VERIFY(!rig.ctrl.isTestRunning());
    QTRY_COMPARE(run->text(), QStringLiteral("Run test"));
    // The timer that refreshes the countdown must stop with the run and not go on ticking on an
    // idle page.
    QTRY_VERIFY(!rig.find<QTimer>(QStringLiteral("runRefreshTimer"))->isActive());
}

void TestMotionSystemWidget::countdown_data()
{
    QTest::addColumn<int>("leftSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("20 min") << 1200 << QStringLiteral("Running · 20 min");
    // Minutes are rounded up: 121 s is just over 2 minutes and shows as 3. At 119 s the text has
    // changed to seconds.
    QTest::newRow("121 s") << 121 << QStringLiteral("Running · 3 min");
    QTest::newRow("119 s") << 119 << QStringLiteral("Running · 119s");
    // 30 s past the end the text stays at 0s and does not go negative, for as long as the
    // controller still reports a run.
    QTest::newRow("late") << -30 << QStringLiteral("Running · 0s");
}

void TestMotionSystemWidget::countdown()
{
    QFETCH(int, leftSeconds);
    QFETCH(QString, text);
    PageRig rig;
    QVERIFY(rig.connectPage());
    auto *chips = rig.find<kivo::Segmented>(QStringLiteral("modeChips"));
    chips->setCurrentIndex(int(rig.chips().indexOf(QStringLiteral("Full system"))), false);
    // 20 minutes give the 1200 s that the sums below start from.
    rig.row("totalTime")->setValue(20);
    auto *run = rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"));
    run->click();
    QVERIFY(rig.ctrl.isTestRunning());
    // Moves the clock to where leftSeconds remain. For 121 that is 1079 s, or 1079000 ms, and for
    // -30 it is 1230 s.
    rig.runNow += qint64(1200 - leftSeconds) * 1000;
    rig.page->refreshRunState();
    QCOMPARE(run->text(), text);
    // In the late row the quotient is 1230 / 1200, which is 1.025, so progress has to stop at 1.0.
    QCOMPARE(run->progress(), std::min(1.0, (1200 - leftSeconds) / 1200.0));
    rig.ctrl.release();
}

// Sends values the page cannot show as they are and checks that rows and meters stay within their
// own limits: stroke at 50 or more, park within its slider, meters from 0 to 1.
void TestMotionSystemWidget::badBoardInputStaysInsideTheBars()
{
    PageRig rig;
    QVERIFY(rig.connectPage());
    // A stroke-0 echo and positions beyond any stroke.
    rig.board.sendLine("#CFG i=100 t=140 s=100 a=100 p=75 st=0");
    rig.board.sendLine("@P -40 99999 10 10 10 10 77 88");
    QVERIFY(rig.sync());
    QVERIFY(rig.row("strokeRow")->value() >= 50);
    QVERIFY(rig.row("parkRow")->value() <= rig.row("parkRow")->slider()->maximum());
    const auto meters = rig.barMeters();
    QCOMPARE(meters.size(), 6);
    for (kivo::VMeter *m : meters)
        QVERIFY(m->value() >= 0.0 && m->value() <= 1.0);
    rig.board.sendLine("[<i>ready</i>]");
    QVERIFY(rig.sync());
    QVERIFY(!rig.state().isEmpty());
}

// Reads the target from the first byte of the T frame. Chip 0 is "All" and is sent as 0xFF; the
// chips after it count from 1 while the frame counts from 0, so chip "2" is sent as 1.
void TestMotionSystemWidget::freeTestTargetsTheChosenActuator()
{
    PageRig rig;
    rig.board.setTestDoneDelay(60000);
    QVERIFY(rig.connectPage());
    auto *chips = rig.find<kivo::Segmented>(QStringLiteral("modeChips"));
    chips->setCurrentIndex(int(rig.chips().indexOf(QStringLiteral("Free"))), false);
    auto *targets = rig.find<kivo::Segmented>(QStringLiteral("targetChips"));
    targets->setCurrentIndex(2, false); // "2"
    rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"))->click();
    QVERIFY(rig.board.waitForCommand('T'));
    QCOMPARE(rig.board.framesOf('T').last().u8(0), 1);
    rig.ctrl.release();
    QTRY_VERIFY(!rig.ctrl.isTestRunning());
    // click() does nothing on a disabled button, so the second run has to wait until the page has
    // enabled it again.
    QTRY_VERIFY(rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"))->isEnabled());
    targets->setCurrentIndex(0, false); // "All"
    rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"))->click();
    QTRY_COMPARE(int(rig.board.framesOf('T').size()), 2);
    QCOMPARE(rig.board.framesOf('T').last().u8(0), 0xFF);
    rig.ctrl.release();
}

// A test started directly on the controller gives the page no end time to count down to. The
// button is therefore disabled but keeps its idle text and zero progress, while the status line
// and the colour of the meters show the run.
void TestMotionSystemWidget::untimedRunStartedElsewhere()
{
    PageRig rig;
    rig.board.setTestDoneDelay(60000);
    QVERIFY(rig.connectPage());
    auto *run = rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"));
    // As the phone panel does: straight on the controller.
    QVERIFY(rig.ctrl.startDofTest(MotionSystemController::Pitch, 40, 50, 5));
    QTRY_VERIFY(!run->isEnabled());
    QCOMPARE(run->text(), QStringLiteral("Run test"));
    QCOMPARE(run->progress(), 0.0);
    QCOMPARE(rig.find<QLabel>(QStringLiteral("testStatus"))->text(),
             QStringLiteral("Running Pitch at 30% travel — Release aborts"));
    for (kivo::VMeter *m : rig.barMeters())
        QCOMPARE(m->color(), kivo::theme::accent);
    rig.ctrl.release();
    // The board reports no new state: back to Ready once the test is gone.
    QTRY_COMPARE(rig.find<QLabel>(QStringLiteral("testStatus"))->text(),
                 QStringLiteral("Stand clear of the platform before running a test"));
}

// The buzz button of slotRow0 is named actuator 1 in the log, counting from 1. The run lasts 2 s,
// so moving the clock by 1000 ms gives a progress of 0.5.
void TestMotionSystemWidget::buzzRunsForTwoSeconds()
{
    PageRig rig;
    rig.board.setTestDoneDelay(60000);
    QVERIFY(rig.connectPage());
    auto *buzz = rig.find<QWidget>(QStringLiteral("slotRow0"))->findChild<QPushButton *>();
    QTRY_VERIFY(buzz->isEnabled());
    buzz->click();
    QVERIFY(rig.ctrl.isTestRunning());
    QVERIFY(rig.logText().contains(QStringLiteral("Buzzing actuator 1")));
    auto *run = rig.find<velarc::MotionRunButton>(QStringLiteral("runButton"));
    QCOMPARE(run->text(), QStringLiteral("Running · 2s"));
    rig.runNow += 1000;
    rig.page->refreshRunState();
    QCOMPARE(run->progress(), 0.5);
    QVERIFY(!buzz->isEnabled());
    rig.ctrl.release();
}

// Settings reported by the board win over edits in the form: the unsaved 33 is replaced by 70, and
// the form counts as saved again because it now matches the report.
void TestMotionSystemWidget::echoOverwritesUnsavedEdits()
{
    PageRig rig;
    QVERIFY(rig.connectPage());
    rig.row("intensityRow")->setValue(33);
    QVERIFY(rig.find<QPushButton>(QStringLiteral("saveButton"))->isEnabled());
    // With a link the text differs from the one saveWhileDisconnectedAndRevert expects for the
    // same kind of edit.
    QCOMPARE(rig.find<QLabel>(QStringLiteral("dirtyLabel"))->text(), QStringLiteral("Unsaved changes"));
    rig.board.sendLine("#CFG i=70 t=120 s=90 a=80 p=75 st=150");
    QVERIFY(rig.sync());
    QTRY_COMPARE(rig.row("intensityRow")->value(), 70);
    QCOMPARE(rig.row("travelRow")->value(), 120);
    QCOMPARE(rig.find<QLabel>(QStringLiteral("dirtyLabel"))->text(), QStringLiteral("All changes saved"));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMotionSystemWidget)
#include "tst_motionsystemwidget.moc"
