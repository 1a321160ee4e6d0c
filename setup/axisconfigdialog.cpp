// The dialog's frame, the Calibration page and the live preview. The steering
// angle, the Mapping page and the detections have files of their own
// (axisconfigdialog_steering, _mapping, _detection).
#include "setup/axisconfigdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/segmented.h"
#include "kivoui/sliderrow.h"
#include "kivoui/stepbuilder.h"
#include "kivoui/taborder.h"
#include "kivoui/theme.h"
#include "profiles/ui/presetspanel.h"
#include "profiles/userpreset.h"
#include "setup/sliderposition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velarc {

namespace {

// Sliders hold whole numbers, so the record's float is the position divided by these steps: 37
// stands for 0.37 with PercentSteps, and 25 stands for 2.5 with ExponentSteps. Loading and storing
// must use the same divisor for a control.
constexpr int PercentSteps = 100;  // deadzone and output range: whole hundredths
constexpr int ExponentSteps = 10;  // curve exponent: whole tenths
constexpr int InitialWidth = 560;
constexpr int InitialHeight = 740;

const QString MonoValueStyle = QStringLiteral("color: #0F1720; font-family: 'Geist Mono';");
const QString OutputValueStyle = QStringLiteral("color: #12A66A; font-family: 'Geist Mono';");
const QString OutputChunkStyle = QStringLiteral("QProgressBar::chunk { background: #12A66A; }");

QString percentText(int v)
{
    return QStringLiteral("%1%").arg(v);
}

// The double cast keeps the tenths: position 25 gives "2.5", where an integer division would give
// 2.
QString exponentText(int v)
{
    return QString::number(v / double(ExponentSteps), 'f', 1);
}

// Three decimals match the preview bars, which work in thousandths.
QString inputText(float v)
{
    return QString::number(double(v), 'f', 3);
}

} // namespace

// Builds the frame first and the slow tabs last. The chrome goes on, then the page switch, the
// pages, the presets and the footer are placed, and the Shifter and axis tabs are queued as steps
// that run either here or once the dialog is shown. The order matters: m_axisTabs must exist
// before an axis step runs, and m_steps before the page switch can change.
AxisConfigDialog::AxisConfigDialog(VelarcController *controller, QWidget *parent, Build build)
    : QDialog(parent)
    , m_controller(controller)
{
    m_previewTimer = new QTimer(this);
    setWindowTitle(tr("Axis Configuration"));
    setMinimumSize(460, 400);

    auto *layout = new QVBoxLayout(this);
    // Lines the body up with the chrome's title.
    layout->setContentsMargins(24, 8, 24, 20);
    layout->setSpacing(12);
    // Tall enough for a shifter's rows on most screens; the tabs scroll.
    resize(InitialWidth, InitialHeight);
    // The content is built once the chrome is in place, straight into the
    // chrome's content widget: every widget is styled once, not again when
    // the chrome moves a built tree.
    kivo::applyDialogChrome(this, tr("Map each control to an input, then calibrate its range"));
    // Asked for after the chrome is applied, because the layout then belongs to the chrome's
    // content widget; asked earlier, it would name the dialog itself.
    QWidget *const host = layout->parentWidget();

    auto *pageSwitch = new kivo::Segmented({tr("Mapping"), tr("Calibration")}, host);
    pageSwitch->setObjectName(QStringLiteral("pageSwitch"));
    pageSwitch->setMaximumWidth(340);
    layout->addWidget(pageSwitch);

    m_pages = new QTabWidget(host);
    m_pages->setObjectName(QStringLiteral("pages"));
    // The page switch stands in for the tab bar. Its segment number is used as the page index, so
    // the segments and the addTab calls must keep the same order.
    m_pages->tabBar()->hide();
    m_pages->addTab(createMappingPage(), tr("Mapping"));
    m_pages->addTab(createCalibrationPage(), tr("Calibration"));
    m_pages->setCurrentIndex(0);
    connect(pageSwitch, &kivo::Segmented::currentIndexChanged, this, [this](int page) {
        // A quick switch must not find the axis tabs still missing.
        if (page == 1)
            finishBuilding();
        m_pages->setCurrentIndex(page);
    });
    layout->addWidget(m_pages, 1);

    m_presets = new PresetsPanel(
        controller, UserPreset::KindControls, tr("Controls presets"),
        tr("Save the applied wheel and pedal setup (mapping, calibration, curves, steering angle) under a name "
           "and load it in any profile. The car's ESC and steering servo settings are not included."),
        host);
    // A loaded preset has already changed the controller, so the dialog's copy is read again and
    // unapplied calibration edits are replaced. The device handler is then run with the device
    // already selected, to take the Mapping page through its usual change path.
    connect(m_presets, &PresetsPanel::presetLoaded, this, [this] {
        setAxisSettings(m_controller->axisSettings());
        onMappingDeviceChanged(mappingDevice());
    });
    layout->addWidget(m_presets);

    auto *footer = new QHBoxLayout;
    auto *reset = new QPushButton(tr("Reset to defaults"), host);
    reset->setObjectName(QStringLiteral("resetToDefaults"));
    reset->setProperty("ghost", true);
    // Push buttons in a QDialog are auto-default, so Enter could press them. Reset and Cancel opt
    // out, while Apply keeps Qt's setting.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &AxisConfigDialog::onResetToDefaults);
    auto *cancel = new QPushButton(tr("Cancel"), host);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *apply = new QPushButton(tr("Apply"), host);
    apply->setObjectName(QStringLiteral("apply"));
    connect(apply, &QPushButton::clicked, this, &AxisConfigDialog::onApply);
    kivo::setPropertyAndRepolish(apply, "danger", false);
    kivo::setPropertyAndRepolish(apply, "primary", true);
    footer->addWidget(reset);
    footer->addStretch();
    footer->addWidget(cancel);
    footer->addWidget(apply);
    layout->addLayout(footer);

    // The preview polls the controller rather than waiting for a change signal. The timer cannot
    // fire until the event loop runs, so it may start before the axis tabs exist;
    // updateAxisPreview skips those.
    connect(m_previewTimer, &QTimer::timeout, this, &AxisConfigDialog::onInputUpdated);
    m_previewTimer->start(PreviewIntervalMs);

    // The Shifter step carries its own copy of the controller's settings, taken here. The axis
    // steps carry only an index and read m_settings when they run, so a record loaded in the
    // meantime is the one they show.
    m_steps = new kivo::StepBuilder(this);
    // First: its content joins the window before the axis tabs', as it does
    // when built at once (Tab order).
    m_steps->add([this, live = m_controller->axisSettings()] { buildShifterTab(live); }, ShifterTabStep);
    // Queued in index order because buildAxisTab appends its tab: the tab's position equals the
    // axis index only while the steps run in this order.
    for (int i = 0; i < AxisSettings::AxisCount; ++i)
        m_steps->add([this, i] { buildAxisTab(i); }, i);
    // With Build::AtOnce the steps run before the constructor returns, so an opener cannot connect
    // to built() in time and should ask isBuilt() instead.
    connect(m_steps, &kivo::StepBuilder::done, this, &AxisConfigDialog::built);
    if (build == Build::AtOnce)
        finishBuilding();
    // Ahead of the chrome's close button, as when the chrome came last.
    kivo::startTabChainAt(pageSwitch);
    // By now the tree stands in its final place, so each waiting content is put into its scroll
    // area once. Setting m_constructed afterwards tells later axis steps to attach their own.
    attachScrolledContents();
    m_constructed = true;
    if (build == Build::InSteps)
        m_steps->startOnShow(this);
}

bool AxisConfigDialog::isBuilt() const
{
    return m_steps->isDone();
}

// Runs the remaining steps synchronously, so on return the axis widgets can be used. The page
// switch relies on this before it shows the Calibration page.
void AxisConfigDialog::finishBuilding()
{
    m_steps->finish();
}

void AxisConfigDialog::buildAxisTab(int i)
{
    // The tab starts from the record as it is now: the one loaded into the
    // dialog, with whatever was edited since.
    // Loaded before it joins the dialog, as a tab built at once is: a
    // control's look follows its state when it is first polished.
    QWidget *tab = createAxisTab(i);
    // The angle controls are created inside the Steering tab alone, so a refresh made earlier by
    // setAxisSettings could not fill them; it is repeated now that they exist.
    if (i == AxisSettings::Steering)
        refreshSteeringAngle();
    // Not a repeat of what createAxisTab did: that set the controls before connecting them, so the
    // record was left alone. This pass writes back values the controls cannot show and rewrites
    // the labels from the real slider positions.
    loadAxisWidgets(i, m_settings.axes[size_t(i)]);
    m_axisTabs->addTab(scrolled(tab), m_settings.axes[size_t(i)].name);
    // A tab built by a later step comes after the constructor's own attach, so it has to attach
    // its content itself or its scroll area would stay empty.
    if (m_constructed)
        attachScrolledContents();
}

AxisConfigDialog::~AxisConfigDialog() = default;

void AxisConfigDialog::setDetectionTimes(int axisTimeoutMs, int gearTimeoutMs, int detectedShownMs)
{
    m_axisTimeoutMs = axisTimeoutMs;
    m_gearTimeoutMs = gearTimeoutMs;
    m_detectedShownMs = detectedShownMs;
}

// ---- Calibration page ----------------------------------------------------------------

QScrollArea *AxisConfigDialog::scrollArea()
{
    // Created without a parent; whoever puts it into a tab widget or layout gives it an owner.
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The content is resized to the area's width and there is no sideways scrolling, so a row
    // whose minimum width exceeds the dialog's would be cut off.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

// Returns the area still empty and remembers the pair. Until attachScrolledContents runs, the
// content has no parent and is reachable only through m_unscrolled.
QScrollArea *AxisConfigDialog::scrolled(QWidget *content)
{
    QScrollArea *area = scrollArea();
    m_unscrolled.append({area, content});
    return area;
}

void AxisConfigDialog::attachScrolledContents()
{
    // setWidget makes the area the owner of the content. The list is cleared afterwards, so the
    // next call handles just the tabs added since.
    for (const auto &[area, content] : std::as_const(m_unscrolled))
        area->setWidget(content);
    m_unscrolled.clear();
}

// Creates the page with an empty tab widget. It has to run before the first axis step, which adds
// its tab to m_axisTabs.
QWidget *AxisConfigDialog::createCalibrationPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    header->setSpacing(8);
    header->addWidget(kivo::makeLabel(tr("Axis Settings"), "h2"));
    auto *info = new QPushButton(QStringLiteral("?"));
    info->setObjectName(QStringLiteral("axisSettingsInfo"));
    info->setProperty("iconRound", true);
    info->setToolTip(tr("What are Axis Settings?"));
    info->setAutoDefault(false);
    connect(info, &QPushButton::clicked, this, &AxisConfigDialog::onAxisSettingsInfoClicked);
    header->addWidget(info);
    header->addStretch();
    v->addLayout(header);

    // The axis tabs come one by one (buildAxisTab).
    m_axisTabs = new QTabWidget;
    m_axisTabs->setObjectName(QStringLiteral("axisTabs"));
    v->addWidget(m_axisTabs, 1);
    return page;
}

// Creates the controls of one axis, fills m_axisWidgets[i] and returns the tab without a parent.
// Each control gets its starting value before its signal is connected, so building a tab never
// writes to m_settings. Pedals get the shaping sliders and the curve; steering gets the centre
// calibration and the angle group instead.
QWidget *AxisConfigDialog::createAxisTab(int i)
{
    // A reference into the member array: its pointers are null until this runs, which is how the
    // handlers and loadAxisWidgets recognise a tab that is not built yet.
    AxisWidgets &w = m_axisWidgets[size_t(i)];
    const AxisConfig &cfg = m_settings.axes[size_t(i)];
    const bool pedal = i != AxisSettings::Steering;

    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("axisTab%1").arg(i));
    auto *v = new QVBoxLayout(tab);
    v->setSpacing(12);

    auto *settingsBox = new QGroupBox(tr("Settings"));
    auto *grid = new QGridLayout(settingsBox);
    grid->setSpacing(8);
    w.invert = new QCheckBox(tr("Invert Axis"));
    w.invert->setObjectName(QStringLiteral("invert"));
    w.invert->setChecked(cfg.inverted);
    grid->addWidget(w.invert, 0, 0, 1, 3);
    connect(w.invert, &QCheckBox::toggled, this, [this, i](bool c) { onInvertChanged(i, c); });

    if (pedal) {
        auto addSlider = [&](int row, const QString &text, const char *name, int lo, int hi, int value,
                             const QString &shown, QSlider **slider, QLabel **label) {
            grid->addWidget(new QLabel(text), row, 0);
            auto *s = new QSlider(Qt::Horizontal);
            s->setObjectName(QLatin1String(name));
            // The range goes first because a new QSlider ends at 99, and a Max Output of 100 set
            // before it would be cut to 99.
            s->setRange(lo, hi);
            s->setValue(value);
            grid->addWidget(s, row, 1);
            auto *l = new QLabel(shown);
            l->setObjectName(QLatin1String(name) + QStringLiteral("Value"));
            l->setMinimumWidth(40);
            grid->addWidget(l, row, 2);
            *slider = s;
            *label = l;
        };
        // These positions are not yet limited to the slider's range, so a label may start out
        // differing from its slider; loadAxisWidgets corrects it before the tab joins the dialog.
        const int dz = sliderPosition(cfg.deadzone, PercentSteps);
        const int lo = sliderPosition(cfg.minOutput, PercentSteps);
        const int hi = sliderPosition(cfg.maxOutput, PercentSteps);
        addSlider(1, tr("Deadzone:"), "deadzone", 0, 50, dz, percentText(dz), &w.deadzone, &w.deadzoneValue);
        addSlider(2, tr("Min Output:"), "minOutput", 0, 100, lo, percentText(lo), &w.minOutput, &w.minOutputValue);
        addSlider(3, tr("Max Output:"), "maxOutput", 0, 100, hi, percentText(hi), &w.maxOutput, &w.maxOutputValue);

        grid->addWidget(new QLabel(tr("Curve:")), 4, 0);
        w.curve = new QComboBox;
        w.curve->setObjectName(QStringLiteral("curve"));
        w.curve->addItems({tr("Linear"), tr("Exponential"), tr("Logarithmic")});
        // The combo index is stored as the curve value without translation, so the items must
        // follow AxisConfig's numbering. The clamp turns an unknown curve into the nearest item,
        // for example 7 into Logarithmic.
        w.curve->setCurrentIndex(std::clamp(cfg.curve, 0, 2));
        grid->addWidget(w.curve, 4, 1, 1, 2);

        const int ex = sliderPosition(cfg.curveExponent, ExponentSteps);
        addSlider(5, tr("Exponent:"), "exponent", 10, 40, ex, QString(), &w.exponent, &w.exponentValue);
        // Taken from the slider rather than from ex, so the text shows the position after the
        // slider has limited it to 10 to 40, which is 1.0 to 4.0.
        w.exponentValue->setText(exponentText(w.exponent->value()));
        w.exponent->setEnabled(w.curve->currentIndex() != AxisConfig::Linear);
        grid->setColumnStretch(1, 1);

        connect(w.deadzone, &QSlider::valueChanged, this, [this, i](int x) { onDeadzoneChanged(i, x); });
        connect(w.minOutput, &QSlider::valueChanged, this, [this, i](int x) { onMinOutputChanged(i, x); });
        connect(w.maxOutput, &QSlider::valueChanged, this, [this, i](int x) { onMaxOutputChanged(i, x); });
        connect(w.curve, &QComboBox::currentIndexChanged, this, [this, i](int c) { onCurveChanged(i, c); });
        connect(w.exponent, &QSlider::valueChanged, this, [this, i](int x) { onExponentChanged(i, x); });
    }
    v->addWidget(settingsBox);

    auto *calibrationBox = new QGroupBox(tr("Input Calibration"));
    auto *cal = new QGridLayout(calibrationBox);
    cal->setSpacing(8);
    w.calibration = new QCheckBox(tr("Enable Input Calibration"));
    w.calibration->setObjectName(QStringLiteral("calibration"));
    w.calibration->setChecked(cfg.useCalibration);
    cal->addWidget(w.calibration, 0, 0, 1, 4);
    connect(w.calibration, &QCheckBox::toggled, this, [this, i](bool c) { onCalibrationEnabledChanged(i, c); });
    auto addCalRow = [&](int row, const QString &text, float value, const QString &buttonText, const char *name,
                         QLabel **label, QPushButton **button) {
        auto *caption = new QLabel(text);
        cal->addWidget(caption, row, 0);
        auto *l = new QLabel(inputText(value));
        l->setObjectName(QLatin1String(name) + QStringLiteral("Value"));
        l->setStyleSheet(MonoValueStyle);
        l->setMinimumWidth(60);
        cal->addWidget(l, row, 1);
        auto *b = new QPushButton(buttonText);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setEnabled(cfg.useCalibration);
        cal->addWidget(b, row, 2);
        *label = l;
        *button = b;
        return caption;
    };
    addCalRow(1, tr("Min:"), cfg.inputMin, tr("Set Min"), "setMin", &w.minValue, &w.setMin);
    addCalRow(2, tr("Max:"), cfg.inputMax, tr("Set Max"), "setMax", &w.maxValue, &w.setMax);
    // The Center row is created for pedals too and then hidden. Its pointers are therefore valid
    // on every built tab, and the code that loads or enables the calibration controls needs no
    // pedal case. The caption is returned so that it can be hidden with them.
    QLabel *centerCaption =
        addCalRow(3, tr("Center:"), cfg.inputCenter, tr("Set Center"), "setCenter", &w.centerValue, &w.setCenter);
    cal->setColumnStretch(3, 1);
    if (pedal) {
        centerCaption->hide();
        w.centerValue->hide();
        w.setCenter->hide();
    }
    connect(w.setMin, &QPushButton::clicked, this, [this, i] { onCalibrateMin(i); });
    connect(w.setMax, &QPushButton::clicked, this, [this, i] { onCalibrateMax(i); });
    connect(w.setCenter, &QPushButton::clicked, this, [this, i] { onCalibrateCenter(i); });
    v->addWidget(calibrationBox);

    if (!pedal)
        v->addWidget(createSteeringAngleGroup());

    auto *previewBox = new QGroupBox(tr("Live Preview"));
    auto *pv = new QGridLayout(previewBox);
    pv->setSpacing(8);
    pv->setColumnStretch(1, 1);
    auto makeBar = [](const char *name) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QLatin1String(name));
        // Bars count in thousandths. This range is just a start: updateAxisPreview sets the one
        // that suits the axis.
        bar->setRange(-1000, 1000);
        bar->setValue(0);
        // An empty format removes the percentage Qt would draw on the bar; the label beside it
        // shows the number.
        bar->setFormat(QString());
        return bar;
    };
    auto makeValue = [](const char *name, const QString &style) {
        auto *l = new QLabel(QStringLiteral("0.000"));
        l->setObjectName(QLatin1String(name));
        l->setStyleSheet(style);
        l->setMinimumWidth(60);
        return l;
    };
    pv->addWidget(new QLabel(tr("Raw Input:")), 0, 0);
    w.rawBar = makeBar("rawBar");
    pv->addWidget(w.rawBar, 0, 1);
    w.rawValue = makeValue("rawValue", MonoValueStyle);
    pv->addWidget(w.rawValue, 0, 2);
    pv->addWidget(new QLabel(tr("Output:")), 1, 0);
    w.outputBar = makeBar("outputBar");
    w.outputBar->setStyleSheet(w.outputBar->styleSheet() + OutputChunkStyle);
    pv->addWidget(w.outputBar, 1, 1);
    w.outputValue = makeValue("outputValue", OutputValueStyle);
    pv->addWidget(w.outputValue, 1, 2);
    v->addWidget(previewBox);
    v->addStretch();
    return tab;
}

// ---- Calibration handlers: the edited record only, never the controller ----

void AxisConfigDialog::onInvertChanged(int index, bool checked)
{
    if (index < 0 || index >= AxisSettings::AxisCount)
        return;
    m_settings.axes[size_t(index)].inverted = checked;
    updateAxisPreview(index);
}

void AxisConfigDialog::onDeadzoneChanged(int index, int value)
{
    // Steering and anything below it are refused as well as indexes past the end, because only the
    // pedal tabs have this control. The other shaping handlers below use the same test.
    if (index <= AxisSettings::Steering || index >= AxisSettings::AxisCount)
        return;
    // The float cast comes before the division: 37 becomes 0.37, where whole numbers would give 0.
    m_settings.axes[size_t(index)].deadzone = float(value) / PercentSteps;
    // The label is missing while the tab is not built. The record is still updated, and the tab
    // picks the value up when it is created.
    if (QLabel *shown = m_axisWidgets[size_t(index)].deadzoneValue)
        shown->setText(percentText(value));
    updateAxisPreview(index);
}

void AxisConfigDialog::onMinOutputChanged(int index, int value)
{
    if (index <= AxisSettings::Steering || index >= AxisSettings::AxisCount)
        return;
    m_settings.axes[size_t(index)].minOutput = float(value) / PercentSteps;
    if (QLabel *shown = m_axisWidgets[size_t(index)].minOutputValue)
        shown->setText(percentText(value));
    updateAxisPreview(index);
}

void AxisConfigDialog::onMaxOutputChanged(int index, int value)
{
    if (index <= AxisSettings::Steering || index >= AxisSettings::AxisCount)
        return;
    m_settings.axes[size_t(index)].maxOutput = float(value) / PercentSteps;
    if (QLabel *shown = m_axisWidgets[size_t(index)].maxOutputValue)
        shown->setText(percentText(value));
    updateAxisPreview(index);
}

void AxisConfigDialog::onCurveChanged(int index, int curveIndex)
{
    if (index <= AxisSettings::Steering || index >= AxisSettings::AxisCount)
        return;
    m_settings.axes[size_t(index)].curve = curveIndex;
    // Linear greys the exponent out but leaves curveExponent as it was, so going back to another
    // curve restores its strength.
    if (QSlider *exponent = m_axisWidgets[size_t(index)].exponent)
        exponent->setEnabled(curveIndex != AxisConfig::Linear);
    updateAxisPreview(index);
}

void AxisConfigDialog::onExponentChanged(int index, int value)
{
    if (index <= AxisSettings::Steering || index >= AxisSettings::AxisCount)
        return;
    m_settings.axes[size_t(index)].curveExponent = float(value) / ExponentSteps;
    if (QLabel *shown = m_axisWidgets[size_t(index)].exponentValue)
        shown->setText(exponentText(value));
    updateAxisPreview(index);
}

void AxisConfigDialog::onCalibrationEnabledChanged(int index, bool checked)
{
    if (index < 0 || index >= AxisSettings::AxisCount)
        return;
    m_settings.axes[size_t(index)].useCalibration = checked;
    const AxisWidgets &w = m_axisWidgets[size_t(index)];
    // The three buttons are created together, so testing one is enough. Switching calibration off
    // keeps the recorded min, max and centre for the next time it is enabled.
    if (w.setMin) {
        w.setMin->setEnabled(checked);
        w.setMax->setEnabled(checked);
        w.setCenter->setEnabled(checked);
    }
    updateAxisPreview(index);
}

void AxisConfigDialog::onCalibrateMin(int index)
{
    if (index < 0 || index >= AxisSettings::AxisCount)
        return;
    // Takes one reading at the moment of the click, the same value the preview shows as Raw Input,
    // so the control must be held at its end while the button is pressed. Max and Center work the
    // same way.
    const float v = liveInput(index);
    m_settings.axes[size_t(index)].inputMin = v;
    if (QLabel *shown = m_axisWidgets[size_t(index)].minValue)
        shown->setText(inputText(v));
    updateAxisPreview(index);
}

void AxisConfigDialog::onCalibrateMax(int index)
{
    if (index < 0 || index >= AxisSettings::AxisCount)
        return;
    const float v = liveInput(index);
    m_settings.axes[size_t(index)].inputMax = v;
    if (QLabel *shown = m_axisWidgets[size_t(index)].maxValue)
        shown->setText(inputText(v));
    updateAxisPreview(index);
}

void AxisConfigDialog::onCalibrateCenter(int index)
{
    if (index < 0 || index >= AxisSettings::AxisCount)
        return;
    const float v = liveInput(index);
    m_settings.axes[size_t(index)].inputCenter = v;
    if (QLabel *shown = m_axisWidgets[size_t(index)].centerValue)
        shown->setText(inputText(v));
    updateAxisPreview(index);
}

// ---- Loading and resetting ------------------------------------------------------

void AxisConfigDialog::setAxisSettings(const AxisSettings &settings)
{
    // The handlers below write into m_settings, which settings may be.
    const AxisSettings loaded = settings;
    // The whole record is replaced before any control is touched. A control that moves stores its
    // own field through its handler, and that write has to land in the new record, not be
    // overwritten by it.
    m_settings = loaded;
    refreshSteeringAngle();

    // Signals stay live: a control whose position moves stores its own value
    // back, so the record holds what the controls show. Tabs still to be
    // built read the record when they are.
    for (int i = 0; i < AxisSettings::AxisCount; ++i)
        loadAxisWidgets(i, loaded.axes[size_t(i)]);
}

// Brings the controls of a built tab in line with one axis record and does nothing for a tab still
// to come. Qt signals a change only when a control really moves, so labels, enabled states and
// out-of-range values are handled explicitly and not left to the handlers.
void AxisConfigDialog::loadAxisWidgets(int i, const AxisConfig &given)
{
    const AxisConfig cfg = given; // the handlers below write into m_settings
    const AxisWidgets &w = m_axisWidgets[size_t(i)];
    if (!w.invert)
        return;
    w.invert->setChecked(cfg.inverted);
    if (i != AxisSettings::Steering) {
        // A value outside a slider's range is stored as the slider shows
        // it even when the slider was already there: the car must not
        // run a deadzone, output or exponent that no control displays.
        auto load = [](QSlider *slider, float value, int steps, const std::function<void(int)> &store) {
            // If the position works out at 80 on the 0 to 50 deadzone slider, setValue stops at
            // 50. A slider that moved there has stored 0.5 through its signal; one already at 50
            // sends none, so store does it. A NaN or infinity is always replaced. A finite
            // in-range value between two steps stays as it is if the slider does not move.
            const int position = sliderPosition(value, steps);
            slider->setValue(position);
            if (!std::isfinite(value) || position != slider->value())
                store(slider->value());
        };
        load(w.deadzone, cfg.deadzone, PercentSteps, [this, i](int v) { onDeadzoneChanged(i, v); });
        // Set here as well as in the handler, which does not run when the slider was already at
        // this position.
        w.deadzoneValue->setText(percentText(w.deadzone->value()));
        load(w.minOutput, cfg.minOutput, PercentSteps, [this, i](int v) { onMinOutputChanged(i, v); });
        w.minOutputValue->setText(percentText(w.minOutput->value()));
        load(w.maxOutput, cfg.maxOutput, PercentSteps, [this, i](int v) { onMaxOutputChanged(i, v); });
        w.maxOutputValue->setText(percentText(w.maxOutput->value()));
        // An unknown curve such as 7 selects item 2. The combo may already be there and stay
        // silent, so the handler is called directly to put 2 into the record.
        const int curve = std::clamp(cfg.curve, 0, 2);
        w.curve->setCurrentIndex(curve);
        if (curve != cfg.curve)
            onCurveChanged(i, curve);
        load(w.exponent, cfg.curveExponent, ExponentSteps, [this, i](int v) { onExponentChanged(i, v); });
        w.exponentValue->setText(exponentText(w.exponent->value()));
        w.exponent->setEnabled(w.curve->currentIndex() != AxisConfig::Linear);
    }
    w.calibration->setChecked(cfg.useCalibration);
    w.minValue->setText(inputText(cfg.inputMin));
    w.maxValue->setText(inputText(cfg.inputMax));
    w.centerValue->setText(inputText(cfg.inputCenter));
    // toggled is not sent when the checkbox already had this state, so the buttons are set
    // directly.
    w.setMin->setEnabled(cfg.useCalibration);
    w.setMax->setEnabled(cfg.useCalibration);
    w.setCenter->setEnabled(cfg.useCalibration);
    updateAxisPreview(i);
}

void AxisConfigDialog::onResetToDefaults()
{
    // Each axis is rebuilt from its name alone, which keeps the name and gives every other field
    // its default. The new value is complete before it is assigned, so reading cfg.name here is
    // fine.
    for (AxisConfig &cfg : m_settings.axes)
        cfg = AxisConfig(cfg.name);
    // Passes the member to a method that overwrites it, which works because setAxisSettings copies
    // its argument first. The controller keeps its settings until the result is applied.
    setAxisSettings(m_settings);
}

void AxisConfigDialog::onApply()
{
    // Closes the dialog as accepted and writes nothing to the controller; the edited record stays
    // readable through axisSettings().
    accept();
}

void AxisConfigDialog::onAxisSettingsInfoClicked()
{
    // exec runs a nested event loop, so the preview timer goes on ticking while the box is open.
    QMessageBox box(this);
    box.setWindowTitle(tr("About Axis Settings"));
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::RichText);
    box.setText(tr("<b>Axis Settings</b><br><br>"
                   "Configure how each axis (Steering, Throttle, Brake, Clutch) responds to your input.<br><br>"
                   "<b>Invert Axis:</b> reverses the direction of the axis.<br><br>"
                   "<b>Deadzone:</b> how far a pedal must travel before it gives any output.<br><br>"
                   "<b>Min Output / Max Output:</b> the output range a pedal covers from rest to full press.<br><br>"
                   "<b>Curve:</b> how pedal travel turns into output:"
                   "<ul><li>Linear: output follows travel evenly.</li>"
                   "<li>Exponential: gentle at first, stronger towards the end.</li>"
                   "<li>Logarithmic: strong at first, gentler towards the end.</li></ul>"
                   "<b>Exponent:</b> the strength of the curve; only for the Exponential and Logarithmic "
                   "curves.<br><br>"
                   "<b>Input Calibration:</b> record the real travel of your hardware: move it to each end and "
                   "press Set Min and Set Max, and for steering centre the wheel and press Set Center."));
    box.exec();
}

// ---- Live input and preview ------------------------------------------------------

float AxisConfigDialog::liveInput(int role) const
{
    // The axis index doubles as the role. An unknown role reads 0, which is the centre for
    // steering but half travel for a pedal, so callers check the index first.
    switch (role) {
    case AxisSettings::Steering: return m_controller->steering();
    case AxisSettings::Throttle: return m_controller->throttle();
    case AxisSettings::Brake: return m_controller->brake();
    case AxisSettings::Clutch: return m_controller->clutch();
    default: return 0.0f;
    }
}

// Draws one axis from the current input. It is called by the timer and by each handler that edits
// the record, and it returns quietly for a tab that is not built.
void AxisConfigDialog::updateAxisPreview(int i)
{
    if (i < 0 || i >= AxisSettings::AxisCount)
        return;
    const AxisWidgets &w = m_axisWidgets[size_t(i)];
    if (!w.rawBar)
        return;
    const bool bipolar = i == AxisSettings::Steering;
    const float raw = liveInput(i);
    // Uses the edited record, so the Output bar shows the effect of changes that have not been
    // applied yet.
    const float out = m_settings.axes[size_t(i)].apply(raw, bipolar);
    // Steering runs both ways from the centre, a pedal from rest upwards. With a lower end of
    // -1000, a pedal giving no output would show a half-filled bar.
    const int low = bipolar ? -1000 : 0;
    w.rawBar->setRange(low, 1000);
    w.outputBar->setRange(low, 1000);
    // Steering is only scaled: -0.25 gives -250. A pedal's -1 to 1 is first moved to 0 to 1, so -1
    // gives 0, 0 gives 500 and 1 gives 1000. The label keeps the unshifted value, so a released
    // pedal reads -1.000 beside an empty bar.
    w.rawBar->setValue(bipolar ? int(raw * 1000.0f) : int((raw + 1.0f) * 0.5f * 1000.0f));
    w.outputBar->setValue(int(out * 1000.0f));
    w.rawValue->setText(inputText(raw));
    w.outputValue->setText(inputText(out));
}

void AxisConfigDialog::onInputUpdated()
{
    // Goes through all axes, not just the visible tab, so a tab is up to date when it is switched
    // to. The Mapping page's meters share this tick.
    for (int i = 0; i < AxisSettings::AxisCount; ++i)
        updateAxisPreview(i);
    updateSteeringLiveLine();
    updateMappingMeters();
}

} // namespace velarc
