/*
 * Leads the user through seven pages, from powering the transmitter to a live input check, and
 * ends by asking for transmission to start. The constructor builds the frame and the first page; a
 * StepBuilder adds the others in pieces while a timer is already running. Page widgets can
 * therefore still be null, so code that uses them either tests for that or calls built() first. On
 * each tick the controller's state is copied into labels, buttons and bars, which is why the
 * connect actions do not update the screen themselves.
 */
#include "app/onboardingwizard.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/stepbuilder.h"
#include "kivoui/wraplabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using kivo::setTextIfChanged;

namespace velarc {

namespace {

const QString TitleStyle = QStringLiteral("font-size: 16pt; font-weight: 600; color: #0F1720;");
const QString BodyStyle = QStringLiteral("color: #5B6675; font-size: 10pt;");
const QString HintStyle = QStringLiteral("color: #5B6675; font-size: 9pt;");
// The same 9pt size as HintStyle, so a status line that switches between the two changes colour
// but not text size.
const QString ConnectedStyle = QStringLiteral("color: #0D8A57; font-size: 9pt;");
const QString CaptionStyle = QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 0.5px;");

QLabel *makeText(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new kivo::WrapLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

// Forces rich text because the body strings carry bold and line break tags. An angle bracket or
// ampersand in such a string is read as HTML and has to be escaped.
QLabel *makeBody(const QString &text, QWidget *parent)
{
    QLabel *label = makeText(text, BodyStyle, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

// Every page: its title on top, its content, then a stretch.
QVBoxLayout *makePage(QWidget *page, const QString &title, int spacing)
{
    // The layout is installed on the page here, so callers just append their content to it and
    // close with the stretch themselves.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(spacing);
    QLabel *heading = makeText(title, TitleStyle, page);
    heading->setObjectName(QStringLiteral("guidePageTitle"));
    layout->addWidget(heading);
    return layout;
}

// Wide enough for "Disconnect" too, so the row keeps its shape when the
// text changes with the connection.
void fitConnectTexts(QPushButton *button)
{
    // The style has to be applied first, or the size hints below would be measured without its
    // font and padding.
    button->ensurePolished();
    const QString text = button->text();
    button->setText(OnboardingWizard::tr("Disconnect"));
    const int wide = button->sizeHint().width();
    button->setText(text);
    // Takes the wider of the two texts, because a translation may make "Connect" the longer one.
    // If "Disconnect" needs 96 pixels and "Connect" 80, the minimum becomes 96.
    button->setMinimumWidth(std::max(wide, button->sizeHint().width()));
}

// Runs for up to four labels on each tick, so it writes only what differs. Setting an unchanged
// style sheet would still make Qt restyle the label.
void showStatus(QLabel *label, const QString &text, const QString &style)
{
    if (label->text() != text)
        label->setText(text);
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

int barValue(float value, double low)
{
    // A reading that is no number leaves the bar empty rather than undefined.
    if (!std::isfinite(value))
        return 0;
    // The value is clamped before it is scaled, so the result stays within the bar's range, and
    // the conversion cuts off the fraction. With a low of 0, a reading of 1.4 gives BarScale and
    // -0.2 gives 0; with a low of -1, a reading of -1 gives -BarScale.
    return int(std::clamp(double(value), low, 1.0) * OnboardingWizard::BarScale);
}

} // namespace

// A null controller is tolerated: the tick then does nothing and Next stays disabled, because
// canAdvance returns false.
OnboardingWizard::OnboardingWizard(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Velarc setup guide"));
    setModal(true);
    resize(DefaultWidth, DefaultHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *eyebrow = new QLabel(tr("Setup guide"), this);
    eyebrow->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 1px;"));
    header->addWidget(eyebrow);
    header->addStretch(1);
    // Left empty here; updateStepLabel fills it once the first page is in the stack.
    m_stepLabel = new QLabel(this);
    m_stepLabel->setObjectName(QStringLiteral("guideStepLabel"));
    m_stepLabel->setStyleSheet(QStringLiteral("color: #8A94A3; font-size: 9pt;"));
    header->addWidget(m_stepLabel);
    outer->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("guidePages"));
    outer->addWidget(m_pages, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_back = new QPushButton(tr("Back"), this);
    m_back->setObjectName(QStringLiteral("guideBackBtn"));
    m_back->setProperty("ghost", true);
    connect(m_back, &QPushButton::clicked, this, &OnboardingWizard::onBack);
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    m_skip = new QPushButton(tr("Skip setup"), this);
    m_skip->setObjectName(QStringLiteral("guideSkipBtn"));
    m_skip->setProperty("ghost", true);
    connect(m_skip, &QPushButton::clicked, this, &OnboardingWizard::onSkip);
    buttons->addWidget(m_skip);
    m_next = new QPushButton(tr("Next"), this);
    m_next->setObjectName(QStringLiteral("guideNextBtn"));
    m_next->setProperty("primary", true);
    connect(m_next, &QPushButton::clicked, this, &OnboardingWizard::onNext);
    buttons->addWidget(m_next);
    outer->addLayout(buttons);

    // The pages are built once the chrome holds the stack, so each widget is
    // styled once, with its final parent, and not again when it moves.
    kivo::applyDialogChrome(this, QString());
    // Built right away and not as a step, so the dialog has something to show from the start.
    m_pages->addWidget(buildWelcomePage());
    // Connected after the first page went in, so that page does not trigger it. The constructor
    // calls the two updates itself further down.
    connect(m_pages, &QStackedWidget::currentChanged, this, [this] {
        updateButtons();
        updateStepLabel();
    });
    // Steps run in the order they are added, which makes it the page order as well. It has to
    // match PowerPage, TransmitterPage and the other constants that canAdvance and updateButtons
    // compare with. The port list comes after the transmitter page because it fills that page's
    // combo box.
    m_steps = new kivo::StepBuilder(this);
    m_steps->add([this] { addPage(&OnboardingWizard::buildPowerPage); });
    m_steps->add([this] { addPage(&OnboardingWizard::buildTransmitterPage); });
    // The system's port list takes a while: a step of its own.
    m_steps->add([this] { refreshPortList(); });
    m_steps->add([this] {
        addPage(&OnboardingWizard::buildConnectControlsPage);
        // Has to follow the page in the same step: the combo boxes it fills are created there, and
        // without them it would skip the three roles.
        refreshDeviceLists();
    });
    m_steps->add([this] { addPage(&OnboardingWizard::buildMapControlsPage); });
    m_steps->add([this] { addPage(&OnboardingWizard::buildCheckInputsPage); });
    m_steps->add([this] { addPage(&OnboardingWizard::buildDonePage); });

    m_tick = new QTimer(this);
    m_tick->setInterval(TickIntervalMs);
    connect(m_tick, &QTimer::timeout, this, &OnboardingWizard::tick);
    // Started before the remaining pages exist, which is why tick tests for the widgets it writes
    // to.
    m_tick->start();

    updateButtons();
    updateStepLabel();
    m_steps->start();
}

bool OnboardingWizard::isBuilt() const
{
    return m_steps->isDone();
}

// Runs the outstanding steps at once, so the caller can count on the page widgets being there. It
// can be const because the builder is reached through a pointer, and it returns the dialog so that
// a call can be chained to it.
const OnboardingWizard &OnboardingWizard::built() const
{
    if (m_steps)
        m_steps->finish();
    return *this;
}

void OnboardingWizard::addPage(QWidget *(OnboardingWizard::*build)())
{
    // Calls the builder through the member pointer and appends the page, so the last index,
    // count() - 1, is the one to style below.
    m_pages->addWidget((this->*build)());
    // Styled in its own step rather than when the page is first shown.
    m_pages->widget(m_pages->count() - 1)->ensurePolished();
}

// Returns -1 when there is no page stack, the value Qt uses for an empty one.
int OnboardingWizard::currentIndex() const
{
    return m_pages ? m_pages->currentIndex() : -1;
}

// Steering runs from -1 to 1 with the centre at 0, so 0.5 gives half of BarScale and -0.5 the same
// below zero. The bar's range in buildCheckInputsPage has to allow both signs.
int OnboardingWizard::steeringBarValue(float value)
{
    return barValue(value, -1.0);
}

// Pedals run from 0 to 1, and a reading slightly below rest shows as an empty bar.
int OnboardingWizard::pedalBarValue(float value)
{
    return barValue(value, 0.0);
}

// ---- pages ----

QWidget *OnboardingWizard::buildWelcomePage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("Before we start"), 16);
    // The number of steps is written out in this text, so adding or removing a page means changing
    // it along with PageCount.
    layout->addWidget(makeBody(tr("You're about to control a real RC vehicle. This guide walks through the seven "
                                  "steps to get transmitting — it takes a couple of minutes."),
                               page));
    auto *card = new QFrame(page);
    // QLabel derives from QFrame, so the first rule also matches the labels inside the card. The
    // second rule takes the background and border off them again.
    card->setStyleSheet(QStringLiteral("QFrame { background: #FFFFFF; border: 1px solid #F7F9FB; border-radius: 10px; }"
                                       "QLabel { background: transparent; border: none; }"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 16, 18, 16);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(makeBody(
        tr("<b>Two ways to drive</b><br>• <b>PC Mode</b> — any wheel (MOZA, Fanatec, Logitech, Thrustmaster, "
           "generic) through this computer. This wizard sets up PC Mode.<br>• <b>Handle Mode</b> — a Logitech wheel "
           "plugged straight into the transmitter, no PC. Use the mobile app for that path."),
        card));
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

QWidget *OnboardingWizard::buildPowerPage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("Power on your transmitter"), 14);
    layout->addWidget(makeBody(tr("Plug the <b>included power supply</b> into the USB-C port on the transmitter "
                                  "labeled <b>POWER</b>. The transmitter won't run on PC power alone."),
                               page));
    layout->addWidget(
        makeBody(tr("Then connect this computer to the port labeled <b>PC</b> with a USB-C cable."), page));
    layout->addSpacing(10);
    // The user's word is all that is asked for on this page: canAdvance looks at this box and not
    // at the hardware.
    m_powerCheck = new QCheckBox(tr("I've powered my transmitter and connected it to this PC."), page);
    m_powerCheck->setObjectName(QStringLiteral("guidePowerCheck"));
    // Updates Next at the moment of the click instead of at the next tick.
    connect(m_powerCheck, &QCheckBox::toggled, this, [this] { updateButtons(); });
    layout->addWidget(m_powerCheck);
    layout->addStretch(1);
    return page;
}

QWidget *OnboardingWizard::buildTransmitterPage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("Connect to your transmitter"), 14);
    layout->addWidget(makeBody(tr("Pick the USB port your transmitter is on. You're in <b>PC Mode</b> because you're "
                                  "using the desktop app — if you want to run without a PC, use Handle Mode in the "
                                  "mobile app instead."),
                               page));
    auto *row = new QHBoxLayout;
    // Stays empty until the next build step or the Refresh button calls refreshPortList.
    m_portCombo = new QComboBox(page);
    m_portCombo->setObjectName(QStringLiteral("guidePortCombo"));
    m_portCombo->setMinimumWidth(260);
    row->addWidget(m_portCombo, 1);
    auto *refresh = new QPushButton(tr("Refresh"), page);
    refresh->setObjectName(QStringLiteral("guideRefreshPortsBtn"));
    connect(refresh, &QPushButton::clicked, this, &OnboardingWizard::onRefreshPorts);
    // The dialog's default, as the first button of its focus chain when all
    // was built at once; the dialog chooses when shown, before this page.
    refresh->setDefault(true);
    row->addWidget(refresh);
    m_portConnect = new QPushButton(tr("Connect"), page);
    m_portConnect->setObjectName(QStringLiteral("guideConnectTransmitterBtn"));
    m_portConnect->setProperty("primary", true);
    connect(m_portConnect, &QPushButton::clicked, this, &OnboardingWizard::onConnectTransmitterClicked);
    fitConnectTexts(m_portConnect);
    row->addWidget(m_portConnect);
    layout->addLayout(row);
    // The first text is a starting value; from then on tick keeps it in line with the connection.
    m_portStatus = makeText(tr("Not connected."), HintStyle, page);
    m_portStatus->setObjectName(QStringLiteral("guideTransmitterStatus"));
    layout->addWidget(m_portStatus);
    layout->addStretch(1);
    return page;
}

// Builds one of the three device cards. The role is used as an index into the names, m_devices and
// the slot table, so Wheel, Pedals and Shifter have to be 0, 1 and 2.
QWidget *OnboardingWizard::buildDeviceCard(QWidget *parent, const QString &caption, Role role)
{
    // These go into object names and are not translated. For Pedals they give guidePedalsCard,
    // guidePedalsCombo and guideConnectPedalsBtn.
    static const char *const names[] = {"Wheel", "Pedals", "Shifter"};
    const QString name = QString::fromLatin1(names[role]);
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("guide%1Card").arg(name));
    card->setStyleSheet(QStringLiteral("QFrame { background: #FFFFFF; border: 1px solid #F7F9FB; border-radius: 8px; }"
                                       "QLabel { background: transparent; border: none; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);
    layout->addWidget(makeText(caption, CaptionStyle, card));

    // A reference, so the widgets assigned below land in m_devices, where tick, refreshDeviceLists
    // and connectDevice find them.
    DeviceControls &controls = m_devices[std::size_t(role)];
    auto *row = new QHBoxLayout;
    controls.combo = new QComboBox(card);
    controls.combo->setObjectName(QStringLiteral("guide%1Combo").arg(name));
    controls.combo->setMinimumWidth(220);
    row->addWidget(controls.combo, 1);
    controls.connect = new QPushButton(tr("Connect"), card);
    controls.connect->setObjectName(QStringLiteral("guideConnect%1Btn").arg(name));
    fitConnectTexts(controls.connect);
    row->addWidget(controls.connect);
    layout->addLayout(row);
    controls.status = makeText(tr("Not connected."), HintStyle, card);
    controls.status->setObjectName(QStringLiteral("guide%1Status").arg(name));
    layout->addWidget(controls.status);

    // Same order as the names above; swapping two entries would make a card connect the wrong kind
    // of device.
    void (OnboardingWizard::*const actions[])() = {&OnboardingWizard::onConnectWheelClicked,
                                                   &OnboardingWizard::onConnectPedalsClicked,
                                                   &OnboardingWizard::onConnectShifterClicked};
    connect(controls.connect, &QPushButton::clicked, this, actions[role]);
    return card;
}

QWidget *OnboardingWizard::buildConnectControlsPage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("Connect your wheel and pedals"), 12);
    layout->addWidget(makeBody(tr("Plug your wheel and pedals into this computer. Pedals are <b>required</b>. "
                                  "Shifter is optional."),
                               page));
    layout->addWidget(buildDeviceCard(page, tr("WHEEL"), Wheel));
    layout->addWidget(buildDeviceCard(page, tr("PEDALS"), Pedals));
    layout->addWidget(buildDeviceCard(page, tr("SHIFTER (optional)"), Shifter));
    auto *refresh = new QPushButton(tr("Refresh device list"), page);
    refresh->setObjectName(QStringLiteral("guideRefreshDevicesBtn"));
    refresh->setProperty("ghost", true);
    connect(refresh, &QPushButton::clicked, this, &OnboardingWizard::onRefreshDevices);
    layout->addWidget(refresh, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

QWidget *OnboardingWizard::buildMapControlsPage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("Map your controls"), 14);
    layout->addWidget(makeBody(tr("We've picked a preset that matches your wheel. Defaults work for most setups — "
                                  "you can fine-tune later from the Axis Config button."),
                               page));
    // Filled by tick, which knows whether a wheel is connected and which preset it uses.
    m_presetLabel = makeText(QString(), HintStyle, page);
    m_presetLabel->setObjectName(QStringLiteral("guidePresetLabel"));
    layout->addWidget(m_presetLabel);
    auto *row = new QHBoxLayout;
    m_customize = new QPushButton(tr("Customize…"), page);
    m_customize->setObjectName(QStringLiteral("guideCustomizeBtn"));
    // The guide does not open the axis settings itself; it passes the click on as a signal.
    connect(m_customize, &QPushButton::clicked, this, &OnboardingWizard::requestOpenAxisConfig);
    row->addWidget(m_customize);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget *OnboardingWizard::buildCheckInputsPage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("Check your inputs"), 12);
    layout->addWidget(makeBody(tr("Move each control. The bars should respond. This catches a misconfigured throttle "
                                  "or swapped pedals before the car moves."),
                               page));
    // The names, the object names and the indices SteeringBar, ThrottleBar, BrakeBar and ClutchBar
    // share one order. tick writes through those indices, so a change in one place has to be made
    // in all of them.
    const QString names[] = {tr("Steering"), tr("Throttle"), tr("Brake"), tr("Clutch")};
    static const char *const objectNames[] = {"guideSteeringBar", "guideThrottleBar", "guideBrakeBar",
                                              "guideClutchBar"};
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        auto *row = new QHBoxLayout;
        auto *name = new QLabel(names[i], page);
        name->setFixedWidth(90);
        name->setStyleSheet(CaptionStyle);
        row->addWidget(name);
        auto *bar = new QProgressBar(page);
        bar->setObjectName(QString::fromLatin1(objectNames[i]));
        bar->setFixedHeight(10);
        bar->setTextVisible(false);
        // Steering needs a range on both sides of zero, so its bar is half full at the centre,
        // while an idle pedal shows an empty bar.
        bar->setRange(i == SteeringBar ? -BarScale : 0, BarScale);
        bar->setValue(0);
        row->addWidget(bar, 1);
        layout->addLayout(row);
        m_bars[i] = bar;
    }
    layout->addSpacing(6);
    layout->addWidget(makeText(tr("A pedal verification check runs automatically every time you hit Start "
                                  "Transmission, so you don't need to confirm anything here."),
                               HintStyle, page));
    layout->addStretch(1);
    return page;
}

QWidget *OnboardingWizard::buildDonePage()
{
    auto *page = new QWidget(m_pages);
    QVBoxLayout *layout = makePage(page, tr("You're set"), 14);
    layout->addWidget(makeBody(tr("You're ready. Hit Start Transmission whenever you want to drive — the pedal "
                                  "safety check runs on every start so you can relax about it."),
                               page));
    layout->addWidget(makeText(tr("You can reopen this guide any time from the Setup guide link."), HintStyle, page));
    layout->addStretch(1);
    return page;
}

// ---- navigation ----

bool OnboardingWizard::canAdvance() const
{
    if (!m_controller || !m_pages)
        return false;
    // Pages that need something done are listed here; the others can be passed freely. The answer
    // comes from the controller's present state, so a device that drops out closes the way forward
    // again.
    switch (m_pages->currentIndex()) {
    case PowerPage:
        // The box is missing until its page is built, and that counts as not ticked.
        return m_powerCheck && m_powerCheck->isChecked();
    case TransmitterPage:
        return m_controller->isSerialConnected();
    case ConnectControlsPage:
        // The shifter is optional.
        return m_controller->isWheelBaseConnected() && m_controller->isPedalsConnected();
    default:
        return true;
    }
}

// Called on page changes, on the power box and at the end of each tick, so it has to be cheap to
// repeat. The null tests cover a call made before the constructor has created the buttons.
void OnboardingWizard::updateButtons()
{
    if (!m_pages || !m_back || !m_next || !m_skip)
        return;
    const int index = m_pages->currentIndex();
    m_back->setEnabled(index > 0);
    // The same button leads on and finishes the guide; onNext tells the two apart by the page, not
    // by this text.
    setTextIfChanged(m_next, index == DonePage ? tr("Start Transmission") : tr("Next"));
    m_next->setEnabled(canAdvance());
    m_skip->setVisible(index != DonePage);
}

// Indices start at 0, so the first page reads "Step 1 of" the total. PageCount is used and not the
// size of the stack, which still grows while the pages are being built.
void OnboardingWizard::updateStepLabel()
{
    if (m_pages && m_stepLabel)
        m_stepLabel->setText(tr("Step %1 of %2").arg(m_pages->currentIndex() + 1).arg(PageCount));
}

void OnboardingWizard::goTo(int index)
{
    // The buttons and the step label follow through currentChanged.
    pages()->setCurrentIndex(index);
}

void OnboardingWizard::onNext()
{
    if (!m_pages)
        return;
    const int index = m_pages->currentIndex();
    if (index == DonePage) {
        // The receivers run while the guide is still open.
        emit requestStartTransmission();
        accept();
        return;
    }
    // Asked again at the click, because a device may have dropped out since the button was last
    // updated.
    if (canAdvance())
        goTo(index + 1);
}

// Going back has no conditions, and what was connected stays connected.
void OnboardingWizard::onBack()
{
    if (m_pages && m_pages->currentIndex() > 0)
        goTo(m_pages->currentIndex() - 1);
}

void OnboardingWizard::onSkip()
{
    // Closes with the rejected result and without asking for transmission, unlike the end of the
    // guide.
    reject();
}

// ---- the tick ----

InputDevice *OnboardingWizard::device(Role role) const
{
    // Returns null without a controller, so callers have to test the result before using it.
    if (!m_controller)
        return nullptr;
    switch (role) {
    case Wheel: return m_controller->wheelBase();
    case Pedals: return m_controller->pedals();
    case Shifter: return m_controller->shifter();
    }
    return nullptr;
}

// The complete form of the tick: it finishes the pages first, so that none of the updates in tick
// is left out.
void OnboardingWizard::onTick()
{
    built();
    tick();
}

// Polls the controller instead of following its signals, so changes made outside the guide show up
// here as well.
void OnboardingWizard::tick()
{
    if (!m_controller)
        return;
    // The timer's tick leaves out the pages still to be built.
    if (m_portStatus) {
        const bool portOpen = m_controller->isSerialConnected();
        if (portOpen)
            showStatus(m_portStatus, tr("Connected on %1.").arg(m_controller->serialPortName()), ConnectedStyle);
        else
            showStatus(m_portStatus, tr("Not connected."), HintStyle);
        // The button is created before the status label in the same builder, so the test above
        // covers it too.
        setTextIfChanged(m_portConnect, portOpen ? tr("Disconnect") : tr("Connect"));
    }

    // Both arrays are indexed by Role and run in step with m_devices, hence the order of wheel,
    // pedals and shifter.
    const bool connected[] = {m_controller->isWheelBaseConnected(), m_controller->isPedalsConnected(),
                              m_controller->isShifterConnected()};
    const QString names[] = {m_controller->wheelBaseName(), m_controller->pedalsName(),
                             m_controller->shifterName()};
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const DeviceControls &d = m_devices[i];
        // No status label means this card has not been built yet.
        if (!d.status)
            continue;
        if (connected[i])
            showStatus(d.status, tr("Connected — %1").arg(names[i]), ConnectedStyle);
        else
            showStatus(d.status, tr("Not connected."), HintStyle);
        setTextIfChanged(d.connect, connected[i] ? tr("Disconnect") : tr("Connect"));
    }

    if (m_presetLabel) {
        QString preset;
        if (connected[Wheel]) {
            if (InputDevice *wheel = device(Wheel))
                preset = wheel->axisMapping().presetName;
        }
        // Covers both a missing wheel and a wheel whose mapping has no preset name.
        if (preset.isEmpty())
            preset = tr("defaults");
        const QString presetText = tr("Current preset: %1").arg(preset);
        if (m_presetLabel->text() != presetText)
            m_presetLabel->setText(presetText);
    }

    // The four bars are created together and the clutch bar last, so finding it means the other
    // three exist.
    if (m_bars[ClutchBar]) {
        m_bars[SteeringBar]->setValue(steeringBarValue(m_controller->steering()));
        m_bars[ThrottleBar]->setValue(pedalBarValue(m_controller->throttle()));
        m_bars[BrakeBar]->setValue(pedalBarValue(m_controller->brake()));
        m_bars[ClutchBar]->setValue(pedalBarValue(m_controller->clutch()));
    }

    // Comes last, so plugging in or losing a device switches Next within one tick.
    updateButtons();
}

// ---- lists and connect actions ----

void OnboardingWizard::refreshPortList()
{
    if (!m_controller || !m_portCombo)
        return;
    // The port name is remembered, not the row, because rows shift when a port appears or goes
    // away. It has to be read before clear, which drops it.
    const QString remembered = m_portCombo->currentData().toString();
    m_portCombo->clear();
    for (const SerialPortEntry &port : m_controller->availableSerialPorts()) {
        // The description is for the reader; the item's data holds the bare port name. A port COM3
        // described as "USB Serial" shows as "COM3 — USB Serial" and is opened as COM3.
        const QString text = port.description.isEmpty()
                                 ? port.portName
                                 : QStringLiteral("%1 — %2").arg(port.portName, port.description);
        m_portCombo->addItem(text, port.portName);
    }
    if (m_portCombo->count() > 0) {
        m_portCombo->setEnabled(true);
        const int keep = m_portCombo->findData(remembered);
        // If the remembered port has gone, the combo box stays on its first entry.
        if (!remembered.isEmpty() && keep >= 0)
            m_portCombo->setCurrentIndex(keep);
    } else {
        // The placeholder carries an empty port name, which onConnectTransmitterClicked takes as
        // nothing to open.
        m_portCombo->addItem(tr("(no USB ports found)"), QString());
        m_portCombo->setEnabled(false);
    }
}

void OnboardingWizard::refreshDeviceLists()
{
    if (!m_controller)
        return;
    // Read once for the three combo boxes, so they offer the same list in the same order.
    const QList<InputDeviceInfo> devices = m_controller->availableInputDevices();
    for (std::size_t role = 0; role < m_devices.size(); ++role) {
        QComboBox *combo = m_devices[role].combo;
        if (!combo)
            continue;
        combo->clear();
        // The data is the position in the list, and connectDevice later passes that number to the
        // controller. It refers to the list as it was at this refresh.
        for (int i = 0; i < devices.size(); ++i)
            combo->addItem(devices.at(i).productName, i);
        if (combo->count() == 0) {
            // The -1 marks a row that is no device; connectDevice turns negative numbers away.
            combo->addItem(tr("(no input devices found)"), -1);
            combo->setEnabled(false);
            continue;
        }
        combo->setEnabled(true);
        InputDevice *d = device(Role(role));
        // Points the fresh list at the device in use. A choice that was not connected yet is not
        // kept, and the combo box goes back to its first entry.
        if (d && d->isConnected()) {
            // Matched by product name, so of two devices with the same name the first one is
            // selected.
            const int match = combo->findText(d->deviceInfo().productName, Qt::MatchExactly);
            if (match >= 0)
                combo->setCurrentIndex(match);
        }
    }
}

// One button for both directions: with the port open it disconnects, otherwise it tries the
// selected port. Success needs no message here, since the next tick updates the status line and
// the button text.
void OnboardingWizard::onConnectTransmitterClicked()
{
    built();
    if (!m_controller || !m_portCombo)
        return;
    if (m_controller->isSerialConnected()) {
        m_controller->disconnectTransmitter();
        return;
    }
    const QString port = m_portCombo->currentData().toString();
    if (port.isEmpty())
        return;
    if (!m_controller->connectTransmitter(port, TransmitterBaud))
        QMessageBox::warning(this, tr("Couldn't connect"),
                             tr("Couldn't open %1. Check that the transmitter is plugged in and on.").arg(port),
                             QMessageBox::Ok);
}

// Shared by the three card buttons, and a toggle like the transmitter button: a connected device
// is released and the method ends there.
void OnboardingWizard::connectDevice(Role role)
{
    built();
    QComboBox *combo = m_devices[std::size_t(role)].combo;
    InputDevice *d = device(role);
    if (!m_controller || !combo || !d)
        return;
    if (d->isConnected()) {
        switch (role) {
        case Wheel: m_controller->disconnectWheelBase(); break;
        case Pedals: m_controller->disconnectPedals(); break;
        case Shifter: m_controller->disconnectShifter(); break;
        }
        return;
    }
    bool isInt = false;
    // An empty combo box gives data that is no number, and the placeholder row gives -1. The test
    // below stops at either.
    const int index = combo->currentData().toInt(&isInt);
    if (!isInt || index < 0)
        return;
    bool ok = false;
    QString failure;
    switch (role) {
    case Wheel:
        ok = m_controller->connectWheelBase(index);
        failure = tr("Couldn't open the selected wheel. Try refreshing or picking a different device.");
        break;
    case Pedals:
        ok = m_controller->connectPedals(index);
        failure = tr("Couldn't open the selected pedals.");
        break;
    case Shifter:
        ok = m_controller->connectShifter(index);
        failure = tr("Couldn't open the selected shifter.");
        break;
    }
    // Shown after a failed attempt only; a successful one appears on the card with the next tick.
    if (!ok)
        QMessageBox::warning(this, tr("Couldn't connect"), failure, QMessageBox::Ok);
}

// This slot and the two after it exist because the table in buildDeviceCard holds pointers to
// methods without arguments, while connectDevice needs the role.
void OnboardingWizard::onConnectWheelClicked()
{
    connectDevice(Wheel);
}

void OnboardingWizard::onConnectPedalsClicked()
{
    connectDevice(Pedals);
}

void OnboardingWizard::onConnectShifterClicked()
{
    connectDevice(Shifter);
}

// Finishes the build first, because refreshPortList returns without doing anything while its combo
// box is missing.
void OnboardingWizard::onRefreshPorts()
{
    built();
    refreshPortList();
}

void OnboardingWizard::onRefreshDevices()
{
    // Needed for the same reason: roles whose combo box does not exist yet would be passed over.
    built();
    refreshDeviceLists();
}

} // namespace velarc
