/*
 * Builds the receiver page as a stack of cards and keeps them in step with the config manager and
 * the controller. Three cards exist after construction; the advanced card and its body follow
 * through addCard, step by step or all at once. Display runs through refresh, which rereads the
 * manager and rewrites the controls, while edited settings go the other way through writeSetting
 * and cable commands through sendConsoleCommand. The advanced controls may not exist yet, so
 * shared code checks a member set by buildAdvancedBody before it touches them.
 */
#include "link/ui/receiversettingspanel.h"

#include "core/receiversettings.h"
#include "core/velarccontroller.h"
#include "kivoui/theme.h"
#include "kivoui/toggle.h"
#include "link/ui/dialogbuilders.h"
#include "link/receiverconfigmanager.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

namespace velarc {

namespace {

// Read when the advanced card is built and again when its body is built, and written on each fold
// or unfold, so the three places have to use the same key.
const QString AdvancedKey = QStringLiteral("ui/receiverAdvanced");
// Connection, mode, features, advanced and the advanced card's body (its
// biggest part, and folded away by default).
constexpr int CardCount = 5;
const QString SmallButtonStyle = QStringLiteral("QPushButton { padding: 5px 12px; font-size: 9pt; }");

QString v4FeaturesText()
{
    return QObject::tr("These are ORN receiver V4 features. They unlock once the car sends its attitude telemetry "
                       "(start transmission) or the receiver is connected.");
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(SmallButtonStyle);
    return b;
}

QLabel *subHeading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 600; padding-top: 6px;"));
    return l;
}

// Giving the card to the layout's constructor installs the layout on it. The row helpers rely on
// this, because they take the parent for their widgets from layout->parentWidget().
QVBoxLayout *cardLayout(QFrame *card)
{
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(8);
    return l;
}

// A value that is not in the list falls back to the first entry: a GPS rate of 3 Hz has no item,
// so "Module default" is shown. Setting the index in code does not emit activated, so nothing is
// written back to the receiver.
void selectData(QComboBox *combo, int value)
{
    const int i = combo->findData(value);
    combo->setCurrentIndex(i >= 0 ? i : 0);
}

// A style sheet does not follow a changed property until the widget is polished again. refresh
// calls this on every update, so the comparison avoids restyling a button whose state is the same;
// a property that was never set reads as false.
void setPrimary(QPushButton *button, bool primary)
{
    if (button->property("primary").toBool() != primary)
        kivo::setPropertyAndRepolish(button, "primary", primary);
}

} // namespace

// Works without a controller or a manager: the page then shows default settings with its controls
// disabled. The first three cards have to be built before the signals are connected, because
// refresh uses their widgets unchecked. The stretch stays the last layout item, and addCard counts
// on that when it inserts the advanced card.
ReceiverSettingsPanel::ReceiverSettingsPanel(VelarcController *controller, QWidget *parent, Ports ports,
                                             Cards cards)
    : QWidget(parent)
    , m_controller(controller)
    , m_manager(controller ? controller->receiverConfigManager() : nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(buildConnectionCard());
    layout->addWidget(buildModeCard());
    // On screen when the page opens, if only just.
    layout->addWidget(buildFeaturesCard());
    layout->addStretch();
    m_cardsBuilt = 3;

    if (m_manager) {
        connect(m_manager, &ReceiverConfigManager::settingsChanged, this, &ReceiverSettingsPanel::refresh);
        connect(m_manager, &ReceiverConfigManager::capsChanged, this, &ReceiverSettingsPanel::refresh);
        connect(m_manager, &ReceiverConfigManager::stateChanged, this, &ReceiverSettingsPanel::refresh);
        connect(m_manager, &ReceiverConfigManager::consoleLine, this, &ReceiverSettingsPanel::appendConsole);
        connect(m_manager, &ReceiverConfigManager::gyroCalChanged, this, &ReceiverSettingsPanel::refresh);
        connect(m_manager, &ReceiverConfigManager::mountingChanged, this, &ReceiverSettingsPanel::onMountingChanged);
    }
    if (m_controller) {
        connect(m_controller, &VelarcController::runningChanged, this, &ReceiverSettingsPanel::refresh);
        connect(m_controller, &VelarcController::carLinkChanged, this, &ReceiverSettingsPanel::refresh);
    }
    if (ports == Ports::Now)
        refreshPorts();
    if (cards == Cards::All)
        while (addCard()) {
        }
    // Fills the controls built so far. m_constructed is set last, so cards added by the loop above
    // skip the polishing and showing that addCard does for a page already in use.
    refresh();
    m_constructed = true;
}

ReceiverSettingsPanel::~ReceiverSettingsPanel()
{
    // The receiver's debug streams must not outlive the page.
    if (!m_manager || !m_rawNmea)
        return;
    // Both buttons are made by buildAdvancedBody, so the null check on the first covers the
    // second. The children still exist here, since the base class deletes them after this body.
    // The command goes straight to the manager: unchecking the button would also write to the
    // console widget.
    if (m_rawNmea->isChecked())
        m_manager->sendCommand(QStringLiteral("GPS_DEBUG 0"));
    if (m_liveStream->isChecked())
        m_manager->sendCommand(QStringLiteral("IMU_DEBUG 0"));
}

int ReceiverSettingsPanel::cardsToCome() const
{
    return CardCount - m_cardsBuilt;
}

// Meant to be called repeatedly to spread the building work. True means that a step was built just
// now, not that another is left; cardsToCome gives that, counting down from 2 on a page
// constructed with three cards. The refresh fills the new controls, which are empty until then.
bool ReceiverSettingsPanel::buildNextCard()
{
    if (!addCard())
        return false;
    refresh();
    return true;
}

// The order is fixed by m_cardsBuilt: at 3 it builds the advanced card, at 4 the body. The body
// cannot come first, because it is placed in m_advancedLayout, which buildAdvancedCard sets. A new
// card has to be added to CardCount and to this choice.
bool ReceiverSettingsPanel::addCard()
{
    if (m_cardsBuilt >= CardCount)
        return false;
    QWidget *card = nullptr;
    if (m_cardsBuilt == 4) {
        buildAdvancedBody();
        card = m_advancedBody;
    } else {
        card = buildAdvancedCard();
        auto *own = static_cast<QVBoxLayout *>(layout());
        // With three cards and the stretch, count() is 4, so the card goes in at index 3 and the
        // stretch moves to the end.
        own->insertWidget(own->count() - 1, card); // before the stretch
    }
    ++m_cardsBuilt;
    // Lines that arrived before the console existed are replayed in order. As m_console is set by
    // now, appendConsole writes to the widget and does not add to the list being walked.
    if (!m_earlyConsole.isEmpty() && m_console) {
        for (const QString &line : std::as_const(m_earlyConsole))
            appendConsole(line);
        m_earlyConsole.clear();
    }
    if (m_constructed) {
        // Polished with its own step, not with the next card's; a layout
        // shows a child added to a visible parent only a turn later.
        card->ensurePolished();
        // The body is left out because buildAdvancedBody has already set its visibility from the
        // saved fold state; showing it here would unfold a card the user had folded.
        if (isVisible() && card != m_advancedBody)
            card->show();
    }
    return true;
}

QWidget *ReceiverSettingsPanel::buildConnectionCard()
{
    QFrame *card = makeDialogCard(this);
    QVBoxLayout *l = cardLayout(card);
    l->addWidget(makeSectionTitle(tr("Connection"), card));
    l->addWidget(makeHintLabel(tr("Two ways to reach the receiver. The settings go through whichever is connected; "
                                  "when both are, the USB cable is used."),
                               card));
    l->addWidget(subHeading(tr("1 · USB cable (J14)"), card));
    auto *row = new QHBoxLayout;
    m_port = new QComboBox(card);
    m_port->setMinimumWidth(220);
    row->addWidget(m_port, 1);
    QPushButton *refreshButton = smallButton(tr("Refresh"), card);
    connect(refreshButton, &QPushButton::clicked, this, &ReceiverSettingsPanel::refreshPorts);
    row->addWidget(refreshButton);
    m_connect = new QPushButton(tr("Connect"), card);
    m_connect->setCursor(Qt::PointingHandCursor);
    m_connect->setMinimumWidth(110);
    connect(m_connect, &QPushButton::clicked, this, &ReceiverSettingsPanel::onConnectClicked);
    row->addWidget(m_connect);
    l->addLayout(row);
    m_usbStatus = makeHintLabel(QString(), card);
    // The status strings come from the manager or hold a port name, so they are shown as plain
    // text; a label left to detect the format might take some characters as markup.
    m_usbStatus->setTextFormat(Qt::PlainText);
    l->addWidget(m_usbStatus);

    l->addWidget(subHeading(tr("2 · ELRS (wireless)"), card));
    auto *elrsRow = new QHBoxLayout;
    m_elrsStatus = makeHintLabel(QString(), card);
    m_elrsStatus->setTextFormat(Qt::PlainText);
    elrsRow->addWidget(m_elrsStatus, 1);
    m_searchAgain = smallButton(tr("Search again"), card);
    m_searchAgain->setToolTip(tr("Look for the receiver over ELRS now"));
    connect(m_searchAgain, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->searchAgain();
    });
    elrsRow->addWidget(m_searchAgain, 0, Qt::AlignTop);
    l->addLayout(elrsRow);
    l->addWidget(makeHintLabel(tr("While you transmit with the car on, the receiver is found by itself (receiver "
                                  "firmware 4.3.0 or later). Everything on this page works over ELRS except the USB "
                                  "cable tools."),
                               card));
    return card;
}

// The two buttons are not checkable. A click only asks for a change through onModeClicked, and
// refresh marks a button as primary from the mode the manager reports, so the highlight does not
// run ahead of the receiver.
QWidget *ReceiverSettingsPanel::buildModeCard()
{
    QFrame *card = makeDialogCard(this);
    QVBoxLayout *l = cardLayout(card);
    auto *heading = new QHBoxLayout;
    heading->addWidget(makeSectionTitle(tr("Receiver mode"), card));
    heading->addStretch();
    m_car = smallButton(tr("Car"), card);
    connect(m_car, &QPushButton::clicked, this, [this] { onModeClicked(QStringLiteral("car")); });
    heading->addWidget(m_car);
    m_heli = smallButton(tr("Helicopter"), card);
    connect(m_heli, &QPushButton::clicked, this, [this] { onModeClicked(QStringLiteral("heli")); });
    heading->addWidget(m_heli);
    l->addLayout(heading);
    l->addWidget(makeHintLabel(tr("How the receiver drives its outputs. It is saved on the receiver and is separate "
                                  "from the app's Car / Helicopter mode: the app can keep driving in car mode with "
                                  "the receiver in helicopter mode."),
                               card));
    l->addWidget(subHeading(tr("Car"), card));
    l->addWidget(makeHintLabel(tr("CH1 drives the steering servo and CH2 the ESC (throttle and brake), with normal "
                                  "servo pulses. Use it for RC cars."),
                               card));
    l->addWidget(subHeading(tr("Helicopter"), card));
    l->addWidget(makeHintLabel(tr("CH1 and CH2 become a CRSF link to a helicopter flight controller: it gets all 16 "
                                  "channels, and its telemetry goes back to the radio. A servo or ESC on CH1/CH2 "
                                  "does not move in this mode. The other outputs stay normal."),
                               card));
    l->addWidget(makeHintLabel(tr("Changing it restarts the receiver; the car's link drops for a moment. The "
                                  "receiver's blue LED shows it: solid in car mode, on for 2 s then two blinks in "
                                  "helicopter mode (V4 firmware 4.5.2 or later)."),
                               card));
    m_modeStatus = makeHintLabel(QString(), card);
    m_modeStatus->setTextFormat(Qt::PlainText);
    l->addWidget(m_modeStatus);
    return card;
}

// Adds a row with the title, an optional hint below it and the toggle on the right, and returns
// the toggle unconnected. The layout must already belong to a widget, which becomes the parent. If
// info is given, a round button is created and handed back through it for the caller to connect;
// with null there is none.
kivo::Toggle *ReceiverSettingsPanel::addFeatureRow(QVBoxLayout *layout, const QString &title,
                                                   const QString &description, QPushButton **info)
{
    QWidget *parent = layout->parentWidget();
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    auto *titleLabel = new QLabel(title, parent);
    titleLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 500;"));
    titleRow->addWidget(titleLabel);
    if (info) {
        *info = new QPushButton(QStringLiteral("i"), parent);
        (*info)->setFixedSize(24, 24);
        (*info)->setProperty("iconRound", true);
        (*info)->setCursor(Qt::PointingHandCursor);
        (*info)->setStyleSheet(QStringLiteral("min-width:24px;max-width:24px;min-height:24px;max-height:24px;"
                                              "border-radius:12px;font-size:9pt;font-weight:600;"));
        titleRow->addWidget(*info);
    }
    titleRow->addStretch();
    left->addLayout(titleRow);
    if (!description.isEmpty())
        left->addWidget(makeHintLabel(description, parent));
    row->addLayout(left, 1);
    auto *toggle = new kivo::Toggle(parent);
    toggle->setAccessibleName(title);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    return toggle;
}

// Returns an empty combo: the caller adds items whose data is the numeric setting, as selectData
// later looks entries up by that number and not by their text.
QComboBox *ReceiverSettingsPanel::addValueCombo(QVBoxLayout *layout, const QString &label)
{
    QWidget *parent = layout->parentWidget();
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    row->addStretch();
    auto *combo = new QComboBox(parent);
    combo->setAccessibleName(label);
    row->addWidget(combo);
    layout->addLayout(row);
    return combo;
}

QLabel *ReceiverSettingsPanel::addValueLabel(QVBoxLayout *layout, const QString &label, const QString &style)
{
    QWidget *parent = layout->parentWidget();
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    row->addStretch();
    auto *value = new QLabel(QStringLiteral("—"), parent);
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(style);
    row->addWidget(value);
    layout->addLayout(row);
    return value;
}

// The toggles and lists get their values and enabled state from refresh, not here. The hint at the
// top is kept in a member because its text depends on the kind of receiver and it is hidden for a
// V4.
QWidget *ReceiverSettingsPanel::buildFeaturesCard()
{
    QFrame *card = makeDialogCard(this);
    QVBoxLayout *l = cardLayout(card);
    l->addWidget(makeSectionTitle(tr("Features"), card));
    m_featuresHint = makeHintLabel(v4FeaturesText(), card);
    l->addWidget(m_featuresHint);

    QPushButton *info = nullptr;
    m_osd = addFeatureRow(l, tr("Enable OSD"), tr("Live HUD on the FPV video (Caddx Walksnail cameras)"), &info);
    // clicked is used instead of toggled on purpose of direction: setChecked in refresh emits
    // toggled but not clicked, so showing a value read from the receiver does not send it back as
    // a new setting. The other setting toggles on this page follow the same rule.
    connect(m_osd, &QAbstractButton::clicked, this,
            [this](bool on) { writeSetting([on](ReceiverSettings &s) { s.osdEnabled = on; }); });
    connect(info, &QPushButton::clicked, this, [this] {
        QMessageBox box(QMessageBox::Information, tr("Enable OSD"),
                        tr("<b>On-screen display (VTX HUD)</b><br><br>The receiver draws the live car HUD on your FPV "
                           "video: speed, throttle, G-forces, signal and link.<br><br><b>Works only with Caddx "
                           "Walksnail cameras.</b> Connect the camera's OSD input to the receiver's J14 port. When "
                           "the camera is connected, the receiver starts sending all the information to it.<br><br>"
                           "<b>Older ORN receiver (firmware 1.9.0 or later):</b> connect the camera's OSD input to "
                           "the signal pin of the <b>CH12</b> header, and ground to ground (1.8.x used CH11). CH12 "
                           "then no longer drives a servo, and the LED strip and the CH12 telemetry input must be "
                           "off. This receiver has no GPS or IMU, so the HUD shows the estimated speed and no "
                           "G-forces. The switch reaches it over ELRS while you transmit with the car on, or over "
                           "its USB cable.<br><br><b>Required:</b> the SD card with the ORN custom liveries (HUD "
                           "font) for the VTX, installed in the goggles and selected there as the custom font "
                           "<i>ORN_CAR_LIVE</i>. Without it the HUD shows wrong symbols.<br><br>Speed comes from "
                           "the GPS while it has a fix; otherwise it is estimated from the throttle, tuned per car "
                           "under <b>HUD speed</b>."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::RichText);
        box.exec();
    });

    l->addWidget(subHeading(tr("HUD speed (without GPS)"), card));
    l->addWidget(makeHintLabel(tr("The speed the car reaches at full throttle, how fast it gets there and how hard it "
                                  "brakes. Off the throttle it coasts down slowly. Needs receiver firmware 1.9.1 "
                                  "(older receiver) or 4.5.0 (V4, used while it has no GPS fix)."),
                               card));
    const QString labels[3] = {tr("Top speed"), tr("Acceleration"), tr("Braking")};
    const QString units[3] = {QStringLiteral("km/h"), QStringLiteral("km/h/s"), QStringLiteral("km/h/s")};
    // labels, units and HudSpeedRows are matched by index, and refresh lists its three values in
    // the same order, so they have to be changed together. Items run upwards from the minimum: a
    // row with minimum 40, step 20 and 3 steps would offer 40, 60 and 80.
    for (int i = 0; i < 3; ++i) {
        const HudSpeedRow &hud = HudSpeedRows[i];
        m_hud[i] = addValueCombo(l, labels[i]);
        for (int k = 0; k < hud.steps; ++k) {
            const int value = hud.minimum + k * hud.step;
            m_hud[i]->addItem(QStringLiteral("%1 %2").arg(value).arg(units[i]), value);
        }
        QComboBox *combo = m_hud[i];
        connect(combo, &QComboBox::activated, this, [this, combo, i](int index) {
            const int value = combo->itemData(index).toInt();
            writeSetting([i, value](ReceiverSettings &s) { s.*(HudSpeedRows[i].wanted) = value; });
        });
    }

    m_gps = addFeatureRow(l, tr("GPS"),
                          tr("Location and GPS speed. Off: the receiver ignores the GPS and the HUD shows estimated "
                             "speed."));
    connect(m_gps, &QAbstractButton::clicked, this,
            [this](bool on) { writeSetting([on](ReceiverSettings &s) { s.gpsEnabled = on; }); });
    m_motion = addFeatureRow(l, tr("Motion"),
                             tr("The car's movement for force feedback and the motion rig. Pitch, roll and yaw are "
                                "enough to start; the G-forces (acceleration) make both more accurate. Choose each "
                                "one under Advanced."));
    // One switch for two settings. refresh shows it on if either is set, so with the attitude
    // frame on and the G-force frame off it stands on, and a click turns both off; the next click
    // turns both on.
    connect(m_motion, &QAbstractButton::clicked, this, [this](bool on) {
        writeSetting([on](ReceiverSettings &s) {
            s.imuTelem = on;
            s.motionTelem = on;
        });
    });
    return card;
}

// Makes a button that sends a console command. A checkable one needs a command with a %1 place,
// filled with 1 or 0: "GPS_DEBUG %1" becomes "GPS_DEBUG 1" when pressed in. It listens to toggled,
// which setChecked also emits, so code that changes it silently has to block its signals. Each
// button joins m_usbOnly, whose members refresh enables only with the cable connected.
QPushButton *ReceiverSettingsPanel::addQuickButton(QWidget *parent, const QString &text, const QString &tip,
                                                   const QString &command, bool checkable)
{
    QPushButton *b = smallButton(text, parent);
    b->setToolTip(tip);
    if (checkable) {
        b->setCheckable(true);
        connect(b, &QPushButton::toggled, this,
                [this, command](bool on) { sendConsoleCommand(command.arg(on ? 1 : 0)); });
    } else {
        connect(b, &QPushButton::clicked, this, [this, command] { sendConsoleCommand(command); });
    }
    m_usbOnly << b;
    return b;
}

QWidget *ReceiverSettingsPanel::buildAdvancedCard()
{
    QFrame *card = makeDialogCard(this);
    QVBoxLayout *l = cardLayout(card);
    auto *heading = new QHBoxLayout;
    heading->addWidget(makeSectionTitle(tr("Advanced"), card));
    heading->addStretch();
    m_advancedButton = new QPushButton(card);
    m_advancedButton->setProperty("link", true);
    m_advancedButton->setCursor(Qt::PointingHandCursor);
    heading->addWidget(m_advancedButton);
    l->addLayout(heading);
    l->addWidget(makeHintLabel(
        tr("Every receiver setting for GPS, IMU and telemetry, over USB or ELRS, plus the USB cable tools."), card));

    m_advancedLayout = l;
    const bool expanded = QSettings().value(AdvancedKey, false).toBool();
    m_advancedButton->setText(expanded ? tr("Hide") : tr("Show"));
    connect(m_advancedButton, &QPushButton::clicked, this, [this] {
        // Asked for before its turn: built now.
        if (!m_advancedBody) {
            // Builds whatever is left, as the body depends on the steps before it, and then fills
            // the new controls so they do not appear with empty values.
            while (addCard()) {
            }
            refresh();
        }
        // The body was built with the saved fold state, so the click reverses what the button text
        // promised: with false saved, the body is hidden, show becomes true and it unfolds; with
        // true saved, it folds. isHidden looks at the body's own flag and not at whether its
        // parents are on screen.
        const bool show = m_advancedBody->isHidden();
        m_advancedBody->setVisible(show);
        m_advancedButton->setText(show ? tr("Hide") : tr("Show"));
        QSettings().setValue(AdvancedKey, show);
    });
    return card;
}

// Needs buildAdvancedCard to have run. refresh tests m_gpsRate to decide whether this whole group
// of controls exists, so every advanced control it uses has to be created in this method and not
// in a later step.
void ReceiverSettingsPanel::buildAdvancedBody()
{
    QFrame *card = static_cast<QFrame *>(m_advancedLayout->parentWidget());
    m_advancedBody = new QWidget(card);
    auto *b = new QVBoxLayout(m_advancedBody);
    b->setContentsMargins(0, 4, 0, 0);
    b->setSpacing(8);
    QWidget *body = m_advancedBody;

    b->addWidget(subHeading(tr("GPS"), body));
    m_gpsRate = addValueCombo(b, tr("Update rate"));
    m_gpsRate->addItem(tr("Module default"), 0);
    for (int hz : {1, 2, 4, 5, 10})
        m_gpsRate->addItem(tr("%1 Hz").arg(hz), hz);
    connect(m_gpsRate, &QComboBox::activated, this, [this](int index) {
        const int hz = m_gpsRate->itemData(index).toInt();
        writeSetting([hz](ReceiverSettings &s) { s.gpsRateHz = hz; });
    });
    m_gpsStatus = addValueLabel(b, tr("Status"), QStringLiteral("color: #0F1720;"));

    b->addWidget(subHeading(tr("IMU"), body));
    m_mounting = addValueLabel(b, tr("Mounting"), QStringLiteral("font-family: 'Geist Mono'; color: #0F1720;"));
    auto *gyroRow = new QHBoxLayout;
    m_calibrate = smallButton(tr("Calibrate gyro"), body);
    m_calibrate->setToolTip(tr("Keep the car still for about a second; also resets yaw to 0"));
    connect(m_calibrate, &QPushButton::clicked, this, &ReceiverSettingsPanel::onCalibrateGyro);
    gyroRow->addWidget(m_calibrate);
    m_gyroStatus = makeHintLabel(QString(), body);
    m_gyroStatus->setTextFormat(Qt::PlainText);
    gyroRow->addWidget(m_gyroStatus, 1);
    b->addLayout(gyroRow);
    auto *mountRow = new QHBoxLayout;
    m_detect = smallButton(tr("Detect mounting…"), body);
    m_detect->setToolTip(tr("Teach the board how it is mounted: once per car, needed for the right pitch, roll and "
                            "G-force directions. Over USB or ELRS."));
    connect(m_detect, &QPushButton::clicked, this, &ReceiverSettingsPanel::onDetectMounting);
    mountRow->addWidget(m_detect);
    m_mountingStatus = makeHintLabel(QString(), body);
    m_mountingStatus->setTextFormat(Qt::PlainText);
    mountRow->addWidget(m_mountingStatus, 1);
    b->addLayout(mountRow);

    b->addWidget(subHeading(tr("Telemetry frames"), body));
    m_gpsFrame = addFeatureRow(b, tr("GPS frame"), tr("Position and speed (Location map)"));
    connect(m_gpsFrame, &QAbstractButton::clicked, this,
            [this](bool on) { writeSetting([on](ReceiverSettings &s) { s.gpsTelem = on; }); });
    m_attitudeFrame
        = addFeatureRow(b, tr("Attitude frame"), tr("Pitch, roll and yaw: the base for the motion rig and force feedback"));
    connect(m_attitudeFrame, &QAbstractButton::clicked, this,
            [this](bool on) { writeSetting([on](ReceiverSettings &s) { s.imuTelem = on; }); });
    m_gforceFrame
        = addFeatureRow(b, tr("G-force frame"), tr("Acceleration: improves force feedback and the motion rig"));
    connect(m_gforceFrame, &QAbstractButton::clicked, this,
            [this](bool on) { writeSetting([on](ReceiverSettings &s) { s.motionTelem = on; }); });
    m_motionRate = addValueCombo(b, tr("G-force rate"));
    for (int hz : {5, 10, 20, 25})
        m_motionRate->addItem(tr("%1 Hz").arg(hz), hz);
    connect(m_motionRate, &QComboBox::activated, this, [this](int index) {
        const int hz = m_motionRate->itemData(index).toInt();
        writeSetting([hz](ReceiverSettings &s) { s.motionRateHz = hz; });
    });
    m_motionSensors = addFeatureRow(b, tr("G-forces on radio screens"),
                                    tr("Also sends the G-forces as battery sensors (RxBt, Curr, Capa) so an EdgeTX "
                                       "radio shows them. The ORN app does not need it (firmware 4.4.0)."));
    connect(m_motionSensors, &QAbstractButton::clicked, this,
            [this](bool on) { writeSetting([on](ReceiverSettings &s) { s.motionSensors = on; }); });
    b->addWidget(makeHintLabel(
        tr("For the full G-force rate set the transmitter's telemetry ratio to 1:2 or 1:4 (RF settings)."), body));

    b->addWidget(subHeading(tr("USB cable tools"), body));
    b->addWidget(makeHintLabel(tr("These need the J14 cable connected."), body));
    auto *handRow = new QHBoxLayout;
    QPushButton *byHand = smallButton(tr("Set mounting by hand…"), body);
    connect(byHand, &QPushButton::clicked, this, &ReceiverSettingsPanel::onSetMountingByHand);
    // Setting the axes by hand goes out as a console command, so unlike the detection above it
    // depends on the cable.
    m_usbOnly << byHand;
    handRow->addWidget(byHand);
    handRow->addStretch();
    b->addLayout(handRow);
    auto *quick1 = new QHBoxLayout;
    quick1->addWidget(addQuickButton(body, tr("GPS status"), tr("GPS status in the console"), QStringLiteral("GPS"), false));
    m_rawNmea = addQuickButton(body, tr("Raw NMEA"), tr("Echo the raw GPS sentences in the console"),
                               QStringLiteral("GPS_DEBUG %1"), true);
    quick1->addWidget(m_rawNmea);
    quick1->addWidget(addQuickButton(body, tr("IMU status"), tr("IMU status and diagnostics"), QStringLiteral("IMU"), false));
    quick1->addWidget(
        addQuickButton(body, tr("G-forces"), tr("The values the G-force frame carries now"), QStringLiteral("MOTION"), false));
    quick1->addWidget(addQuickButton(body, tr("Bench check"), tr("I2C check of the IMU (radio disconnected)"),
                                     QStringLiteral("IMU_DIAG"), false));
    m_liveStream = addQuickButton(body, tr("Live stream"),
                                  tr("Acceleration, gyro, roll/pitch/yaw and temperature 10 times a second"),
                                  QStringLiteral("IMU_DEBUG %1"), true);
    quick1->addWidget(m_liveStream);
    quick1->addStretch();
    b->addLayout(quick1);
    auto *quick2 = new QHBoxLayout;
    quick2->addWidget(
        addQuickButton(body, tr("HUD status"), tr("OSD mode and frame statistics"), QStringLiteral("GET_OSD"), false));
    quick2->addWidget(addQuickButton(body, tr("Telemetry settings"), tr("What the receiver has saved"),
                                     QStringLiteral("GET_TELEM"), false));
    quick2->addWidget(addQuickButton(body, tr("All commands"), tr("Every console command"), QStringLiteral("HELP"), false));
    quick2->addStretch();
    b->addLayout(quick2);

    b->addWidget(subHeading(tr("Console (USB cable)"), body));
    m_console = new QPlainTextEdit(body);
    m_console->setReadOnly(true);
    // The oldest lines are dropped beyond 1000, so a debug stream left running does not make the
    // console grow without end.
    m_console->setMaximumBlockCount(1000);
    m_console->setMinimumHeight(160);
    m_console->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F3F5F8; color: #0F1720; border: 1px solid "
                                            "#E6EAF0; border-radius: 6px; font-family: 'Geist Mono'; font-size: 9pt; }"));
    b->addWidget(m_console);
    m_input = new QLineEdit(body);
    m_input->setPlaceholderText(tr("Type a receiver command (e.g. GPS, IMU, GET_TELEM) and press Enter"));
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: #F3F5F8; color: #0F1720; border: 1px solid "
                                          "#E6EAF0; border-radius: 4px; padding: 6px 8px; font-family: 'Geist Mono'; "
                                          "font-size: 9pt; }"));
    connect(m_input, &QLineEdit::returnPressed, this, &ReceiverSettingsPanel::onConsoleEntered);
    m_usbOnly << m_input;
    b->addWidget(m_input);
    m_advancedLayout->addWidget(m_advancedBody);
    // The saved state is read again here because the body may be built well after the card and its
    // button text.
    m_advancedBody->setVisible(QSettings().value(AdvancedKey, false).toBool());
}

// The page's wrapping hints need more height the narrower it is. A parent
// that goes by minimum sizes alone (a window shrunk as far as it goes, a
// scroll area or tab page that does not ask the height for a width) would
// lay the rows over each other, so the minimum follows the content at the
// page's width.
void ReceiverSettingsPanel::fitMinimumHeight()
{
    if (!layout() || width() <= 0)
        return;
    // Asks the layout for the height its wrapped labels need at the present width; the result is
    // not positive when nothing in it depends on the width. The value is set only when it differs,
    // since this runs on resizes and layout requests and a repeated change would cause further
    // layout work.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > 0 && minimumHeight() != needed)
        setMinimumHeight(needed);
}

bool ReceiverSettingsPanel::event(QEvent *event)
{
    // The base class handles the event first, so the height is measured afterwards.
    const bool done = QWidget::event(event);
    // Texts and shown rows change with every refresh.
    if (event->type() == QEvent::LayoutRequest)
        fitMinimumHeight();
    return done;
}

void ReceiverSettingsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitMinimumHeight();
}

// The manager takes the whole record, so the current one is fetched, edit changes its own fields
// and the rest goes back as it was. Fetching it at the moment of the click matters: a record kept
// from an earlier refresh could overwrite a setting that has changed since.
void ReceiverSettingsPanel::writeSetting(const std::function<void(ReceiverSettings &)> &edit)
{
    if (!m_manager)
        return;
    ReceiverSettings settings = m_manager->receiverSettings();
    edit(settings);
    m_manager->setReceiverSettings(settings);
}

// Redraws the page from the present state and can be called at any time, including before the
// advanced body exists. It keeps no memory of what was shown before, so a control that the user
// changed falls back to the manager's value if the manager did not take the change.
void ReceiverSettingsPanel::refresh()
{
    const bool usb = m_manager && m_manager->isUsbConnected();
    const ReceiverSettings s = m_manager ? m_manager->receiverSettings() : ReceiverSettings{};
    const ReceiverCaps caps = m_manager ? m_manager->receiverCaps() : ReceiverCaps{};
    const bool isV4 = caps.isV4();
    const bool legacy = m_manager && m_manager->isLegacyCarReceiver();
    const bool ready = m_manager && m_manager->isReady();
    auto has = [&](const char *key) { return m_manager && m_manager->hasCapability(QLatin1String(key)); };
    // Until the receiver's settings are known, a capability holds nothing back.
    auto gate = [&](const char *key) { return !ready || has(key); };

    m_usbStatus->setText(m_manager ? m_manager->usbStatusText() : QString());
    m_elrsStatus->setText(m_manager ? m_manager->elrsStatusText() : QString());
    // Offered only when a search makes sense and has failed: transmission is running, the car is
    // linked, and the receiver is reached neither by cable nor over ELRS.
    m_searchAgain->setVisible(m_controller && m_manager && m_controller->isRunning() && m_controller->isCarLinked()
                              && !usb && !m_manager->isElrsConnected() && m_manager->elrsSearchFailed());
    m_connect->setText(usb ? tr("Disconnect") : tr("Connect"));
    setPrimary(m_connect, !usb);
    m_port->setEnabled(!usb);

    const QString mode = m_manager ? m_manager->receiverMode() : QString();
    setPrimary(m_car, mode == QLatin1String("car"));
    setPrimary(m_heli, mode == QLatin1String("heli"));
    const bool canChange = m_manager && m_manager->canChangeMode();
    m_car->setEnabled(canChange);
    m_heli->setEnabled(canChange);
    // The first match wins: a mode change in progress or its result, then the manager's hint, then
    // the plain mode. With an empty mode neither button is highlighted and the text says it has
    // not been read.
    QString modeText;
    if (m_manager && m_manager->modeChangeState() != ReceiverConfigManager::StepState::Idle)
        modeText = m_manager->modeChangeText();
    else if (m_manager && !m_manager->modeChangeHint().isEmpty())
        modeText = m_manager->modeChangeHint();
    else if (mode.isEmpty())
        modeText = tr("Mode not read yet.");
    else if (mode == QLatin1String("heli"))
        modeText = tr("The receiver is in helicopter mode.");
    else
        modeText = tr("The receiver is in car mode.");
    m_modeStatus->setText(modeText);

    m_featuresHint->setText(legacy ? tr("Older ORN receiver: it has the OSD (on its CH12 header, firmware 1.9.0 or "
                                        "later) and the HUD speed. The other features need a ORN receiver V4; they "
                                        "unlock once the car sends its V4 telemetry.")
                                   : v4FeaturesText());
    m_featuresHint->setVisible(!isV4);

    m_osd->setChecked(s.osdEnabled);
    // The OSD and the HUD speed are open to a V4 and to the older receiver; the remaining features
    // need a V4. For example, an older receiver whose settings are not read yet has the switch
    // enabled, and it is disabled if the settings then show no "OSD" capability.
    m_osd->setEnabled((isV4 || legacy) && gate("OSD"));
    const int hudValues[3] = {s.hudTopKmh, s.hudAccelKmhS, s.hudBrakeKmhS};
    for (int i = 0; i < 3; ++i) {
        selectData(m_hud[i], hudValues[i]);
        m_hud[i]->setEnabled((isV4 || legacy) && gate("HUD_SPEED"));
    }
    m_gps->setChecked(s.gpsEnabled);
    m_gps->setEnabled(isV4 && gate("GPS_ON"));
    m_motion->setChecked(s.imuTelem || s.motionTelem);
    // Both capabilities are needed, because the switch writes both telemetry settings at once.
    m_motion->setEnabled(isV4 && gate("IMU") && gate("MOTION"));

    // The advanced settings read the record when they are built.
    if (m_gpsRate) {
        QString gpsText = s.gpsEnabled ? (m_manager ? m_manager->gpsStatusText() : QString()) : tr("Off");
        m_gpsStatus->setText(gpsText.isEmpty() ? QStringLiteral("—") : gpsText);

        const bool canGyro = m_manager && m_manager->canCalibrateGyro();
        // Without a manager the state is taken as 0, which has to equal StepState::Idle: the
        // branch for other states calls the manager without a check. The mounting state further
        // down depends on its own Idle in the same way.
        const int gyroState = m_manager ? m_manager->gyroCalState() : 0;
        m_calibrate->setEnabled(isV4 && canGyro && gyroState != ReceiverConfigManager::StepState::Running);
        if (gyroState != ReceiverConfigManager::StepState::Idle)
            m_gyroStatus->setText(m_manager->gyroCalText());
        else
            m_gyroStatus->setText(canGyro ? QString() : tr("Connect the receiver (USB or ELRS) first"));

        selectData(m_gpsRate, s.gpsRateHz);
        m_gpsRate->setEnabled(isV4 && s.gpsEnabled && gate("GPS_RATE"));
        m_gpsFrame->setChecked(s.gpsTelem);
        m_gpsFrame->setEnabled(isV4 && gate("GPS"));
        m_attitudeFrame->setChecked(s.imuTelem);
        m_attitudeFrame->setEnabled(isV4 && gate("IMU"));
        m_gforceFrame->setChecked(s.motionTelem);
        m_gforceFrame->setEnabled(isV4 && gate("MOTION"));
        m_motionSensors->setChecked(s.motionSensors);
        // Stricter than gate: this stays disabled until the settings are known and the capability
        // is confirmed, where the others are open in the meantime.
        m_motionSensors->setEnabled(isV4 && ready && has("MOTION_SENSORS"));
        selectData(m_motionRate, s.motionRateHz);
        m_motionRate->setEnabled(isV4 && s.motionTelem && gate("MOTION_RATE"));

        const QString axes = m_manager ? m_manager->imuAxesText() : QString();
        m_mounting->setText(axes.isEmpty() ? QStringLiteral("—") : axes);
        const bool canMount = m_manager && m_manager->canDetectMounting();
        const int mountState = m_manager ? m_manager->mountingState() : 0;
        // A second detection cannot be started while a reading runs. Between the two steps the
        // button is enabled, so the procedure can be begun again from the first one.
        m_detect->setEnabled(isV4 && canMount && mountState != ReceiverConfigManager::MountingState::Reading);
        if (mountState != ReceiverConfigManager::MountingState::Idle)
            m_mountingStatus->setText(m_manager->mountingText());
        else if (canMount)
            m_mountingStatus->setText(QString());
        else if (m_manager && m_manager->isElrsConnected())
            m_mountingStatus->setText(tr("Over ELRS this needs receiver firmware 4.4.3 or newer"));
        else
            m_mountingStatus->setText(tr("Connect the receiver (USB or ELRS) first"));
    }

    // The list is empty until the advanced body is built, so the loop does nothing before that.
    for (QWidget *w : std::as_const(m_usbOnly))
        w->setEnabled(usb);
    if (!usb && m_rawNmea) {
        // Switched off quietly: without the cable no command can go out.
        for (QPushButton *b : {m_rawNmea, m_liveStream}) {
            // Without the blocker, unchecking would emit toggled and send the "off" command
            // through sendConsoleCommand, which fails without the cable and would print a message
            // on every refresh that finds a button pressed.
            const QSignalBlocker block(b);
            b->setChecked(false);
        }
    }
}

// Nothing is asked when the receiver is already in the mode; while the mode is unknown both
// buttons get past this check. The manager is tested again after the box, because exec runs an
// event loop in which other parts of the program carry on.
void ReceiverSettingsPanel::onModeClicked(const QString &mode)
{
    if (!m_manager || m_manager->receiverMode() == mode)
        return;
    QMessageBox box(QMessageBox::Question, tr("Receiver mode"),
                    tr("Switch the receiver to %1 mode? It restarts, and the car's link drops for a moment.")
                        .arg(mode == QLatin1String("heli") ? tr("helicopter") : tr("car")),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(static_cast<QPushButton *>(nullptr));
    if (box.exec() != QMessageBox::Yes || !m_manager)
        return;
    // The refusal text is written straight into the label and lasts until the next refresh
    // replaces it.
    if (!m_manager->setReceiverMode(mode))
        m_modeStatus->setText(tr("The receiver is busy, try again in a moment."));
}

// The manager is tested last, after the box has closed, and not before it opened. Progress and
// result come back through gyroCalChanged, which leads to refresh.
void ReceiverSettingsPanel::onCalibrateGyro()
{
    if (QMessageBox::question(this, tr("Calibrate gyro"),
                              tr("Put the car on a flat surface and keep it still, then press Yes."),
                              QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes
        && m_manager)
        m_manager->startGyroCalibration();
}

// Starts the first of two steps. m_mountingPending records that this page began the detection and
// waits for its result; onMountingChanged then asks for the second step only in that case. If the
// manager refuses to start, the flag stays false and a line goes to the console.
void ReceiverSettingsPanel::onDetectMounting()
{
    if (QMessageBox::information(this, tr("Detect mounting (1 of 2)"),
                                 tr("Put the car on a flat surface and keep it still, then press OK."),
                                 QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok
        || !m_manager)
        return;
    m_mountingPending = m_manager->startMountingStep(0);
    if (!m_mountingPending)
        appendConsole(tr("! Connect the receiver first"));
}

// Carries the detection from step to step. While the state is Reading it waits with the flag still
// set; LevelRead opens the second box, and OK starts step 1 and sets the flag again; another
// state, such as a failure or the final result, ends the wait. refresh is called here first
// because mountingChanged is not connected to it directly, and the page has to follow the state
// even when this page did not start the detection.
void ReceiverSettingsPanel::onMountingChanged()
{
    refresh();
    if (!m_mountingPending || !m_manager)
        return;
    const int state = m_manager->mountingState();
    if (state == ReceiverConfigManager::MountingState::Reading)
        return;
    if (state != ReceiverConfigManager::MountingState::LevelRead) {
        m_mountingPending = false;
        return;
    }
    // Cleared while the second box is open, so a signal meanwhile does not ask twice.
    m_mountingPending = false;
    if (QMessageBox::information(this, tr("Detect mounting (2 of 2)"),
                                 tr("Lift the FRONT of the car about 30° and hold it there, then press OK."),
                                 QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok
        && m_manager)
        m_mountingPending = m_manager->startMountingStep(1);
}

void ReceiverSettingsPanel::onSetMountingByHand()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Set mounting by hand"),
                                               tr("Board axes pointing forward, left and up, e.g. -Y +X +Z:"),
                                               QLineEdit::Normal, QStringLiteral("-Y +X +Z"), &ok);
    const QString upper = text.trimmed().toUpper();
    if (!ok || upper.isEmpty())
        return;
    static const QRegularExpression axes(QStringLiteral("^[+-][XYZ] [+-][XYZ] [+-][XYZ]$"));
    // Inner runs of spaces are reduced to one, as the pattern expects exactly that: "-y  +x +z"
    // becomes "-Y +X +Z" and is sent as "SET_IMU_AXES -Y +X +Z". Anything else, such as a missing
    // sign, gives a hint in the console.
    const QString simplified = upper.simplified();
    if (axes.match(simplified).hasMatch())
        sendConsoleCommand(QStringLiteral("SET_IMU_AXES %1").arg(simplified));
    else
        appendConsole(tr("! Use three axes like -Y +X +Z"));
}

// DFU is stopped here in any letter case and answered with a pointer to the firmware page, so it
// does not reach the receiver from this field. The field is cleared after every line that is not
// blank, whether or not it was sent.
void ReceiverSettingsPanel::onConsoleEntered()
{
    const QString text = m_input->text().trimmed();
    if (text.isEmpty())
        return;
    if (text.compare(QLatin1String("DFU"), Qt::CaseInsensitive) == 0)
        appendConsole(tr("! DFU is not available here — use Firmware → Update receiver"));
    else
        sendConsoleCommand(text);
    m_input->clear();
}

// Writes one line for each attempt. The command is echoed with "> " only once the manager has
// accepted it; the receiver's reply is not awaited here but comes in later through consoleLine.
// The connection is looked at only after a refusal, to choose the message.
void ReceiverSettingsPanel::sendConsoleCommand(const QString &line)
{
    if (m_manager && m_manager->sendCommand(line))
        appendConsole(QStringLiteral("> %1").arg(line));
    else if (m_manager && m_manager->isUsbConnected())
        // Connected, so the line itself was refused: a pasted one may carry
        // a line break or another control character.
        appendConsole(tr("! Not sent: the line holds a line break or another control character"));
    else
        appendConsole(tr("! Connect the receiver first"));
}

// Can be called before the advanced body exists, since consoleLine is connected in the
// constructor. Such lines are held in m_earlyConsole until addCard replays them. Each new line
// scrolls the view to the end.
void ReceiverSettingsPanel::appendConsole(const QString &line)
{
    if (!m_console) {
        m_earlyConsole << line;
        return;
    }
    m_console->appendPlainText(line);
    m_console->verticalScrollBar()->setValue(m_console->verticalScrollBar()->maximum());
}

// One button for both directions, decided by the controller's state at the moment of the click and
// not by the button text. The placeholder entry of an empty port list carries an empty string as
// data, so connecting with it does nothing.
void ReceiverSettingsPanel::onConnectClicked()
{
    if (!m_controller)
        return;
    if (m_controller->isReceiverConnected()) {
        m_controller->disconnectReceiver();
        return;
    }
    const QString port = m_port->currentData().toString();
    if (port.isEmpty())
        return;
    if (m_controller->connectReceiver(port, 115200)) {
        if (m_manager)
            m_manager->refresh();
    } else {
        m_usbStatus->setText(tr("Could not open %1. Is another program using it?").arg(port));
    }
}

// Clearing the list loses the selection, so the port is remembered first. When connected, the port
// in use is taken instead, which also selects the right entry the first time the list is filled.
void ReceiverSettingsPanel::refreshPorts()
{
    QString keep = m_port->currentData().toString();
    if (m_controller && m_controller->isReceiverConnected())
        keep = m_controller->receiverPortName();
    m_port->clear();
    const QList<SerialPortEntry> ports = m_controller ? m_controller->availableSerialPorts() : QList<SerialPortEntry>{};
    for (const SerialPortEntry &p : ports) {
        m_port->addItem(p.description.isEmpty() ? p.portName : QStringLiteral("%1 — %2").arg(p.portName, p.description),
                        p.portName);
    }
    if (ports.isEmpty())
        m_port->addItem(tr("No serial ports found"), QString());
    // Looked up by port name, as a description may change between calls. If the port is gone, the
    // combo stays on the first entry it was given.
    const int i = m_port->findData(keep);
    if (i >= 0)
        m_port->setCurrentIndex(i);
}

} // namespace velarc
