/*
 * Runs a nine-page wizard that measures six CRSF values, three for throttle and three for
 * steering, from a connected receiver. The step number is also the page index: 0 and 1 give
 * instructions, 2 to 7 measure, and the last page sums up. Receiver lines feed the capture object,
 * whose tick signal drives the status, countdown and bar; a captured value is stored for its step
 * and, after a delay, moves the wizard on. A step token, raised on moving, starting, capturing or
 * closing, cancels a delayed advance that no longer applies. Calibration mode is entered when
 * leaving step 1 and left on reaching the summary, on rejecting or on closing.
 */
#include "setup/radiocalibrationdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "link/receiverconfigmanager.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

namespace {

// Amber, Green and Red style the status line of the measuring pages. The Card variants are for the
// status label in the connect card and also set its size, background and border.
const QString Amber = QStringLiteral("color: #D98A00;");
const QString Green = QStringLiteral("color: #12A66A;");
const QString Red = QStringLiteral("color: #E5262B;");
const QString CardRed = QStringLiteral("color: #E5262B; font-size: 9pt; background: transparent; border: none;");
const QString CardGreen = QStringLiteral("color: #12A66A; font-size: 9pt; background: transparent; border: none;");
const QString CardMuted = QStringLiteral("color: #5B6675; font-size: 9pt; background: transparent; border: none;");
const QString LightCombo = QStringLiteral(
    "QComboBox { color: #0F1720; background: #FFFFFF; border: 1px solid #E6EAF0; border-radius: 6px; padding: 4px 8px; }");
const QString LightButton = QStringLiteral(
    "QPushButton { color: #0F1720; background: #F3F5F8; border: 1px solid #E6EAF0; border-radius: 6px; padding: 5px 12px; }"
    "QPushButton:hover { background: #E6EAF0; }");

} // namespace

// Works with a null controller too: the receiver then counts as closed, the port list shows its
// placeholder and Next stays disabled on the first two steps.
RadioCalibrationDialog::RadioCalibrationDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Radio Calibration Wizard"));
    setMinimumSize(480, 360);
    setModal(true);

    // Created before buildUi, because buildUi ends by refreshing the navigation, which asks the
    // capture whether it is measuring when a measuring step is shown. The dialog is its parent and
    // deletes it.
    m_capture = new CalibrationCapture(CalibrationCapture::WithoutReading::Refuse, this);
    buildUi();
    connect(m_capture, &CalibrationCapture::ticked, this, &RadioCalibrationDialog::onCaptureTicked);
    if (m_controller)
        connect(m_controller, &VelarcController::receiverDataReceived, this, &RadioCalibrationDialog::onReceiverData);
    resize(DefaultWidth, DefaultHeight);
    kivo::applyDialogChrome(this, QString());
}

// Closes the connection only if it was opened from this dialog's card. A receiver that was already
// connected when the wizard opened stays connected for the rest of the program.
RadioCalibrationDialog::~RadioCalibrationDialog()
{
    if (m_controller && m_openedPort && m_controller->isReceiverConnected())
        m_controller->disconnectReceiver();
}

void RadioCalibrationDialog::setTickIntervalMs(int ms)
{
    m_capture->setTickIntervalMs(ms);
}

// A missing controller reads as a closed receiver. Callers that got true from here may therefore
// use m_controller without another null check, as refreshReceiverCard does.
bool RadioCalibrationDialog::receiverOpen() const
{
    return m_controller && m_controller->isReceiverConnected();
}

// ---- building ----

void RadioCalibrationDialog::buildUi()
{
    auto *v = new QVBoxLayout(this);
    v->setSpacing(16);
    v->setContentsMargins(16, 16, 16, 16);

    m_header = new QLabel;
    m_header->setObjectName(QStringLiteral("headerLabel"));
    m_header->setAlignment(Qt::AlignCenter);
    m_header->setStyleSheet(QStringLiteral("color: #8A94A3; font-size: 12px;"));
    v->addWidget(m_header);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("receiverConnectCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#receiverConnectCard { background: #FFFFFF; border: 1px solid #E6EAF0; border-radius: 8px; }"));
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(16, 12, 16, 12);
    cv->setSpacing(8);
    auto *title = new QLabel(tr("CONNECT ORN RECEIVER"));
    title->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 9pt; font-weight: bold; letter-spacing: 1px; "
                                        "background: transparent; border: none;"));
    cv->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_portBox = new QComboBox;
    m_portBox->setObjectName(QStringLiteral("receiverPortBox"));
    m_portBox->setStyleSheet(LightCombo);
    row->addWidget(m_portBox, 1);
    m_refreshButton = new QPushButton(tr("Refresh"));
    m_refreshButton->setObjectName(QStringLiteral("receiverRefreshButton"));
    m_refreshButton->setStyleSheet(LightButton);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one
    // of them. It is switched off for the card and navigation buttons alike, so that Enter does
    // not refresh, connect or change step by accident.
    m_refreshButton->setAutoDefault(false);
    row->addWidget(m_refreshButton);
    m_connectButton = new QPushButton(tr("Connect"));
    m_connectButton->setObjectName(QStringLiteral("receiverConnectButton"));
    m_connectButton->setAutoDefault(false);
    // The button is either primary (Connect) or danger (Disconnect). Here and in
    // refreshReceiverCard the old property is cleared before the new one is set, so the two are
    // not true together.
    kivo::setPropertyAndRepolish(m_connectButton, "danger", false);
    kivo::setPropertyAndRepolish(m_connectButton, "primary", true);
    row->addWidget(m_connectButton);
    cv->addLayout(row);
    m_cardStatus = new kivo::WrapLabel;
    m_cardStatus->setObjectName(QStringLiteral("receiverStatusLabel"));
    m_cardStatus->setStyleSheet(CardMuted);
    cv->addWidget(m_cardStatus);
    v->addWidget(card);
    connect(m_refreshButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onReceiverRefreshPorts);
    connect(m_connectButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onReceiverConnectClicked);

    // The order in which pages are added is part of the logic: goToStep uses the step as the page
    // index, and resultOfStep, refreshNavigation and onNextStep test fixed step numbers. A page
    // inserted or moved here needs the same change in those places, or a value lands in the wrong
    // field.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildTextPage(
        tr("Radio Calibration"),
        tr("This wizard will help you calibrate the ORN Receiver with your radio.\n\nBefore continuing, make sure:\n"
           "1. The ORN Receiver is plugged into this computer and connected in the card above.\n"
           "2. Your own radio transmitter is switched on and bound to its own receiver.\n"
           "3. Servo wires are ready to bridge that receiver to the ORN Receiver.\n\n"
           "Press 'Next' to continue.")));
    m_pages->addWidget(buildTextPage(
        tr("Connect Calibration Wires"),
        tr("Set up the calibration wiring:\n"
           "1. Disconnect the steering servo and the ESC from the ORN Receiver's CH1 and CH2 pins.\n"
           "2. Wire the CH1 (steering) output of your radio's receiver to the ORN Receiver's CH1 pin.\n"
           "3. Wire its CH2 (throttle) output to the ORN Receiver's CH2 pin.\n"
           "4. Turn on your radio transmitter.\n\n"
           "When you're done, press 'Next' to start calibration.")));
    m_pages->addWidget(buildMeasurePage(tr("Throttle Calibration - Step 1/3"),
                                        tr("Press and hold FULL THROTTLE (max gas).\n\nKeep it steady for 5 seconds.")));
    m_pages->addWidget(buildMeasurePage(
        tr("Throttle Calibration - Step 2/3"),
        tr("Release the throttle completely.\n\nLeave it at NEUTRAL position for 5 seconds.")));
    m_pages->addWidget(buildMeasurePage(tr("Throttle Calibration - Step 3/3"),
                                        tr("Press and hold FULL REVERSE (max brake).\n\nKeep it steady for 5 seconds.")));
    m_pages->addWidget(buildMeasurePage(tr("Steering Calibration - Step 1/3"),
                                        tr("Turn the steering wheel FULL LEFT.\n\nKeep it steady for 5 seconds.")));
    m_pages->addWidget(buildMeasurePage(
        tr("Steering Calibration - Step 2/3"),
        tr("Release the steering wheel to CENTER position.\n\nKeep it steady for 5 seconds.")));
    m_pages->addWidget(buildMeasurePage(tr("Steering Calibration - Step 3/3"),
                                        tr("Turn the steering wheel FULL RIGHT.\n\nKeep it steady for 5 seconds.")));
    // Nothing is stored here: the values go into Drive Settings, which saves
    // them to the profile when it is applied.
    m_pages->addWidget(buildTextPage(
        tr("Calibration Complete!"),
        tr("Congratulations!\n\nThe ORN Transmitter and ORN Receiver are now calibrated with your radio.\n\n"
           "The calibration values go into Drive Settings and are saved to your profile when you apply Drive "
           "Settings.\n\n"
           "You can now remove the calibration wires and restore the car's usual wiring.\n\n"
           "Press 'Finish' to close this wizard."),
        &m_summary));
    v->addWidget(m_pages, 1);

    auto *nav = new QHBoxLayout;
    nav->setSpacing(12);
    m_backButton = new QPushButton(tr("Back"));
    m_backButton->setObjectName(QStringLiteral("backBtn"));
    m_backButton->setAutoDefault(false);
    nav->addWidget(m_backButton);
    nav->addStretch();
    m_nextButton = new QPushButton(tr("Next"));
    m_nextButton->setObjectName(QStringLiteral("nextBtn"));
    m_nextButton->setProperty("primary", true);
    m_nextButton->setAutoDefault(false);
    nav->addWidget(m_nextButton);
    v->addLayout(nav);
    connect(m_backButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onPrevStep);
    connect(m_nextButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onNextStep);

    // Has to come last: it fills the port box and then updates the card and the navigation, so it
    // touches the port box, the connect button, the card status, the header, Back and Next, which
    // must exist by then.
    onReceiverRefreshPorts();
}

// Builds a page without measuring widgets. With summaryOut set, it also adds an empty green label
// and hands back its pointer; advanceAfterCapture fills that label once the values are known.
QWidget *RadioCalibrationDialog::buildTextPage(const QString &title, const QString &text, QLabel **summaryOut)
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setSpacing(16);
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("titleLabel"));
    t->setAlignment(Qt::AlignCenter);
    t->setProperty("role", "h3");
    v->addWidget(t);
    auto *i = new kivo::WrapLabel(text);
    i->setObjectName(QStringLiteral("instructionLabel"));
    i->setAlignment(Qt::AlignCenter);
    v->addWidget(i);
    if (summaryOut) {
        auto *s = new QLabel;
        s->setObjectName(QStringLiteral("summaryLabel"));
        s->setAlignment(Qt::AlignCenter);
        s->setStyleSheet(QStringLiteral("color: #12A66A; font-family: 'Geist Mono'; font-size: 12px;"));
        v->addWidget(s);
        *summaryOut = s;
    }
    v->addStretch();
    return page;
}

// Builds a page that starts in its idle state: dashes for the value, no countdown and an empty
// bar. The object names given here are what pageLabel searches for, so renaming one silently stops
// its updates.
QWidget *RadioCalibrationDialog::buildMeasurePage(const QString &title, const QString &instruction)
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setSpacing(16);
    const auto centred = [v](const QString &text, const char *name) {
        auto *l = new QLabel(text);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        v->addWidget(l);
        return l;
    };
    centred(title, "titleLabel")->setProperty("role", "h3");
    centred(instruction, "instructionLabel")->setWordWrap(true);
    v->addStretch();
    centred(QStringLiteral("---"), "valueLabel");
    centred(tr("Waiting for input..."), "statusLabel")->setStyleSheet(QStringLiteral("color: #5B6675;"));
    centred(QString(), "countdownLabel");
    // The bar has no object name and is found by its type, which works as long as a measuring page
    // holds a single progress bar.
    auto *bar = new QProgressBar;
    bar->setRange(0, HoldSeconds);
    bar->setValue(0);
    bar->setTextVisible(false);
    v->addWidget(bar);
    v->addStretch();
    return page;
}

// Searches the current page and not the whole dialog, since the measuring pages repeat the same
// object names and a wider search could return a label on a hidden page. Returns null where the
// page lacks that label, for example valueLabel on a text page, so callers check the result.
QLabel *RadioCalibrationDialog::pageLabel(const char *name) const
{
    QWidget *page = m_pages->currentWidget();
    return page ? page->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
}

void RadioCalibrationDialog::setStatus(const QString &text, const QString &style)
{
    if (QLabel *status = pageLabel("statusLabel")) {
        status->setText(text);
        status->setStyleSheet(style);
    }
}

// ---- receiver lines and measuring ----

void RadioCalibrationDialog::onReceiverData(const QString &line)
{
    // Lines reach the capture on the instruction pages as well, before the step is checked. Only
    // the display below is limited to measuring steps, where it shows the live reading even before
    // Start is pressed.
    m_capture->readLine(line);
    if (!isMeasuringStep())
        return;
    if (QLabel *value = pageLabel("valueLabel")) {
        const CalibrationReading r = m_capture->reading(stepChannel());
        value->setText(QStringLiteral("%1 us (CRSF: %2)").arg(r.us).arg(r.crsf));
    }
}

// Begins measuring the current step's channel and resets the page, so an "OK" or a full bar from
// an earlier attempt disappears. Call it on a measuring step with the receiver open, as onNextStep
// does.
void RadioCalibrationDialog::startMeasurement()
{
    // Drops an advance still pending from an earlier capture, which would otherwise change the
    // page in the middle of this measurement.
    ++m_stepToken;
    m_capture->start(stepChannel());
    setStatus(tr("Hold steady..."), Amber);
    if (QLabel *c = pageLabel("countdownLabel"))
        c->setText(QString::number(m_capture->countdown()));
    if (auto *bar = m_pages->currentWidget()->findChild<QProgressBar *>())
        bar->setValue(0);
    // Next stays disabled with this text through the delay after a successful capture too, because
    // capture() does not refresh the navigation. The buttons are set again by goToStep, or by
    // refuseCapture when nothing was read.
    m_nextButton->setEnabled(false);
    m_nextButton->setText(tr("Calibrating..."));
    m_backButton->setEnabled(false);
}

void RadioCalibrationDialog::onCountdownTick()
{
    m_capture->tick();
}

// Shows the outcome of one tick. Idle ticks, and ticks that arrive on a page without measuring
// widgets, are ignored, so the current page can be updated without asking which step it is.
void RadioCalibrationDialog::onCaptureTicked(CalibrationCapture::Tick result)
{
    if (result == CalibrationCapture::Tick::Idle || !isMeasuringStep())
        return;
    auto *bar = m_pages->currentWidget()->findChild<QProgressBar *>();
    QLabel *countdown = pageLabel("countdownLabel");
    const int left = m_capture->countdown();
    // Movement empties the bar and ends the handling here, so an unsteady tick can neither capture
    // nor refuse a value.
    if (result == CalibrationCapture::Tick::Unsteady) {
        setStatus(tr("Hold steady! Input moving too much..."), Amber);
        if (countdown)
            countdown->setText(QString::number(left));
        if (bar)
            bar->setValue(0);
        return;
    }
    // Set before the result is examined: on the final tick, capture or refuseCapture replaces this
    // text with its own. Placed after them, it would hide the success or the error message.
    setStatus(tr("Good! Keep holding..."), Green);
    if (countdown)
        countdown->setText(QString::number(left));
    // The bar grows as the countdown falls: with 2 seconds left it stands at HoldSeconds - 2, and
    // at 0 it is full.
    if (bar)
        bar->setValue(HoldSeconds - left);
    if (result == CalibrationCapture::Tick::Captured)
        capture(m_capture->capturedValue());
    else if (result == CalibrationCapture::Tick::Refused)
        refuseCapture();
}

// Maps a step to the field that receives its value, for example step 3 to the neutral throttle and
// step 6 to the steering centre. Other steps give null, which capture() takes as nothing to store.
int *RadioCalibrationDialog::resultOfStep(int step)
{
    switch (step) {
    case 2: return &m_throttleMax;
    case 3: return &m_throttleNeutral;
    case 4: return &m_throttleReverse;
    case 5: return &m_steeringLeft;
    case 6: return &m_steeringCenter;
    case 7: return &m_steeringRight;
    default: return nullptr;
    }
}

void RadioCalibrationDialog::refuseCapture()
{
    // Nothing read on this step's channel: keep what the step had, so the
    // failsafe never carries a value that was not measured in its step.
    setStatus(tr("No readings from the receiver \u2014 check the wiring, then press Start again."), Red);
    if (QLabel *c = pageLabel("countdownLabel"))
        c->clear();
    // Brings back the Start label and Back, so the step can be tried again or left. The step
    // itself does not change.
    refreshNavigation();
}

// Stores the value for the current step, overwriting one from an earlier pass, and schedules the
// move to the next step so that the success message can be read first.
void RadioCalibrationDialog::capture(int value)
{
    if (int *result = resultOfStep(m_step))
        *result = value;
    setStatus(tr("Success! Value recorded: CRSF %1").arg(value), Green);
    if (QLabel *c = pageLabel("countdownLabel"))
        c->setText(tr("OK"));
    // The timer remembers the token of this capture. If this makes it 7 and the user closes the
    // dialog during the delay, the token becomes 8 and the callback does nothing. With this as the
    // context object, Qt also drops the callback if the dialog is destroyed first.
    const int token = ++m_stepToken;
    QTimer::singleShot(m_advanceDelayMs, this, [this, token] {
        if (token == m_stepToken)
            advanceAfterCapture();
    });
}

// The one way from a measuring step to the next, and so to the summary: a measuring step has to be
// captured before the wizard goes on.
void RadioCalibrationDialog::advanceAfterCapture()
{
    if (m_step >= LastStep)
        return;
    goToStep(m_step + 1);
    if (m_step == LastStep) {
        // Must run before leaveCalibrationMode, which clears the flag tested here and tells the
        // receiver to leave the mode. The failsafe uses the rest positions: with a steering centre
        // of 1024 and a neutral throttle of 1030 the line reads "SET_FAILSAFE CH1:1024 CH2:1030".
        if (m_calibMode && m_controller) {
            m_controller->receiverWrite(
                QStringLiteral("SET_FAILSAFE CH1:%1 CH2:%2\n").arg(m_steeringCenter).arg(m_throttleNeutral).toLatin1());
        }
        leaveCalibrationMode();
        m_summary->setText(QStringLiteral("Throttle: Max=%1 | Neutral=%2 | Reverse=%3\nSteering: Left=%4 | Center=%5 | "
                                          "Right=%6")
                               .arg(m_throttleMax)
                               .arg(m_throttleNeutral)
                               .arg(m_throttleReverse)
                               .arg(m_steeringLeft)
                               .arg(m_steeringCenter)
                               .arg(m_steeringRight));
    }
}

// ---- steps ----

void RadioCalibrationDialog::goToStep(int step)
{
    // Raising the token and stopping the capture keep a pending advance or a running countdown of
    // the old step from acting on the new page. Both come before m_step changes, and the buttons
    // are refreshed last because they depend on the new step.
    ++m_stepToken;
    m_capture->stop();
    m_step = std::clamp(step, 0, LastStep);
    m_pages->setCurrentIndex(m_step);
    refreshNavigation();
}

// One button serves as Next, Start and Finish, depending on the step. The checks are repeated here
// and do not rely on the button being disabled.
void RadioCalibrationDialog::onNextStep()
{
    // Finish needs no clean-up of its own: calibration mode was already left when
    // advanceAfterCapture brought up this page.
    if (m_step == LastStep) {
        accept();
        return;
    }
    if (isMeasuringStep()) {
        if (!m_capture->isMeasuring() && receiverOpen())
            startMeasurement();
        // Returns whether or not a measurement was started, so pressing the button cannot skip a
        // measuring step.
        return;
    }
    if (!receiverOpen())
        return;
    // The flag keeps ENTER_CALIB from being sent again when the user goes back to the wiring page
    // and presses Next once more, since going back does not leave calibration mode.
    if (m_step == 1 && !m_calibMode) {
        if (m_controller)
            m_controller->receiverWrite(QByteArrayLiteral("ENTER_CALIB\n"));
        m_calibMode = true;
    }
    goToStep(m_step + 1);
}

// Values captured so far are kept when going back; a step's value changes only when that step is
// captured again.
void RadioCalibrationDialog::onPrevStep()
{
    if (m_step <= 0)
        return;
    goToStep(m_step - 1);
}

// May be called repeatedly: the flag lets EXIT_CALIB out once for each time the mode was entered,
// and nothing is sent if the wizard never got past the wiring page.
void RadioCalibrationDialog::leaveCalibrationMode()
{
    if (!m_calibMode)
        return;
    if (m_controller)
        m_controller->receiverWrite(QByteArrayLiteral("EXIT_CALIB\n"));
    m_calibMode = false;
}

// Escape ends up here without a close event, so the clean-up has to be in this method as well as
// in closeEvent.
void RadioCalibrationDialog::reject()
{
    ++m_stepToken;
    m_capture->stop();
    leaveCalibrationMode();
    QDialog::reject();
}

void RadioCalibrationDialog::closeEvent(QCloseEvent *event)
{
    ++m_stepToken;
    m_capture->stop();
    leaveCalibrationMode();
    // For a visible dialog the base class calls reject() from here, so the clean-up above runs a
    // second time. That does no harm: the mode flag is already cleared and the token merely rises
    // again.
    QDialog::closeEvent(event);
}

// Derives the buttons and the header from the step, the connection and the capture state. Call it
// after any of these changes; the card does so too, so connecting or disconnecting updates Next at
// once.
void RadioCalibrationDialog::refreshNavigation()
{
    const bool open = receiverOpen();
    m_backButton->setEnabled(m_step >= 1 && m_step <= 7);
    if (m_step == LastStep) {
        m_nextButton->setText(tr("Finish"));
        m_nextButton->setEnabled(true);
    } else if (m_step <= 1) {
        m_nextButton->setText(tr("Next"));
        m_nextButton->setEnabled(open);
    } else {
        m_nextButton->setText(tr("Start"));
        m_nextButton->setEnabled(open && !m_capture->isMeasuring());
    }
    // The number in the header is the step itself, not the count within its group: step 4 shows
    // "Step 4 of 8 - Throttle Calibration" above a page titled "Step 3/3".
    if (m_step == 0)
        m_header->setText(tr("Introduction"));
    else if (m_step == 1)
        m_header->setText(tr("Step 1 of 8 - Setup"));
    else if (m_step <= 4)
        m_header->setText(tr("Step %1 of 8 - Throttle Calibration").arg(m_step));
    else if (m_step <= 7)
        m_header->setText(tr("Step %1 of 8 - Steering Calibration").arg(m_step));
    else
        m_header->setText(tr("Complete!"));
}

// ---- receiver card ----

void RadioCalibrationDialog::onReceiverRefreshPorts()
{
    // The port name is remembered before clear() discards it, so that a refresh keeps the user's
    // choice if the port is still there. If it is gone, the box stays on its first entry.
    const QString selected = m_portBox->currentData().toString();
    m_portBox->clear();
    const QList<SerialPortEntry> ports = m_controller ? m_controller->availableSerialPorts() : QList<SerialPortEntry>();
    for (const SerialPortEntry &p : ports) {
        const QString text =
            p.description.isEmpty() ? p.portName : QStringLiteral("%1 - %2").arg(p.portName, p.description);
        m_portBox->addItem(text, p.portName);
    }
    if (ports.isEmpty()) {
        // The placeholder carries empty data. refreshReceiverCard recognises by it that there is
        // no port, and onReceiverConnectClicked refuses to connect with it.
        m_portBox->addItem(tr("No serial ports detected"), QString());
        m_portBox->setEnabled(false);
    } else {
        m_portBox->setEnabled(true);
        const int again = m_portBox->findData(selected);
        if (!selected.isEmpty() && again >= 0)
            m_portBox->setCurrentIndex(again);
    }
    refreshReceiverCard();
}

// Toggles the connection. Disconnecting also works on a connection made before the wizard opened,
// and clears m_openedPort so that the destructor leaves alone a connection someone else makes
// later.
void RadioCalibrationDialog::onReceiverConnectClicked()
{
    if (!m_controller)
        return;
    if (m_controller->isReceiverConnected()) {
        m_controller->disconnectReceiver();
        m_openedPort = false;
        refreshReceiverCard();
        return;
    }
    const QString port = m_portBox->currentData().toString();
    if (port.isEmpty()) {
        m_cardStatus->setText(tr("Select a serial port first."));
        m_cardStatus->setStyleSheet(CardRed);
        return;
    }
    if (m_controller->connectReceiver(port, ReceiverBaud)) {
        m_openedPort = true;
        if (velarc::ReceiverConfigManager *rx = m_controller->receiverConfigManager())
            rx->refresh();
        refreshReceiverCard();
    } else {
        // The card is not refreshed on failure, because refreshReceiverCard would replace this
        // message with the general hint.
        m_cardStatus->setText(tr("Could not connect to %1.").arg(port));
        m_cardStatus->setStyleSheet(CardRed);
    }
}

void RadioCalibrationDialog::refreshReceiverCard()
{
    const bool open = receiverOpen();
    if (open) {
        m_connectButton->setText(tr("Disconnect"));
        kivo::setPropertyAndRepolish(m_connectButton, "primary", false);
        kivo::setPropertyAndRepolish(m_connectButton, "danger", true);
    } else {
        m_connectButton->setText(tr("Connect"));
        kivo::setPropertyAndRepolish(m_connectButton, "danger", false);
        kivo::setPropertyAndRepolish(m_connectButton, "primary", true);
    }
    // Looking at the first entry is enough, as the placeholder is added only to an otherwise empty
    // list.
    const bool havePort = m_portBox->count() > 0 && !m_portBox->itemData(0).toString().isEmpty();
    // This has the last word over the enabling done in onReceiverRefreshPorts: while the receiver
    // is connected the port cannot be changed, even after a refresh that found ports.
    m_portBox->setEnabled(!open && havePort);
    if (open) {
        m_cardStatus->setText(tr("Connected on %1").arg(m_controller->receiverPortName()));
        m_cardStatus->setStyleSheet(CardGreen);
    } else if (havePort) {
        m_cardStatus->setText(tr("Plug the receiver into USB, pick its port, and press Connect."));
        m_cardStatus->setStyleSheet(CardMuted);
    } else {
        m_cardStatus->setText(tr("Plug the receiver into USB, then press Refresh."));
        m_cardStatus->setStyleSheet(CardMuted);
    }
    refreshNavigation();
}

} // namespace velarc
