// Renders every page of the main window and the terms-of-use dialog into PNG
// files, for looking at. Usage: app_gallery light|dark OUTPUT_FOLDER

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "kivoui/segmented.h"
#include "app/pedalverificationdialog.h"
#include "app/steeringgaugewidget.h"
#include "core/velarccontroller.h"
#include "kivoui/mapview.h"
#include "kivoui/motion.h"
#include "kivoui/theme.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"
#include "sim/tileserver.h"
#include "app/windowrig.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include <cstdio>

namespace {

// Output folder for the pictures. main sets it from the second argument and creates it before the
// first save(). The counter below it collects pictures that could not be written, so one bad file
// does not end the run and main can still turn it into the exit code.
QString g_out;
int g_failures = 0;

// Pending events run first so that queued layout and repaint work is in the picture. grab()
// renders the widget with its children and does not copy the screen, which is why the content of a
// scroll area can be saved at full height though the window shows just a part of it.
void save(QWidget *w, const QString &name)
{
    QCoreApplication::processEvents();
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// A plain map tile with a grid and a road, so the map reads as one.
QByteArray tileImage(const QString &path)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xEE, 0xF0, 0xE6));
    QPainter p(&image);
    p.setPen(QPen(QColor(0xD6, 0xDB, 0xCF), 1));
    for (int i = 0; i <= 256; i += 32) {
        p.drawLine(i, 0, i, 256);
        p.drawLine(0, i, 256, i);
    }
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 10));
    // The hash of the path puts the left end of the road between y 40 and 199, so neighbouring
    // tiles look different, while the right end stays at 120.
    p.drawLine(0, 40 + int(qHash(path) % 160), 256, 120);
    // Ends painting before the image is read and encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The RC-car page while driving: the simulated transmitter streams
// telemetry, the wheel is turned and the throttle half down.
void driveAndSave(MainWindow &window, kivotest::ControllerRig &rig)
{
    // The port holds a pointer to the transmitter, so the transmitter is declared first and
    // destroyed last.
    kivotest::SimTransmitter sim;
    kivotest::SimTransmitterPort port(&sim);
    velarc::VelarcController *c = window.controller();
    window.showPage(MainWindow::CarPage);
    // The simulated port came into being after the window did, so the device lists are read again.
    window.findChild<QPushButton *>(QStringLiteral("refreshDevicesBtn"))->click();
    c->connectTransmitter(sim.portName(), 115200);
    c->connectWheelBase(0);
    c->connectPedals(1);
    c->connectShifter(2);
    sim.waitUntil([&] { return c->isTransmitterAuthorized(); }, 3000);
    kivotest::SimStreamOptions stream;
    stream.rateHz = 60;
    sim.startTelemetryStream(stream);
    // Started while the throttle is still released: a start with the throttle down is refused. The
    // wheel, throttle and gear move afterwards.
    c->startTransmission();
    c->enableWheelFfb();
    rig.setSteering(0.32f);
    rig.setThrottle(0.62f);
    rig.setShifterButton(2, true);
    QTest::qWait(700);
    // Pins the first four sensors that have arrived by now, or fewer when the stream has produced
    // fewer.
    QStringList pinned;
    for (const velarc::TelemetryRow &row : c->telemetrySensorRows()) {
        if (pinned.size() < 4)
            pinned << row.key;
    }
    c->setTelemetryDashboard(pinned);
    // Emits the controller's own signal, so the readout has a fixed level to show whatever the
    // wheel base does; 0.347 reads as +35%.
    emit c->ffbLevelReceived(0.347f);
    QTest::qWait(600);
    save(&window, QStringLiteral("page-1-rccar-driving"));
    auto *page = window.findChild<QScrollArea *>(QStringLiteral("carPage"));
    if (page && page->widget()) {
        // The map fetches tiles for what is painted, so it has to be scrolled into view and given
        // time before the next pictures.
        page->ensureWidgetVisible(window.mapView());
        QTest::qWait(600);
        save(&window, QStringLiteral("page-1-rccar-driving-scrolled"));
        save(page->widget(), QStringLiteral("page-1-rccar-driving-full"));
        // The Configure card open on its Extras tab, and the debug console.
        if (auto *toggle = window.findChild<QPushButton *>(QStringLiteral("configureToggle")))
            toggle->click();
        if (auto *tabs = window.findChild<kivo::Segmented *>(QStringLiteral("configureTabs")))
            tabs->setCurrentIndex(1, false);
        window.onToggleDebugPanel();
        qInfo("Configure card and debug console shown");
        QTest::qWait(600);
        save(page->widget(), QStringLiteral("page-1-rccar-configure-full"));
        if (auto *tabs = window.findChild<kivo::Segmented *>(QStringLiteral("configureTabs")))
            tabs->setCurrentIndex(2, false);
        QTest::qWait(300);
        save(page->widget(), QStringLiteral("page-1-rccar-configure-firmware-full"));
        // Closes the console and the card again, so the narrow picture below starts from the plain
        // page.
        window.onToggleDebugPanel();
        if (auto *toggle = window.findChild<QPushButton *>(QStringLiteral("configureToggle")))
            toggle->click();
    }

    const QSize size = window.size();
    // At the minimum width the page stacks its columns. The former size is put back afterwards.
    window.resize(MainWindow::MinimumWidth, 860);
    QTest::qWait(400);
    save(&window, QStringLiteral("page-1-rccar-narrow"));
    window.resize(size);
    QTest::qWait(200);

    velarc::PedalVerificationDialog check(c, &window);
    rig.setShifterButton(2, false);
    rig.setThrottle(0.0f);
    rig.setBrake(0.7f);
    // show() returns at once where exec() would block, so this function can take the picture and
    // hide the dialog itself.
    check.show();
    QTest::qWait(300);
    save(&check, QStringLiteral("pedal-check"));
    check.hide();
    rig.setBrake(0.0f);

    sim.stopTelemetryStream();
    c->stopTransmission();
}

void saveGauges()
{
    QWidget strip;
    strip.setObjectName(QStringLiteral("gaugeStrip"));
    auto *row = new QHBoxLayout(&strip);
    // With angle set, the gauge gets both the value and the degrees; otherwise the value alone,
    // and the degrees in that row go unused.
    const struct
    {
        float value;
        float degrees;
        bool angle;
    } gauges[] = {{-1.0f, -450.0f, true}, {-0.25f, -112.4f, true}, {0.0f, 0.0f, false}, {0.5f, 0.0f, false},
                  {1.0f, 450.0f, true}};
    for (const auto &g : gauges) {
        auto *gauge = new velarc::SteeringGaugeWidget(&strip);
        if (g.angle)
            gauge->setValue(g.value, g.degrees);
        else
            gauge->setValue(g.value);
        row->addWidget(gauge);
    }
    auto *wide = new velarc::SteeringGaugeWidget(&strip);
    wide->setFixedSize(260, 140);
    wide->setValue(0.3f, 54.0f);
    row->addWidget(wide);
    // The selector names the strip, so the gauges inside do not take over its background.
    strip.setStyleSheet(QStringLiteral("QWidget#gaugeStrip { background: %1; }")
                            .arg(kivo::colorName(kivo::theme::surface)));
    strip.show();
    QTest::qWait(100);
    save(&strip, QStringLiteral("steering-gauges"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_gallery light|dark OUTPUT_FOLDER\n");
        return 2;
    }
    // Both variables have to be in the environment before the code that reads them runs, so they
    // come ahead of the application object and the rig.
    qputenv("ORNKIVO_THEME", argv[1]);
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    QApplication app(argc, argv);
    // A private folder, the virtual wheel base, pedals and shifter; the
    // window makes its own controller on them.
    kivotest::ControllerRig rig;
    rig.destroyController();
    kivo::applyTheme(&app);
    kivotest::TileServer tiles;
    tiles.setHandler([](const QString &path) {
        kivotest::TileServer::Response r;
        r.body = tileImage(path);
        return r;
    });
    tiles.listen();
    // Stored before the window exists, so that its map loads from the local server from the start.
    QSettings().setValue(QLatin1String(kivo::MapView::kTileServerKey), tiles.baseUrl());
    // Keeps animations from being caught halfway in a picture.
    kivo::Motion::instance()->setReduced(true);
    g_out = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(g_out))
        return 1;

    // Loopback only, with the real auto-connect interval.
    const MainWindowOptions o = apptest::loopbackOptions(MainWindowOptions().autoConnectRetryMs);
    MainWindow window(nullptr, o);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    const char *const names[] = {"home", "rccar", "info", "vehicles", "helicopter", "motionchooser", "motion", "race"};
    // The index is both the page number and the position in names, so the list has to follow the
    // order of the window's pages.
    for (int i = 0; i < 8; ++i) {
        if (i == MainWindow::MotionPage)
            window.openMotionPage(QStringLiteral("motion_3dof"));
        else
            window.showPage(i);
        QTest::qWait(50);
        save(&window, QStringLiteral("page-%1-%2").arg(i).arg(QLatin1String(names[i])));
    }

    velarc::DisclaimerDialog disclaimer(&window);
    disclaimer.show();
    QTest::qWait(300);
    save(&disclaimer, QStringLiteral("disclaimer"));
    disclaimer.hide();

    saveGauges();
    // Comes last because it connects devices and starts transmission, while the pictures above
    // show the idle window.
    driveAndSave(window, rig);
    return g_failures ? 1 : 0;
}
