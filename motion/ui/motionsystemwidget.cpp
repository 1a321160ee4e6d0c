/*
 * Builds the motion rig page as a column of cards and keeps it in step with a
 * MotionSystemController. Clicks are passed to the controller, and the connection display, run
 * state and settings form are then refreshed from the signals it sends back. setPlatformDof() is
 * the hub for the rig's shape: from one number it derives the test modes, actuator count, target
 * chips and slot map. The port list, log and web panel are run by the page itself. The cards must
 * be built before the signals are connected, since the handlers use their widgets directly.
 */
#include "motion/ui/motionsystemwidget.h"

#include "kivoui/components.h"
#include "motion/motionwebpanel.h"
#include "motion/ui/motionrunbutton.h"
#include "motion/ui/motionwebdialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace velarc {

// The controller must not be null: it is connected to and read here without a check.
MotionSystemWidget::MotionSystemWidget(MotionSystemController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // A steady clock does not jump when the system time is changed. Its starting point is
    // arbitrary, so only differences between two readings mean anything.
    m_nowMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    m_webPanel = new MotionWebPanel(controller, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 28);
    layout->setSpacing(16);
    layout->addWidget(buildConnectionCard());
    auto *wrap = new kivo::WrapRow(16);
    wrap->addWidget(buildTestCard(), 2, 520);
    wrap->addWidget(buildActuatorsCard(), 1, 300);
    layout->addLayout(wrap);
    layout->addWidget(buildSettingsCard());
    layout->addWidget(buildLogCard());
    // Any height beyond what the cards need goes below them, never into them.
    layout->addStretch(1);

    m_runRefreshTimer = new QTimer(this);
    m_runRefreshTimer->setObjectName(QStringLiteral("runRefreshTimer"));
    m_runRefreshTimer->setInterval(RunRefreshMs);
    connect(m_runRefreshTimer, &QTimer::timeout, this, &MotionSystemWidget::refreshRunState);

    using C = MotionSystemController;
    // Connecting or disconnecting affects the status display, the run controls and the
    // unsaved-changes state; a mere change of controller state, below, leaves the last one alone.
    connect(controller, &C::connectedChanged, this, [this] {
        refreshConnectionState();
        refreshRunState();
        refreshDirtyState();
    });
    connect(controller, &C::controllerStateChanged, this, [this] {
        refreshConnectionState();
        refreshRunState();
    });
    connect(controller, &C::statusLine, this, &MotionSystemWidget::logMessage);
    connect(controller, &C::errorOccurred, this,
            [this](const QString &m) { logMessage(QStringLiteral("! %1").arg(m)); });
    connect(controller, &C::axisPositionsUpdated, this, &MotionSystemWidget::onAxisPositions);
    connect(controller, &C::mapConfirmedChanged, this, &MotionSystemWidget::refreshSlotMap);
    connect(controller, &C::sleepFlagChanged, this, &MotionSystemWidget::refreshSleepStatus);
    // Applied and echoed settings are handled alike: the form is reloaded from them first, then
    // the actuator bars are redrawn.
    auto reload = [this](const MotionSystemSettings &s) {
        loadForm(s);
        refreshActuatorBars();
    };
    connect(controller, &C::settingsApplied, this, reload);
    connect(controller, &C::settingsEchoed, this, reload);
    connect(controller, &C::testStarted, this, &MotionSystemWidget::refreshRunState);
    // The run display is refreshed only after TestFinishedDelayMs, not at the moment the test
    // ends. With this as the timer's context, the call is dropped if the page is destroyed in the
    // meantime.
    connect(controller, &C::testFinished, this,
            [this] { QTimer::singleShot(TestFinishedDelayMs, this, &MotionSystemWidget::refreshRunState); });

    loadForm(controller->settings());
    // Creates the rows, chips and bars for the starting shape. A value of 5 gives six actuators
    // and offers surge and yaw as well as pitch, roll and heave.
    setPlatformDof(5);
    onRefreshPorts();
    refreshConnectionState();
    refreshRunState();
}

MotionSystemWidget::~MotionSystemWidget() = default;

void MotionSystemWidget::setWebPanelListenAddress(const QHostAddress &address)
{
    m_webPanel->setListenAddress(address);
}

QWidget *MotionSystemWidget::buildConnectionCard()
{
    auto *card = new kivo::Card(this, 2);
    card->setObjectName(QStringLiteral("connectionCard"));
    card->bodyLayout()->setContentsMargins(22, 18, 22, 18);
    card->bodyLayout()->setSpacing(12);

    auto *flowHost = new QWidget(card);
    auto *flow = new kivo::FlowLayout(flowHost, 14, 12);

    auto *status = new QWidget(flowHost);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 8, 0);
    statusRow->setSpacing(12);
    m_statusDot = new kivo::Dot(status, 52);
    m_statusDot->setColor(kivo::theme::inkDisabled);
    statusRow->addWidget(m_statusDot);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(kivo::makeLabel(tr("Controller"), "muted", status));
    m_stateLabel = new QLabel(tr("Offline"), status);
    m_stateLabel->setObjectName(QStringLiteral("stateLabel"));
    m_stateLabel->setFont(kivo::uiFont(20, 600));
    m_stateLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(m_stateLabel);
    statusRow->addLayout(texts);
    flow->addWidget(status);

    m_portCombo = new QComboBox(flowHost);
    m_portCombo->setObjectName(QStringLiteral("portCombo"));
    m_portCombo->setMinimumWidth(300);
    m_portCombo->setFixedHeight(38);
    m_portCombo->setCursor(Qt::PointingHandCursor);
    // Connected while the Connect button does not exist yet; refreshConnectionState() guards
    // against being called that early.
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, &MotionSystemWidget::refreshConnectionState);
    flow->addWidget(m_portCombo);

    m_refreshButton = new kivo::BusyButton(tr("Refresh"), flowHost);
    m_refreshButton->setObjectName(QStringLiteral("refreshPorts"));
    m_refreshButton->setFixedHeight(38);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        // The scan itself runs when the busy time is over, so the old list stays in place while
        // "Scanning…" is shown.
        m_refreshButton->setBusyFor(tr("Scanning…"), RefreshBusyMs);
        QTimer::singleShot(RefreshBusyMs, this, &MotionSystemWidget::onRefreshPorts);
    });
    flow->addWidget(m_refreshButton);

    m_webButton = new QPushButton(tr("Web panel ↗"), flowHost);
    m_webButton->setObjectName(QStringLiteral("webPanelButton"));
    m_webButton->setCheckable(true);
    m_webButton->setFixedHeight(38);
    m_webButton->setCursor(Qt::PointingHandCursor);
    m_webButton->setToolTip(tr("Run tests and tune settings from your phone — scan the QR code"));
    // clicked() is used rather than toggled() because onWebPanelToggled() unchecks the button
    // itself when the start fails. With toggled() that would call it again and run the stop branch
    // over the error text.
    connect(m_webButton, &QPushButton::clicked, this, &MotionSystemWidget::onWebPanelToggled);
    flow->addWidget(m_webButton);

    m_connectButton = new QPushButton(tr("Connect"), flowHost);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setMinimumWidth(110);
    m_connectButton->setFixedHeight(38);
    m_connectButton->setCursor(Qt::PointingHandCursor);
    connect(m_connectButton, &QPushButton::clicked, this, &MotionSystemWidget::onConnectClicked);
    flow->addWidget(m_connectButton);
    card->bodyLayout()->addWidget(flowHost);

    m_urlLabel = new QLabel(card);
    m_urlLabel->setObjectName(QStringLiteral("urlLabel"));
    m_urlLabel->setFont(kivo::monoFont(12.5, 400));
    m_urlLabel->setTextFormat(Qt::PlainText);
    m_urlLabel->setCursor(Qt::PointingHandCursor);
    m_urlLabel->setToolTip(tr("Click to show the QR code again"));
    m_urlLabel->hide();
    // A QLabel has no clicked signal, so eventFilter() watches for the mouse release.
    m_urlLabel->installEventFilter(this);
    card->bodyLayout()->addWidget(m_urlLabel);
    return card;
}

QWidget *MotionSystemWidget::buildLogCard()
{
    auto *card = new kivo::Card(this, 1);
    card->setObjectName(QStringLiteral("logCard"));
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(kivo::makeLabel(tr("Controller log"), "h2", card));
    m_logCount = new kivo::Pill(card, kivo::Pill::Tag);
    m_logCount->setObjectName(QStringLiteral("logCount"));
    m_logCount->setDotVisible(false);
    m_logCount->setHeight(22);
    m_logCount->setText(QStringLiteral("0"));
    header->addWidget(m_logCount);
    header->addStretch();
    auto *clear = new QPushButton(tr("Clear"), card);
    clear->setObjectName(QStringLiteral("logClear"));
    clear->setProperty("link", true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setToolTip(tr("Empty the log"));
    header->addWidget(clear);
    m_logShow = new QPushButton(tr("Show"), card);
    m_logShow->setObjectName(QStringLiteral("logShow"));
    m_logShow->setProperty("link", true);
    m_logShow->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_logShow);
    card->bodyLayout()->addLayout(header);

    m_log = new QTextEdit(card);
    m_log->setObjectName(QStringLiteral("controllerLog"));
    m_log->setReadOnly(true);
    m_log->setProperty("log", true);
    m_log->setFixedHeight(260);
    // The log starts folded away but still collects lines, and the count in the header shows that
    // something has arrived.
    m_log->hide();
    card->bodyLayout()->addWidget(m_log);

    // The line count is kept apart from the document, so both have to be reset together.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_log->clear();
        m_logLineCount = 0;
        m_logCount->setText(QStringLiteral("0"));
    });
    connect(m_logShow, &QPushButton::clicked, this, [this] {
        // isVisibleTo(this) asks whether the log would show if the page did. isVisible() would be
        // false on a hidden page, whatever the log's own state.
        m_log->setVisible(!m_log->isVisibleTo(this));
        m_logShow->setText(m_log->isVisibleTo(this) ? tr("Hide") : tr("Show"));
    });
    return card;
}

// Refits the page to a platform with n degrees of freedom. The steps depend on each other: the
// selected motion is settled before the test modes are rebuilt, and the target and slot map are
// brought into range before the widgets that rely on the actuator count m are rebuilt.
void MotionSystemWidget::setPlatformDof(int n)
{
    using C = MotionSystemController;
    m_platformDof = n;
    m_controller->setPlatformDof(n);
    m_dofPill->setText(QStringLiteral("%1DOF").arg(n));

    // 2 offers surge and yaw only, 3 and 4 offer pitch, roll and heave only, and 5 or more offer
    // both groups. Going from 2 to 3 with Yaw selected therefore falls back to Pitch.
    const bool surgeYaw = n == 2 || n > 4;
    const bool pitchRollHeave = n >= 3;
    const bool offered = (m_selectedDof == C::Surge || m_selectedDof == C::Yaw) ? surgeYaw : pitchRollHeave;
    if (!offered)
        m_selectedDof = n == 2 ? C::Yaw : C::Pitch;
    rebuildTestModes();

    // The actuator count is not n itself: 2 gives 2, 3 gives 4, and other values give 6.
    const int m = n == 2 ? 2 : (n == 3 ? 4 : 6);
    for (int i = 0; i < m; ++i)
        ensureAxisRow(i);
    // Sliders of actuators beyond m are hidden, not deleted, so going from 6 to 4 and back finds
    // the same rows again.
    for (auto it = m_axisRows.begin(); it != m_axisRows.end(); ++it)
        it->slider->setVisible(it.key() < m);

    QStringList targets{tr("All")};
    for (int i = 1; i <= m; ++i)
        targets << QString::number(i);
    {
        // Signals are blocked so that refilling the chips is not taken for a choice by the user.
        // m_testTarget counts from 0 with -1 for "All", hence chip index = target + 1. With m = 4,
        // a target of 4 no longer exists and becomes -1, chip 0.
        const QSignalBlocker block(m_targetChips);
        m_targetChips->setItems(targets);
        if (m_testTarget >= m)
            m_testTarget = -1;
        m_targetChips->setCurrentIndex(m_testTarget + 1, false);
    }

    // The first m slots must name actuators below m. One misfit resets the whole map to slot i =
    // actuator i, as mending a single entry could leave two slots on one actuator. With m = 4, {0,
    // 5, 2, 3, 4, 1} fails on the 5.
    bool misfit = false;
    for (int i = 0; i < m; ++i)
        misfit = misfit || m_formSlots[size_t(i)] >= m;
    if (misfit)
        m_formSlots = {0, 1, 2, 3, 4, 5};

    rebuildActuatorBars(m);
    rebuildSlotMapRows(m);
    refreshDirtyState();
}

void MotionSystemWidget::onRefreshPorts()
{
    // Read before the list is cleared, so the chosen port can be found again by name.
    const QString remembered = m_portCombo->currentData().toString();
    {
        // Clearing and refilling would otherwise call refreshConnectionState() for half-built
        // lists; it is called once at the end instead.
        const QSignalBlocker block(m_portCombo);
        m_portCombo->clear();
        int controllerItem = -1;
        int rememberedItem = -1;
        const QString separator = QStringLiteral(" — ");
        for (const QString &label : MotionSystemController::availablePorts()) {
            // The item shows the full label but carries only the port name as data: "COM3 — ORN
            // Motion Controller" is stored as "COM3". A label without the separator is its own
            // name.
            const int cut = label.indexOf(separator);
            const QString name = cut < 0 ? label : label.left(cut);
            m_portCombo->addItem(label, name);
            const int index = m_portCombo->count() - 1;
            if (controllerItem < 0 && label.contains(QLatin1String("ORN Motion Controller")))
                controllerItem = index;
            if (rememberedItem < 0 && !remembered.isEmpty() && name == remembered)
                rememberedItem = index;
        }
        // An earlier choice wins over the detected controller, which is picked only when nothing
        // was chosen before. If the chosen port has vanished, the combo box stays on its first
        // item.
        if (rememberedItem >= 0)
            m_portCombo->setCurrentIndex(rememberedItem);
        else if (remembered.isEmpty() && controllerItem >= 0)
            m_portCombo->setCurrentIndex(controllerItem);
        // The placeholder carries an empty port name. Connect is then not highlighted,
        // onConnectClicked() refuses it, and the next scan treats it as no earlier choice.
        if (m_portCombo->count() == 0)
            m_portCombo->addItem(tr("No serial ports found"), QString());
    }
    refreshConnectionState();
}

// The controller's actual connection decides between connecting and disconnecting, not the
// button's text. The display is not touched here; it follows from connectedChanged.
void MotionSystemWidget::onConnectClicked()
{
    if (m_controller->isConnected()) {
        m_controller->disconnectPort();
        return;
    }
    const QString port = m_portCombo->currentData().toString();
    if (port.isEmpty()) {
        kivo::showToast(this, tr("Choose a serial port first"));
        logMessage(QStringLiteral("! Select a serial port first"));
        return;
    }
    m_controller->connectPort(port);
}

void MotionSystemWidget::refreshConnectionState()
{
    if (!m_connectButton)
        return;
    const bool connected = m_controller->isConnected();
    const QString state = m_controller->controllerState();
    m_connectButton->setText(connected ? tr("Disconnect") : tr("Connect"));
    const bool primary = !connected && !m_portCombo->currentData().toString().isEmpty();
    // Restyles the button only when the value really changes, as this runs on each state change
    // and port selection.
    if (m_connectButton->property("primary").toBool() != primary)
        kivo::setPropertyAndRepolish(m_connectButton, "primary", primary);
    m_portCombo->setEnabled(!connected);

    QString text;
    QColor colour = kivo::theme::warning;
    int ripple = 0; // ms, 0 = off
    // The connection is tested before the state text, so a state reported while disconnected still
    // shows as Offline. Connected without a state yet means Connecting. An unknown state is shown
    // with a capital first letter, "parked" as "Parked", in the warning colour and without a
    // ripple.
    if (!connected) {
        text = tr("Offline");
        colour = kivo::theme::inkDisabled;
    } else if (state.isEmpty()) {
        text = tr("Connecting");
        ripple = 1100;
    } else if (state == QLatin1String("ready")) {
        text = tr("Online");
        colour = kivo::theme::success;
        ripple = 2400;
    } else if (state == QLatin1String("FAIL")) {
        text = tr("Fault — fix, then Auto home");
        colour = kivo::theme::danger;
    } else if (state == QLatin1String("released")) {
        text = tr("Released — Auto home to resume");
    } else if (state == QLatin1String("calibrate")) {
        text = tr("Calibrating");
        colour = kivo::theme::accent;
        ripple = 2400;
    } else if (state == QLatin1String("homing")) {
        text = tr("Homing");
        ripple = 1100;
    } else {
        text = state.left(1).toUpper() + state.mid(1);
    }
    m_stateLabel->setText(text);
    m_statusDot->setColor(colour);
    // With the ripple off the default period is passed, so the dot is never given a period of 0.
    m_statusDot->setRipple(ripple > 0, ripple > 0 ? ripple : kivo::Dot::kDefaultRipplePeriodMs);

    // Both marks need a live connection as well as the matching state, and are made transparent or
    // unstyled otherwise. An empty style sheet removes the highlight and lets the inherited style
    // apply again.
    const bool homing = connected && state == QLatin1String("homing");
    m_homeDot->setColor(homing ? kivo::theme::warning : QColor(Qt::transparent));
    m_homeDot->setPulse(homing, 900);
    m_homeButton->setText(QStringLiteral("    ") + (homing ? tr("Homing…") : tr("Auto home")));
    const bool calibrating = connected && state == QLatin1String("calibrate");
    m_calibrationDot->setColor(calibrating ? kivo::theme::accent : QColor(Qt::transparent));
    m_calibrationButton->setStyleSheet(calibrating ? QStringLiteral("QPushButton { background: %1; border-color: %2; }")
                                                         .arg(kivo::colorName(kivo::theme::infoSoft),
                                                              kivo::colorName(kivo::theme::accent))
                                                   : QString());
    refreshActuatorBars();
}

// Adds a time-stamped line at the top of the log. The bullet's colour comes from words in the
// text, matched without regard to case, and the first match wins: "Homing failed" is red, not
// amber, because failures are tested before homing.
void MotionSystemWidget::logMessage(const QString &text)
{
    QColor bullet = kivo::theme::inkMuted;
    const QString lower = text.toLower();
    auto has = [&lower](const char *word) { return lower.contains(QLatin1String(word)); };
    if (text.startsWith(QLatin1Char('!')) || has("fail") || has("error"))
        bullet = kivo::theme::danger;
    else if (has("released") || has("homing"))
        bullet = kivo::theme::warning;
    else if (has("saved") || has("started") || has("ready") || has("done"))
        bullet = kivo::theme::success;

    // The message is escaped so that markup in it appears as plain characters. It is filled in by
    // the same arg() call as the colours, so a "%1" in the message is not replaced either.
    const QString line =
        QStringLiteral("<table cellspacing='0' cellpadding='0'><tr><td style='color:%1; padding-right:10px;'>%2</td>"
                       "<td style='color:%3; padding-right:8px;'>&#9679;</td><td style='color:%4;'>%5</td></tr>"
                       "</table>")
            .arg(kivo::colorName(kivo::theme::inkMuted), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                 kivo::colorName(bullet), kivo::colorName(kivo::theme::ink), text.toHtmlEscaped());
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertHtml(line);
    cursor.insertBlock();
    ++m_logLineCount;
    if (m_logLineCount > MaxLogLines) {
        // Each line is a table frame followed by its paragraph: drop the
        // last frame and whatever follows it.
        QTextCursor tail(m_log->document());
        tail.movePosition(QTextCursor::End);
        QTextFrame *root = m_log->document()->rootFrame();
        QTextFrame *last = nullptr;
        // New lines go in at the top, so the last child frame holds the oldest one.
        for (QTextFrame *child : root->childFrames())
            last = child;
        if (last) {
            // firstPosition() is the first place inside the frame, and the frame's own opening
            // character sits just before it. Starting one earlier selects the whole table, not
            // only its contents.
            tail.setPosition(last->firstPosition() - 1);
            tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            tail.removeSelectedText();
        }
        m_logLineCount = MaxLogLines;
    }
    m_logCount->setText(QString::number(m_logLineCount));
}

// Runs after the click has already flipped the button, so isChecked() is the state the user wants.
void MotionSystemWidget::onWebPanelToggled()
{
    if (m_webButton->isChecked()) {
        if (m_webPanel->start(m_webPanelFirstPort)) {
            m_urlLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::link)));
            m_urlLabel->setText(tr("Web panel running at %1").arg(m_webPanel->url()));
            m_urlLabel->show();
            logMessage(tr("Web panel started at %1").arg(m_webPanel->url()));
            // Comes last because the dialog blocks until it is closed; the address and the log
            // line are in place before that.
            showQrDialog();
        } else {
            m_webButton->setChecked(false);
            m_urlLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::dangerText)));
            m_urlLabel->setText(tr("Web panel failed to start (ports 8090-8099 all in use)"));
            m_urlLabel->show();
            logMessage(QStringLiteral("! Web panel failed to start (ports 8090-8099 in use)"));
        }
    } else {
        m_webPanel->stop();
        m_urlLabel->clear();
        m_urlLabel->hide();
        logMessage(tr("Web panel stopped"));
    }
}

// A runner set in m_qrRunner takes the place of the dialog, which would otherwise hold the caller
// in exec() until the user closes it.
void MotionSystemWidget::showQrDialog()
{
    if (m_qrRunner) {
        m_qrRunner();
        return;
    }
    MotionWebDialog dialog(m_webPanel->url(), this);
    dialog.exec();
}

// The label also shows the start failure, when there is no address to offer, so clicks count only
// while the panel is listening. A handled release is consumed; other events take the normal path.
bool MotionSystemWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_urlLabel && event->type() == QEvent::MouseButtonRelease && m_webPanel->isListening()) {
        showQrDialog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velarc
