/*
 * Creates the controller and the server and keeps the window's pills, menus and overlays in step
 * with them. The constructor builds the widgets, connects the controller's signals, starts the
 * server and then the device auto-connect. From there on controller signals lead into the update
 * methods, which read the controller's state afresh. User choices go the other way, into the
 * profile manager, the theme setting or a restart request. The destructor takes this apart in a
 * fixed order and clears m_controller, which is why many methods test that pointer first.
 */
#include "app/mainwindow.h"

#include "app/frameresizer.h"
#include "core/appversion.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "heli/helicoptersetupwidget.h"
#include "kivoui/ambientbackground.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/loopturn.h"
#include "kivoui/pageheader.h"
#include "kivoui/pagestack.h"
#include "kivoui/pill.h"
#include "kivoui/sidebar.h"
#include "kivoui/theme.h"
#include "kivoui/titlebar.h"
#include "kivoui/toast.h"
#include "motion/motionsystemcontroller.h"
#include "profiles/profilemanager.h"
#include "profiles/ui/profilemanagerdialog.h"
#include "race/racecontrol.h"
#include "server/apihandlers.h"
#include "server/ui/webstatusdialog.h"
#include "server/websocketserver.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using velarc::VelarcController;

MainWindow::MainWindow(QWidget *parent, const MainWindowOptions &options)
    : QMainWindow(parent)
    , m_options(options)
{
    // Both come before buildShell, which already asks the controller for its profile manager to
    // fill the profile pill.
    m_controller = new VelarcController(this);
    m_server = new velarc::WebSocketServer(m_controller, this);
    m_server->setMdnsEndpoints(m_options.mdnsEndpoints);

    setWindowTitle(tr("Tessaro KIVO"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tessaro-logo.png")));

    buildShell();
    buildPages();
    // Its dialogs may first open while the car is driven.
    kivo::DialogChrome::prepareShadows();

    connect(m_sidebar, &kivo::Sidebar::navigate, this, &MainWindow::onNavigate);
    connect(m_sidebar, &kivo::Sidebar::infoRequested, this, &MainWindow::onInfoButtonClicked);
    connect(m_sidebar, &kivo::Sidebar::themeToggleRequested, this, &MainWindow::toggleTheme);

    // winId() forces the native window into being, so that attach() finds a windowHandle() to put
    // its filter on. buildShell has set the window flags by now; changing them later could
    // recreate the window and leave this handle outdated.
    velarc::InputDevice::setWindowHandle(quintptr(winId()));
    m_resizer->attach();

    VelarcController *c = m_controller;
    connect(c, &VelarcController::inputChanged, this, &MainWindow::onInputChanged);
    // Queued, so the error is handled from the event loop and not in the middle of the controller
    // call that raised it.
    connect(c, &VelarcController::errorOccurred, this, &MainWindow::onError, Qt::QueuedConnection);
    // These signals share one slot that reads the state again, so it does not matter which of them
    // fired or in what order.
    connect(c, &VelarcController::runningChanged, this, &MainWindow::updateUiState);
    connect(c, &VelarcController::serialConnectedChanged, this, &MainWindow::updateUiState);
    connect(c, &VelarcController::receiverConnectedChanged, this, &MainWindow::updateUiState);
    connect(c, &VelarcController::wheelBaseConnectedChanged, this, &MainWindow::updateUiState);
    connect(c, &VelarcController::pedalsConnectedChanged, this, &MainWindow::updateUiState);
    connect(c, &VelarcController::shifterConnectedChanged, this, &MainWindow::updateUiState);
    connect(c, &VelarcController::receiverDataReceived, this, &MainWindow::onReceiverDataReceived);
    connect(c, &VelarcController::telemetryReceived, this, &MainWindow::onTelemetryReceived);
    connect(c, &VelarcController::linkStatisticsUpdated, this, &MainWindow::onLinkStatisticsUpdated);
    connect(c, &VelarcController::telemetryDashboardChanged, this, &MainWindow::rebuildTelemetryDashboard);
    connect(c, &VelarcController::telemetrySensorsUpdated, this, &MainWindow::updateTelemetryDashboard);
    if (velarc::ProfileManager *pm = c->profileManager()) {
        connect(pm, &velarc::ProfileManager::activeProfileChanged, this, &MainWindow::rebuildTelemetryDashboard);
        // Most saves follow a change made elsewhere (a dialog, the API, the
        // receiver), which learns nothing of the file: the user hears it
        // here. Queued: a save may run inside the transmit tick.
        connect(
            pm, &velarc::ProfileManager::saveFailed, this,
            [this](const QString &message) { kivo::showToast(this, message); }, Qt::QueuedConnection);
    }

    // Built once by hand for the starting state; the connections above rebuild it only on a later
    // signal.
    rebuildTelemetryDashboard();

    m_currentPage = HomePage;
    m_stack->setCurrentIndexAnimated(HomePage);
    m_header->setTitle(tr("Dashboard"));
    m_header->setBackText(QString());
    m_sidebar->setCurrentIndex(0, true);
    // Hidden for the start page, yet updateStatusPills still sets their text and tone, so they are
    // up to date when shown.
    for (kivo::Pill *pill : {m_txPill, m_webPill, m_profilePill, m_controllerPill})
        pill->hide();
    updateStatusPills();

    // The handlers are in place before start() opens the port, so the first request already finds
    // them.
    velarc::registerApiHandlers(m_server, c);

    connect(c, &VelarcController::loungeStateChanged, this, &MainWindow::updateOverlays);

    m_server->start(m_options.serverPort, m_options.serverAddress);
    // clientCountChanged is about clients, so whether the port opened at all is read here, right
    // after start().
    updateWebStatus();
    connect(m_server, &velarc::WebSocketServer::clientCountChanged, this, &MainWindow::updateWebStatus);

    // Comes last because devices may connect within the call, and their signals should find the
    // widgets and connections ready.
    startAutoConnect();
}

MainWindow::~MainWindow()
{
    if (m_retryTimer)
        m_retryTimer->stop();
    // Before the server stops: the stations' watchdogs go off first.
    if (m_raceControl)
        m_raceControl->shutdown();
    // The window stops listening first, so clients dropped by stop() do not lead updateWebStatus
    // into a window that is being torn down.
    QObject::disconnect(m_server, nullptr, this, nullptr);
    m_server->stop();
    m_controller->stopTransmission();
    // What the controller emits while it is torn down must not reach a
    // window that reads it back.
    QObject::disconnect(m_controller, nullptr, this, nullptr);
    if (m_heliPage)
        QObject::disconnect(m_controller, nullptr, m_heliPage, nullptr);
    // Disconnecting the controller does not cover signals that its child objects send to the
    // window themselves.
    for (QObject *part : m_controller->children())
        QObject::disconnect(part, nullptr, this, nullptr);
    if (velarc::ProfileManager *pm = m_controller->profileManager())
        QObject::disconnect(pm, nullptr, this, nullptr);
    // Deleted by hand while the window's members still exist; left to QObject, a child goes only
    // after they are gone. The null pointer then turns late calls, such as updateOverlays from a
    // resize, into no-ops.
    delete m_controller;
    m_controller = nullptr;
    velarc::InputDevice::setWindowHandle(0);
}

void MainWindow::buildShell()
{
    // Set before anything asks for the native window. Without the system frame, the title bar
    // below supplies the window buttons and FrameResizer the edges.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(InitialWidth, InitialHeight);
    m_resizer = new velarc::FrameResizer(this);

    m_background = new kivo::AmbientBackground(this);
    setCentralWidget(m_background);
    auto *outer = new QVBoxLayout(m_background);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_titleBar = new kivo::TitleBar(this, m_background);
    connect(m_titleBar, &kivo::TitleBar::minimizeRequested, this, &QWidget::showMinimized);
    connect(m_titleBar, &kivo::TitleBar::maximizeRequested, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(m_titleBar, &kivo::TitleBar::closeRequested, this, &QWidget::close);
    outer->addWidget(m_titleBar);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 12);
    row->setSpacing(12);
    m_sidebar = new kivo::Sidebar(QStringLiteral("v%1").arg(velarc::applicationVersion()), m_background);
    row->addWidget(m_sidebar);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new kivo::PageHeader(m_background);
    column->addWidget(m_header);
    m_stack = new kivo::PageStack(m_background);
    m_stack->setObjectName(QStringLiteral("contentStack"));
    // Stretch 1 here and on the enclosing layouts gives the spare room to the page, not to the
    // header or the sidebar.
    column->addWidget(m_stack, 1);
    row->addLayout(column, 1);
    outer->addLayout(row, 1);

    connect(m_header, &kivo::PageHeader::backClicked, this, &MainWindow::goBack);

    m_txPill = new kivo::Pill(m_header, kivo::Pill::Status);
    m_txPill->setObjectName(QStringLiteral("transmitterPill"));
    m_webPill = new kivo::Pill(m_header, kivo::Pill::Status);
    m_webPill->setObjectName(QStringLiteral("webPill"));
    m_webPill->setClickable(true);
    m_webPill->setToolTip(tr("Web / mobile app connection — click for details"));
    m_controllerPill = new kivo::Pill(m_header, kivo::Pill::Status);
    m_controllerPill->setObjectName(QStringLiteral("controllerPill"));
    m_profilePill = new kivo::Pill(m_header, kivo::Pill::Status);
    m_profilePill->setObjectName(QStringLiteral("profilePill"));
    m_profilePill->setDotVisible(false);
    m_profilePill->setClickable(true);
    m_profilePill->setToolTip(tr("Change profile"));
    for (kivo::Pill *pill : {m_profilePill, m_txPill, m_webPill, m_controllerPill})
        m_header->trailingLayout()->addWidget(pill);

    connect(m_profilePill, &kivo::Pill::clicked, this, &MainWindow::showProfileMenu);
    if (velarc::ProfileManager *pm = m_controller->profileManager()) {
        connect(pm, &velarc::ProfileManager::activeProfileChanged, this, &MainWindow::updateProfilePill);
        connect(pm, &velarc::ProfileManager::profileListChanged, this, &MainWindow::updateProfilePill);
        // The two signals only tell of later changes, so the current profile is filled in
        // directly.
        updateProfilePill();
    }
    connect(m_webPill, &kivo::Pill::clicked, this, &MainWindow::onWebStatusClicked);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The overlays are placed with setGeometry and belong to no layout, so they have to be centred
    // again at the new width.
    updateOverlays();
}

// ---- pills ----

void MainWindow::updateUiState()
{
    if (!m_controller)
        return;
    updateCarPageState();
    updateStatusPills();
}

void MainWindow::updateStatusPills()
{
    if (!m_controller)
        return;
    // Running wins over connected: with both true the pill reads Transmitting in the Success tone,
    // with only the connection up it reads Connected in Info. With neither, the header pill warns
    // while the card pill stays neutral.
    const bool running = m_controller->isRunning();
    const bool connected = m_controller->isSerialConnected();

    if (m_txPill) {
        m_txPill->setLabelValue(tr("Transmitter"), running     ? tr("Transmitting")
                                                   : connected ? tr("Connected")
                                                               : tr("Not connected"));
        m_txPill->setTone(running ? kivo::Tone::Success : connected ? kivo::Tone::Info : kivo::Tone::Warning);
        m_txPill->setPulsing(running);
        m_txPill->setPulsePeriod(PillPulseMs);
    }
    if (m_bridgeCardPill) {
        m_bridgeCardPill->setText(running     ? tr("Transmitting")
                                  : connected ? tr("Transmitter connected")
                                              : tr("Transmitter not connected"));
        m_bridgeCardPill->setTone(running ? kivo::Tone::Success : connected ? kivo::Tone::Info : kivo::Tone::Neutral);
        m_bridgeCardPill->setPulsing(running);
        m_bridgeCardPill->setPulsePeriod(PillPulseMs);
    }
    m_sidebar->setBadge(2, running);

    // Having no motion controller at all reads as offline, the same as having one that is not
    // connected.
    const bool motion = m_motionController && m_motionController->isConnected();
    if (m_controllerPill) {
        m_controllerPill->setLabelValue(tr("Controller"), motion ? tr("Online") : tr("Offline"));
        m_controllerPill->setTone(motion ? kivo::Tone::Success : kivo::Tone::Neutral);
        m_controllerPill->setPulsing(motion);
        m_controllerPill->setPulsePeriod(PillPulseMs);
    }
    if (m_motionCardPill) {
        m_motionCardPill->setText(motion ? tr("Controller online") : tr("Controller offline"));
        m_motionCardPill->setTone(motion ? kivo::Tone::Success : kivo::Tone::Neutral);
    }
    m_sidebar->setBadge(1, motion);
}

void MainWindow::updateWebStatus()
{
    if (!m_webPill || !m_server)
        return;
    QString value;
    kivo::Tone tone = kivo::Tone::Neutral;
    // Listening is tested before the count, so a server without an open port reads Offline.
    // Otherwise 0 clients give "Ready", 1 gives "1 client" and 3 give "3 clients".
    if (!m_server->isListening()) {
        value = tr("Offline");
    } else {
        const int n = m_server->clientCount();
        if (n == 0) {
            value = tr("Ready");
            tone = kivo::Tone::Info;
        } else {
            value = n == 1 ? tr("1 client") : tr("%1 clients").arg(n);
            tone = kivo::Tone::Success;
        }
    }
    m_webPill->setLabelValue(tr("Web"), value);
    m_webPill->setTone(tone);
}

void MainWindow::updateProfilePill()
{
    if (!m_profilePill || !m_controller || !m_controller->profileManager())
        return;
    const QString name = m_controller->profileManager()->activeProfileName();
    m_profilePill->setLabelValue(tr("Profile"), name.isEmpty() ? tr("None") : name);
    m_profilePill->setTone(kivo::Tone::Neutral);
}

// Works on its own copy of the profile list, cut down to the active vehicle type and sorted by
// name without regard to case. The sort is stable, so names that differ only in case, such as
// "Track" and "track", keep the order the manager gave them.
void MainWindow::showProfileMenu()
{
    if (!m_controller || !m_controller->profileManager() || !m_profilePill)
        return;
    velarc::ProfileManager *pm = m_controller->profileManager();
    const QString vehicleType = pm->activeVehicleType();
    QList<velarc::Profile> list = pm->profiles();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const velarc::Profile &p) { return p.vehicleType != vehicleType; }),
               list.end());
    std::stable_sort(list.begin(), list.end(), [](const velarc::Profile &a, const velarc::Profile &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });

    QMenu menu(this);
    menu.setObjectName(QStringLiteral("profileMenu"));
    for (const velarc::Profile &p : list) {
        // A lone "&" in a name would turn into a mnemonic and vanish.
        QAction *action = menu.addAction(QString(p.name).replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setCheckable(true);
        action->setChecked(p.id == pm->activeProfileId());
        // The id travels with the action, so two profiles of the same name remain distinct.
        action->setData(p.id);
    }
    menu.addSeparator();
    QAction *manage = menu.addAction(tr("Manage profiles…"));

    // exec() runs its own event loop, so the controller may be gone when it returns; m_controller
    // is therefore tested again before pm is used. A null action means the menu was dismissed.
    QAction *chosen = menu.exec(m_profilePill->mapToGlobal(QPoint(0, m_profilePill->height() + 4)));
    if (!chosen || !m_controller)
        return;
    if (chosen == manage) {
        velarc::ProfileManagerDialog dialog(pm, this);
        dialog.exec();
        return;
    }
    const QString id = chosen->data().toString();
    if (!id.isEmpty())
        pm->setActiveProfile(id);
}

// The caller has to delete the result; onWebStatusClicked does so through a unique_ptr.
velarc::WebStatusDialog *MainWindow::createWebStatusDialog()
{
    return new velarc::WebStatusDialog(m_server, this);
}

void MainWindow::onWebStatusClicked()
{
    // The dialog has the window as its parent, so without this owner each click would leave
    // another one behind until the window itself is destroyed.
    std::unique_ptr<velarc::WebStatusDialog> dialog(createWebStatusDialog());
    kivo::letTheLoopTurn(dialog.get());
    dialog->exec();
}

// ---- theme ----

void MainWindow::toggleTheme()
{
    // Read once, up front: the texts, the saved value and the toast all refer to the opposite of
    // this. The colours do not change here; main applies the theme at the next start.
    const bool dark = kivo::isDarkTheme();
    QMessageBox box(this);
    box.setWindowTitle(dark ? tr("Switch to light mode") : tr("Switch to dark mode"));
    QString text = tr("The KIVO restarts to change its colours.");
    if (m_controller && m_controller->isRunning())
        text += QStringLiteral("\n\n") + tr("Transmission is running and will stop.");
    box.setText(text);
    QPushButton *restart = box.addButton(tr("Restart now"), QMessageBox::AcceptRole);
    QPushButton *later = box.addButton(tr("Next time"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(restart);
    box.exec();

    QAbstractButton *clicked = box.clickedButton();
    // Cancelling or closing the box leaves the saved theme as it was. The other two buttons both
    // save the choice and differ only in whether the restart comes now.
    if (clicked != restart && clicked != later)
        return;
    kivo::saveThemeChoice(!dark);
    if (clicked == later) {
        kivo::showToast(this, dark ? tr("Light mode from the next start") : tr("Dark mode from the next start"));
        return;
    }
    if (m_controller && m_controller->isRunning())
        m_controller->stopTransmission();
    // The new copy starts from main once this window is gone, so it finds
    // the server port, the mDNS responder and the serial ports free.
    m_restart = velarc::RestartRequest::forThisProcess();
    // Ends the event loop, after which main asks this window for its restart request; m_restart
    // therefore has to be set before this.
    QCoreApplication::quit();
}

// ---- overlays ----

void MainWindow::updateOverlays()
{
    // Comes before the early return, since the banner must also follow the state when there is no
    // pit badge. The badge stays hidden during a stop because placeOverlay would put both at the
    // same height in the middle, one over the other.
    updateRaceStopBanner();
    if (!m_pitBadge || !m_controller)
        return;
    if (m_controller->isPitLimiterActive() && !m_controller->loungeState().stopped) {
        m_pitBadge->show();
        placeOverlay(m_pitBadge);
    } else {
        m_pitBadge->hide();
    }
}

void MainWindow::updateRaceStopBanner()
{
    if (!m_controller)
        return;
    const velarc::LoungeState &lounge = m_controller->loungeState();
    const bool stopped = lounge.stopped;
    // The banner is made at the first stop and reused from then on; until a stop comes there is
    // nothing to hide.
    if (!stopped && !m_raceBanner)
        return;
    if (stopped && !m_raceBanner) {
        // A child of the window rather than of a page, so it stays in view whichever page is
        // shown.
        m_raceBanner = new QLabel(this);
        m_raceBanner->setObjectName(QStringLiteral("raceStopBanner"));
        m_raceBanner->setAlignment(Qt::AlignCenter);
        m_raceBanner->setFont(kivo::uiFont(16, 600));
        m_raceBanner->setStyleSheet(QStringLiteral("QLabel { background: rgba(220, 38, 38, 0.94); color: white; "
                                                   "border: none; border-radius: 14px; padding: 0 24px; }"));
        // Clicks pass through to the controls underneath, which stay usable during a stop.
        m_raceBanner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Set before placeOverlay, which measures the text to find the width.
    m_raceBanner->setText(lounge.stopReason == QLatin1String("connection_lost")
                              ? tr("Stopped: race control connection lost")
                              : tr("Stopped by race control"));
    m_raceBanner->setVisible(stopped);
    if (stopped)
        placeOverlay(m_raceBanner);
}

void MainWindow::placeOverlay(QLabel *label)
{
    const int advance = QFontMetrics(label->font()).horizontalAdvance(label->text());
    // Text width plus 64, but at least 24 away from each side of the window. In a window 1200 wide
    // a text of 200 gives a label 264 wide at x = 468; in one 1000 wide a text of 940 would want
    // 1004 and is held to 952.
    const int w = std::min(width() - 48, advance + 64);
    label->setGeometry((width() - w) / 2, OverlayTop, w, OverlayHeight);
    label->raise();
}

// ---- device auto-connect ----

std::array<bool, 4> MainWindow::deviceStates() const
{
    // The order matters: startAutoConnect ties its signals to these positions, 0 to 3, and
    // onAutoConnectTick compares two such arrays slot by slot.
    return {m_controller->isSerialConnected(), m_controller->isWheelBaseConnected(),
            m_controller->isPedalsConnected(), m_controller->isShifterConnected()};
}

// Tells whether retrying still has a purpose. A device the active profile does not remember counts
// as connected, so a profile that remembers none gives true and no timer is started. The bridge
// counts as remembered by its port name alone; for the others any one of product name, instance
// GUID, unique id or a non-zero vendor id is enough.
bool MainWindow::allProfileDevicesConnected() const
{
    if (!m_controller || !m_controller->profileManager())
        return false;
    const velarc::DeviceConnections remembered = m_controller->profileManager()->activeDeviceConnections();
    if (!remembered.bridge.portName.isEmpty() && !m_controller->isSerialConnected())
        return false;
    const auto counts = [](const velarc::DeviceConnection &d, bool connected) {
        const bool nothing = d.productName.isEmpty() && d.instanceGuid.isEmpty() && d.uniqId.isEmpty()
                             && d.vendorId == 0;
        return nothing || connected;
    };
    return counts(remembered.wheelBase, m_controller->isWheelBaseConnected())
           && counts(remembered.pedals, m_controller->isPedalsConnected())
           && counts(remembered.shifter, m_controller->isShifterConnected());
}

bool MainWindow::isAutoConnectRetrying() const
{
    // The pointer is null before the retries begin and again after they finish; both count as not
    // retrying.
    return m_retryTimer && m_retryTimer->isActive();
}

// Makes one attempt at once and sets up the retry timer only if a remembered device is still
// missing. The states seen are recorded after that attempt, so the first tick can already notice a
// device that has gone away since.
void MainWindow::startAutoConnect()
{
    m_controller->autoConnectDevices();
    if (allProfileDevicesConnected())
        return;
    m_seenConnected = deviceStates();
    // A device that comes up between ticks counts as seen, so its going
    // away before the next tick still ends the retries.
    const auto seen = [this](int i) {
        return [this, i](bool connected) {
            // The connections last as long as the window, but do nothing once the timer pointer is
            // cleared. Only a connect is recorded; judging a loss is left to the tick.
            if (connected && m_retryTimer)
                m_seenConnected[std::size_t(i)] = true;
        };
    };
    connect(m_controller, &VelarcController::serialConnectedChanged, this, seen(0));
    connect(m_controller, &VelarcController::wheelBaseConnectedChanged, this, seen(1));
    connect(m_controller, &VelarcController::pedalsConnectedChanged, this, seen(2));
    connect(m_controller, &VelarcController::shifterConnectedChanged, this, seen(3));

    m_retriesLeft = m_options.autoConnectRetries;
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(m_options.autoConnectRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &MainWindow::onAutoConnectTick);
    m_retryTimer->start();
}

// Ends the retries for one of three reasons: a device seen connected is now down, everything
// remembered is connected, or the attempts are used up. The loss is checked before the next
// attempt, which could otherwise reopen what was just closed.
void MainWindow::onAutoConnectTick()
{
    if (!m_retryTimer || !m_controller)
        return;
    const auto finish = [this] {
        m_retryTimer->stop();
        // Deleted later because this runs inside the timer's own timeout signal; the pointer is
        // cleared at once so that the rest of the class sees the retries as over.
        m_retryTimer->deleteLater();
        m_retryTimer = nullptr;
    };
    // A device that was up and is down now was disconnected (by the user,
    // on the page or from the phone): reopening it would undo that.
    const std::array<bool, 4> now = deviceStates();
    for (std::size_t i = 0; i < now.size(); ++i) {
        // For example, pedals seen earlier and now down give true in slot 2 against false, and
        // that ends the retries for the other devices too. A device that never came up is false in
        // both and does not count.
        if (m_seenConnected[i] && !now[i]) {
            qDebug() << "Auto-connect: a device was disconnected, no further retries";
            finish();
            return;
        }
    }
    m_controller->autoConnectDevices();
    // Tested again in case something set off by the call has ended the retries or cleared the
    // controller.
    if (!m_controller || !m_retryTimer)
        return;
    // Takes in the devices this attempt opened, so that losing one of them is noticed at the next
    // tick.
    m_seenConnected = deviceStates();
    if (allProfileDevicesConnected()) {
        finish();
        return;
    }
    // Counts the timer's attempts, not the first one in startAutoConnect: with 3 retries the ticks
    // leave 2, 1 and 0, and the third finishes, which makes four attempts in all.
    if (--m_retriesLeft <= 0)
        finish();
}
