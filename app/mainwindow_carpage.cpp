// The RC-car page of the main window: its cards and controls, built once.

#include "app/mainwindow.h"

#include "app/steeringgaugewidget.h"
#include "core/velarccontroller.h"
#include "kivoui/busybutton.h"
#include "kivoui/card.h"
#include "kivoui/channelcell.h"
#include "kivoui/devicerow.h"
#include "kivoui/kithelpers.h"
#include "kivoui/listrow.h"
#include "kivoui/mapview.h"
#include "kivoui/meter.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/theme.h"
#include "kivoui/toggle.h"
#include "kivoui/txbutton.h"
#include "kivoui/wraprow.h"
#include "link/receiverconfigmanager.h"
#include "motion/motiontelemetrysender.h"
#include "core/steeringmonitor.h"
#include "profiles/profilemanager.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

using velarc::VelarcController;

namespace {

// Builds the widgets of the RC-car page and ties them to the controller. buildCarPage lays out a
// scrollable page with two columns, and the card builders it calls fill them and keep the widgets
// that change later in members of the window. Only when those members are set does it connect the
// controller's signals and timers to the update slots and run some of them for a first fill, so
// building has to stay ahead of updating. Refresh, the device rows, transmit and auto-start are
// connected apart from this, by wireCarPage.
constexpr int PageMaxWidth = 1336;
// Side by side the two columns need at least 560 + 16 + 300 = 876 pixels, where 16 is the gap
// given to the WrapRow; the content's side margins add another 16.
constexpr int LeftColumnMinWidth = 560;
constexpr int RightColumnMinWidth = 300;

// Without the fixed format a QLabel guesses, and text that looks like HTML would be drawn as
// markup. The role may be null, as addStatTile passes it.
QLabel *plainLabel(const QString &text, const char *role, QWidget *parent)
{
    QLabel *label = kivo::makeLabel(text, role, parent);
    // Names and values from devices and the car are shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Needs m_controller to be set, as it is used without a null check here and in
// buildTransmissionCard. The page is returned without a parent, so the caller has to put it into
// one.
QWidget *MainWindow::buildCarPage()
{
    auto *page = new QScrollArea;
    page->setObjectName(QStringLiteral("carPage"));
    // The content follows the width of the viewport, and with the horizontal scroll bar off
    // anything wider would be cut off. The cards therefore have to fit by wrapping, not by
    // scrolling sideways.
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new QWidget;
    // On a wide window the content stops growing at this width instead of stretching the cards
    // further.
    content->setMaximumWidth(PageMaxWidth);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 28);
    layout->setSpacing(16);

    auto *columns = new kivo::WrapRow(16);
    columns->setObjectName(QStringLiteral("carColumns"));
    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    auto *right = new QVBoxLayout;
    right->setSpacing(16);
    columns->addLayout(left, 2, LeftColumnMinWidth);
    columns->addLayout(right, 1, RightColumnMinWidth);
    layout->addLayout(columns);
    // Added to the outer layout after the columns, so the console card lies below both of them at
    // the full content width.
    layout->addWidget(buildDebugConsoleCard(content));
    layout->addStretch(1);

    // The order of these calls is the order of the cards from top to bottom in each column.
    buildLiveControlCard(content, left);
    buildDevicesCard(content, left);
    buildConfigureCard(content, left);
    buildChannelCard(content, left);
    // Takes up the spare height when the other column is taller, so that the cards stay at the top
    // at their own height.
    left->addStretch(1);

    buildTransmissionCard(content, right);
    buildTelemetryCard(content, right);
    buildLocationCard(content, right);
    right->addStretch(1);

    // The scroll area becomes the owner of the content and deletes it together with the page.
    page->setWidget(content);

    VelarcController *c = m_controller;
    connect(c, &VelarcController::ffbLevelReceived, this, &MainWindow::onFfbLevelReceived);
    connect(c, &VelarcController::wheelFfbEnabledChanged, this, &MainWindow::updateFfbMotionStatus);
    connect(c, &VelarcController::wheelBaseConnectedChanged, this, &MainWindow::updateFfbMotionStatus);
    connectMotionSender();
    // Besides the signals above, the force feedback and motion status is refreshed every 1000 ms,
    // so a change that none of them announces still shows up about a second later.
    auto *statusTimer = new QTimer(this);
    statusTimer->setObjectName(QStringLiteral("carStatusTimer"));
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::updateFfbMotionStatus);
    statusTimer->start(CarStatusIntervalMs);
    // The status labels were created empty by addSetupToggleRow; this call fills them without
    // waiting for the first timer tick.
    updateFfbMotionStatus();

    // Without a monitor only the connection is left out; the banner is still brought up to date
    // once below.
    if (velarc::SteeringMonitor *monitor = c->steeringMonitor())
        connect(monitor, &velarc::SteeringMonitor::healthChanged, this, &MainWindow::updateSteeringHealthBanner);
    updateSteeringHealthBanner();

    if (velarc::ProfileManager *pm = c->profileManager()) {
        // The devices of the new profile are tried first and the controls updated after that, so
        // the page already reflects what autoConnectDevices has changed by the time it returns.
        // With no controller there is nothing to do.
        connect(pm, &velarc::ProfileManager::activeProfileChanged, this, [this] {
            if (!m_controller)
                return;
            m_controller->autoConnectDevices();
            updateUiState();
        });
    }

    connect(c, &VelarcController::gpsUpdated, this, &MainWindow::onGpsUpdated);
    // The age of a fix grows just when no gpsUpdated signal arrives, so the card needs a clock of
    // its own. With the default stale limit of 3000 ms and a tick of 1000 ms, a lost fix is
    // noticed at most about a second after the limit. The timer is a child of the card and ends
    // with it.
    auto *gpsTimer = new QTimer(m_locationCard);
    gpsTimer->setObjectName(QStringLiteral("gpsCardTimer"));
    connect(gpsTimer, &QTimer::timeout, this, &MainWindow::updateGpsCard);
    gpsTimer->start(CarStatusIntervalMs);
    updateGpsCard();

    // Settings, caps and state arrive through separate signals and in no fixed order here, so each
    // of them triggers the same full update.
    if (velarc::ReceiverConfigManager *rx = c->receiverConfigManager()) {
        connect(rx, &velarc::ReceiverConfigManager::settingsChanged, this, &MainWindow::updateReceiverFeatures);
        connect(rx, &velarc::ReceiverConfigManager::capsChanged, this, &MainWindow::updateReceiverFeatures);
        connect(rx, &velarc::ReceiverConfigManager::stateChanged, this, &MainWindow::updateReceiverFeatures);
    }
    // A zero timer fires when control is back in the event loop, so this runs after the present
    // call chain has finished, not in the middle of building the window.
    QTimer::singleShot(0, this, &MainWindow::updateReceiverFeatures);
    // Until then the caps are unknown and the card stays hidden.
    m_locationCard->hide();

    // One change of the car link touches two places, the status line of the telemetry card and
    // what is shown for the receiver, so both are updated together.
    connect(c, &VelarcController::carLinkChanged, this, [this] {
        updateLinkStatus();
        updateReceiverFeatures();
    });
    connect(c, &VelarcController::runningChanged, this, &MainWindow::updateLinkStatus);
    // Fills the link line once at the start, since neither signal above has to fire before the
    // first change.
    QTimer::singleShot(0, this, &MainWindow::updateLinkStatus);

    return page;
}

// Creates the steering gauge, the gear box and four input meters with neutral start values: gear N
// and 0%. The gauge, the gear label, the meters and their value labels are kept in members so that
// later updates can change them in place.
void MainWindow::buildLiveControlCard(QWidget *content, QBoxLayout *column)
{
    auto *card = new kivo::Card(content, 2);
    card->setObjectName(QStringLiteral("liveControlCard"));
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(22);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(kivo::makeLabel(tr("Live control"), "h2", card));
    auto *help = new QPushButton(QStringLiteral("?"), card);
    help->setObjectName(QStringLiteral("inputMonitorInfoBtn"));
    help->setProperty("iconRound", true);
    help->setFixedSize(24, 24);
    // A style sheet can set size limits of its own, so the 24 pixels are repeated here next to
    // setFixedSize. The radius of 12 is half the side, which turns the square into a circle.
    help->setStyleSheet(QStringLiteral(
        "min-width:24px;max-width:24px;min-height:24px;max-height:24px;border-radius:12px;font-size:9pt;"));
    help->setCursor(Qt::PointingHandCursor);
    help->setToolTip(tr("What is the input monitor?"));
    connect(help, &QPushButton::clicked, this, &MainWindow::onInputMonitorInfoClicked);
    header->addWidget(help);
    header->addStretch(1);
    m_liveHint = kivo::makeLabel(tr("Connect devices to see live input"), "muted", card);
    m_liveHint->setObjectName(QStringLiteral("liveHintLabel"));
    header->addWidget(m_liveHint);
    body->addLayout(header);

    auto *row = new QHBoxLayout;
    row->setSpacing(28);
    auto *gaugeGroup = new QHBoxLayout;
    gaugeGroup->setSpacing(14);
    m_gauge = new velarc::SteeringGaugeWidget(card);
    m_gauge->setObjectName(QStringLiteral("steeringGauge"));
    m_gauge->setFixedSize(140, 140);
    gaugeGroup->addWidget(m_gauge);

    auto *gearBox = new QFrame(card);
    gearBox->setObjectName(QStringLiteral("gearBox"));
    gearBox->setFixedSize(84, 140);
    // QLabel derives from QFrame, so this selector also matches the caption and the gear label
    // inside the box, which get the same background.
    gearBox->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 16px; }")
                               .arg(kivo::colorName(kivo::theme::background)));
    auto *gearLayout = new QVBoxLayout(gearBox);
    gearLayout->setContentsMargins(0, 16, 0, 16);
    gearLayout->setSpacing(0);
    QLabel *gearCaption = kivo::makeLabel(tr("Gear"), "caption", gearBox);
    gearCaption->setAlignment(Qt::AlignCenter);
    gearLayout->addWidget(gearCaption);
    gearLayout->addStretch(1);
    m_gearLabel = new QLabel(QStringLiteral("N"), gearBox);
    m_gearLabel->setObjectName(QStringLiteral("gearLabel"));
    m_gearLabel->setAlignment(Qt::AlignCenter);
    m_gearLabel->setFont(kivo::uiFont(44, 600));
    // Measured from the font set just above, so the font has to come first. With a fixed size, a
    // gear change from N to a digit repaints the label but moves nothing around it.
    m_gearLabel->setFixedSize(84, QFontMetrics(m_gearLabel->font()).height());
    gearLayout->addWidget(m_gearLabel);
    gearLayout->addStretch(1);
    gaugeGroup->addWidget(gearBox);
    row->addLayout(gaugeGroup);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(16);
    // Only the meter column stretches. The names in column 0 and the values in column 2 have fixed
    // widths, so the four bars start and end at the same place.
    grid->setColumnStretch(1, 1);
    // The position in this table is the index into m_inputMeters and m_inputValues: 0 throttle, 1
    // brake, 2 clutch, 3 Force FB. Changing the order changes what code using those arrays writes
    // to. Force FB alone is bipolar, because the force has a direction. The id gives the object
    // names, for example throttleMeter and ffbValue.
    const struct
    {
        QString name;
        const QColor &colour;
        bool bipolar;
        const char *id;
    } inputs[] = {
        {tr("Throttle"), kivo::theme::success, false, "throttle"},
        {tr("Brake"), kivo::theme::danger, false, "brake"},
        {tr("Clutch"), kivo::theme::accent, false, "clutch"},
        {tr("Force FB"), kivo::theme::primary, true, "ffb"},
    };
    for (int i = 0; i < 4; ++i) {
        auto *name = new QLabel(inputs[i].name, card);
        name->setFont(kivo::uiFont(13.5, 500));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::inkSecondary)));
        name->setFixedWidth(72);
        grid->addWidget(name, i, 0);
        auto *meter = new kivo::Meter(card, inputs[i].colour);
        meter->setObjectName(QStringLiteral("%1Meter").arg(QLatin1String(inputs[i].id)));
        meter->setBipolar(inputs[i].bipolar);
        grid->addWidget(meter, i, 1);
        auto *value = new QLabel(QStringLiteral("0%"), card);
        value->setObjectName(QStringLiteral("%1Value").arg(QLatin1String(inputs[i].id)));
        // Set before the label is measured below. The width is that of "-100%" in this font plus
        // 2, but at least 46: a text 40 wide gives 46, one 50 wide gives 52.
        value->setFont(kivo::monoFont(12.5, 400));
        // Fixed, so a new value at the monitor's rate repaints the label
        // without laying the whole page out again.
        value->setFixedSize(std::max(46, QFontMetrics(value->font()).horizontalAdvance(QStringLiteral("-100%")) + 2),
                            QFontMetrics(value->font()).height());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, i, 2);
        m_inputMeters[std::size_t(i)] = meter;
        m_inputValues[std::size_t(i)] = value;
    }
    row->addLayout(grid, 1);
    body->addLayout(row);
    column->addWidget(card);
}

// Makes one row per device with its combo box and connect button, and a header holding Refresh and
// the fold button. Nothing here connects the rows or Refresh to the window; wireCarPage does that
// later and relies on the members set here.
void MainWindow::buildDevicesCard(QWidget *content, QBoxLayout *column)
{
    auto *card = new kivo::Card(content, 1);
    card->setObjectName(QStringLiteral("devicesCard"));
    QBoxLayout *body = card->bodyLayout();

    // The rows sit in a widget of their own, so the fold button can hide them as one while the
    // header with Refresh stays visible. It has to exist before the fold button, which is given it
    // as target.
    auto *list = new QWidget(card);
    list->setObjectName(QStringLiteral("deviceList"));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 4, 0, 0);
    listLayout->setSpacing(10);

    auto *trailing = new QWidget(card);
    auto *trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(8);
    m_refreshButton = new kivo::BusyButton(tr("Refresh"), trailing);
    m_refreshButton->setObjectName(QStringLiteral("refreshDevicesBtn"));
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    trailingLayout->addWidget(m_refreshButton);
    QPushButton *fold = kivo::makeVisibilityToggle(list, true, QStringLiteral("ui/carDevicesOpen"), trailing);
    fold->setObjectName(QStringLiteral("devicesVisibilityToggle"));
    trailingLayout->addWidget(fold);

    body->addLayout(kivo::sectionHeader(tr("Devices"), tr("Choose each device, then connect"), trailing, nullptr,
                                        &m_devicesSubtitle));
    // sectionHeader hands the subtitle label back through the pointer passed to it. The check
    // covers the case that it gave none.
    if (m_devicesSubtitle)
        m_devicesSubtitle->setObjectName(QStringLiteral("devicesSubtitle"));

    // Ready test for the transmitter, whose choice is a text in the item's user data. An empty
    // combo box, or an item without data, yields an empty string and so counts as not ready.
    const auto textReady = [](QComboBox *combo) {
        return [combo] { return !combo->currentData(Qt::UserRole).toString().isEmpty(); };
    };
    // Ready test for the input devices, whose choice is a number. The ok flag matters because an
    // item without data also converts to 0, which would pass for the device with index 0. So data
    // 0 is ready, while -1 and missing data are not.
    const auto indexReady = [](QComboBox *combo) {
        return [combo] {
            bool ok = false;
            const int index = combo->currentData(Qt::UserRole).toInt(&ok);
            return ok && index >= 0 && combo->count() >= 1;
        };
    };
    // Each entry names the member that receives the finished row, and byText picks the ready test:
    // text for the transmitter, index for the other three. The combo and button strings become
    // object names, and connectInputDevice takes such names as its arguments, so a renamed entry
    // has to be followed up wherever the name is used.
    const struct
    {
        const char *monogram;
        QString title;
        QString subtitle;
        const char *combo;
        const char *button;
        kivo::DeviceRow **member;
        bool byText;
    } rows[] = {
        {"TX", tr("ORN Transmitter"), tr("Serial"), "transmitterCombo", "connectTransmitterBtn", &m_txRow, true},
        {"WB", tr("Wheel base"), tr("DirectInput"), "wheelBaseCombo", "connectWheelBaseBtn", &m_wheelRow, false},
        {"PD", tr("Pedals"), tr("DirectInput"), "pedalsCombo", "connectPedalsBtn", &m_pedalsRow, false},
        {"SH", tr("Shifter"), tr("DirectInput · optional"), "shifterCombo", "connectShifterBtn", &m_shifterRow,
         false},
    };
    for (const auto &r : rows) {
        auto *row = new kivo::DeviceRow(QLatin1String(r.monogram), r.title, r.subtitle, list);
        row->comboBox()->setObjectName(QLatin1String(r.combo));
        row->connectButton()->setObjectName(QLatin1String(r.button));
        // The two tests are lambdas of different types, which the conditional operator can't
        // combine, so both sides are turned into std::function first.
        row->setReadyCheck(r.byText ? std::function<bool()>(textReady(row->comboBox()))
                                    : std::function<bool()>(indexReady(row->comboBox())));
        // Called after the ready test is installed, so that the button can start out in the state
        // the test gives.
        row->refreshButton();
        listLayout->addWidget(row);
        *r.member = row;
    }
    // Needs the four row members, so it can only come after the loop that sets them.
    kivo::DeviceRow::shareComboWidth({m_txRow, m_wheelRow, m_pedalsRow, m_shifterRow});
    body->addWidget(list);
    column->addWidget(card);
}

// Stacks the required devices, the transmit button with its hint, the steering health box and the
// two setup rows. The setup rows and the health button are connected here, whereas the transmit
// and auto-start buttons wait for wireCarPage.
void MainWindow::buildTransmissionCard(QWidget *content, QBoxLayout *column)
{
    auto *card = new kivo::Card(content, 2);
    card->setObjectName(QStringLiteral("transmissionCard"));
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(22, 22, 22, 22);
    body->setSpacing(14);
    body->addLayout(kivo::sectionHeader(tr("Transmission"), tr("Sends your inputs to the car")));

    auto *required = new QVBoxLayout;
    required->setSpacing(8);
    const QString names[] = {tr("ORN Transmitter"), tr("Wheel base"), tr("Pedals")};
    // Index 0 is the transmitter, 1 the wheel base and 2 the pedals, the same order as the first
    // three entries of deviceStates. The shifter is optional and has no line here.
    for (std::size_t i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *mark = new QLabel(card);
        mark->setObjectName(QStringLiteral("requiredMark%1").arg(i));
        // The mark starts without text; its fixed size keeps the name beside it in place whatever
        // is shown in it later.
        mark->setFixedSize(18, 18);
        mark->setAlignment(Qt::AlignCenter);
        row->addWidget(mark);
        auto *name = new QLabel(names[i], card);
        name->setFont(kivo::uiFont(14, 500));
        row->addWidget(name);
        row->addStretch(1);
        QLabel *state = kivo::makeLabel(tr("Not connected"), "muted", card);
        state->setObjectName(QStringLiteral("requiredState%1").arg(i));
        row->addWidget(state);
        required->addLayout(row);
        m_requiredMarks[i] = mark;
        m_requiredStates[i] = state;
    }
    body->addLayout(required);
    body->addSpacing(4);

    m_txButton = new kivo::TxButton(card);
    m_txButton->setObjectName(QStringLiteral("startStopBtn"));
    body->addWidget(m_txButton);
    m_txHint = kivo::makeWrapLabel(tr("Connect the three devices above to start"), "muted", card);
    m_txHint->setObjectName(QStringLiteral("transmissionHint"));
    m_txHint->setAlignment(Qt::AlignCenter);
    body->addWidget(m_txHint);

    // Message and button share one box so that they appear and disappear together. It starts
    // hidden with empty texts, which are left to updateSteeringHealthBanner.
    m_healthBox = new QWidget(card);
    m_healthBox->setObjectName(QStringLiteral("steeringHealthBox"));
    auto *healthLayout = new QVBoxLayout(m_healthBox);
    healthLayout->setContentsMargins(0, 4, 0, 0);
    healthLayout->setSpacing(8);
    m_healthMessage = plainLabel(QString(), "danger", m_healthBox);
    m_healthMessage->setObjectName(QStringLiteral("steeringHealthMessage"));
    m_healthMessage->setWordWrap(true);
    healthLayout->addWidget(m_healthMessage);
    m_healthAction = kivo::makeButton(QString(), false, m_healthBox);
    m_healthAction->setObjectName(QStringLiteral("steeringHealthAction"));
    connect(m_healthAction, &QPushButton::clicked, this, &MainWindow::onSteeringAction);
    healthLayout->addWidget(m_healthAction, 0, Qt::AlignLeft);
    m_healthBox->hide();
    body->addWidget(m_healthBox);

    body->addSpacing(2);
    body->addWidget(kivo::makeHairline(card));

    // The toggle and the status label are handed back through the last two arguments, so
    // m_ffbToggle and m_ffbStatus may be used only after this call.
    QPushButton *ffbSetup = addSetupToggleRow(body, tr("Force feedback"),
                                              tr("Strength, centering, road feel and a wheel test"), &m_ffbToggle,
                                              &m_ffbStatus);
    ffbSetup->setObjectName(QStringLiteral("ffbSetupBtn"));
    m_ffbToggle->setObjectName(QStringLiteral("ffbToggle"));
    m_ffbStatus->setObjectName(QStringLiteral("ffbStatus"));
    connect(ffbSetup, &QPushButton::clicked, this, &MainWindow::onConfigureWheelFfb);
    connect(m_ffbToggle, &kivo::Toggle::toggled, this, &MainWindow::onFfbToggled);

    QPushButton *motionSetup = addSetupToggleRow(body, tr("Motion rig"),
                                                 tr("Where to send the car's motion (SimHub, FlyPT, SimTools)"),
                                                 &m_motionToggle, &m_motionStatus);
    motionSetup->setObjectName(QStringLiteral("motionSetupBtn"));
    connect(motionSetup, &QPushButton::clicked, this, &MainWindow::onConfigureMotionOutput);
    m_motionToggle->setObjectName(QStringLiteral("motionToggle"));
    m_motionStatus->setObjectName(QStringLiteral("motionStatus"));
    connect(m_motionToggle, &kivo::Toggle::toggled, this, &MainWindow::onMotionToggled);

    m_autoStartButton = new QPushButton(tr("Auto-start on device ready"), card);
    m_autoStartButton->setObjectName(QStringLiteral("autoStartBtn"));
    m_autoStartButton->setCheckable(true);
    // Set before wireCarPage connects toggled to the controller, so taking over the stored state
    // does not write it straight back.
    m_autoStartButton->setChecked(m_controller->autoStartEnabled());
    // An explicit hide also holds when the card is shown later. The button keeps its checked state
    // and its connections while hidden.
    m_autoStartButton->hide();
    body->addWidget(m_autoStartButton);

    column->addWidget(card);
}

// Adds a row with a name above a status text, a "Set up" button and a switch. The button is
// returned, while switch and status come back through the two pointers, which must not be null.
// The description appears only as the button's tooltip. Connecting and naming the widgets is left
// to the caller.
QPushButton *MainWindow::addSetupToggleRow(QBoxLayout *body, const QString &title, const QString &description,
                                           kivo::Toggle **toggle, QLabel **status)
{
    // The card the layout belongs to. The body has to be installed on a widget already, or the new
    // widgets would get no parent here.
    QWidget *parent = body->parentWidget();
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *text = new QVBoxLayout;
    text->setSpacing(1);
    auto *name = new QLabel(title, parent);
    name->setFont(kivo::uiFont(14, 500));
    text->addWidget(name);
    *status = plainLabel(QString(), "muted", parent);
    (*status)->setWordWrap(true);
    text->addWidget(*status);
    // The text takes the spare width, which keeps the button and the switch at the right edge and
    // gives a long status room to wrap.
    row->addLayout(text, 1);
    auto *setup = new QPushButton(tr("Set up"), parent);
    setup->setProperty("small", true);
    setup->setCursor(Qt::PointingHandCursor);
    setup->setToolTip(description);
    row->addWidget(setup, 0, Qt::AlignVCenter);
    *toggle = new kivo::Toggle(parent);
    (*toggle)->setCursor(Qt::PointingHandCursor);
    row->addWidget(*toggle, 0, Qt::AlignVCenter);
    body->addLayout(row);
    return setup;
}

// Adds a tile with a title above a large value and returns the value label, which shows a dash
// until a value is set. The stretch is the tile's share of the row: the GPS speed with 2 gets
// about twice the width of the satellites with 1.
QLabel *MainWindow::addStatTile(QBoxLayout *row, const QString &title, int stretch)
{
    // The row is in the card body already, so it knows its widget.
    QWidget *parent = row->parentWidget();
    auto *tile = new QFrame(parent);
    tile->setProperty("tile", true);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(2);
    layout->addWidget(kivo::makeLabel(title, "muted", tile));
    QLabel *value = plainLabel(QStringLiteral("—"), nullptr, tile);
    value->setFont(kivo::uiFont(20, 600));
    layout->addWidget(value);
    row->addWidget(tile, stretch);
    return value;
}

// Shows the link state, two fixed tiles for signal and link quality, and a place for pinned
// values. The Settings button and the "All sensors" row both lead to onConfigureTransmission and
// differ only in the argument.
void MainWindow::buildTelemetryCard(QWidget *content, QBoxLayout *column)
{
    auto *card = new kivo::Card(content, 1);
    card->setObjectName(QStringLiteral("telemetryCard"));
    QBoxLayout *body = card->bodyLayout();
    body->setSpacing(12);

    auto *settings = new QPushButton(tr("Settings"), card);
    settings->setObjectName(QStringLiteral("telemetrySettingsBtn"));
    settings->setProperty("small", true);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setToolTip(tr("Radio settings, and the receiver's OSD, GPS and motion"));
    body->addLayout(kivo::sectionHeader(tr("Telemetry"), tr("Live data from the car"), settings));
    // The lambda is needed to pass true. Connected directly, the slot would receive the checked
    // flag of clicked as rfSettings, and that is false for a button that is not checkable.
    connect(settings, &QAbstractButton::clicked, this, [this] { onConfigureTransmission(true); });

    m_linkStatus = new QLabel(card);
    m_linkStatus->setObjectName(QStringLiteral("linkStatusLabel"));
    // Text set on this label is parsed as markup, unlike the value labels made by plainLabel, so a
    // "<" in plain data would have to be escaped first.
    m_linkStatus->setTextFormat(Qt::RichText);
    body->addWidget(m_linkStatus);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    // Has to come before addStatTile: a row that is not yet part of the card's layout has no
    // parent widget to give to its tiles.
    body->addLayout(stats);
    m_signalValue = addStatTile(stats, tr("Signal"), 1);
    m_signalValue->setObjectName(QStringLiteral("signalValue"));
    m_linkQualityValue = addStatTile(stats, tr("Link quality"), 1);
    m_linkQualityValue->setObjectName(QStringLiteral("linkQualityValue"));

    m_pinnedTiles = new QWidget(card);
    m_pinnedTiles->setObjectName(QStringLiteral("pinnedTiles"));
    m_pinnedGrid = new kivo::ResponsiveGrid(120, 10, m_pinnedTiles);
    m_pinnedGrid->setContentsMargins(0, 0, 0, 0);
    // The grid is still empty, and a hidden widget takes no space in the layout, so the card shows
    // no gap between the tiles and the sensor row.
    m_pinnedTiles->hide();
    body->addWidget(m_pinnedTiles);

    auto *all = new kivo::ListRow(tr("All sensors"), card);
    all->setObjectName(QStringLiteral("allSensorsRow"));
    all->setSubtitle(tr("Every sensor; pin your favourites here"));
    connect(all, &QAbstractButton::clicked, this, [this] { onConfigureTransmission(false); });
    body->addWidget(all);
    column->addWidget(card);
}

// Keeps the card itself in a member, since buildCarPage hides it after building and makes it the
// parent of the GPS timer. This builder therefore has to run before either of those steps.
void MainWindow::buildLocationCard(QWidget *content, QBoxLayout *column)
{
    m_locationCard = new kivo::Card(content, 1);
    m_locationCard->setObjectName(QStringLiteral("locationCard"));
    QBoxLayout *body = m_locationCard->bodyLayout();
    body->setSpacing(12);

    m_openInMaps = new QPushButton(tr("Open in Maps"), m_locationCard);
    m_openInMaps->setObjectName(QStringLiteral("openInMapsBtn"));
    m_openInMaps->setProperty("small", true);
    m_openInMaps->setCursor(Qt::PointingHandCursor);
    m_openInMaps->setToolTip(tr("Show the car's position in your browser (Google Maps)"));
    connect(m_openInMaps, &QPushButton::clicked, this, &MainWindow::onOpenInMaps);
    // The subtitle of the header doubles as the status line: its label is handed back in
    // m_locationStatus, and the waiting text is only its start value.
    body->addLayout(kivo::sectionHeader(tr("Location"), tr("Waiting for a GPS fix"), m_openInMaps, nullptr,
                                        &m_locationStatus));
    if (m_locationStatus) {
        m_locationStatus->setObjectName(QStringLiteral("locationStatus"));
        m_locationStatus->setTextFormat(Qt::PlainText);
    }

    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    body->addLayout(stats);
    m_gpsSpeedValue = addStatTile(stats, tr("GPS speed"), 2);
    m_gpsSpeedValue->setObjectName(QStringLiteral("gpsSpeedValue"));
    m_satellitesValue = addStatTile(stats, tr("Satellites"), 1);
    m_satellitesValue->setObjectName(QStringLiteral("satellitesValue"));

    m_mapView = new kivo::MapView(m_locationCard);
    m_mapView->setObjectName(QStringLiteral("carMapView"));
    m_mapView->setMinimumHeight(300);
    body->addWidget(m_mapView);
    column->addWidget(m_locationCard);
}

// Makes 16 channel cells in a grid of at most 8 columns, so even at full width they fill two rows,
// and more when the card is narrow.
void MainWindow::buildChannelCard(QWidget *content, QBoxLayout *column)
{
    auto *card = new kivo::Card(content, 1);
    card->setObjectName(QStringLiteral("channelCard"));
    QBoxLayout *body = card->bodyLayout();
    auto *header = new QHBoxLayout;
    header->addWidget(kivo::makeLabel(tr("Channel activity"), "h2", card));
    header->addStretch(1);
    m_channelHint = kivo::makeLabel(tr("Start transmission to see output"), "muted", card);
    m_channelHint->setObjectName(QStringLiteral("channelHint"));
    header->addWidget(m_channelHint);
    body->addLayout(header);

    auto *cells = new QWidget(card);
    cells->setObjectName(QStringLiteral("channelCells"));
    auto *grid = new kivo::ResponsiveGrid(68, 8, cells);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setMaxColumns(8);
    // Channels count from 1 but the list from 0: channel 1 is m_channelCells[0] with the object
    // name channelCell1, and channel 16 is m_channelCells[15].
    for (int ch = 1; ch <= 16; ++ch) {
        auto *cell = new kivo::ChannelCell(ch, cells);
        cell->setObjectName(QStringLiteral("channelCell%1").arg(ch));
        grid->addWidget(cell);
        m_channelCells.append(cell);
    }
    body->addWidget(cells);
    column->addWidget(card);
}

// Call it once per row. Qt adds a further connection on every call, and a second one would run the
// slot twice per click, undoing a connect at once.
void MainWindow::connectDeviceRow(kivo::DeviceRow *row, void (MainWindow::*slot)())
{
    // The slot decides between connect and disconnect, and asks for a choice
    // with its own box when there is none.
    row->setOwnerAnswersNoChoice(true);
    // Both requests go to the same slot, so it can't tell from the signal which one was asked for
    // and has to go by the present state of the device.
    connect(row, &kivo::DeviceRow::connectRequested, this, slot);
    connect(row, &kivo::DeviceRow::disconnectRequested, this, slot);
}

void MainWindow::connectMotionSender()
{
    // The sender may be null. The motion status is then still refreshed by the one-second timer of
    // buildCarPage.
    if (velarc::MotionTelemetrySender *sender = m_controller->motionTelemetrySender())
        connect(sender, &velarc::MotionTelemetrySender::enabledChanged, this, &MainWindow::updateFfbMotionStatus);
}

// What the builder leaves to the page construction, once all pages stand.
void MainWindow::wireCarPage()
{
    // One click runs both slots in the order they are connected: first the serial ports, then the
    // input devices.
    connect(m_refreshButton, &QPushButton::clicked, this, &MainWindow::onRefreshSerialPorts);
    connect(m_refreshButton, &QPushButton::clicked, this, &MainWindow::onRefreshInputDevices);
    connectDeviceRow(m_txRow, &MainWindow::onConnectTransmitter);
    connectDeviceRow(m_wheelRow, &MainWindow::onConnectWheelBase);
    connectDeviceRow(m_pedalsRow, &MainWindow::onConnectPedals);
    connectDeviceRow(m_shifterRow, &MainWindow::onConnectShifter);
    connect(m_txButton, &QPushButton::clicked, this, &MainWindow::onStartStop);
    // Uses toggled and not clicked, so a change made in code by setChecked reaches the controller
    // as well.
    connect(m_autoStartButton, &QPushButton::toggled, m_controller, &VelarcController::setAutoStartEnabled);
    // The way back from the controller to the button. The comparison ends the circle: a click sets
    // the controller, its signal returns with the value the button already has, and nothing more
    // happens. A change that starts in the controller flips the button once, and a repeated signal
    // then finds both equal.
    connect(m_controller, &VelarcController::autoStartEnabledChanged, this, [this](bool enabled) {
        if (m_autoStartButton && m_autoStartButton->isChecked() != enabled)
            m_autoStartButton->setChecked(enabled);
    });
    // buildCarPage connects the same signal to updateLinkStatus, so starting or stopping updates
    // the link line as well as the controls.
    connect(m_controller, &VelarcController::runningChanged, this, &MainWindow::updateUiState);
    connect(m_controller, &VelarcController::configModeChanged, this, &MainWindow::updateUiState);
}
