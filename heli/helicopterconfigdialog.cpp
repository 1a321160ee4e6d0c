/*
 * Lets the user map helicopter controls to device axes and calibrate them, working on its own copy
 * of the configuration, m_config. setHelicopterConfig fills the copy and the widgets; after that
 * each widget writes its change straight into the copy. Nothing here hands the copy to the
 * controller, which is used just to find the input devices. One timer polls those devices, moves
 * the live bars and runs axis detection, so detection goes on without blocking the dialog.
 */
#include "heli/helicopterconfigdialog.h"

#include "core/helicontrols.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

const QString MutedColour = QStringLiteral("#5B6675");
const QString BarStyle = QStringLiteral("QProgressBar{background:#F3F5F8;border:1px solid #E6EAF0;border-radius:5px;}"
                                        "QProgressBar::chunk{background:#0F1720;border-radius:5px;}");

QString mutedSmall()
{
    return QStringLiteral("color:%1;font-size:9pt;").arg(MutedColour);
}

QString mutedMono()
{
    return QStringLiteral("color:%1;font-family:'Geist Mono';").arg(MutedColour);
}

QProgressBar *liveBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    bar->setStyleSheet(BarStyle);
    bar->setValue(500);
    return bar;
}

QComboBox *axisChooser(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    // The text counts from 1 and the item data from 0. Code that reads or selects an axis goes
    // through the data, never through the text.
    for (int i = 0; i < HelicopterConfigDialog::AxisItems; ++i)
        box->addItem(HelicopterConfigDialog::tr("Axis %1").arg(i + 1), i);
    return box;
}

int barValue(float v)
{
    // Maps -1..1 onto the bar's 0..1000: -1 gives 0, 0 gives 500 and 0.5 gives 750.
    return int((std::clamp(v, -1.0f, 1.0f) + 1.0f) * 500.0f);
}

// A calibrated value for a label; out-of-range file values must not
// overflow a slider conversion either.
int hundredths(float v, double lo, double hi)
{
    // Rounds rather than cuts off, since a float 0.29 is stored slightly low and would come out as
    // 28. Non-finite values count as 0.
    return std::isfinite(v) ? int(std::lround(std::clamp(double(v), lo, hi) * 100.0)) : 0;
}

QString sensitivityText(int v)
{
    return QStringLiteral("%1x").arg(v / 100.0, 0, 'f', 1);
}

struct RoleText
{
    const char *title;
    const char *word;
};
// Indexed by role number, so the entries must stay in the order of the roles. The macro only marks
// the strings for translation; tr() looks them up at the point of use.
const RoleText Roles[] = {
    {QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Roll (Joystick X)"),
     QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Joystick")},
    {QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Pitch (Joystick Y)"),
     QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Joystick")},
    {QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Throttle"),
     QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Throttle")},
    {QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Rudder (Pedals)"),
     QT_TRANSLATE_NOOP("velarc::HelicopterConfigDialog", "Pedals")},
};

} // namespace

HelicopterConfigDialog::HelicopterConfigDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Channel Mapping & Calibration"));
    setMinimumSize(560, 560);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("heliConfigTabs"));
    tabs->addTab(buildMappingTab(), tr("Mapping"));
    tabs->addTab(buildCalibrationTab(), tr("Calibration"));
    layout->addWidget(tabs, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_poll = new QTimer(this);
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &HelicopterConfigDialog::onPollTick);
    m_poll->start();

    // Needs the widgets of the mapping tab, so it runs after the tabs are built. It brings the
    // pedal row in line with the default configuration until another one is loaded.
    updatePedalRows();
    kivo::applyDialogChrome(this, QString());
}

QWidget *HelicopterConfigDialog::buildMappingTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setSpacing(10);
    auto *hint = new kivo::WrapLabel(
        tr("To map an axis: press Detect, then move ONLY that control through its full range (e.g. push the main "
           "stick fully forward and back for Pitch). It auto-selects the axis that moved the most. You can also pick "
           "the axis manually — the bar shows the live value of the selected axis."),
        page);
    hint->setStyleSheet(mutedSmall());
    v->addWidget(hint);

    for (int role = 0; role < RoleCount; ++role) {
        auto *group = new QGroupBox(tr(Roles[role].title), page);
        auto *grid = new QGridLayout(group);
        grid->setSpacing(8);
        grid->setColumnStretch(1, 1);
        MappingRow &row = m_rows[size_t(role)];
        row.deviceLine = new QLabel(group);
        row.deviceLine->setTextFormat(Qt::PlainText); // device names are not markup
        row.deviceLine->setStyleSheet(mutedSmall());
        grid->addWidget(row.deviceLine, 0, 0, 1, 3);
        auto *caption = new QLabel(tr("Axis"), group);
        grid->addWidget(caption, 1, 0);
        row.axis = axisChooser(group);
        grid->addWidget(row.axis, 1, 1);
        row.detect = new QPushButton(tr("Detect"), group);
        grid->addWidget(row.detect, 1, 2);
        row.bar = liveBar(group);
        grid->addWidget(row.bar, 2, 0, 1, 3);
        // Connected only after axisChooser has filled the box. Adding the first item selects it,
        // and with the connection in place that would already write axis 0 into the configuration.
        connect(row.axis, &QComboBox::currentIndexChanged, this, [this, role](int index) {
            *axisFieldFor(role) = m_rows[size_t(role)].axis->itemData(index).toInt();
        });
        connect(row.detect, &QPushButton::clicked, this, [this, role] { onDetectAxis(role); });

        // The rudder group gets a second chooser for a right pedal. It shares the group's device
        // line, which also shows the detection status for either pedal.
        if (role == Rudder) {
            m_firstPedalCaption = caption;
            m_twoPedals = new QCheckBox(tr("I have two separate pedals (one for each direction)"), group);
            grid->addWidget(m_twoPedals, 3, 0, 1, 3);
            m_rightRow = new QWidget(group);
            auto *rg = new QGridLayout(m_rightRow);
            rg->setContentsMargins(0, 0, 0, 0);
            rg->setSpacing(8);
            rg->setColumnStretch(1, 1);
            rg->addWidget(new QLabel(tr("Right pedal"), m_rightRow), 0, 0);
            m_rightPedal = axisChooser(m_rightRow);
            rg->addWidget(m_rightPedal, 0, 1);
            m_rightDetect = new QPushButton(tr("Detect"), m_rightRow);
            rg->addWidget(m_rightDetect, 0, 2);
            grid->addWidget(m_rightRow, 4, 0, 1, 3);
            connect(m_twoPedals, &QCheckBox::toggled, this, [this](bool on) {
                m_config.inputs.pedals.differential = on;
                // The chooser shows an axis even when none is stored, and leaving it as it is
                // sends no signal. Taking over the shown axis keeps screen and configuration
                // together: with axis2 at -1 and "Axis 1" on show, axis2 becomes 0.
                if (on && m_config.inputs.pedals.axis2 < 0)
                    m_config.inputs.pedals.axis2 = m_rightPedal->currentData().toInt();
                updatePedalRows();
            });
            connect(m_rightPedal, &QComboBox::currentIndexChanged, this, [this](int index) {
                m_config.inputs.pedals.axis2 = m_rightPedal->itemData(index).toInt();
            });
            connect(m_rightDetect, &QPushButton::clicked, this, [this] {
                startDetection(m_rightPedal, deviceFor(Rudder), m_rows[Rudder].deviceLine);
            });
        }
        v->addWidget(group);
    }
    v->addStretch(1);
    // Created without a parent: the scroll area takes over the page here, and the tab widget takes
    // over the area in addTab.
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

QWidget *HelicopterConfigDialog::buildCalibrationTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setSpacing(10);
    auto *hint = new kivo::WrapLabel(
        tr("Move each control to its limits and set the min/center/max. Use reverse, deadzone and "
           "sensitivity to fine-tune the response."),
        page);
    hint->setStyleSheet(mutedSmall());
    v->addWidget(hint);
    // The throttle block is built without a centre, so its setCenter and center are not created
    // and code that touches them must check first.
    for (int ch = 0; ch < RoleCount; ++ch)
        v->addWidget(buildCalibrationBlock(ch, tr(Roles[ch].title), ch != Throttle));
    v->addStretch(1);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

QWidget *HelicopterConfigDialog::buildCalibrationBlock(int channel, const QString &title, bool withCenter)
{
    auto *group = new QGroupBox(title);
    auto *grid = new QGridLayout(group);
    grid->setSpacing(8);
    CalibrationBlock &b = m_blocks[size_t(channel)];
    grid->addWidget(new QLabel(tr("Input"), group), 0, 0);
    b.input = liveBar(group);
    grid->addWidget(b.input, 0, 1, 1, 4);

    // The dashes stand until a value is captured or a calibrated configuration is loaded.
    auto valueLabel = [group] {
        auto *l = new QLabel(QStringLiteral("--"), group);
        l->setStyleSheet(mutedMono());
        return l;
    };
    b.setMin = new QPushButton(tr("Set Min"), group);
    b.min = valueLabel();
    grid->addWidget(b.setMin, 1, 0);
    grid->addWidget(b.min, 1, 1);
    // Min takes columns 0 and 1. Max follows in 2 and 3, or in 4 and 5 when the centre pair sits
    // between them.
    int maxColumn = 2;
    if (withCenter) {
        b.setCenter = new QPushButton(tr("Set Center"), group);
        b.center = valueLabel();
        grid->addWidget(b.setCenter, 1, 2);
        grid->addWidget(b.center, 1, 3);
        maxColumn = 4;
        // The pointer to member picks which limit to store, so a single capture method serves the
        // min, centre and max buttons.
        connect(b.setCenter, &QPushButton::clicked, this,
                [this, channel] { capture(channel, &AxisConfig::inputCenter, m_blocks[size_t(channel)].center); });
    }
    b.setMax = new QPushButton(tr("Set Max"), group);
    b.max = valueLabel();
    grid->addWidget(b.setMax, 1, maxColumn);
    grid->addWidget(b.max, 1, maxColumn + 1);
    connect(b.setMin, &QPushButton::clicked, this,
            [this, channel] { capture(channel, &AxisConfig::inputMin, m_blocks[size_t(channel)].min); });
    connect(b.setMax, &QPushButton::clicked, this,
            [this, channel] { capture(channel, &AxisConfig::inputMax, m_blocks[size_t(channel)].max); });

    b.reverse = new QCheckBox(tr("Reverse direction"), group);
    grid->addWidget(b.reverse, 2, 0, 1, 2);
    connect(b.reverse, &QCheckBox::toggled, this, [this, channel](bool on) { calibrationFor(channel).inverted = on; });

    grid->addWidget(new QLabel(tr("Deadzone"), group), 3, 0);
    b.deadzone = new QSlider(Qt::Horizontal, group);
    b.deadzone->setRange(0, 50);
    grid->addWidget(b.deadzone, 3, 1, 1, 3);
    b.deadzoneLabel = new QLabel(QStringLiteral("0%"), group);
    b.deadzoneLabel->setStyleSheet(mutedMono());
    grid->addWidget(b.deadzoneLabel, 3, 4);
    connect(b.deadzone, &QSlider::valueChanged, this, [this, channel](int v) {
        // The slider counts in percent: 15 is stored as 0.15, and its end at 50 as 0.5.
        calibrationFor(channel).deadzone = float(v) / 100.0f;
        m_blocks[size_t(channel)].deadzoneLabel->setText(QStringLiteral("%1%").arg(v));
    });

    grid->addWidget(new QLabel(tr("Sensitivity"), group), 4, 0);
    b.sensitivity = new QSlider(Qt::Horizontal, group);
    b.sensitivity->setRange(100, 400);
    grid->addWidget(b.sensitivity, 4, 1, 1, 3);
    b.sensitivityLabel = new QLabel(sensitivityText(100), group);
    b.sensitivityLabel->setStyleSheet(mutedMono());
    grid->addWidget(b.sensitivityLabel, 4, 4);
    connect(b.sensitivity, &QSlider::valueChanged, this, [this, channel](int v) {
        AxisConfig &a = calibrationFor(channel);
        a.curveExponent = float(v) / 100.0f;
        // Slider values are hundredths of the exponent, 100 to 400 for 1.0 to 4.0. Up to 105 the
        // curve stays linear, which gives the low end some play; 106 is the first exponential
        // setting. A linear curve is loaded again as 100, so a setting of 103 doesn't come back.
        a.curve = v > 105 ? AxisConfig::Exponential : AxisConfig::Linear;
        m_blocks[size_t(channel)].sensitivityLabel->setText(sensitivityText(v));
    });
    return group;
}

// Roll and pitch share the joystick. The result is null without a controller, so callers have to
// check it before use.
InputDevice *HelicopterConfigDialog::deviceFor(int role) const
{
    if (!m_controller)
        return nullptr;
    switch (role) {
    case Roll:
    case Pitch: return m_controller->heliJoystick();
    case Throttle: return m_controller->heliThrottle();
    case Rudder: return m_controller->heliPedals();
    default: return nullptr;
    }
}

// Returns a reference into m_config, so assigning through it changes the dialog's copy at once.
// Any number other than roll, pitch or throttle ends up at the rudder, so callers must pass a
// valid channel.
AxisConfig &HelicopterConfigDialog::calibrationFor(int channel)
{
    HelicopterConfig::Calibration &c = m_config.calibration;
    switch (channel) {
    case Roll: return c.roll;
    case Pitch: return c.pitch;
    case Throttle: return c.throttle;
    default: return c.rudder;
    }
}

// Used both to read and to write the mapped axis. As in calibrationFor, an unknown role falls
// through to the pedals.
int *HelicopterConfigDialog::axisFieldFor(int role)
{
    HelicopterConfig::Inputs &in = m_config.inputs;
    switch (role) {
    case Roll: return &in.joystick.xAxis;
    case Pitch: return &in.joystick.yAxis;
    case Throttle: return &in.throttle.axis;
    default: return &in.pedals.axis;
    }
}

// Reads through the axes in m_config, so a newly chosen axis shows on the bars at the next tick,
// before the dialog is accepted. The device passed on may be null. The rudder takes the whole
// pedals record instead of one axis.
float HelicopterConfigDialog::liveValue(int role) const
{
    const InputDevice *device = deviceFor(role);
    const HelicopterConfig::Inputs &in = m_config.inputs;
    switch (role) {
    // As the tick reads them: a stick not yet moved rests in the middle.
    case Roll: return heliStickInput(device, in.joystick.xAxis);
    case Pitch: return heliStickInput(device, in.joystick.yAxis);
    case Throttle: return heliLeverInput(device, in.throttle.axis);
    case Rudder: return heliRudderInput(device, in.pedals);
    default: return 0.0f;
    }
}

// The order within a tick matters: devices are polled first so that detection and bars work with
// new readings, and detection may finish before the device lines are rewritten, so the status text
// gives way to the device name in the same tick.
void HelicopterConfigDialog::onPollTick()
{
    // Pitch is left out because it reads the joystick already polled for roll.
    for (int role : {Roll, Throttle, Rudder}) {
        InputDevice *d = deviceFor(role);
        if (d && d->isConnected())
            d->poll();
    }

    // A set chooser is the sign that a detection is running.
    if (m_detectChooser) {
        // A device lost mid-sweep keeps what it gave so far.
        if (m_detectDevice && m_detectDevice->isConnected()) {
            for (int a = 0; a < AxisItems; ++a) {
                const float v = m_detectDevice->axis(a);
                m_low[size_t(a)] = std::min(m_low[size_t(a)], v);
                m_high[size_t(a)] = std::max(m_high[size_t(a)], v);
            }
        }
        if (m_detectLabel)
            m_detectLabel->setText(tr("Detecting… sweep this control through its full range"));
        // Counts down even when the device is gone, so a detection ends after DetectTicks ticks in
        // any case.
        if (--m_countdown <= 0)
            finishDetection();
    }

    for (int role = 0; role < RoleCount; ++role) {
        const int bar = barValue(liveValue(role));
        m_rows[size_t(role)].bar->setValue(bar);
        m_blocks[size_t(role)].input->setValue(bar);
        QLabel *line = m_rows[size_t(role)].deviceLine;
        // Leaves the status text alone on the line that the running detection uses.
        if (m_detectChooser && line == m_detectLabel)
            continue;
        const InputDevice *d = deviceFor(role);
        const QString name = d && d->isConnected() ? d->deviceName() : tr("not connected");
        line->setText(tr("%1: %2").arg(tr(Roles[role].word), name));
    }
}

void HelicopterConfigDialog::onDetectAxis(int fn)
{
    if (fn < 0 || fn >= RoleCount)
        return;
    startDetection(m_rows[size_t(fn)].axis, deviceFor(fn), m_rows[size_t(fn)].deviceLine);
}

// Does nothing without a connected device. A second start replaces a running detection, whose
// chooser then keeps its selection.
void HelicopterConfigDialog::startDetection(QComboBox *chooser, InputDevice *device, QLabel *status)
{
    if (!chooser || !device || !device->isConnected())
        return;
    m_detectChooser = chooser;
    m_detectDevice = device;
    m_detectLabel = status;
    m_countdown = DetectTicks;
    // Both limits start at the present reading, so an axis that isn't touched has a range of 0.
    // Starting from 0 instead would credit a lever resting at -1 with a range of 1.
    for (int a = 0; a < AxisItems; ++a)
        m_low[size_t(a)] = m_high[size_t(a)] = device->axis(a);
}

// Picks the axis with the widest sweep. If axis 0 went from -0.1 to 0.1 and axis 2 from -0.9 to
// 0.8, the ranges are 0.2 and 1.7, and axis 2 wins, listed as "Axis 3". On a tie the lower axis
// stays.
void HelicopterConfigDialog::finishDetection()
{
    int winner = -1;
    float best = 0.0f;
    for (int a = 0; a < AxisItems; ++a) {
        const float range = m_high[size_t(a)] - m_low[size_t(a)];
        if (range > best) {
            best = range;
            winner = a;
        }
    }
    // The state is cleared before the early return below, so detection is over even when no axis
    // qualifies.
    QComboBox *chooser = m_detectChooser;
    m_detectChooser = nullptr;
    m_detectDevice = nullptr;
    m_detectLabel = nullptr;
    // Small ranges are taken as no movement, and the old choice stays.
    if (winner < 0 || best <= DetectMinRange)
        return;
    const int item = chooser->findData(winner);
    // Signals are not blocked here: the chooser's own handler is what stores the detected axis in
    // the configuration.
    if (item >= 0)
        chooser->setCurrentIndex(item);
}

// Stores the full live value, while the label rounds it to two decimals: 0.873 shows as 0.87. One
// capture switches calibration on for the channel, so the limits not captured yet apply with the
// values the configuration already holds.
void HelicopterConfigDialog::capture(int channel, float AxisConfig::*field, QLabel *label)
{
    const float v = liveValue(channel);
    AxisConfig &a = calibrationFor(channel);
    a.*field = v;
    a.useCalibration = true;
    label->setText(QString::number(v, 'f', 2));
}

void HelicopterConfigDialog::updatePedalRows()
{
    const bool two = m_config.inputs.pedals.differential;
    m_rightRow->setVisible(two);
    m_firstPedalCaption->setText(two ? tr("Left pedal") : tr("Axis"));
}

void HelicopterConfigDialog::setHelicopterConfig(const HelicopterConfig &config)
{
    m_config = config;
    for (int role = 0; role < RoleCount; ++role) {
        QComboBox *box = m_rows[size_t(role)].axis;
        const QSignalBlocker block(box);
        const int item = box->findData(*axisFieldFor(role));
        // An axis beyond the list leaves the selection as it was, and m_config keeps the loaded
        // number.
        if (item >= 0)
            box->setCurrentIndex(item);
    }
    for (int ch = 0; ch < RoleCount; ++ch) {
        const AxisConfig &a = calibrationFor(ch);
        CalibrationBlock &b = m_blocks[size_t(ch)];
        {
            const QSignalBlocker block(b.reverse);
            b.reverse->setChecked(a.inverted);
        }
        const int dz = hundredths(a.deadzone, -1.0, 10.0);
        {
            const QSignalBlocker block(b.deadzone);
            b.deadzone->setValue(dz);
        }
        b.deadzoneLabel->setText(QStringLiteral("%1%").arg(dz));
        // A linear curve shows 1.0x whatever exponent is stored with it. Otherwise the exponent
        // counts in hundredths, so 2.5 sets the slider to 250.
        const int sens = a.curve != AxisConfig::Linear ? hundredths(a.curveExponent, -1.0, 100.0) : 100;
        {
            const QSignalBlocker block(b.sensitivity);
            b.sensitivity->setValue(sens);
        }
        b.sensitivityLabel->setText(sensitivityText(sens));
        if (a.useCalibration) {
            b.min->setText(QString::number(a.inputMin, 'f', 2));
            // Null for the throttle, which has no centre.
            if (b.center)
                b.center->setText(QString::number(a.inputCenter, 'f', 2));
            b.max->setText(QString::number(a.inputMax, 'f', 2));
        }
    }
    {
        // The toggle handler would fill a missing axis2 from a chooser that isn't loaded yet. With
        // it blocked, the pedal rows have to be updated by hand at the end.
        const QSignalBlocker block(m_twoPedals);
        m_twoPedals->setChecked(m_config.inputs.pedals.differential);
    }
    // A negative axis2 means that no right pedal is mapped; the chooser then keeps its selection,
    // which the check box handler takes over when two pedals are switched on.
    if (m_config.inputs.pedals.axis2 >= 0) {
        const QSignalBlocker block(m_rightPedal);
        const int item = m_rightPedal->findData(m_config.inputs.pedals.axis2);
        if (item >= 0)
            m_rightPedal->setCurrentIndex(item);
    }
    updatePedalRows();
}

} // namespace velarc
