// The cards of the helicopter page.

#include "heli/helicoptersetupwidget.h"

#include "core/velarccontroller.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "kivoui/busybutton.h"
#include "kivoui/card.h"
#include "kivoui/channelcell.h"
#include "kivoui/devicerow.h"
#include "kivoui/kithelpers.h"
#include "kivoui/listrow.h"
#include "kivoui/meter.h"
#include "kivoui/pill.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/segmented.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"
#include "kivoui/txbutton.h"
#include "link/ui/transmissionview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace velarc {

namespace {

// Text for one row of the live control card. The array index is the axis number, so an entry's
// position decides which axis it describes.
struct AxisRow
{
    // Marked for translation but stored untranslated; tr() looks it up when the card is built, so
    // the language in force at that moment applies.
    const char *label;
    // Read with QString::fromUtf8 because of the µ sign, and shown as it stands, without tr().
    const char *idle;
};
// Read as AxisRows[axis] for every axis below AxisCount with no bounds check, so the table needs
// at least that many entries, in axis order. An idle text should agree with the start value of its
// meter: 1500 µs goes with 0.5, 1000 µs with 0.0.
const AxisRow AxisRows[] = {
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "CH1 Roll"), "1500 µs"},
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "CH2 Pitch"), "1500 µs"},
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "CH3 Throttle"), "1000 µs"},
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "CH4 Rudder"), "1500 µs"},
};

// Title and subtitle of one device row. As with the axes, the position in the array is the role
// number, here the one handed to toggleDevice().
struct RoleRow
{
    const char *title;
    const char *subtitle;
};
// Reordering these entries changes which device a row connects, not just the order on screen. The
// table must cover every role below RoleCount.
const RoleRow RoleRows[] = {
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "Joystick"),
     QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "Cyclic · roll & pitch")},
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "Throttle"),
     QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "Collective")},
    {QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "Pedals"),
     QT_TRANSLATE_NOOP("velarc::HelicopterSetupWidget", "Rudder · tail")},
};

} // namespace

// Runs a modal settings dialog on the helicopter configuration. It takes any dialog class with
// setHelicopterConfig(), exec() and helicopterConfig(). True means the user accepted and the
// result went to the controller; cancelling, or having no controller, gives false and leaves
// m_config alone. Callers use the result to decide whether to refresh the page.
template<typename Dialog>
bool HelicopterSetupWidget::runDialog(Dialog &dialog)
{
    if (!m_controller)
        return false;
    // Editing starts from the controller's configuration rather than from m_config, so the dialog
    // shows what the controller holds now.
    dialog.setHelicopterConfig(m_controller->helicopterConfig());
    // exec() runs its own event loop, in which other code can change m_controller, so the pointer
    // is tested again before it is used.
    if (dialog.exec() != QDialog::Accepted || !m_controller)
        return false;
    // m_config is updated before the controller is told, so a slot called directly from the setter
    // already finds the new configuration here.
    m_config = dialog.helicopterConfig();
    m_controller->setHelicopterConfig(m_config);
    return true;
}

// Mapping needs a connected joystick, so without one the user gets a warning and no dialog. The
// controller test comes first because the second test dereferences it.
void HelicopterSetupWidget::openMappingDialog()
{
    if (!m_controller || !m_controller->isHeliJoystickConnected()) {
        warn(tr("Joystick Required"), tr("Please connect a joystick before mapping and calibrating inputs."));
        return;
    }
    HelicopterConfigDialog dialog(m_controller, this);
    runDialog(dialog);
}

// Builds the gauge, one meter row per axis and the rate selector. The card owns the widgets;
// m_gauge, m_meters, m_micros and m_rate just point to them so that they can be updated after the
// build.
QWidget *HelicopterSetupWidget::buildLiveControlSection()
{
    auto *card = new kivo::Card(this, 2);
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(22);

    auto *header = new QHBoxLayout;
    header->addWidget(kivo::makeLabel(tr("Live control"), "h2", card));
    header->addStretch(1);
    header->addWidget(kivo::makeLabel(tr("Move each control to verify the output"), "muted", card));
    body->addLayout(header);

    m_gauge = new HeliControlGaugeWidget(card);
    body->addWidget(m_gauge);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    // The meter column takes all spare width. With the minimum widths on the label and the value,
    // the meters stay aligned and do not shift when a value gets longer.
    grid->setColumnStretch(1, 1);
    for (int axis = 0; axis < AxisCount; ++axis) {
        auto *label = new QLabel(tr(AxisRows[axis].label), card);
        label->setFont(kivo::uiFont(13.5, 500));
        label->setMinimumWidth(96);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(kivo::theme::inkSecondary)));
        auto *meter = new kivo::Meter(card, kivo::theme::accent);
        meter->setCenterMark(true, Qt::white);
        // The resting position: centred axes start at the middle mark, 0.5, while the collective
        // rests at its low end, 0.0.
        meter->setValue(axis == CollectiveAxis ? 0.0 : 0.5);
        auto *micros = new QLabel(QString::fromUtf8(AxisRows[axis].idle), card);
        micros->setFont(kivo::monoFont(12.5, 400));
        micros->setMinimumWidth(70);
        micros->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, axis, 0);
        grid->addWidget(meter, axis, 1);
        grid->addWidget(micros, axis, 2);
        m_meters[size_t(axis)] = meter;
        m_micros[size_t(axis)] = micros;
    }
    body->addLayout(grid);

    auto *rate = new QVBoxLayout;
    rate->setSpacing(8);
    rate->addWidget(kivo::makeLabel(tr("Rate"), "muted", card));
    m_rate = new kivo::Segmented({tr("Beginner"), tr("Sport"), tr("3D")}, card);
    m_rate->setObjectName(QStringLiteral("heliRateSelector"));
    rate->addWidget(m_rate);
    body->addLayout(rate);
    // The segment index is the rate mode: 0 Beginner, 1 Sport, 2 3D, so the order of the labels
    // matters. Changes made while m_refillingRate is set come from the page itself and are not
    // sent to the controller, which keeps the two connections from feeding each other.
    connect(m_rate, &kivo::Segmented::currentIndexChanged, this, [this](int index) {
        if (!m_refillingRate && m_controller)
            m_controller->setHeliRateMode(index);
    });
    // The other direction: a mode changed in the controller shows up in the selector. This
    // connection is made just when a controller exists at build time.
    if (m_controller)
        connect(m_controller, &VelarcController::heliRateModeChanged, this, [this] { refreshRateControl(); });
    // Sets the initial selection. It has to come after m_rate is created.
    refreshRateControl();
    return card;
}

// Builds one device row per role and the refresh button in the header. Connect and disconnect
// requests both end in toggleDevice(), so that method has to tell from the current state which one
// is meant.
QWidget *HelicopterSetupWidget::buildDeviceSetupSection()
{
    auto *card = new kivo::Card(this, 1);
    QBoxLayout *body = card->bodyLayout();
    // Created before the header because sectionHeader() takes it as an argument and places it.
    m_refresh = new kivo::BusyButton(tr("Refresh"), card);
    m_refresh->setObjectName(QStringLiteral("heliRefresh"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    body->addLayout(kivo::sectionHeader(tr("Controls"), tr("One device can fill more than one role"), m_refresh));
    body->setSpacing(10);
    for (int role = 0; role < RoleCount; ++role) {
        auto *row = new kivo::DeviceRow(QString(), tr(RoleRows[role].title), tr(RoleRows[role].subtitle), card);
        QComboBox *chooser = row->comboBox();
        // Both tests are needed. In an empty list currentData() is an invalid QVariant whose
        // toInt() gives 0, which would pass the first test; count() rules that out. An entry
        // carrying -1 counts as not ready.
        row->setReadyCheck([chooser] { return chooser->currentData().toInt() >= 0 && chooser->count() > 0; });
        row->refreshButton();
        connect(row, &kivo::DeviceRow::connectRequested, this, [this, role] { toggleDevice(role); });
        connect(row, &kivo::DeviceRow::disconnectRequested, this, [this, role] { toggleDevice(role); });
        m_rows[size_t(role)] = row;
        body->addWidget(row);
    }
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // The busy display lasts a fixed RefreshBusyMs, whatever time the reload on the next line
        // takes.
        m_refresh->setBusyFor(tr("Scanning…"), RefreshBusyMs);
        reloadFromController();
        // The message is timed to appear as the busy display ends. Passing this as the context
        // drops the timer's call if the page is destroyed first.
        QTimer::singleShot(RefreshBusyMs, this, [this] { kivo::showToast(this, tr("Device list updated")); });
    });
    return card;
}

// Builds the list of settings from a local table. To add an entry, add a row with its action; the
// loop below does the rest.
QWidget *HelicopterSetupWidget::buildConfigureSection()
{
    auto *card = new kivo::Card(this, 1);
    QBoxLayout *body = card->bodyLayout();
    body->setSpacing(6);
    body->addLayout(kivo::sectionHeader(tr("Configure")));
    body->addSpacing(4);
    struct Row
    {
        QString title;
        QString tip;
        const char *name;
        // Runs on a click. The lambdas capture this, so they use the page's state at the time of
        // the click, not of the build.
        std::function<void()> action;
    };
    const Row rows[] = {
        {tr("Channel mapping & calibration"), tr("Assign axes and calibrate roll, pitch, collective and rudder"),
         "heliMappingRow", [this] { openMappingDialog(); }},
        {tr("Button mapping"), tr("Map joystick / throttle / pedal buttons to CH5+"), "heliButtonsRow",
         [this] { openButtonDialog(); }},
        {tr("Fly settings"), tr("Collective range, flight throttle safety and dual rates"), "heliFlySettingsRow",
         [this] {
             // Dual rates are among these settings, so the rate selector is refreshed, but not
             // after a cancel, when nothing has changed.
             HelicopterFlySettingsDialog dialog(this);
             if (runDialog(dialog))
                 refreshRateControl();
         }},
        {tr("Curves"), tr("Pitch and throttle curves"), "heliCurvesRow",
         [this] {
             HelicopterCurvesDialog dialog(this);
             runDialog(dialog);
         }},
        {tr("Arming & safety"), tr("ExpressLRS arm channel"), "heliArmingRow",
         [this] {
             // The arm channel may have changed, so the transmission controls are brought up to
             // date after an accepted edit.
             HelicopterElrsDialog dialog(this);
             if (runDialog(dialog))
                 updateTransmissionUi();
         }},
        // The dialog applies its own changes; its result is not used.
        {tr("Telemetry"), tr("Link status, sensors and RF settings"), "heliTelemetryRow",
         [this] {
             TransmissionView dialog(m_controller, this);
             dialog.exec();
         }},
        {tr("Attitude indicator"), tr("Full-screen artificial horizon from attitude telemetry"), "heliAttitudeRow",
         [this] { openAttitudeIndicator(); }},
    };
    for (const Row &r : rows) {
        auto *row = new kivo::ListRow(r.title, card);
        row->setObjectName(QLatin1String(r.name));
        row->setToolTip(r.tip);
        // A row with an empty action is still shown but does not react to clicks. connect() copies
        // the function, so it outlives the local table.
        if (r.action)
            connect(row, &kivo::ListRow::clicked, this, r.action);
        m_configureRows << row;
        body->addWidget(row);
    }
    return card;
}

// Builds the port chooser, connect button, transmit button, arm button and status line. The pill,
// arm button and status line get no text here, and this method does not call
// updateTransmissionUi() itself.
QWidget *HelicopterSetupWidget::buildTransmitterSection()
{
    auto *card = new kivo::Card(this, 2);
    QBoxLayout *body = card->bodyLayout();
    body->setSpacing(12);
    body->addLayout(kivo::sectionHeader(tr("ORN Transmitter"), tr("Same hardware as RC Car")));

    m_port = new QComboBox(card);
    m_port->setObjectName(QStringLiteral("heliPortChooser"));
    m_port->setCursor(Qt::PointingHandCursor);
    m_port->setMinimumContentsLength(14);
    // Sizes the chooser for the 14 characters set above instead of its longest entry, so a long
    // port name cannot widen the card.
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The first entry added to an empty combo box changes its index. Adding ports here would
    // therefore run updateTransmissionUi() before the widgets below exist.
    connect(m_port, &QComboBox::currentIndexChanged, this, &HelicopterSetupWidget::updateTransmissionUi);
    body->addWidget(m_port);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_txPill = new kivo::Pill(card, kivo::Pill::Tag);
    m_txPill->setHeight(26);
    row->addWidget(m_txPill);
    row->addStretch(1);
    m_connect = new QPushButton(tr("Connect"), card);
    m_connect->setObjectName(QStringLiteral("heliConnectTransmitter"));
    m_connect->setCursor(Qt::PointingHandCursor);
    m_connect->setMinimumWidth(104);
    connect(m_connect, &QPushButton::clicked, this, &HelicopterSetupWidget::onConnectTransmitter);
    row->addWidget(m_connect);
    body->addLayout(row);

    body->addWidget(kivo::makeHairline(card));

    m_tx = new kivo::TxButton(card);
    m_tx->setObjectName(QStringLiteral("heliTxButton"));
    connect(m_tx, &QPushButton::clicked, this, &HelicopterSetupWidget::onTransmitClicked);
    body->addWidget(m_tx);

    m_arm = new QPushButton(card);
    m_arm->setObjectName(QStringLiteral("heliArmButton"));
    // A click flips the checked state before clicked is emitted, so onArmClicked() sees the new
    // state. Calling setChecked() from code does not emit clicked and so cannot trigger that slot.
    m_arm->setCheckable(true);
    m_arm->setCursor(Qt::PointingHandCursor);
    connect(m_arm, &QPushButton::clicked, this, &HelicopterSetupWidget::onArmClicked);
    body->addWidget(m_arm);

    m_status = kivo::makeWrapLabel(QString(), "muted", card);
    m_status->setAlignment(Qt::AlignCenter);
    body->addWidget(m_status);
    return card;
}

// Builds one row per firmware target. The buttons just emit this widget's request signals; no
// update is run from here.
QWidget *HelicopterSetupWidget::buildFirmwareSection()
{
    auto *card = new kivo::Card(this, 1);
    QBoxLayout *body = card->bodyLayout();
    body->setSpacing(8);
    // The last argument is an output: sectionHeader() stores the subtitle label in
    // m_firmwareSubtitle so that its text can be changed later.
    body->addLayout(kivo::sectionHeader(tr("Firmware"), tr("Update ORN hardware over USB"), nullptr, nullptr,
                                        &m_firmwareSubtitle));
    struct Row
    {
        QString title;
        QString subtitle;
        void (HelicopterSetupWidget::*signal)();
        bool needsTransmitter;
    };
    const Row rows[] = {
        {tr("Transmitter"), tr("MCU firmware"), &HelicopterSetupWidget::updateTransmitterFirmwareRequested, true},
        {tr("Receiver"), tr("Pick the receiver's port in the updater"),
         &HelicopterSetupWidget::updateReceiverFirmwareRequested, false},
        {tr("Transmitter SoC"), tr("System software"), &HelicopterSetupWidget::updateTransmitterSocFirmwareRequested,
         true},
    };
    for (const Row &r : rows) {
        auto *frame = new QFrame(card);
        // Style sheet selectors on a dynamic property are evaluated when the widget is polished,
        // so the property is set before the frame is first shown.
        frame->setProperty("row", true);
        auto *h = new QHBoxLayout(frame);
        h->setContentsMargins(14, 10, 10, 10);
        h->setSpacing(10);
        auto *text = new QVBoxLayout;
        text->setSpacing(1);
        auto *title = new QLabel(r.title, frame);
        title->setFont(kivo::uiFont(14, 600));
        text->addWidget(title);
        QLabel *sub = kivo::makeWrapLabel(r.subtitle, "muted", frame);
        text->addWidget(sub);
        h->addLayout(text, 1);
        auto *update = new QPushButton(tr("Update"), frame);
        update->setProperty("small", true);
        update->setCursor(Qt::PointingHandCursor);
        // Copied out of the row because the table is gone once this method returns; a lambda
        // holding a reference to r would then read freed stack memory.
        const auto signal = r.signal;
        connect(update, &QPushButton::clicked, this, [this, signal] { (this->*signal)(); });
        h->addWidget(update);
        // Collects the rows that depend on the transmitter, so they can be handled as a group.
        // With this table those are the two transmitter rows; the receiver row stays out.
        if (r.needsTransmitter)
            m_txFirmwareRows << frame;
        body->addWidget(frame);
    }
    return card;
}

QWidget *HelicopterSetupWidget::buildChannelActivitySection()
{
    auto *card = new kivo::Card(this, 1);
    QBoxLayout *body = card->bodyLayout();
    auto *header = new QHBoxLayout;
    header->addWidget(kivo::makeLabel(tr("Channel activity"), "h2", card));
    header->addStretch(1);
    m_channelSubtitle = kivo::makeLabel(tr("Start transmission to see output"), "muted", card);
    header->addWidget(m_channelSubtitle);
    body->addLayout(header);
    auto *container = new QWidget(card);
    auto *grid = new kivo::ResponsiveGrid(68, 8, container);
    for (int i = 0; i < ChannelCount; ++i) {
        // Tiles are stored from index 0 but numbered from 1: m_tiles[0] shows channel 1.
        m_tiles[size_t(i)] = new kivo::ChannelCell(i + 1, container);
        grid->addWidget(m_tiles[size_t(i)]);
    }
    body->addWidget(container);
    return card;
}

QWidget *HelicopterSetupWidget::buildProfileSection()
{
    auto *card = new kivo::Card(this, 1);
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(22, 16, 16, 16);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *label = new QLabel(tr("Save profile"), card);
    label->setFont(kivo::uiFont(15, 600));
    row->addWidget(label);
    // Starts with a usable name, so a profile can be saved without typing. The placeholder appears
    // once the user clears the field.
    m_profileName = new QLineEdit(tr("RC Helicopter"), card);
    m_profileName->setObjectName(QStringLiteral("heliProfileName"));
    m_profileName->setPlaceholderText(tr("Profile name"));
    m_profileName->setProperty("inset", true);
    row->addWidget(m_profileName, 1);
    m_save = new QPushButton(tr("Save profile"), card);
    m_save->setObjectName(QStringLiteral("heliSaveProfile"));
    m_save->setProperty("primary", true);
    m_save->setCursor(Qt::PointingHandCursor);
    connect(m_save, &QPushButton::clicked, this, &HelicopterSetupWidget::onSaveProfile);
    row->addWidget(m_save);
    body->addLayout(row);
    return card;
}

} // namespace velarc
