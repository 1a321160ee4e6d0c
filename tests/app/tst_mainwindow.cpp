/*
 * Drives a real MainWindow through its pages, disclaimer gate, status pills, overlays, error
 * boxes, theme restart, shutdown and device auto-connect, and checks what the user would see. A
 * test builds a WindowRig, prepares settings, ports or devices where the window's constructor
 * needs them, and then calls open(). Modal dialogs and menus block their caller, so whatever
 * answers them is armed before the call that shows them. Results that arrive through the event
 * loop are awaited with QTRY macros, while a plain QCOMPARE or QVERIFY demands that the result is
 * there at once. Tests that use the transmitter's port or a running stream build the rig without
 * the false argument.
 */
#include "windowrig.h"

#include "app/programrestart.h"
#include "core/inputdevice.h"
#include "kivoui/card.h"
#include "kivoui/motion.h"
#include "kivoui/pageheader.h"
#include "kivoui/pagestack.h"
#include "kivoui/pill.h"
#include "kivoui/sidebar.h"
#include "kivoui/toast.h"
#include "motion/motionsystemcontroller.h"
#include "race/racecontrol.h"
#include "race/ui/racecontrolpage.h"
#include "server/ui/webstatusdialog.h"
#include "server/websocketserver.h"
#include "sim/failingrename.h"
#include "sim/modalanswer.h"

#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QMouseEvent>
#include <QWebSocket>
#include <QWindow>
#include <QMessageBox>
#include <QTcpServer>
#include <QPushButton>
#include <QSignalSpy>
#include <QJsonArray>
#include <QtTest>

using apptest::DialogAnswer;
using apptest::WindowRig;
using velarc::DisclaimerDialog;

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void startsOnTheDashboardWithNoPills()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QCOMPARE(win.windowTitle(), QStringLiteral("Tessaro KIVO"));
        QCOMPARE(win.size(), QSize(1440, 900));
        QCOMPARE(win.minimumSize(), QSize(1000, 680));
        QVERIFY(win.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(win.currentPage(), 0);
        QCOMPARE(win.pageStack()->objectName(), QStringLiteral("contentStack"));
        QCOMPARE(win.pageStack()->count(), 8);
        QCOMPARE(win.pageHeader()->titleLabel()->text(), QStringLiteral("Dashboard"));
        QCOMPARE(win.sidebar()->versionLabel()->text(), QStringLiteral("v1.3.6"));
        // The window is never shown here, so isVisible() would be false for every child.
        // isHidden() asks whether the pill itself was hidden, which is what the page decides.
        for (kivo::Pill *p : {win.transmitterPill(), win.webPill(), win.profilePill(), win.controllerPill()})
            QVERIFY(p->isHidden());
        // A hidden pill still carries its current value, so it is right as soon as a page shows
        // it.
        QCOMPARE(win.transmitterPill()->value(), QStringLiteral("Not connected"));
        QCOMPARE(win.bridgeCardPill()->text(), QStringLiteral("Transmitter not connected"));
        QCOMPARE(win.motionCardPill()->text(), QStringLiteral("Controller offline"));
        QCOMPARE(win.controllerPill()->value(), QStringLiteral("Offline"));
    }

    // Each step is a verb with an optional argument after a colon, and the columns describe the
    // state after the last step. An empty back text means the back button is hidden, and -1 means
    // no sidebar item is selected. Sidebar numbers are not page numbers: nav:1 leads to page 5,
    // nav:2 to page 3 and nav:3 to page 7. For "car card", nav:2 gives page 3, then rc_car gives
    // page 1 with "Velarc" to go back to, sidebar item 2 still selected and the pills twp-.
    void navigation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("back");
        QTest::addColumn<int>("sidebarItem");
        // Shown pills: transmitter, web, profile, controller.
        QTest::addColumn<QString>("pills");

        QTest::newRow("sidebar dashboard") << QStringList{"nav:2", "nav:0"} << 0 << "Dashboard" << "" << 0 << "----";
        QTest::newRow("sidebar motion") << QStringList{"nav:1"} << 5 << "ORN Motion System" << "" << 1 << "---c";
        QTest::newRow("sidebar velarc") << QStringList{"nav:2"} << 3 << "Velarc" << "" << 2 << "tw--";
        QTest::newRow("sidebar race control") << QStringList{"nav:3"} << 7 << "Race control" << "" << 3 << "----";
        // An unknown item is ignored, so everything nav:2 set up must still stand.
        QTest::newRow("sidebar unknown item") << QStringList{"nav:2", "nav:9"} << 3 << "Velarc" << "" << 2 << "tw--";
        QTest::newRow("info button") << QStringList{"nav:2", "info"} << 2 << "Info" << "" << -1 << "----";
        QTest::newRow("motion card 3dof") << QStringList{"motion:motion_3dof"} << 6 << "3DOF ORN Motion System"
                                          << "Motion System" << 1 << "---c";
        QTest::newRow("motion card 2dof") << QStringList{"motion:motion_2dof"} << 6 << "2DOF ORN Motion System"
                                          << "Motion System" << 1 << "---c";
        QTest::newRow("unknown motion id") << QStringList{"nav:1", "motion:motion_4dof"} << 5 << "ORN Motion System"
                                           << "" << 1 << "---c";
        // openProduct() also takes motion ids and must end on the same page as openMotionPage().
        QTest::newRow("motion product") << QStringList{"product:motion_5dof"} << 6 << "5DOF ORN Motion System"
                                        << "Motion System" << 1 << "---c";
        QTest::newRow("back from motion") << QStringList{"motion:motion_3dof", "back"} << 5 << "ORN Motion System"
                                          << "" << 1 << "---c";
        QTest::newRow("car card") << QStringList{"nav:2", "product:rc_car"} << 1 << "RC Car" << "Velarc" << 2
                                  << "twp-";
        QTest::newRow("back from car") << QStringList{"product:rc_car", "back"} << 3 << "Velarc" << "" << 2 << "tw--";
        QTest::newRow("helicopter card") << QStringList{"nav:2", "product:rc_helicopter"} << 4 << "RC Helicopter"
                                         << "Velarc" << 2 << "twp-";
        QTest::newRow("back from helicopter") << QStringList{"product:rc_helicopter", "back"} << 3 << "Velarc" << ""
                                              << 2 << "tw--";
        // The airplane has no page, so page 3 from nav:2 stays, with its title, sidebar item and
        // pills.
        QTest::newRow("airplane stays") << QStringList{"nav:2", "product:rc_airplane"} << 3 << "Velarc" << "" << 2
                                        << "tw--";
        QTest::newRow("home bridge card") << QStringList{"click:homeCard_bridge"} << 3 << "Velarc" << "" << 2
                                          << "tw--";
        QTest::newRow("home motion card") << QStringList{"click:homeCard_motion"} << 5 << "ORN Motion System" << ""
                                          << 1 << "---c";
        QTest::newRow("vehicle card") << QStringList{"nav:2", "click:vehicleCard_rc_car"} << 1 << "RC Car" << "Velarc"
                                      << 2 << "twp-";
        QTest::newRow("dimmed airplane card") << QStringList{"nav:2", "click:vehicleCard_rc_airplane"} << 3 << "Velarc"
                                              << "" << 2 << "tw--";
        QTest::newRow("motion chooser card") << QStringList{"nav:1", "click:motionCard_motion_2dof"} << 6
                                             << "2DOF ORN Motion System" << "Motion System" << 1 << "---c";
    }

    void navigation()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, back);
        QFETCH(int, sidebarItem);
        QFETCH(QString, pills);

        WindowRig w(false);
        // Without this the car and helicopter steps would stop at the disclaimer dialog, which
        // nothing in this test answers.
        WindowRig::acceptDisclaimer();
        MainWindow &win = w.open();
        // The click steps send real mouse events to the cards, so the window has to be on screen
        // first.
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        for (const QString &step : steps) {
            // Everything after the first colon; empty for "info" and "back", which take no
            // argument.
            const QString arg = step.section(':', 1);
            if (step.startsWith("nav:"))
                win.onNavigate(arg.toInt());
            else if (step == "info")
                win.onInfoButtonClicked();
            else if (step == "back")
                win.goBack();
            else if (step.startsWith("motion:"))
                win.openMotionPage(arg);
            else if (step.startsWith("product:"))
                win.openProduct(arg);
            else if (step.startsWith("click:")) {
                auto *card = win.findChild<kivo::Card *>(arg);
                QVERIFY2(card, qPrintable(arg));
                QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
            }
        }
        // The window's own page number and the stack's index are checked separately, so they
        // cannot drift apart unnoticed.
        QCOMPARE(win.currentPage(), page);
        QCOMPARE(win.pageStack()->currentIndex(), page);
        QCOMPARE(win.pageHeader()->titleLabel()->text(), title);
        QCOMPARE(win.pageHeader()->backButton()->isHidden(), back.isEmpty());
        // Compares the end of the text only, which leaves the button free to put something in
        // front of the page name.
        if (!back.isEmpty())
            QVERIFY(win.pageHeader()->backButton()->text().endsWith(back));
        QCOMPARE(win.sidebar()->currentIndex(), sidebarItem);
        // Builds one letter or dash per pill in the order of the pills column. With transmitter,
        // web and profile shown and the controller hidden it gives "twp-", so a failure prints the
        // whole set at once.
        const QString shown = QString(win.transmitterPill()->isHidden() ? '-' : 't')
                              + (win.webPill()->isHidden() ? '-' : 'w') + (win.profilePill()->isHidden() ? '-' : 'p')
                              + (win.controllerPill()->isHidden() ? '-' : 'c');
        QCOMPARE(shown, pills);
    }

    void motionPlaceholderHandsTheDegreesOfFreedomOn()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QCOMPARE(win.motionController()->platformDof(), 5);
        win.openMotionPage(QStringLiteral("motion_3dof"));
        QCOMPARE(win.motionController()->platformDof(), 3);
        // An id that is not known must change neither the controller nor the page: the platform
        // stays at 3 and the title at 3DOF.
        win.openMotionPage(QStringLiteral("motion_9dof"));
        QCOMPARE(win.motionController()->platformDof(), 3);
        QCOMPARE(win.pageHeader()->titleLabel()->text(), QStringLiteral("3DOF ORN Motion System"));
    }

    // The race control page works on the window's own race control.
    void racePageIsRaceControlOnTheWindowsModel()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        // The cast gives null if the stack holds some other widget at this index, so the next
        // check covers the page's type as well.
        auto *page = qobject_cast<velarc::RaceControlPage *>(win.pageStack()->widget(MainWindow::RacePage));
        QVERIFY(page);
        QVERIFY(win.raceControl());
        // The links open when the page is first shown, not with the window.
        win.show();
        // Gives a start that was wrongly tied to showing the window its chance to happen before
        // the check that nothing has started.
        QCoreApplication::processEvents();
        QVERIFY(!win.raceControl()->isStarted());
        win.showPage(MainWindow::RacePage);
        QTRY_VERIFY(win.raceControl()->isStarted());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("noStationsCard"))->isVisible());
        // Another page hides it, and a hidden page stops refreshing.
        win.showPage(MainWindow::HomePage);
        QTRY_VERIFY(!page->isVisible());
    }

    // The platform row names what the program was built for, like the build date.
    void infoPageShowsVersionPlatformAndBuildDate()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QStringList values;
        // The value labels share one object name, so they are told apart by their order: version,
        // platform, build date. Reordering the rows of the page breaks the checks below.
        for (QLabel *l : win.pageStack()->widget(MainWindow::InfoPage)->findChildren<QLabel *>(QStringLiteral("infoValue")))
            values << l->text();
        QCOMPARE(values.size(), 3);
        QCOMPARE(values.at(0), QStringLiteral("v1.3.6"));
#if defined(Q_OS_LINUX)
        QCOMPARE(values.at(1), QStringLiteral("Linux"));
#elif defined(Q_OS_WIN)
        QCOMPARE(values.at(1), QStringLiteral("Windows"));
#endif
        // One space is allowed before the day. The two spaces that __DATE__ puts before a
        // one-digit day would not match, so the page has to tidy them first.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2} \\d{4} \\d{2}:\\d{2}:\\d{2}$"))
                     .match(values.at(2))
                     .hasMatch(),
                 qPrintable(values.at(2)));
        auto *notes = win.findChild<QTextBrowser *>(QStringLiteral("changelogBrowser"));
        QVERIFY(notes);
        // The newest version must stand at the top of the notes, and the oldest one named here
        // must still be in them.
        QVERIFY(notes->toPlainText().startsWith(QStringLiteral("v1.3.6")));
        QVERIFY(notes->toPlainText().contains(QStringLiteral("v1.0.0")));
    }

    // The vehicle cards of one row share a height while their descriptions
    // wrap to different line counts; the titles still line up.
    void vehicleCardTitlesLineUp()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        win.showPage(MainWindow::VehiclesPage);
        QTRY_VERIFY(win.findChild<kivo::Card *>(QStringLiteral("vehicleCard_rc_car"))->isVisible());
        // Lets pending layout work finish, since the positions read below are meaningless before
        // it.
        QCoreApplication::processEvents();
        const struct
        {
            const char *card;
            const char *title;
        } cards[] = {{"vehicleCard_rc_car", "RC Car"},
                     {"vehicleCard_rc_helicopter", "RC Helicopter"},
                     {"vehicleCard_rc_airplane", "RC Airplane"}};
        QList<QPoint> cardTops;
        QList<int> titleTops;
        for (const auto &c : cards) {
            auto *card = win.findChild<kivo::Card *>(QLatin1String(c.card));
            QVERIFY2(card, c.card);
            QLabel *title = nullptr;
            for (QLabel *label : card->findChildren<QLabel *>()) {
                // The title label is found by its text, so a card whose title changes fails here
                // and not in the comparison of positions.
                if (label->text() == QLatin1String(c.title))
                    title = label;
            }
            QVERIFY2(title, c.title);
            // Each label's own position is relative to its parent. Mapped to the window, the
            // positions in different cards can be compared.
            cardTops << card->mapTo(&win, QPoint(0, 0));
            titleTops << title->mapTo(&win, QPoint(0, 0)).y();
        }
        // One row at the window's first size.
        QCOMPARE(cardTops.at(1).y(), cardTops.at(0).y());
        // The cards have to be level before equal title heights say anything about the layout
        // inside them.
        QCOMPARE(cardTops.at(2).y(), cardTops.at(0).y());
        QCOMPARE(titleTops.at(1), titleTops.at(0));
        QCOMPARE(titleTops.at(2), titleTops.at(0));
    }

    // No disclaimer answer is armed, because the airplane must show its toast without asking. The
    // window starts on page 0 and has to stay there.
    void airplaneShowsTheComingSoonToast()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        win.openProduct(QStringLiteral("rc_airplane"));
        auto *toast = win.findChild<kivo::Toast *>(QStringLiteral("kivoToast"));
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("RC Airplane support is coming soon"));
        QCOMPARE(win.currentPage(), 0);
    }

    // ---- the disclaimer gate ----

    void declinedDisclaimerKeepsThePageButActivatesACarProfile()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        // Makes a helicopter profile active first. Otherwise a car profile might be active from
        // the start and the switch checked below would prove nothing.
        w.profiles().activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        win.onNavigate(2);
        DialogAnswer<DisclaimerDialog> answer(DialogAnswer<DisclaimerDialog>::clickNamed(QStringLiteral("declineBtn")));
        win.openProduct(QStringLiteral("rc_car"));
        QCOMPARE(answer.count, 1);
        // Declining leaves the user on page 3, where nav item 2 had led, yet the car profile is
        // activated all the same.
        QCOMPARE(win.currentPage(), 3);
        QCOMPARE(w.profiles().activeVehicleType(), QStringLiteral("rc_car"));
        QVERIFY(!DisclaimerDialog::isAccepted());
    }

    void agreeingOpensTheCarPageAndIsRemembered()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        {
            DialogAnswer<DisclaimerDialog> answer(DialogAnswer<DisclaimerDialog>::clickNamed(QStringLiteral("acceptBtn")));
            win.openProduct(QStringLiteral("rc_car"));
            QCOMPARE(answer.count, 1);
        }
        QCOMPARE(win.currentPage(), 1);
        QVERIFY(DisclaimerDialog::isAccepted());
        // The acceptance is stored as the text "true", not as a bool. The data rows of
        // storedDisclaimerValues() cover both forms.
        QCOMPARE(QSettings().value(DisclaimerDialog::SettingsKey).toString(), QStringLiteral("true"));
        // Once accepted, no dialog again on any gate.
        win.goBack();
        // Armed to decline, so a dialog that wrongly appeared would be counted and would also keep
        // page 4 from opening.
        DialogAnswer<DisclaimerDialog> none(DialogAnswer<DisclaimerDialog>::clickNamed(QStringLiteral("declineBtn")));
        win.openProduct(QStringLiteral("rc_helicopter"));
        QCOMPARE(win.currentPage(), 4);
        QCOMPARE(none.count, 0);
    }

    // Unlike the car, a declined helicopter must leave the active profile alone as well as the
    // page. The dialog is rejected directly here, the way closing it would, and not through its
    // decline button.
    void helicopterGateDeclinedChangesNothing()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        win.onNavigate(2);
        const QString before = w.profiles().activeProfileId();
        DialogAnswer<DisclaimerDialog> answer([](DisclaimerDialog *d) { d->reject(); });
        win.openProduct(QStringLiteral("rc_helicopter"));
        QCOMPARE(answer.count, 1);
        QCOMPARE(win.currentPage(), 3);
        QCOMPARE(w.profiles().activeProfileId(), before);
    }

    // Rows for every form the setting may take in a file. "garbage" is the telling one:
    // QVariant::toBool() turns any text except an empty one, "0" and "false" into true, so a plain
    // conversion would accept "xyz".
    void storedDisclaimerValues_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unset") << QVariant() << false;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
        QTest::newRow("garbage") << QVariant(QStringLiteral("xyz")) << false;
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("list") << QVariant(QStringList{"true"}) << false;
    }
    void storedDisclaimerValues()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, accepted);
        // The test needs only settings of its own, not a window, so it makes the temporary
        // environment without a WindowRig.
        kivotest::TempEnvironment env;
        {
            // The block destroys this QSettings, and so writes its value out, before isAccepted()
            // reads it.
            QSettings s;
            // For "unset" the key must really be missing; storing an invalid variant would still
            // create it.
            if (stored.isValid())
                s.setValue(DisclaimerDialog::SettingsKey, stored);
        }
        QCOMPARE(DisclaimerDialog::isAccepted(), accepted);
    }

    // ---- pills ----

    void theWindowsServerAnswersTheApi()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        wstest::JsonClient client;
        QVERIFY(client.open(win.server()->serverPort()));
        // One event of each registered handler, first and last in the order.
        QCOMPARE(client.ask(QStringLiteral("get_app_mode")).value("data").toObject().value("mode").toString(),
                 QStringLiteral("pc"));
        QCOMPARE(client.ask(QStringLiteral("get_channels")).value("data").toObject().value("channels").toArray().size(), 16);
        // For these two the echoed event name is enough: it shows that a handler took the request,
        // where an unregistered event would be answered with an error.
        QCOMPARE(client.ask(QStringLiteral("get_pit_limiter")).value("event").toString(), QStringLiteral("get_pit_limiter"));
        QCOMPARE(client.ask(QStringLiteral("get_esc_modes")).value("event").toString(), QStringLiteral("get_esc_modes"));
        // Expected on every platform: the reply says "windows" on a Linux build too, unlike the
        // platform row of the info page.
        QCOMPARE(client.ask(QStringLiteral("get_lounge_state")).value("data").toObject().value("platform").toString(),
                 QStringLiteral("windows"));
    }

    void webPillCountsClients()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QVERIFY(win.server()->isListening());
        QCOMPARE(win.webPill()->label(), QStringLiteral("Web"));
        QCOMPARE(win.webPill()->value(), QStringLiteral("Ready"));
        QCOMPARE(win.webPill()->tone(), kivo::Tone::Info);
        const quint16 port = win.server()->serverPort();
        wstest::JsonClient a, b, c;
        QVERIFY(a.open(port));
        // The server learns of a connection through the event loop, so the pill is awaited. One
        // client gives the singular "1 client", and the two opened next have to bring it to "3
        // clients".
        QTRY_COMPARE(win.webPill()->value(), QStringLiteral("1 client"));
        QCOMPARE(win.webPill()->tone(), kivo::Tone::Success);
        QVERIFY(b.open(port));
        QVERIFY(c.open(port));
        QTRY_COMPARE(win.webPill()->value(), QStringLiteral("3 clients"));
        QCOMPARE(win.webPill()->tone(), kivo::Tone::Success);
        a.socket.close();
        b.socket.close();
        c.socket.close();
        QTRY_COMPARE(win.webPill()->value(), QStringLiteral("Ready"));
    }

    void webPillOfflineWhenThePortIsTaken()
    {
        WindowRig w(false);
        QTcpServer squatter;
        // Port 0 lets the system choose a free port, which the listener then holds for the whole
        // test. The window is given that same number and cannot bind it.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        MainWindowOptions o = apptest::loopbackOptions();
        o.serverPort = squatter.serverPort();
        // Built by hand and not through open(), because the taken port has to be in the options
        // before the constructor runs.
        w.window = std::make_unique<MainWindow>(nullptr, o);
        // Checked without waiting: listening is tried in the constructor, so its failure must
        // already show.
        QCOMPARE(w.window->webPill()->value(), QStringLiteral("Offline"));
        QCOMPARE(w.window->webPill()->tone(), kivo::Tone::Neutral);
    }

    void webPillOpensTheConnectionDialog()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        kivo::Pill *pill = win.webPill();
        QVERIFY(pill->isEnabled());
        QCOMPARE(pill->toolTip(), QStringLiteral("Web / mobile app connection — click for details"));
        QVERIFY(!pill->graphicsEffect());
        QString title;
        QString url;
        bool parentIsTheWindow = false;
        // The values are copied out while the dialog lives. By the time emit returns it has been
        // destroyed, which the last check of this test confirms.
        DialogAnswer<velarc::WebStatusDialog> answer([&](velarc::WebStatusDialog *d) {
            title = d->windowTitle();
            url = d->url();
            parentIsTheWindow = d->parentWidget() == &win;
            d->accept();
        });
        emit pill->clicked();
        QCOMPARE(answer.count, 1);
        QVERIFY(parentIsTheWindow);
        QCOMPARE(title, QStringLiteral("Connect from Mobile Device"));
        QVERIFY(url.startsWith(QStringLiteral("ws://")));
        // The address must name the port the server really got, which is known only after it has
        // started listening.
        QVERIFY(url.endsWith(QStringLiteral(":%1").arg(win.server()->serverPort())));
        QVERIFY(win.server()->serverPort() != 0);
        QVERIFY(!win.findChild<velarc::WebStatusDialog *>());
    }

    void theApiAnswersFirmwareAndSocUpdateEvents()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QWebSocket client;
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(win.server()->serverPort())));
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
        QStringList replies;
        // Connected before the requests are sent, so both replies are collected, in the order in
        // which the requests went out.
        connect(&client, &QWebSocket::textMessageReceived, [&](const QString &t) { replies << t; });
        client.sendTextMessage(QStringLiteral("{\"event\":\"get_firmware_status\"}"));
        // It starts like a SOC update event but is not one, so it must reach the unknown-event
        // reply and not be taken by a handler that looks at the prefix alone.
        client.sendTextMessage(QStringLiteral("{\"event\":\"soc_update_reboot_typo\"}"));
        QTRY_COMPARE(replies.size(), 2);
        // The exact text can be compared because QJsonObject keeps its keys sorted, which puts
        // "data" before "event" and "device" before "state".
        QCOMPARE(replies[0], QStringLiteral("{\"data\":{\"device\":\"ORN Receiver\",\"state\":\"idle\"},"
                                            "\"event\":\"get_firmware_status\"}"));
        QVERIFY(replies[1].contains(QStringLiteral("Unknown event: ")));
    }

    void transmitterPillFollowsTheLink()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(w.controller().connectTransmitter(w.txPort(), 115200));
        QTRY_COMPARE(win.transmitterPill()->value(), QStringLiteral("Connected"));
        // No wait is needed once the value has changed: the tone and the card's pill must be
        // updated in the same pass.
        QCOMPARE(win.transmitterPill()->tone(), kivo::Tone::Info);
        QCOMPARE(win.bridgeCardPill()->text(), QStringLiteral("Transmitter connected"));
        QVERIFY(w.startTransmission());
        QTRY_COMPARE(win.transmitterPill()->value(), QStringLiteral("Transmitting"));
        QCOMPARE(win.transmitterPill()->tone(), kivo::Tone::Success);
        QVERIFY(win.transmitterPill()->isPulsing());
        QCOMPARE(win.transmitterPill()->pulsePeriod(), 1200);
        QCOMPARE(win.bridgeCardPill()->text(), QStringLiteral("Transmitting"));
        w.controller().stopTransmission();
        QTRY_COMPARE(win.transmitterPill()->value(), QStringLiteral("Connected"));
        // The pulse belongs to the transmitting state alone and has to end when the pill goes back
        // to "Connected".
        QVERIFY(!win.transmitterPill()->isPulsing());
    }

    void profilePillShowsTheActiveName()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QCOMPARE(win.profilePill()->label(), QStringLiteral("Profile"));
        QCOMPARE(win.profilePill()->value(), w.profiles().activeProfileName());
        // The ampersand checks that the pill shows the name as typed. In the profile menu the same
        // name needs its ampersand doubled.
        const QString id = w.profiles().createProfile(QStringLiteral("R&D"));
        w.profiles().setActiveProfile(id);
        QCOMPARE(win.profilePill()->value(), QStringLiteral("R&D"));
    }

    // ---- the profile menu ----

    void profileMenuListsTheVehicleTypeSortedAndSwitches()
    {
        WindowRig w;
        MainWindow &win = w.open();
        velarc::ProfileManager &pm = w.profiles();
        // The mix of upper and lower case tests the sorting. By character code "Default" and "R&D"
        // would come before "beta"; the menu must ignore case and give Alpha, beta, Default,
        // gamma, R&D.
        const QString beta = pm.createProfile(QStringLiteral("beta"));
        pm.createProfile(QStringLiteral("Alpha"));
        const QString gamma = pm.createProfile(QStringLiteral("gamma"));
        pm.createProfile(QStringLiteral("R&D"));
        // Creates a helicopter profile that must not be listed while a car profile is active. It
        // also becomes the active one, hence the switch back to beta below.
        const QString heli = pm.activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        QVERIFY(!heli.isEmpty());
        QVERIFY(pm.setActiveProfile(beta));
        QCOMPARE(pm.activeVehicleType(), QStringLiteral("rc_car"));
        // The stream has to be running before the switch, or the stop checked at the end would
        // have nothing to end.
        QVERIFY(w.startTransmission());

        QStringList seen;
        QList<bool> checked;
        // showProfileMenu() does not return while the menu is open, so this is queued first and
        // runs inside the menu's own event loop.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QAction *pick = nullptr;
            for (QAction *a : menu->actions()) {
                seen << (a->isSeparator() ? QStringLiteral("--") : a->text());
                checked << a->isChecked();
                if (a->text() == QLatin1String("gamma"))
                    pick = a;
            }
            // The entry is chosen by keyboard, as a user would. If it is missing the menu is
            // closed instead, because showProfileMenu() would otherwise never return and the test
            // would hang.
            if (pick) {
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        });
        win.showProfileMenu();
        // In a menu text a single ampersand marks a shortcut letter, so "R&D" has to appear as
        // "R&&D". The separator was noted as "--".
        const QStringList expected{"Alpha", "beta", "Default", "gamma", "R&&D", "--", "Manage profiles…"};
        QCOMPARE(seen, expected);
        // Index 1 is beta, the profile active when the menu was built, and no other entry may be
        // checked.
        QCOMPARE(checked.at(1), true);
        QCOMPARE(checked.count(true), 1);
        // The choice must arrive at the profile manager, and not just close the menu.
        QTRY_COMPARE(pm.activeProfileId(), gamma);
        // The controller stops a running stream on a profile switch.
        QTRY_VERIFY(!w.controller().isRunning());
        QVERIFY(w.rig.waitForLine(QStringLiteral("STOP")));
    }

    // ---- overlays ----

    void pitLimiterBadgeGeometry()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QLabel *badge = win.pitLimiterBadge();
        QVERIFY(badge);
        QVERIFY(badge->isHidden());
        // The badge lies over the page, so clicks have to pass through it to the controls below.
        QVERIFY(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
        w.controller().setLoungePitLimiter(true, 40);
        // Called directly so that the overlays follow the controller's state at once, with no
        // waiting for the window's own refresh.
        win.updateOverlays();
        QVERIFY(!badge->isHidden());
        QCOMPARE(badge->text(), QStringLiteral("Pit limiter on"));
        // The badge is its text's width plus 64, centred at the window's first width. A text of
        // 136 gives a width of 200 and x = (1440 - 200) / 2 = 620.
        const int textW = QFontMetrics(badge->font()).horizontalAdvance(badge->text()) + 64;
        QCOMPARE(badge->geometry(), QRect((1440 - textW) / 2, 72, textW, 48));

        // Text wider than the window: the window's width less 48.
        const QString text = badge->text();
        badge->setText(QString(300, QLatin1Char('W')));
        win.updateOverlays();
        // Held to 1440 - 48 = 1392, which leaves (1440 - 1392) / 2 = 24 on each side.
        QCOMPARE(badge->geometry(), QRect(24, 72, 1440 - 48, 48));
        // The real text is put back by hand, as the calls above show that updateOverlays() keeps
        // the long one.
        badge->setText(text);

        // A race-control stop hides the badge and shows the banner.
        w.controller().loungeStop(QStringLiteral("connection_lost"));
        win.updateOverlays();
        QVERIFY(badge->isHidden());
        QLabel *banner = win.raceStopBanner();
        QVERIFY(banner);
        QVERIFY(!banner->isHidden());
        QCOMPARE(banner->text(), QStringLiteral("Stopped: race control connection lost"));
        QCOMPARE(banner->y(), 72);
        QCOMPARE(banner->height(), 48);
        // The pit limiter was never switched off, so releasing the stop has to bring the badge
        // back without a new call to set it.
        w.controller().loungeRelease();
        win.updateOverlays();
        QVERIFY(banner->isHidden());
        QVERIFY(!badge->isHidden());
        w.controller().loungeStop(QString());
        win.updateOverlays();
        QCOMPARE(banner->text(), QStringLiteral("Stopped by race control"));
    }

    // ---- errors ----

    void controllerErrorsBecomeNonModalBoxes()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        // Emits the controller's signal from outside by its name. DirectConnection makes the
        // emission itself immediate, so any delay seen below comes from the window's own handling.
        QMetaObject::invokeMethod(&w.controller(), "errorOccurred", Qt::DirectConnection,
                                  Q_ARG(QString, QStringLiteral("<b>Port</b> %1 busy")));
        // Queued: nothing yet.
        QVERIFY(win.findChildren<QMessageBox *>().isEmpty());
        QTRY_COMPARE(win.findChildren<QMessageBox *>().size(), 1);
        QMessageBox *box = win.findChildren<QMessageBox *>().first();
        QCOMPARE(box->windowTitle(), QStringLiteral("Velarc Error"));
        // The markup and the %1 must come through unchanged: an error text is neither rendered as
        // rich text nor used as a format string.
        QCOMPARE(box->text(), QStringLiteral("<b>Port</b> %1 busy"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // Shown with open(): the call came back at once, the box stays up.
        QVERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Warning);
        box->close();
        // A closed box must be destroyed and not just hidden, or each error would leave another
        // child on the window.
        QTRY_VERIFY(win.findChildren<QMessageBox *>().isEmpty());
    }

    void failedSavesShowTheManagersMessage()
    {
        // The change came from elsewhere (here the controller, as a setup
        // dialog or the API would), so the window is the one to tell.
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        {
            // Renames fail only within this block, so the save has to take place during the call
            // below. One put off until later would succeed, and no toast would appear.
            kivotest::FailingRename failing;
            w.controller().setAutoStartEnabled(true);
        }
        QTRY_VERIFY(win.findChild<kivo::Toast *>(QStringLiteral("kivoToast")));
        auto *toast = win.findChild<kivo::Toast *>(QStringLiteral("kivoToast"));
        QCOMPARE(toast->text(), QStringLiteral("Failed to save profile: Default"));
        // A failed save is reported by the toast alone, without an error box like the one a
        // controller error raises.
        QVERIFY(win.findChildren<QMessageBox *>().isEmpty());
    }

    // ---- the theme box ----

    void themeBoxNextTimeStoresTheOtherTheme()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        // toggleTheme() waits for its box to be answered, so the answer is set up first.
        kivotest::ModalAnswer answer(clickText(QStringLiteral("Next time")));
        win.toggleTheme();
        QCOMPARE(answer.seen().title, QStringLiteral("Switch to dark mode"));
        QCOMPARE(answer.seen().text, QStringLiteral("The KIVO restarts to change its colours."));
        // The choice is stored at once although the colours change only at the next start. No
        // restart request may be left behind, which the last check makes sure of.
        QCOMPARE(QSettings().value("ui/theme").toString(), QStringLiteral("dark"));
        auto *toast = win.findChild<kivo::Toast *>(QStringLiteral("kivoToast"));
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("Dark mode from the next start"));
        QVERIFY(!win.restartRequest());
    }

    void themeBoxCancelChangesNothing()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        kivotest::ModalAnswer answer(kivotest::ModalAnswer::click(QMessageBox::Cancel));
        win.toggleTheme();
        QCOMPARE(answer.seen().count, 1);
        // Asks whether the key exists and not what it holds, so a cancel that wrote the current
        // theme back would fail too.
        QVERIFY(!QSettings().contains("ui/theme"));
        QVERIFY(!win.restartRequest());
    }

    // The new copy is not started by the window: main starts it once the
    // window (and with it the server port and serial ports) is gone.
    void restartNowStopsTransmissionAndLeavesTheStartToMain()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(w.startTransmission());
        // Drops the lines sent so far, so the STOP awaited below can come only from the restart.
        w.rig.clearReceived();
        kivotest::ModalAnswer answer(clickText(QStringLiteral("Restart now")));
        win.toggleTheme();
        QCOMPARE(answer.seen().text,
                 QStringLiteral("The KIVO restarts to change its colours.\n\nTransmission is running and will stop."));
        // Checked without waiting: the stream must have stopped by the time toggleTheme() returns,
        // before anything is restarted.
        QVERIFY(!w.controller().isRunning());
        QVERIFY(w.rig.waitForLine(QStringLiteral("STOP")));
        QCOMPARE(QSettings().value("ui/theme").toString(), QStringLiteral("dark"));
        QVERIFY(win.restartRequest());
        QCOMPARE(win.restartRequest()->program, QCoreApplication::applicationFilePath());
        // The first argument is the program's own name, which the request carries separately, so
        // only the rest is passed on.
        QCOMPARE(win.restartRequest()->arguments, QCoreApplication::arguments().mid(1));
        QCOMPARE(win.restartRequest()->workingDirectory, QDir::currentPath());
        // The window has merely noted the request. Its server goes on running until the window is
        // destroyed.
        QVERIFY(win.server()->isListening());
    }

    void restartLaunchPassesArgumentsAsAList()
    {
        velarc::RestartRequest r;
        r.program = QStringLiteral("/opt/kivo/tessaro-kivo");
        // A space, a semicolon and a command substitution: each must arrive as one unchanged
        // argument, which would fail if the list were joined into a command line for a shell.
        r.arguments = {QStringLiteral("a b"), QStringLiteral("; rm -rf /"), QStringLiteral("$(id)")};
        r.workingDirectory = QStringLiteral("/tmp/some dir");
        QString program, wd;
        QStringList args;
        // The launcher is passed in as a function, so the test sees exactly what would be started
        // and no process is created.
        QVERIFY(velarc::launchRestart(r, [&](const QString &p, const QStringList &a, const QString &d) {
            program = p;
            args = a;
            wd = d;
            return true;
        }));
        QCOMPARE(program, r.program);
        QCOMPARE(args, r.arguments);
        QCOMPARE(wd, r.workingDirectory);

        // Has to come before the call that warns. Qt Test also fails the test if the announced
        // message never appears, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Restart: could not start.*"));
        QVERIFY(!velarc::launchRestart(r, [](const QString &, const QStringList &, const QString &) { return false; }));
    }

    // ---- shutdown ----

    void destructorStopsServerAndTransmissionInOrder()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(w.startTransmission());
        wstest::JsonClient client;
        QVERIFY(client.open(win.server()->serverPort()));
        // Waits until the server has counted the client, so the close seen below is that of an
        // established session.
        QTRY_COMPARE(win.webPill()->value(), QStringLiteral("1 client"));
        w.rig.clearReceived();
        // Destroys the window while its client is connected and the stream is running. The rig
        // stays alive, so both can still be watched from outside.
        w.window.reset();
        QVERIFY(client.waitForDisconnect());
        // 1000 is the WebSocket code for a normal closure, so the client was told goodbye and not
        // merely cut off.
        QCOMPARE(int(client.socket.closeCode()), 1000);
        QVERIFY(w.rig.waitForLine(QStringLiteral("STOP")));
        // The handle is shared by the whole program, so the window has to clear it on its way out,
        // or it would name a window that no longer exists.
        QCOMPARE(velarc::InputDevice::windowHandle(), quintptr(0));
    }

    void closingTheWindowQuitsTheLoopWithZero()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        // Queued so that it runs once exec() is under way; a close before that could not end a
        // loop that had not begun. If closing failed to quit, exec() would never return.
        QTimer::singleShot(0, &win, &QWidget::close);
        QCOMPARE(QApplication::exec(), 0);
    }

    // ---- the frameless frame ----

    void edgesShowResizeCursorsUntilMaximised_data()
    {
        // The points are meant for the window's first size of 1440 by 900: (1437, 2) lies 3 from
        // the right edge and 2 from the top, and y = 895 lies 5 from the bottom. (700, 20) is near
        // the top but already in the title bar, where no resize cursor may show.
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("shape"); // -1: no override cursor
        QTest::newRow("top-left") << QPoint(3, 3) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(1437, 2) << int(Qt::SizeBDiagCursor);
        QTest::newRow("left") << QPoint(1, 400) << int(Qt::SizeHorCursor);
        QTest::newRow("bottom") << QPoint(700, 895) << int(Qt::SizeVerCursor);
        QTest::newRow("content") << QPoint(700, 400) << -1;
        QTest::newRow("title bar") << QPoint(700, 20) << -1;
    }
    void edgesShowResizeCursorsUntilMaximised()
    {
        QFETCH(QPoint, point);
        QFETCH(int, shape);
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QWindow *handle = win.windowHandle();
        const auto move = [&](const QPoint &p) {
            // The move is sent to the window handle itself, so the test does not depend on where
            // the real pointer is.
            QMouseEvent e(QEvent::MouseMove, p, handle->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &e);
        };
        move(point);
        const QCursor *cursor = QGuiApplication::overrideCursor();
        // With no override cursor the pointer is null, which becomes the -1 of the data rows.
        QCOMPARE(cursor ? int(cursor->shape()) : -1, shape);
        // Leaving the edge has to take the cursor off again. Override cursors stack, so one left
        // behind would stay for the whole application.
        move(QPoint(700, 400));
        QVERIFY(!QGuiApplication::overrideCursor());

        // A maximised window has no edges.
        win.showMaximized();
        QTRY_VERIFY(win.isMaximized());
        // Before maximising, this point would have been in the top-left corner and shown a
        // diagonal cursor.
        move(QPoint(1, 1));
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // ---- device auto-connect at start ----

    void noRememberedDeviceMeansNoRetries()
    {
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(!win.isAutoConnectRetrying());
        QCOMPARE(win.autoConnectTriesLeft(), 0);
    }

    void rememberedAndPluggedConnectInTheConstructor()
    {
        WindowRig w;
        // Lists the port for as long as this object lives. It has to exist before open(), because
        // the first attempt is made in the constructor.
        kivotest::ListedPort listed(w.txPort());
        rememberAll(w);
        MainWindow &win = w.open();
        // None of these checks waits, so all four devices must be connected by the time open()
        // returns, and no retries may have been started.
        QVERIFY(w.controller().isSerialConnected());
        QVERIFY(w.controller().isWheelBaseConnected());
        QVERIFY(w.controller().isPedalsConnected());
        QVERIFY(w.controller().isShifterConnected());
        QVERIFY(win.allProfileDevicesConnected());
        QVERIFY(!win.isAutoConnectRetrying());
    }

    void retriesStopAfterTheirBudget()
    {
        WindowRig w;
        rememberAll(w);
        // The transmitter is not listed, so it never turns up.
        MainWindow &win = w.open(10);
        QVERIFY(win.isAutoConnectRetrying());
        // The attempt made in the constructor is not counted, so the full 15 are still left here.
        QCOMPARE(win.autoConnectTriesLeft(), 15);
        QTRY_VERIFY(!win.isAutoConnectRetrying());
        QCOMPARE(win.autoConnectTriesLeft(), 0);
        QVERIFY(!w.controller().isSerialConnected());
    }

    void aTransmitterPluggedInDuringTheRetriesConnects()
    {
        WindowRig w;
        rememberAll(w);
        MainWindow &win = w.open(30);
        QVERIFY(win.isAutoConnectRetrying());
        // Listed only now, after the constructor's attempt has failed, so that it must be a retry
        // that finds the port.
        kivotest::ListedPort listed(w.txPort());
        QTRY_VERIFY(w.controller().isSerialConnected());
        QTRY_VERIFY(!win.isAutoConnectRetrying());
        // Tries are left over, which shows that the retries ended because everything was connected
        // and not because they ran out.
        QVERIFY(win.autoConnectTriesLeft() > 0);
    }

    // A device the user disconnects while another is still missing stays
    // disconnected: the retries end instead of reopening it.
    void aUserDisconnectEndsTheRetries_data()
    {
        QTest::addColumn<int>("device"); // 0 transmitter, 1 pedals
        QTest::newRow("transmitter") << 0;
        QTest::newRow("pedals") << 1;
    }
    void aUserDisconnectEndsTheRetries()
    {
        QFETCH(int, device);
        WindowRig w;
        kivotest::ListedPort listed(w.txPort());
        rememberAll(w);
        // The shifter is missing, so the retries run.
        QVERIFY(velarc::platform::VirtualGameControllers::instance().removeDevice(w.rig.shifter));
        MainWindow &win = w.open(30);
        QVERIFY(w.controller().isSerialConnected());
        QVERIFY(w.controller().isPedalsConnected());
        QVERIFY(win.isAutoConnectRetrying());
        if (device == 0)
            w.controller().disconnectTransmitter();
        else
            w.controller().disconnectPedals();
        QTRY_VERIFY(!win.isAutoConnectRetrying());
        // The disconnect ended the retries, not a spent budget.
        QVERIFY(win.autoConnectTriesLeft() > 0);
        // Leaves time for a retry that was still running to reopen the device before the final
        // check.
        kivotest::ControllerRig::spin(150);
        // Only the chosen device is down: for 0 the transmitter is off and the pedals are on, for
        // 1 the other way round.
        QCOMPARE(w.controller().isSerialConnected(), device != 0);
        QCOMPARE(w.controller().isPedalsConnected(), device != 1);
    }

    void aDevicePluggedInForTheFirstTimeStillConnects()
    {
        WindowRig w;
        kivotest::ListedPort listed(w.txPort());
        rememberAll(w);
        auto &v = velarc::platform::VirtualGameControllers::instance();
        QVERIFY(v.removeDevice(w.rig.shifter));
        MainWindow &win = w.open(30);
        QVERIFY(win.isAutoConnectRetrying());
        // Stands in for the shifter being plugged in. It gets the rig's shifter name, and it must
        // be picked up by a retry, since the constructor's attempt is already over.
        velarc::platform::VirtualDeviceSpec s;
        s.instanceName = kivotest::ControllerRig::ShifterName;
        s.axisCount = 2;
        v.addDevice(s);
        QTRY_VERIFY(w.controller().isShifterConnected());
        QTRY_VERIFY(!win.isAutoConnectRetrying());
        // The transmitter, connected from the start, must not have been lost while the retries
        // brought in the shifter.
        QVERIFY(w.controller().isSerialConnected());
    }

private:
    // Builds the action a ModalAnswer runs on the box it meets. Used for the theme box's own
    // buttons, which are known by their text. Widgets other than message boxes are left alone, and
    // if no button has the text nothing is clicked and the box stays open.
    static kivotest::ModalAnswer::Action clickText(const QString &text)
    {
        return [text](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == text) {
                    b->click();
                    // Returns straight after the click, which may close the box whose buttons are
                    // being walked.
                    return;
                }
            }
        };
    }

    // Remembers the pty and the three devices in the active profile, as a
    // first connection by hand would, then closes them again.
    static void rememberAll(WindowRig &w)
    {
        // A short-lived controller does the remembering before the window exists. The indexes 0, 1
        // and 2 are the wheel base, the pedals and the shifter. A failed check leaves only this
        // helper, not the calling test.
        velarc::VelarcController *c = w.rig.createController();
        QVERIFY(c->connectTransmitter(w.txPort(), 115200));
        QVERIFY(c->connectWheelBase(0));
        QVERIFY(c->connectPedals(1));
        QVERIFY(c->connectShifter(2));
        const velarc::DeviceConnections d = c->profileManager()->activeDeviceConnections();
        // Makes sure the connections really reached the profile; otherwise a test expecting the
        // window to reconnect would fail for a reason hard to see.
        QCOMPARE(d.bridge.portName, w.txPort());
        QVERIFY(!d.shifter.productName.isEmpty());
        // Frees the port and the devices, so the window's own controller can open them.
        w.rig.destroyController();
    }
};

// Builds a QApplication here, as the windows, menus and message boxes of the tests need one.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
