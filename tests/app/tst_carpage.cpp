// The RC-car page on the real main window: devices, transmission, live
// inputs, the link to the car, its position and the pinned telemetry.

#include "app/pedalverificationdialog.h"
#include "app/steeringgaugewidget.h"
#include "core/inputdevice.h"
#include "core/serialportlister.h"
#include "core/steeringmonitor.h"
#include "kivoui/channelcell.h"
#include "kivoui/devicerow.h"
#include "kivoui/mapview.h"
#include "kivoui/pill.h"
#include "kivoui/toast.h"
#include "kivoui/toggle.h"
#include "kivoui/txbutton.h"
#include "link/receiverconfigmanager.h"
#include "link/ui/transmissionview.h"
#include "motion/motiontelemetrysender.h"
#include "setup/escconfigdialog.h"
#include "setup/wheelffbdialog.h"
#include "kivoui/theme.h"
#include "platform/virtualgamecontrollers.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"
#include "sim/tileserver.h"
#include "windowrig.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QUdpSocket>
#include <QtTest>

using apptest::DialogAnswer;
using apptest::WindowRig;
using kivotest::ControllerRig;
using kivotest::SimTransmitter;
using velarc::VelarcController;

namespace {

// Gives null when no child has both this object name and this type. The default type is enough for
// checks of visibility, geometry and enabled state.
template<typename T = QWidget>
T *find(MainWindow &win, const char *name)
{
    return win.findChild<T *>(QLatin1String(name));
}

// A missing label gives a marker text with its name, so the failing comparison says which label is
// gone instead of crashing on a null pointer.
QString text(MainWindow &win, const char *name)
{
    auto *label = find<QLabel>(win, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Climbs from the combo box to the device row around it. The result is null when the combo is
// missing or has no such row above it, since qobject_cast passes null through.
kivo::DeviceRow *rowOf(MainWindow &win, const char *comboName)
{
    auto *combo = find<QComboBox>(win, comboName);
    QWidget *w = combo;
    while (w && !qobject_cast<kivo::DeviceRow *>(w))
        w = w->parentWidget();
    return qobject_cast<kivo::DeviceRow *>(w);
}

// Picks an entry by its item data, not by its text or position: the port name for the transmitter,
// the device index for the game controllers. Device 0 therefore sits at position 1, after the
// placeholder. Returns false and leaves the choice alone when the data is not listed.
bool choose(MainWindow &win, const char *comboName, const QVariant &data)
{
    auto *combo = find<QComboBox>(win, comboName);
    const int i = combo ? combo->findData(data) : -1;
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    return true;
}

// Empty both when there is no toast yet and when the toast has no text.
QString toastText(MainWindow &win)
{
    auto *toast = win.findChild<kivo::Toast *>(QStringLiteral("kivoToast"));
    return toast ? toast->text() : QString();
}

// Counts the controller's error boxes while they are still open. Boxes that are hidden but not yet
// deleted are left out, as are message boxes with another title.
QList<QMessageBox *> errorBoxes(MainWindow &win)
{
    QList<QMessageBox *> out;
    for (QMessageBox *box : win.findChildren<QMessageBox *>())
        if (box->windowTitle() == QLatin1String("Velarc Error") && box->isVisible())
            out << box;
    return out;
}

// One flat tile, already encoded, which the server hands out for whatever path the map asks for.
QByteArray pngTile()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0xEE, 0xE0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Ticks the pedal check and starts.
std::function<void(velarc::PedalVerificationDialog *)> confirmAndStart()
{
    return [](velarc::PedalVerificationDialog *d) {
        d->confirmBox()->setChecked(true);
        d->startButton()->click();
    };
}

// The window on the simulated transmitter, listed as a serial port, with the
// map's tiles from a local server.
struct SimWindow
{
    // The order matters. The tile address, the accepted terms and the simulated port are all in
    // place before the window opens, so its first device scan can list the port and its map never
    // turns to another tile server.
    SimWindow()
    {
        velarc::SerialPortLister::clearExtraPorts();
        tiles.setHandler([bytes = pngTile()](const QString &) {
            kivotest::TileServer::Response r;
            r.body = bytes;
            return r;
        });
        tiles.listen();
        WindowRig::acceptDisclaimer();
        QSettings().setValue(QLatin1String(kivo::MapView::kTileServerKey), tiles.baseUrl());
        port = std::make_unique<kivotest::SimTransmitterPort>(&sim);
        win = &w.open();
        c().setCarLinkTimes(20, 400, 2000);
    }
    // The window goes first, while the transmitter, its port and the tile server still exist. Left
    // to the members' reverse order of destruction, the port and the transmitter would disappear
    // under a controller that still uses them.
    ~SimWindow()
    {
        sim.stopTelemetryStream();
        w.window.reset();
    }
    VelarcController &c() { return w.controller(); }
    // Picks and connects the four devices through the page.
    bool connectThroughThePage()
    {
        // All four choices are made before the first click, and a missing entry ends the attempt
        // with nothing connected. The virtual devices are told apart by index: 0 is the wheel
        // base, 1 the pedals, 2 the shifter.
        if (!choose(*win, "transmitterCombo", sim.portName()) || !choose(*win, "wheelBaseCombo", 0)
            || !choose(*win, "pedalsCombo", 1) || !choose(*win, "shifterCombo", 2))
            return false;
        for (const char *combo : {"transmitterCombo", "wheelBaseCombo", "pedalsCombo", "shifterCombo"})
            rowOf(*win, combo)->connectButton()->click();
        // Lets the event loop run so that the connections can settle. The result then comes from
        // the controller, not from what the rows show.
        ControllerRig::spin(60);
        return c().isSerialConnected() && c().isWheelBaseConnected() && c().isPedalsConnected()
               && c().isShifterConnected();
    }
    // The answer has to be set up before the click, because the click does not return until the
    // pedal check closes. False means that the dialog did not appear exactly once or that the
    // controller did not start; aRefusedStartShowsTheErrorBoxAndNoToast relies on the second case.
    bool startThroughThePage()
    {
        DialogAnswer<velarc::PedalVerificationDialog> answer(confirmAndStart());
        find<kivo::TxButton>(*win, "startStopBtn")->click();
        return answer.count == 1 && c().isRunning();
    }

    // Declared first and so destroyed last: the server outlives the window that loads from it. For
    // the same reason the transmitter stands before the port that points to it.
    kivotest::TileServer tiles;
    WindowRig w;
    SimTransmitter sim;
    std::unique_ptr<kivotest::SimTransmitterPort> port;
    // Borrowed from the rig, which owns the window. Set at the end of the constructor's work on
    // the rig and not to be used once the destructor has reset the window.
    MainWindow *win = nullptr;
};

} // namespace

// Collects links instead of opening them. QDesktopServices finds the handler by its slot name
// through the meta-object, so this has to be a QObject with a slot called "open".
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs each private slot as a test of its own, with init() before it and once for each row
// of the matching _data slot. Each test that needs a window builds its own WindowRig or SimWindow,
// so nothing but process-wide state carries over. The static text functions are checked with
// tables; the other tests act on the widgets and compare the page with the controller. Results
// that need the event loop are awaited with the QTRY macros, while plain comparisons demand the
// result at once.
class TestCarPage : public QObject
{
    Q_OBJECT
private slots:
    // The list of extra ports is static and survives from one test to the next, so a port left by
    // an earlier test would show up in the next window's combo box.
    void init() { velarc::SerialPortLister::clearExtraPorts(); }

    void theBuiltPageStartsIdle()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QCOMPARE(text(win, "liveHintLabel"), QStringLiteral("Connect devices to see live input"));
        QCOMPARE(text(win, "transmissionHint"), QStringLiteral("Connect the three devices above to start"));
        QCOMPARE(text(win, "devicesSubtitle"), QStringLiteral("0 of 3 required devices connected"));
        QCOMPARE(text(win, "gearLabel"), QStringLiteral("N"));
        QCOMPARE(text(win, "channelHint"), QStringLiteral("Start transmission to see output"));
        QCOMPARE(find<kivo::TxButton>(win, "startStopBtn")->state(), kivo::TxButton::Locked);
        // isHidden() tells whether the widget itself was hidden. isVisible() would be of no use
        // here, as it is also false for each child of a window that has not been shown.
        QVERIFY(find(win, "steeringHealthBox")->isHidden());
        QVERIFY(find(win, "pinnedTiles")->isHidden());
        QVERIFY(find(win, "autoStartBtn")->isHidden());
        // A profile that never saw the receiver keeps the Location card hidden.
        QTRY_VERIFY(find(win, "locationCard")->isHidden());
        auto *wheel = find<QComboBox>(win, "wheelBaseCombo");
        QCOMPARE(wheel->itemText(0), QStringLiteral("Choose wheel base"));
        // The placeholder carries -1, which is no device index, so the real devices start at
        // position 1 with index 0.
        QCOMPARE(wheel->itemData(0).toInt(), -1);
        QCOMPARE(wheel->itemText(1), ControllerRig::WheelName + QStringLiteral(" (8 axes, 128 btn) [FFB]"));
        QCOMPARE(find<QComboBox>(win, "transmitterCombo")->itemText(0), QStringLiteral("Choose ORN Transmitter"));
        // Not ready on the placeholder: not primary, dimmed.
        kivo::DeviceRow *row = rowOf(win, "pedalsCombo");
        QVERIFY(!row->isReady());
        QVERIFY(!row->connectButton()->property("primary").toBool());
        QVERIFY(row->connectButton()->graphicsEffect());
        QCOMPARE(rowOf(win, "shifterCombo")->statusPill()->text(), QStringLiteral("Optional"));
        // The cells are named from 1 to 16, while the controller counts its channels from 0:
        // channelCell1 shows channel(0).
        for (int ch = 1; ch <= 16; ++ch) {
            auto *cell = win.findChild<kivo::ChannelCell *>(QStringLiteral("channelCell%1").arg(ch));
            QVERIFY(cell);
            QCOMPARE(cell->valueLabel()->text(), QStringLiteral("—"));
        }
        // Every row's dialog exists: none is held.
        for (const char *name : {"setupGuideRow", "ffbSetupBtn", "motionSetupBtn", "ffbConfigRow", "dashboardRow", "toggleDebugBtn", "fwTransmitterRow",
                                 "fwReceiverV4Row", "fwReceiverRow", "fwSocRow", "fwSocV2Row", "telemetrySettingsBtn",
                                 "allSensorsRow"})
            QVERIFY2(find(win, name)->isEnabled(), name);
    }

    void aNarrowWindowStacksTheColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("wide") << 1440 << false;
        QTest::newRow("narrowest") << MainWindow::MinimumWidth << true;
    }
    void aNarrowWindowStacksTheColumns()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        WindowRig w(false);
        WindowRig::acceptDisclaimer();
        MainWindow &win = w.open();
        win.resize(width, 800);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        win.showPage(MainWindow::CarPage);
        QWidget *live = find(win, "liveControlCard");
        QWidget *tx = find(win, "transmissionCard");
        // The cards have no real size until the page is laid out, and positions compared before
        // that would mean nothing.
        QTRY_VERIFY(live->width() > 0 && tx->width() > 0);
        // Stacked means that the transmission card begins below the last pixel row of the live
        // card. It is polled because the layout may switch a turn of the event loop after the
        // resize.
        QTRY_COMPARE(tx->y() > live->geometry().bottom(), stacked);
        if (stacked)
            QCOMPARE(tx->x(), live->x());
        else
            QVERIFY(tx->x() > live->geometry().right());
    }

    // The states are the button's enum values as numbers: 0 is Locked, 1 is Go and 2 is Stop.
    void transmitButtonFollowsTheState_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("nothing") << "none" << 0 << "Connect the three devices above to start" << "";
        QTest::newRow("all connected") << "all" << 1 << "Everything is connected" << "";
        QTest::newRow("configuring, all connected") << "all config" << 0 << "Stop configuring the transmitter first"
                                                    << "Stop configuring first";
        // Two reasons block the start here. The hint names the missing devices, while the tooltip
        // names the configuring; in the row above, with the devices present, both speak of the
        // configuring.
        QTest::newRow("configuring, devices missing")
            << "tx config" << 0 << "Connect the three devices above to start" << "Stop configuring first";
        QTest::newRow("running") << "running" << 2 << "Sending 16 channels to the receiver" << "";
    }
    // The setup text is read in parts: a leading "all" connects everything, a leading "tx" just
    // the transmitter, and a trailing "config" enters config mode. "all config" therefore does two
    // steps, while "none" does nothing and "running" leaves the connecting to startTransmission().
    void transmitButtonFollowsTheState()
    {
        QFETCH(QString, setup);
        QFETCH(int, state);
        QFETCH(QString, hint);
        QFETCH(QString, tooltip);
        WindowRig w;
        MainWindow &win = w.open();
        VelarcController &c = w.controller();
        if (setup.startsWith(QLatin1String("all")))
            QVERIFY(w.connectAll());
        if (setup.startsWith(QLatin1String("tx")))
            QVERIFY(c.connectTransmitter(w.txPort(), 115200));
        if (setup.endsWith(QLatin1String("config"))) {
            c.startConfigMode();
            // Config mode is not active as soon as it is asked for, so the page is refreshed only
            // after the controller reports it.
            QTRY_VERIFY(c.isConfigModeActive());
        }
        if (setup == QLatin1String("running"))
            QVERIFY(w.startTransmission());
        // Refreshes the page directly, so the checks below do not wait for one of the window's own
        // updates.
        win.updateUiState();
        auto *button = find<kivo::TxButton>(win, "startStopBtn");
        QCOMPARE(int(button->state()), state);
        QCOMPARE(text(win, "transmissionHint"), hint);
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(text(win, "channelHint"), setup == QLatin1String("running")
                                               ? QStringLiteral("Live output in µs")
                                               : QStringLiteral("Start transmission to see output"));
    }

    // The expected values follow 1500 + (value - 992) * 5 / 8, rounded to whole microseconds. For
    // 1811 that is 1500 + 819 * 0.625 = 2011.875, shown as 2012.
    void channelValuesInMicroseconds_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("us");
        QTest::newRow("0") << 0 << 880;
        // An exact half: 1500 - 820 * 0.625 = 987.5, which has to round up to 988.
        QTest::newRow("172") << 172 << 988;
        QTest::newRow("992") << 992 << 1500;
        QTest::newRow("1811") << 1811 << 2012;
        QTest::newRow("1983") << 1983 << 2119;
        QTest::newRow("1984") << 1984 << 2120;
        // The formula alone would give 2159 here. Values above 1984 are held at 2120, the result
        // for 1984 itself.
        QTest::newRow("2047") << 2047 << 2120;
    }
    void channelValuesInMicroseconds()
    {
        QFETCH(int, value);
        QFETCH(int, us);
        QCOMPARE(MainWindow::channelMicroseconds(value), us);
    }

    void forceFeedbackReadout_data()
    {
        QTest::addColumn<float>("ffb");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0.347") << 0.347f << "+35%";
        QTest::newRow("-0.2") << -0.2f << "-20%";
        // The sign depends on the rounded number: 0.4 percent becomes 0 and must not read "+0%".
        QTest::newRow("0.004") << 0.004f << "0%";
        QTest::newRow("full") << 1.0f << "+100%";
        QTest::newRow("zero") << 0.0f << "0%";
    }
    void forceFeedbackReadout()
    {
        QFETCH(float, ffb);
        QFETCH(QString, shown);
        QCOMPARE(MainWindow::ffbText(ffb), shown);
        WindowRig w(false);
        MainWindow &win = w.open();
        // The first check covers the text function alone. Emitting the controller's signal covers
        // the way from there to the label as well, without a wheel base.
        emit w.controller().ffbLevelReceived(ffb);
        QCOMPARE(text(win, "ffbValue"), shown);
    }

    void gpsCard_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("sats");
        QTest::addColumn<bool>("gpsOn");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("satellites");
        // A live card takes the satellite count from the fix, so it shows 9 and not the 7 passed
        // beside it. The position is rounded to five decimals: 47.376887 becomes 47.37689.
        QTest::newRow("2999 ms: live") << true << qint64(2999) << 7 << true << "Live · 47.37689, 8.54169"
                                       << "12.5 km/h" << "9";
        // The limit itself already counts as old: 2999 ms is live, 3000 ms is not. From here on
        // the speed is blanked, since an old speed says nothing about now, and the satellites come
        // from the separate count, where -1 shows as a dash.
        QTest::newRow("3000 ms: last known") << true << qint64(3000) << 7 << true
                                             << "Last known position · 3 s ago" << "—" << "7";
        // Ages are cut down to whole units, not rounded: 59999 ms is still 59 s. In the rows
        // below, 125 s gives 2 min and 7300 s gives 2 h.
        QTest::newRow("59 s") << true << qint64(59999) << -1 << true << "Last known position · 59 s ago" << "—"
                              << "—";
        QTest::newRow("125 s") << true << qint64(125000) << -1 << true << "Last known position · 2 min ago"
                               << "—" << "—";
        QTest::newRow("7300 s") << true << qint64(7300000) << -1 << true << "Last known position · 2 h ago"
                                << "—" << "—";
        QTest::newRow("no fix, no frames") << false << qint64(-1) << -1 << true << "Waiting for a GPS fix" << "—"
                                           << "—";
        // Without a fix the satellite count decides the wording: a known count, here 3, means the
        // receiver is searching, while -1 means that nothing has been heard.
        QTest::newRow("no fix, searching") << false << qint64(-1) << 3 << true
                                           << "Searching for satellites (needs open sky)" << "—" << "3";
        // An age of -1 means no fix was ever timed. It must not pass as a very fresh one, so the
        // card treats the fix as missing even though it is marked valid.
        QTest::newRow("valid but never timed") << true << qint64(-1) << -1 << true << "Waiting for a GPS fix"
                                               << "—" << "—";
        // The setting outranks the data: even a valid fix 100 ms old with 9 satellites shows
        // neither speed nor count.
        QTest::newRow("gps off") << true << qint64(100) << 9 << false
                                 << "GPS is turned off on the receiver (Telemetry card)" << "—" << "—";
    }
    void gpsCard()
    {
        QFETCH(bool, valid);
        QFETCH(qint64, age);
        QFETCH(int, sats);
        QFETCH(bool, gpsOn);
        QFETCH(QString, status);
        QFETCH(QString, speed);
        QFETCH(QString, satellites);
        velarc::GpsFix fix;
        fix.valid = valid;
        fix.latitude = 47.376887;
        fix.longitude = 8.541694;
        fix.groundSpeedKmh = 12.5f;
        fix.satellites = 9;
        const MainWindow::GpsCardTexts t = MainWindow::gpsCardTexts(fix, age, sats, gpsOn, MainWindow::GpsStaleMs);
        QCOMPARE(t.status, status);
        QCOMPARE(t.speed, speed);
        QCOMPARE(t.satellites, satellites);
    }

    void pinnedValuesTurnStale_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("stale");
        // Here the limit itself is still fresh and staleness starts one millisecond later, unlike
        // the GPS card, which is already old at its limit.
        QTest::newRow("2000 ms") << qint64(2000) << false;
        QTest::newRow("2001 ms") << qint64(2001) << true;
        QTest::newRow("fresh") << qint64(0) << false;
    }
    void pinnedValuesTurnStale()
    {
        QFETCH(qint64, age);
        QFETCH(bool, stale);
        // A fixed time stands in for the clock, so the ages in the table are exact.
        const qint64 now = 1'700'000'000'000;
        QCOMPARE(MainWindow::telemetryStale(now - age, now, MainWindow::TelemetryStaleMs), stale);
        // Never updated is stale.
        QVERIFY(MainWindow::telemetryStale(0, now, MainWindow::TelemetryStaleMs));
    }

    void linkTiles_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<int>("rssi1");
        QTest::addColumn<int>("rssi2");
        QTest::addColumn<int>("lq");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("quality");
        // The signal tile shows antenna 1 only; the -64 of antenna 2 does not appear.
        QTest::newRow("linked") << true << -61 << -64 << 98 << "-61 dBm" << "98%";
        // With the car linked, a zero means "no reading" and shows as a dash, for the signal as
        // well as for the quality. Antenna 2 does not step in for antenna 1.
        QTest::newRow("linked, no antenna 1, no quality") << true << 0 << -71 << 0 << "—" << "—";
        QTest::newRow("linked, no antenna 1") << true << 0 << -71 << 40 << "—" << "40%";
        // Without a link the statistics are ignored, however good they look. The quality then
        // reads 0% and not a dash, because no link is itself a known quality.
        QTest::newRow("not linked") << false << -61 << -64 << 98 << "—" << "0%";
    }
    void linkTiles()
    {
        QFETCH(bool, linked);
        QFETCH(int, rssi1);
        QFETCH(int, rssi2);
        QFETCH(int, lq);
        QFETCH(QString, signal);
        QFETCH(QString, quality);
        SimWindow s;
        QVERIFY(s.c().connectTransmitter(s.sim.portName(), 115200));
        if (linked) {
            // Longer times than the ones SimWindow sets, so that the link made by the single frame
            // below lasts until the labels have been read.
            s.c().setCarLinkTimes(20, 5000, 5000);
            s.sim.sendLinkStatistics();
            QTRY_VERIFY(s.c().isCarLinked());
        }
        velarc::LinkStatistics stats;
        stats.uplinkRssiAnt1 = rssi1;
        stats.uplinkRssiAnt2 = rssi2;
        stats.uplinkLinkQuality = quint8(lq);
        // Calls the window's slot directly, so the row's numbers reach the tiles unchanged.
        // Whether the car is linked still comes from the controller, which is why a real frame had
        // to go first.
        s.win->onLinkStatisticsUpdated(stats);
        QCOMPARE(text(*s.win, "signalValue"), signal);
        QCOMPARE(text(*s.win, "linkQualityValue"), quality);
    }

    void combinedPedalsCountAsPedals()
    {
        WindowRig w;
        MainWindow &win = w.open();
        VelarcController &c = w.controller();
        QVERIFY(c.connectTransmitter(w.txPort(), 115200));
        QVERIFY(c.connectWheelBase(0));
        // The mapping is taken from the connected wheel base, so the connection has to come first.
        // It is a copy; the change takes effect when it is handed back to the controller.
        velarc::AxisMapping m = c.wheelBase()->axisMapping();
        m.combinedPedals = true;
        c.setWheelBaseAxisMapping(m);
        win.updateUiState();
        kivo::DeviceRow *pedals = rowOf(win, "pedalsCombo");
        // The row stays NotConnected because no separate pedals were opened. The requirement is
        // met all the same: the pill, the required list and the start button go by the wheel
        // base's combined axis.
        QCOMPARE(pedals->state(), kivo::DeviceRow::NotConnected);
        QCOMPARE(pedals->statusPill()->text(), QStringLiteral("In wheel base"));
        QCOMPARE(pedals->statusPill()->tone(), kivo::Tone::Info);
        // The required list counts from 0: the transmitter is 0 and the pedals are 2.
        QCOMPARE(text(win, "requiredState2"), QStringLiteral("In wheel base"));
        QCOMPARE(text(win, "requiredMark2"), QStringLiteral("✓"));
        QCOMPARE(text(win, "devicesSubtitle"), QStringLiteral("All required devices connected"));
        QCOMPARE(find<kivo::TxButton>(win, "startStopBtn")->state(), kivo::TxButton::Go);
        // The wheel base row selects the connected device's entry.
        QVERIFY(find<QComboBox>(win, "wheelBaseCombo")->currentText().startsWith(ControllerRig::WheelName));
        QCOMPARE(text(win, "liveHintLabel"), QStringLiteral("Reading connected devices"));
    }

    void connectSlotsAskForAChoice_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("message");
        QTest::newRow("transmitter") << "onConnectTransmitter" << "Please select a ORN Transmitter";
        QTest::newRow("wheel base") << "onConnectWheelBase" << "Please select a wheel base";
        QTest::newRow("pedals") << "onConnectPedals" << "Please select pedals";
        QTest::newRow("shifter") << "onConnectShifter" << "Please select a shifter";
    }
    void connectSlotsAskForAChoice()
    {
        QFETCH(QString, slot);
        QFETCH(QString, message);
        WindowRig w;
        MainWindow &win = w.open();
        QString title, shown;
        // Has to exist before the slot is called, since the message box blocks the call. The
        // handler copies the texts while the box is alive and then accepts it; without that the
        // call would not return.
        DialogAnswer<QMessageBox> answer([&](QMessageBox *box) {
            title = box->windowTitle();
            shown = box->text();
            box->accept();
        });
        // The slot is looked up by name at run time, and the call returns false when the window
        // has no slot of that name.
        QVERIFY(QMetaObject::invokeMethod(&win, slot.toLatin1().constData()));
        QCOMPARE(answer.count, 1);
        QCOMPARE(title, QStringLiteral("Error"));
        QCOMPARE(shown, message);
        QVERIFY(!w.controller().isSerialConnected());
        QVERIFY(!w.controller().isWheelBaseConnected());
    }

    // The row's Connect button with the placeholder chosen reaches the slot,
    // whose box asks for the device; the kit's toast stays away.
    void connectButtonsAskForAChoiceInTheWindowsBox_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("message");
        QTest::newRow("transmitter") << "transmitterCombo" << "Please select a ORN Transmitter";
        QTest::newRow("wheel base") << "wheelBaseCombo" << "Please select a wheel base";
        QTest::newRow("pedals") << "pedalsCombo" << "Please select pedals";
        QTest::newRow("shifter") << "shifterCombo" << "Please select a shifter";
    }
    void connectButtonsAskForAChoiceInTheWindowsBox()
    {
        QFETCH(QString, combo);
        QFETCH(QString, message);
        WindowRig w;
        MainWindow &win = w.open();
        kivo::DeviceRow *row = rowOf(win, combo.toLatin1().constData());
        QVERIFY(row);
        // Set explicitly, so the test does not depend on what the window chose when it opened.
        row->comboBox()->setCurrentIndex(0);
        QVERIFY(!row->isReady());
        QString title, shown;
        DialogAnswer<QMessageBox> answer([&](QMessageBox *box) {
            title = box->windowTitle();
            shown = box->text();
            box->accept();
        });
        row->connectButton()->click();
        QCOMPARE(answer.count, 1);
        QCOMPARE(title, QStringLiteral("Error"));
        QCOMPARE(shown, message);
        // One click must give one message: the box from the window's slot and no toast from the
        // row beside it.
        QCOMPARE(toastText(win), QString());
        QCOMPARE(row->state(), kivo::DeviceRow::NotConnected);
    }

    void aConnectedRowDisconnectsWithThePlaceholderChosen()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(choose(win, "pedalsCombo", 1));
        kivo::DeviceRow *row = rowOf(win, "pedalsCombo");
        row->connectButton()->click();
        QVERIFY(w.controller().isPedalsConnected());
        QCOMPARE(row->state(), kivo::DeviceRow::Connected);
        QCOMPARE(text(win, "liveHintLabel"), QStringLiteral("Reading connected devices"));
        // While connected, the button disconnects whatever the combo box shows. Neither the
        // missing choice nor the "Please select" box may stand in the way.
        row->comboBox()->setCurrentIndex(0);
        row->connectButton()->click();
        QVERIFY(!w.controller().isPedalsConnected());
        QCOMPARE(row->state(), kivo::DeviceRow::NotConnected);
    }

    void refreshScansOnceAndToastsOnce()
    {
        WindowRig w;
        MainWindow &win = w.open();
        auto *combo = find<QComboBox>(win, "transmitterCombo");
        const int before = combo->count();
        // Listed after the window has filled its combo box, so the port is missing there until the
        // refresh. Its description holds markup and an ampersand, to show that the entry is not
        // read as rich text.
        kivotest::ListedPort listed(w.txPort(), QStringLiteral("Pseudo <b>tty</b> & co"));
        auto *refresh = find<QPushButton>(win, "refreshDevicesBtn");
        refresh->click();
        // A second click straight after the first must not list the port twice.
        refresh->click();
        // Compared without waiting: the list is filled by the time click() returns, whereas the
        // toast below may come later.
        QCOMPARE(combo->count(), before + 1);
        const int i = combo->findData(w.txPort());
        QVERIFY(i > 0);
        QCOMPARE(combo->itemText(i), w.txPort() + QStringLiteral(" - Pseudo <b>tty</b> & co"));
        QTRY_COMPARE(toastText(win), QStringLiteral("Device list updated"));
    }

    void aRefusedStartShowsTheErrorBoxAndNoToast()
    {
        SimWindow s;
        QVERIFY(s.connectThroughThePage());
        s.w.rig.setThrottle(1.0f);
        // The controller has to have read the pressed throttle before the start is tried, or it
        // would judge the old, released position.
        ControllerRig::spin(60);
        QVERIFY(!s.startThroughThePage());
        QTRY_COMPARE(errorBoxes(*s.win).size(), 1);
        // Another toast may be up from connecting, so this rules out the success message alone.
        QVERIFY(toastText(*s.win) != QLatin1String("Transmission started"));
        // The refusal leaves the devices connected, so the button offers the start again. The
        // transmitter never received a start command.
        QCOMPARE(find<kivo::TxButton>(*s.win, "startStopBtn")->state(), kivo::TxButton::Go);
        QVERIFY(!s.sim.isStarted());
    }

    void aRejectedCheckStartsNothing()
    {
        SimWindow s;
        QVERIFY(s.connectThroughThePage());
        DialogAnswer<velarc::PedalVerificationDialog> answer([](velarc::PedalVerificationDialog *d) { d->reject(); });
        find<kivo::TxButton>(*s.win, "startStopBtn")->click();
        QCOMPARE(answer.count, 1);
        QVERIFY(!s.c().isRunning());
        QVERIFY(toastText(*s.win).isEmpty());
    }

    void forceFeedbackToggleReportsWhatHappened()
    {
        WindowRig w;
        MainWindow &win = w.open();
        auto *toggle = find<kivo::Toggle>(win, "ffbToggle");
        QCOMPARE(text(win, "ffbStatus"), QStringLiteral("No FFB wheel connected"));
        QVERIFY(!toggle->isEnabled());
        // Without a wheel base the slot puts the toggle back and says why.
        win.onFfbToggled(true);
        QCOMPARE(toastText(win), QStringLiteral("Connect a wheel base with force feedback first."));
        QVERIFY(!toggle->isChecked());

        QVERIFY(w.controller().connectWheelBase(0));
        QTRY_VERIFY(toggle->isEnabled());
        QCOMPARE(text(win, "ffbStatus"), QStringLiteral("Off: the wheel uses its own centering"));
        // The click goes all the way to the controller before it returns, so state, toggle and
        // text can be compared at once.
        toggle->click();
        QVERIFY(w.controller().isWheelFfbEnabled());
        QVERIFY(toggle->isChecked());
        QCOMPARE(text(win, "ffbStatus"), QStringLiteral("On: you feel the car in the wheel"));
        toggle->click();
        QVERIFY(!w.controller().isWheelFfbEnabled());
        QCOMPARE(text(win, "ffbStatus"), QStringLiteral("Off: the wheel uses its own centering"));
    }

    void motionToggleShowsItsTarget()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        velarc::MotionTelemetrySender *sender = w.controller().motionTelemetrySender();
        QVERIFY(sender);
        QUdpSocket sink;
        // Port 0 lets the system pick a free port. The sender then has a real listener on this
        // machine, and the status text must show the port that was picked.
        QVERIFY(sink.bind(QHostAddress::LocalHost, 0));
        sender->setTarget(QStringLiteral("127.0.0.1"), sink.localPort());
        auto *toggle = find<kivo::Toggle>(win, "motionToggle");
        QVERIFY(toggle->isEnabled());
        QCOMPARE(text(win, "motionStatus"), QStringLiteral("Off"));
        toggle->click();
        QVERIFY(sender->isEnabled());
        QCOMPARE(text(win, "motionStatus"),
                 QStringLiteral("On: at rest until the car sends its motion (to 127.0.0.1:%1)").arg(sink.localPort()));
        toggle->click();
        QVERIFY(!sender->isEnabled());
        QCOMPARE(text(win, "motionStatus"), QStringLiteral("Off"));
    }

    void helpButtonExplainsTheMonitor()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QString title;
        QString body;
        DialogAnswer<QMessageBox> answer([&](QMessageBox *box) {
            title = box->windowTitle();
            body = box->text();
            box->accept();
        });
        find<QPushButton>(win, "inputMonitorInfoBtn")->click();
        QCOMPARE(answer.count, 1);
        QCOMPARE(title, QStringLiteral("About Input Monitor"));
        QVERIFY(body.startsWith(QLatin1String("<b>Input Monitor</b><br><br>")));
    }

    // The controller repeats its held fix, all zero before the first valid
    // one: only a valid fix may move the map.
    void theMapWaitsForAValidFix()
    {
        SimWindow s;
        QVERIFY(s.c().connectTransmitter(s.sim.portName(), 115200));
        kivo::MapView *map = s.win->mapView();
        QVERIFY(map);
        auto *status = find<QLabel>(*s.win, "locationStatus");
        // A marker the window would not write itself. When it is gone, the card has been
        // refreshed, even if the new text equals the old one.
        status->setText(QStringLiteral("x"));

        // What a receiver without a lock sends: every number zero. Latitude 0, longitude 0 is a
        // real place on the map, so drawing it would put the car in the sea.
        kivotest::SimGps noLock;
        noLock.latitude = 0;
        noLock.longitude = 0;
        noLock.satellites = 0;
        noLock.groundSpeedKmh = 0;
        // Created before the first frame is sent, so no update is missed.
        QSignalSpy gps(&s.c(), &VelarcController::gpsUpdated);
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.sim.sendGps(noLock));
        QTRY_VERIFY(gps.count() >= 3);
        QVERIFY(!gps.last().at(0).value<velarc::GpsFix>().valid);
        // The card was refreshed all the same; the map stays empty and asks for no tile.
        QVERIFY(status->text() != QLatin1String("x"));
        // Gives a wrongly started tile request time to reach the local server; the checks below
        // would otherwise pass too early.
        ControllerRig::spin(50);
        QVERIFY(!map->hasFix());
        QVERIFY(map->track().isEmpty());
        QCOMPARE(map->pendingCount(), 0);
        QVERIFY(s.tiles.requests().isEmpty());

        QVERIFY(s.sim.sendGps());
        QTRY_VERIFY(map->hasFix());
        // The map must hold exactly the numbers of the controller's fix, so these two are compared
        // without tolerance. The check against 47.376887 allows 1e-5 degrees, as that value has
        // been through the telemetry encoding.
        QCOMPARE(map->carLatitude(), s.c().lastGpsFix().latitude);
        QCOMPARE(map->carLongitude(), s.c().lastGpsFix().longitude);
        QVERIFY(std::abs(map->carLatitude() - 47.376887) < 1e-5);
    }

    void openInMapsNeedsAValidFix()
    {
        SimWindow s;
        UrlCatcher catcher;
        QList<QUrl> &opened = catcher.opened;
        // Nothing leaves the machine: the browser is this handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto *button = find<QPushButton>(*s.win, "openInMapsBtn");
        QVERIFY(!button->isEnabled());
        // The button is disabled, but the slot can be reached without it and has to refuse on its
        // own when there is no valid fix.
        s.win->onOpenInMaps();
        QVERIFY(opened.isEmpty());
        QVERIFY(s.c().connectTransmitter(s.sim.portName(), 115200));
        QVERIFY(s.sim.sendGps());
        QTRY_VERIFY(button->isEnabled());
        button->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(opened.size(), 1);
        // Latitude comes first and both numbers carry seven decimals, so 47.376887 is written as
        // 47.3768870.
        QVERIFY2(opened.first().toString().endsWith(QLatin1String("query=47.3768870,8.5416940")),
                 qPrintable(opened.first().toString()));
    }

    void steeringThatCannotMoveTheChannelShowsTheBox()
    {
        WindowRig w;
        MainWindow &win = w.open();
        VelarcController &c = w.controller();
        QVERIFY(w.startTransmission());
        // Leaves the steering channel two steps of travel, so turning the wheel to 0.8 hardly
        // moves it. That mismatch is what the monitor has to notice.
        c.setSteeringEndpoints(1000, 1001, 1002);
        w.rig.setSteering(0.8f);
        // The monitor needs to watch for a while before it gives a verdict, so this waits longer
        // than the five seconds of a plain QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(c.steeringMonitor()->health() != velarc::SteeringHealth::Ok, 8000);
        QTRY_VERIFY(!find(win, "steeringHealthBox")->isHidden());
        auto *action = find<QPushButton>(win, "steeringHealthAction");
        QCOMPARE(action->text(), QStringLiteral("Calibrate steering"));
        QVERIFY(action->isEnabled());
        QCOMPARE(text(win, "steeringHealthMessage"),
                 velarc::steeringHealthMessage(int(c.steeringMonitor()->health())));
        // Calibrating opens the drive settings.
        apptest::DialogAnswer<velarc::EscConfigDialog> drive([](velarc::EscConfigDialog *d) { d->reject(); });
        action->click();
        QCOMPARE(drive.count, 1);
    }

    // The opener is either the object name of a button on the page or, for the "on..." rows, the
    // slot to call, written with its argument. The page's controls and the window's slots have to
    // lead to the same view.
    void theTelemetryViewOpensOnItsTab_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("tab");
        QTest::newRow("Settings button") << QStringLiteral("telemetrySettingsBtn") << QStringLiteral("RF settings");
        QTest::newRow("All sensors row") << QStringLiteral("allSensorsRow") << QStringLiteral("Telemetry");
        QTest::newRow("receiver slot") << QStringLiteral("onConfigureReceiver") << QStringLiteral("Receiver");
        QTest::newRow("transmission slot, RF") << QStringLiteral("onConfigureTransmission(true)")
                                               << QStringLiteral("RF settings");
        QTest::newRow("transmission slot") << QStringLiteral("onConfigureTransmission()")
                                           << QStringLiteral("Telemetry");
    }
    void theTelemetryViewOpensOnItsTab()
    {
        QFETCH(QString, opener);
        QFETCH(QString, tab);
        WindowRig w(false);
        WindowRig::acceptDisclaimer();
        MainWindow &win = w.open();
        QString shown;
        QWidget *parent = nullptr;
        DialogAnswer<velarc::TransmissionView> answer([&](velarc::TransmissionView *d) {
            for (auto *tabs : d->findChildren<QTabWidget *>()) {
                // The view may hold other tab widgets inside its pages. The outer one is
                // recognized by its three tabs with "Telemetry" first.
                if (tabs->count() == 3 && tabs->tabText(0) == QStringLiteral("Telemetry"))
                    shown = tabs->tabText(tabs->currentIndex());
            }
            parent = d->parentWidget();
            // Closes the view last, after the tab and the parent have been read.
            d->reject();
        });
        if (opener == QStringLiteral("onConfigureReceiver")) {
            win.onConfigureReceiver();
        } else if (opener == QStringLiteral("onConfigureTransmission(true)")) {
            win.onConfigureTransmission(true);
        } else if (opener == QStringLiteral("onConfigureTransmission()")) {
            win.onConfigureTransmission();
        } else {
            auto *control = win.findChild<QAbstractButton *>(opener);
            QVERIFY(control);
            QVERIFY(control->isEnabled());
            control->click();
        }
        QCOMPARE(answer.count, 1);
        QCOMPARE(shown, tab);
        QCOMPARE(parent, &win);
        // The view must not stay modal after it closes, or the page would be blocked.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aProfileChangeRedrawsThePage()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        VelarcController &c = w.controller();
        velarc::ProfileManager &pm = w.profiles();
        const QString first = pm.activeProfileId();
        // No receiver is connected, so the test writes the capability into the profile itself and
        // emits the signal that tells the window to read it again.
        pm.activeProfileMutable()->receiverCaps.gps = true;
        pm.saveActiveProfile();
        emit c.receiverConfigManager()->capsChanged();
        QVERIFY(!find(win, "locationCard")->isHidden());
        c.setTelemetryDashboard({QStringLiteral("1RSS"), QStringLiteral("RQly")});
        // The new tiles are there at once, but old ones are removed later by the event loop. That
        // is why the count can be compared directly here and has to be polled after the profile
        // changes.
        QCOMPARE(win.findChildren<QLabel *>(QStringLiteral("pinnedValue")).size(), 2);

        const QString other = pm.createProfile(QStringLiteral("Other"));
        // The new profile has neither pinned sensors nor a receiver with GPS, so the tiles and the
        // Location card both have to go.
        QVERIFY(pm.setActiveProfile(other));
        // The old tiles go with the next turn of the event loop.
        QTRY_COMPARE(win.findChildren<QLabel *>(QStringLiteral("pinnedValue")).size(), 0);
        QVERIFY(find(win, "pinnedTiles")->isHidden());
        QVERIFY(find(win, "locationCard")->isHidden());

        // Going back brings both again without setting them anew: the pins and the receiver's
        // capabilities belong to the profile, not to the window.
        QVERIFY(pm.setActiveProfile(first));
        QTRY_COMPARE(win.findChildren<QLabel *>(QStringLiteral("pinnedValue")).size(), 2);
        QVERIFY(!find(win, "locationCard")->isHidden());
    }

    void theGaugeSpansTheSteeringAngle_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("span");
        // An angle of 0 means not set, and the whole rotation counts. Otherwise the smaller of the
        // two wins, as the last row shows: the wheel cannot turn to 900 degrees when it stops at
        // 540.
        QTest::newRow("no angle set") << 900 << 0 << 900;
        QTest::newRow("angle below the rotation") << 900 << 540 << 540;
        QTest::newRow("angle equal to the rotation") << 540 << 540 << 540;
        QTest::newRow("angle above the rotation") << 540 << 900 << 540;
    }
    void theGaugeSpansTheSteeringAngle()
    {
        QFETCH(int, rotation);
        QFETCH(int, angle);
        QFETCH(int, span);
        WindowRig w;
        MainWindow &win = w.open();
        VelarcController &c = w.controller();
        velarc::AxisSettings axes = c.axisSettings();
        axes.wheelRotationDeg = rotation;
        axes.steeringAngleDeg = angle;
        c.setAxisSettings(axes);
        QVERIFY(c.connectWheelBase(0));
        w.rig.setSteering(0.2f);
        // Waits until the turned wheel has reached the controller; at 0 degrees the comparison
        // below would hold for whatever span is used.
        QTRY_VERIFY(c.steeringAngleDeg() > 1.0f);
        win.updateLiveInputs();
        const float degrees = c.steeringAngleDeg();
        // Full deflection is half the span to either side. With a span of 540, 90 degrees give 90
        // / 270, a third of the gauge; beyond 270 it stays at 1. The number beside it is the angle
        // itself and does not depend on the span.
        QCOMPARE(win.steeringGauge()->value(), std::clamp(degrees / (float(span) * 0.5f), -1.0f, 1.0f));
        QCOMPARE(win.steeringGauge()->shownNumber(), velarc::SteeringGaugeWidget::roundHalfAway(degrees));
        // Neutral shows in the disabled ink.
        QCOMPARE(text(win, "gearLabel"), QStringLiteral("N"));
        QVERIFY(find(win, "gearLabel")->styleSheet().contains(kivo::colorName(kivo::theme::inkDisabled)));
    }

    void autoStartFollowsTheControllerBothWays()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        VelarcController &c = w.controller();
        auto *button = find<QPushButton>(win, "autoStartBtn");
        QCOMPARE(button->isChecked(), c.autoStartEnabled());
        // Starts from whatever state was loaded and flips it, so the test does not depend on the
        // default. The first flip goes from controller to button, the second from button to
        // controller.
        c.setAutoStartEnabled(!button->isChecked());
        QCOMPARE(button->isChecked(), c.autoStartEnabled());
        button->toggle();
        QCOMPARE(c.autoStartEnabled(), button->isChecked());
    }

    void forceFeedbackSetUpOpensItsDialog()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(w.controller().connectWheelBase(0));
        // A marker that disappears only if the page reads the status again after the dialog has
        // closed.
        find<QLabel>(win, "ffbStatus")->setText(QStringLiteral("x"));
        DialogAnswer<velarc::WheelFfbDialog> answer([](velarc::WheelFfbDialog *d) { d->reject(); });
        find<QPushButton>(win, "ffbSetupBtn")->click();
        QCOMPARE(answer.count, 1);
        // The status is read again once the dialog closes.
        QCOMPARE(text(win, "ffbStatus"), QStringLiteral("Off: the wheel uses its own centering"));
    }

    void namesAndValuesShowAsWritten()
    {
        auto &v = velarc::platform::VirtualGameControllers::instance();
        WindowRig w(false);
        velarc::platform::VirtualDeviceSpec spec;
        spec.instanceName = QStringLiteral("<b>Wheel</b> & Co");
        // Added before the window opens, so it is in the first scan. Unlike the rig's wheel, this
        // one was not given force feedback, and its entry has no [FFB] at the end.
        v.addDevice(spec);
        MainWindow &win = w.open();
        auto *combo = find<QComboBox>(win, "wheelBaseCombo");
        QCOMPARE(combo->itemText(1), QStringLiteral("<b>Wheel</b> & Co (8 axes, 128 btn)"));
        QVERIFY(choose(win, "wheelBaseCombo", 0));
        rowOf(win, "wheelBaseCombo")->connectButton()->click();
        QVERIFY(w.controller().isWheelBaseConnected());
        QCOMPARE(combo->currentIndex(), 1);

        // No sensor of this name has sent anything, so the tile shows the key as its title and a
        // dash marked stale. As rich text the title would lose its tags and "&amp;" would turn
        // into "&"; plain text keeps both.
        w.controller().setTelemetryDashboard({QStringLiteral("<i>X</i>&amp;")});
        QTRY_VERIFY(!find(win, "pinnedTiles")->isHidden());
        auto *title = find<QLabel>(win, "pinnedTitle");
        QCOMPARE(title->text(), QStringLiteral("<i>X</i>&amp;"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(find<QLabel>(win, "pinnedValue")->textFormat(), Qt::PlainText);
        QCOMPARE(find<QLabel>(win, "pinnedValue")->text(), QStringLiteral("—"));
        QVERIFY(find<QLabel>(win, "pinnedValue")->property("stale").toBool());
    }

    // One drive on the real window: connect through the page, the pedal
    // check, the stream, the telemetry and the cable pulled at the end.
    void aDriveEndToEnd()
    {
        SimWindow s;
        MainWindow &win = *s.win;
        VelarcController &c = s.c();
        // Shortens the time until pinned values turn stale to 150 ms, so the test need not wait
        // long after the stream stops. The GPS limit keeps its normal value.
        win.setStaleLimits(150, MainWindow::GpsStaleMs);
        win.show();
        // The window has to be really on screen here, because the map asks for tiles when it is
        // painted.
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        win.showPage(MainWindow::CarPage);

        QVERIFY(s.connectThroughThePage());
        for (const char *combo : {"transmitterCombo", "wheelBaseCombo", "pedalsCombo", "shifterCombo"})
            QCOMPARE(rowOf(win, combo)->state(), kivo::DeviceRow::Connected);
        QCOMPARE(text(win, "devicesSubtitle"), QStringLiteral("All required devices connected"));
        auto *button = find<kivo::TxButton>(win, "startStopBtn");
        QCOMPARE(button->state(), kivo::TxButton::Go);
        QVERIFY(s.sim.waitUntil([&] { return c.isTransmitterAuthorized(); }));

        // Forgets what was recorded while connecting, so the START line and the frames counted
        // below belong to this start.
        s.sim.clearRecords();
        QVERIFY(s.startThroughThePage());
        QVERIFY(s.sim.waitForLine(QStringLiteral("START")));
        QVERIFY(s.sim.waitForRcFrames(60));
        QCOMPARE(toastText(win), QStringLiteral("Transmission started"));
        QCOMPARE(text(win, "transmissionHint"), QStringLiteral("Sending 16 channels to the receiver"));
        QCOMPARE(button->state(), kivo::TxButton::Stop);
        {
            const QList<kivotest::SimRcFrame> frames = s.sim.rcFrames();
            std::vector<double> gaps;
            for (int i = 1; i < frames.size(); ++i)
                gaps.push_back(std::chrono::duration<double, std::milli>(frames[i].at - frames[i - 1].at).count());
            std::sort(gaps.begin(), gaps.end());
            // The median ignores single late frames on a busy machine. Between 5 and 10 ms means
            // 100 to 200 frames a second.
            const double median = gaps[gaps.size() / 2];
            QVERIFY2(median > 5.0 && median < 10.0, qPrintable(QString::number(median)));
        }

        // Live inputs.
        s.w.rig.setSteering(0.6f);
        s.w.rig.setThrottle(0.5f);
        QTRY_VERIFY(win.steeringGauge()->value() > 0.2f);
        QVERIFY(win.steeringGauge()->shownNumber() > 0);
        // The controller gives the throttle from -1 to 1, and the label shows 0 to 100%: 0 becomes
        // (0 + 1) * 50 = 50%. Both sides are read again on each try, since the label follows the
        // controller with a delay.
        QTRY_COMPARE(text(win, "throttleValue"),
                     QStringLiteral("%1%").arg(std::lround((c.throttle() + 1.0) * 50.0)));
        QVERIFY(text(win, "throttleValue") != QLatin1String("0%"));
        auto *ch1 = win.findChild<kivo::ChannelCell *>(QStringLiteral("channelCell1"));
        QTRY_COMPARE(ch1->valueLabel()->text(), QString::number(MainWindow::channelMicroseconds(c.channel(0))));
        // Steering to this side has to raise the channel above its centre of 1500 µs.
        QVERIFY(ch1->valueLabel()->text().toInt() > 1500);
        s.w.rig.setShifterButton(0, true);
        // Which gear the button stands for depends on the mapping, so the test asks the controller
        // and checks just that the page agrees, with R for a negative gear.
        QTRY_VERIFY(c.gear() != 0);
        QTRY_COMPARE(text(win, "gearLabel"), c.gear() < 0 ? QStringLiteral("R") : QString::number(c.gear()));
        s.w.rig.setShifterButton(0, false);
        QTRY_COMPARE(text(win, "gearLabel"), QStringLiteral("N"));
        s.w.rig.setThrottle(0.0f);

        // Telemetry, with garbage, bad CRCs and unknown frames mixed in.
        c.setTelemetryDashboard({QStringLiteral("1RSS"), QStringLiteral("RQly")});
        kivotest::SimStreamOptions stream;
        stream.rateHz = 60;
        // Every seventh frame fails its checksum and has to be dropped without disturbing the
        // values around it.
        stream.badCrcEvery = 7;
        // An unknown frame type among the known ones.
        stream.frameTypes << 0x7A;
        s.sim.startTelemetryStream(stream);
        QTRY_VERIFY(text(win, "linkStatusLabel").endsWith(QLatin1String("Connected to the car")));
        // Loose bytes in the middle of the stream. The values below can only arrive if the reader
        // finds the start of the next good frame again.
        QVERIFY(s.sim.sendBytes(QByteArray::fromHex("c8ff00deadbeef0102ea0332aa") + QByteArray(40, '\xEA')));
        QTRY_COMPARE(text(win, "signalValue"), QStringLiteral("-50 dBm"));
        QCOMPARE(text(win, "linkQualityValue"), QStringLiteral("100%"));
        // The card was hidden because this profile had not seen GPS. The first GPS telemetry
        // records the capability, which brings the card up without a setting.
        QTRY_VERIFY(!find(win, "locationCard")->isHidden());
        QVERIFY(c.receiverConfigManager()->receiverCaps().gps);
        QTRY_COMPARE(text(win, "locationStatus"), QStringLiteral("Live · 47.37689, 8.54169"));
        QCOMPARE(text(win, "satellitesValue"), QStringLiteral("9"));
        QCOMPARE(text(win, "gpsSpeedValue"), QStringLiteral("12.5 km/h"));
        QVERIFY(win.mapView()->isVisibleTo(&win));
        QTRY_VERIFY(win.mapView()->hasFix());
        // Tiles are fetched for what is painted: scroll the map into view.
        find<QScrollArea>(win, "carPage")->ensureWidgetVisible(win.mapView());
        QTRY_VERIFY(!s.tiles.requests().isEmpty());
        QVERIFY(find(win, "pinnedTiles")->isVisibleTo(&win));
        const QList<QLabel *> values = win.findChildren<QLabel *>(QStringLiteral("pinnedValue"));
        QCOMPARE(values.size(), 2);
        // Polled because with the 150 ms limit a short pause in the stream can mark a value stale
        // for a moment.
        QTRY_VERIFY(!values[0]->property("stale").toBool() && !values[1]->property("stale").toBool());
        QCOMPARE(values[0]->text(), c.telemetrySensor(QStringLiteral("1RSS"))->valueText);
        QVERIFY(!values[0]->text().isEmpty());

        // The car goes quiet: the tiles keep their last values, marked stale.
        s.sim.stopTelemetryStream();
        // The link is given up later than the 150 ms limit of the pinned values, so those can be
        // compared at once when this text appears.
        QTRY_VERIFY(text(win, "linkStatusLabel").endsWith(QLatin1String("off or out of range)")));
        QCOMPARE(text(win, "signalValue"), QStringLiteral("—"));
        QCOMPARE(text(win, "linkQualityValue"), QStringLiteral("0%"));
        QVERIFY(values[0]->property("stale").toBool());
        QCOMPARE(values[0]->styleSheet().isEmpty(), false);
        QCOMPARE(values[0]->text(), c.telemetrySensor(QStringLiteral("1RSS"))->valueText);
        // A silent car does not end the transmission: the channels go on, so the car can be driven
        // again when it comes back into range.
        QVERIFY(c.isRunning());

        // Stop, then pull the cable.
        s.sim.clearRecords();
        button->click();
        QVERIFY(s.sim.waitForLine(QStringLiteral("STOP")));
        QVERIFY(!c.isRunning());
        QCOMPARE(toastText(win), QStringLiteral("Transmission stopped"));
        QCOMPARE(ch1->valueLabel()->text(), QStringLiteral("—"));
        QCOMPARE(text(win, "linkStatusLabel").endsWith(QLatin1String("start transmission")), true);
        s.sim.unplug();
        QTRY_COMPARE(rowOf(win, "transmitterCombo")->state(), kivo::DeviceRow::NotConnected);
        QCOMPARE(button->state(), kivo::TxButton::Locked);
        // The wheel base and the pedals are still connected; just the transmitter is gone.
        QCOMPARE(text(win, "devicesSubtitle"), QStringLiteral("2 of 3 required devices connected"));
    }

    void pullingTheCableWhileDrivingStops()
    {
        SimWindow s;
        QVERIFY(s.connectThroughThePage());
        QVERIFY(s.sim.waitUntil([&] { return s.c().isTransmitterAuthorized(); }));
        QVERIFY(s.startThroughThePage());
        // Here the cable goes while frames are being sent, with no stop before it. The controller
        // has to end the transmission by itself, and the page has to lock the button.
        s.sim.unplug();
        QTRY_VERIFY(!s.c().isRunning());
        QTRY_COMPARE(find<kivo::TxButton>(*s.win, "startStopBtn")->state(), kivo::TxButton::Locked);
        QCOMPARE(rowOf(*s.win, "transmitterCombo")->state(), kivo::DeviceRow::NotConnected);
        // Mark 0 is the transmitter's, and an empty text means that the requirement is no longer
        // met.
        QCOMPARE(text(*s.win, "requiredMark0"), QString());
    }
};

// Supplies main() with a QApplication and runs the test slots. The moc output is included at the
// end because the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TestCarPage)
#include "tst_carpage.moc"
