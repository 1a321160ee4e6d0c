// The Telemetry dialog built in steps (as its openers build it, so the tick
// runs in between) ends up as the dialog built at once, whatever the car and
// the sensor list do while its tabs are still to come.

#include "core/velarccontroller.h"
#include "link/ui/transmissionview.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"
#include "sim/transmitterbench.h"
#include "sim/widgetdescription.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

using kivotest::ControllerRig;
using kivotest::SimTransmitter;
using velarc::TransmissionView;
using velarc::VelarcController;

namespace {

using Bench = kivotest::TransmitterBench;

void showTab(TransmissionView &v, int tab)
{
    if (tab == TransmissionView::RfTab)
        v.showRfSettingsTab();
    else if (tab == TransmissionView::ReceiverTab)
        v.showReceiverTab();
}

QTabWidget *tabsOf(TransmissionView &v)
{
    return v.findChild<QTabWidget *>();
}

} // namespace

class TstTransmissionViewSteps : public QObject
{
    Q_OBJECT

private slots:
    void builtInStepsShowsWhatBuiltAtOnceShows_data();
    void builtInStepsShowsWhatBuiltAtOnceShows();
    void aTabSwitchedToEarlyIsCompleteAtOnce_data();
    void aTabSwitchedToEarlyIsCompleteAtOnce();
};

void TstTransmissionViewSteps::builtInStepsShowsWhatBuiltAtOnceShows_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("telemetry") << int(TransmissionView::TelemetryTab);
    QTest::newRow("rf settings") << int(TransmissionView::RfTab);
    QTest::newRow("receiver") << int(TransmissionView::ReceiverTab);
}

void TstTransmissionViewSteps::builtInStepsShowsWhatBuiltAtOnceShows()
{
    QFETCH(int, tab);
    Bench b;
    QVERIFY(b.connect());
    b.c.setTelemetryDiscover(true);
    // The car is linked already: a hidden receiver page built at once does
    // not refit its height when the link comes up, whichever way it is built.
    QVERIFY(b.sim.sendLinkStatistics());
    QTRY_VERIFY(b.c.hasLinkStatistics());

    TransmissionView atOnce(&b.c);
    showTab(atOnce, tab);
    QVERIFY(atOnce.isBuilt());
    TransmissionView inSteps(&b.c, nullptr, {}, TransmissionView::Build::InSteps);
    QSignalSpy built(&inSteps, &TransmissionView::built);
    showTab(inSteps, tab);
    QVERIFY(!inSteps.isBuilt());
    QSignalSpy lines(&b.c, &VelarcController::transmitterLineReceived);

    // The car talks and new sensors join the list before any tab is built,
    // and again while the hidden tabs are still to come.
    QVERIFY(b.sim.sendLinkStatistics());
    QVERIFY(b.sim.sendBattery());
    QVERIFY(b.sim.sendLine(QStringLiteral("first line")));
    QTRY_VERIFY(b.c.telemetrySensorRows().size() > 8);
    inSteps.show();
    QCOMPARE(tabsOf(inSteps)->currentIndex(), tab);
    QVERIFY(!inSteps.isBuilt());
    QVERIFY(b.sim.sendGps());
    QVERIFY(b.sim.sendLine(QStringLiteral("second line")));
    const int before = int(b.c.telemetrySensorRows().size());
    QTRY_VERIFY(b.c.telemetrySensorRows().size() > before);
    // A sensor renamed from the phone app meanwhile.
    const QString key = b.c.telemetrySensorRows().constFirst().key;
    b.c.renameTelemetrySensor(key, QStringLiteral("Front pack"));
    QTRY_VERIFY(inSteps.isBuilt());
    QCOMPARE(built.count(), 1);
    auto arrived = [&lines] {
        for (const QList<QVariant> &args : std::as_const(lines))
            // Binary frames may run into a text line.
            if (args.constFirst().toString().trimmed().endsWith(QLatin1String("second line")))
                return true;
        return false;
    };
    QTRY_VERIFY(arrived());

    QCOMPARE(b.c.telemetrySensor(key)->customLabel, QStringLiteral("Front pack"));

    atOnce.onFlushTick();
    inSteps.onFlushTick();
    QCOMPARE(kivotest::describeShownDialog(&inSteps).size(), kivotest::describeShownDialog(&atOnce).size());
    // Tab by tab as the user sees it. Sorted: Qt orders a view's own parts
    // (header, scroll bar holders) by when they were first laid out. Scroll
    // bars aside: a hidden receiver page fits its height to the state it last
    // laid out in, so the pages' common height may differ by a row of the
    // sensor list between the two (the dialog built at once keeps the older).
    auto withoutScrollBars = [](QStringList lines) {
        lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("QScrollBar ")); });
        lines.sort();
        return lines;
    };
    for (int i = 0; i < TransmissionView::TabCount; ++i) {
        tabsOf(inSteps)->setCurrentIndex(i);
        tabsOf(atOnce)->setCurrentIndex(i);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(withoutScrollBars(kivotest::describeWidgets(tabsOf(inSteps)->widget(i))),
                 withoutScrollBars(kivotest::describeWidgets(tabsOf(atOnce)->widget(i))));
    }
    QCOMPARE(inSteps.rfPageState(), atOnce.rfPageState());
}

void TstTransmissionViewSteps::aTabSwitchedToEarlyIsCompleteAtOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");
    QTest::newRow("telemetry, then receiver") << int(TransmissionView::TelemetryTab)
                                              << int(TransmissionView::ReceiverTab);
    QTest::newRow("receiver, then rf settings") << int(TransmissionView::ReceiverTab)
                                                << int(TransmissionView::RfTab);
    QTest::newRow("rf settings, then telemetry") << int(TransmissionView::RfTab)
                                                 << int(TransmissionView::TelemetryTab);
}

void TstTransmissionViewSteps::aTabSwitchedToEarlyIsCompleteAtOnce()
{
    QFETCH(int, first);
    QFETCH(int, then);
    ControllerRig rig(false);
    TransmissionView reference(&rig.controller());
    QTabWidget *referenceTabs = tabsOf(reference);

    TransmissionView v(&rig.controller(), nullptr, {}, TransmissionView::Build::InSteps);
    showTab(v, first);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QTabWidget *tabs = tabsOf(v);
    // Up when shown: complete, to the port list of the receiver's page.
    QCOMPARE(kivotest::describeWidgets(tabs->widget(first)),
             kivotest::describeWidgets(referenceTabs->widget(first)));
    QVERIFY(!v.isBuilt());
    // No turn of the event loop in between: the click builds it.
    tabs->setCurrentIndex(then);
    QCOMPARE(kivotest::describeWidgets(tabs->widget(then)).size(),
             kivotest::describeWidgets(referenceTabs->widget(then)).size());
    QVERIFY(tabs->widget(then)->findChildren<QWidget *>().size() > 3);
    if (then == TransmissionView::ReceiverTab)
        QVERIFY(tabs->widget(then)->findChild<QComboBox *>()->count() > 0);
    QTRY_VERIFY(v.isBuilt());
}

QTEST_MAIN(TstTransmissionViewSteps)
#include "tst_transmissionviewsteps.moc"
