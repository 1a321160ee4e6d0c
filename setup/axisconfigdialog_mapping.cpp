// The Mapping page: device axis mappings and presets, the shifter's rows and
// per-gear throttle limits. Everything here acts on the controller at once.
#include "setup/axisconfigdialog.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/kithelpers.h"
#include "kivoui/meter.h"
#include "kivoui/stepbuilder.h"
#include "kivoui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velarc {

namespace {

// Stored in the mapping and used as the combo item's data, so it is not translated; only the
// item's visible text is.
const QString CustomPreset = QStringLiteral("Custom");

// Neutral and reverse have names of their own, and the forward gears count from 1: position
// FirstGear + 2 is "Gear 3".
QString gearName(int position)
{
    if (position == ShifterMapping::Neutral)
        return AxisConfigDialog::tr("Neutral");
    if (position == ShifterMapping::Reverse)
        return AxisConfigDialog::tr("Reverse");
    return AxisConfigDialog::tr("Gear %1").arg(position - ShifterMapping::FirstGear + 1);
}

// Guards the name table and the device reads against a mapping that holds no usable axis.
bool validRawAxis(int index)
{
    return index >= 0 && index < InputDevice::AxisCount;
}

} // namespace

// The table is indexed by raw axis number, so it needs an entry for each index that validRawAxis
// accepts. Anything else gives "Unknown".
QString AxisConfigDialog::rawAxisName(int index)
{
    static const char *const names[] = {"lX", "lRx", "lRy", "lRz", "lY", "lZ", "Slider0", "Slider1"};
    return validRawAxis(index) ? QString::fromLatin1(names[index]) : tr("Unknown");
}

// These are lookup keys as well as visible text: wheelPreset passes them on to InputDevice, so
// they are not translated.
QStringList AxisConfigDialog::wheelPresetNames()
{
    return {QStringLiteral("MOZA / Fanatec"), QStringLiteral("Logitech"), QStringLiteral("Logitech (PS3/PS4)"),
            QStringLiteral("Thrustmaster"), QStringLiteral("Generic")};
}

// Looks up a preset by its exact name. On failure the result is false and *mapping stays
// untouched; a null mapping turns the call into a mere check.
bool AxisConfigDialog::wheelPreset(const QString &name, AxisMapping *mapping)
{
    if (!wheelPresetNames().contains(name))
        return false;
    // The devices' auto-detection holds the preset mappings; each preset's
    // own name selects it.
    const AxisMapping m = InputDevice::axisMappingPreset(name);
    // The lookup may answer with a mapping of another name. That counts as not found, so the name
    // picked and the name stored agree.
    if (m.presetName != name)
        return false;
    if (mapping)
        *mapping = m;
    return true;
}

// An index that is no device, such as the -1 from mappingDevice, gives null. A device that is
// returned may still be disconnected, so callers that need live data check both.
InputDevice *AxisConfigDialog::deviceAt(int index) const
{
    switch (index) {
    case WheelBaseDevice: return m_controller->wheelBase();
    case PedalsDevice: return m_controller->pedals();
    case ShifterDevice: return m_controller->shifter();
    default: return nullptr;
    }
}

// Gives -1 until the combo exists, which deviceAt turns into null and applyMapping ignores.
int AxisConfigDialog::mappingDevice() const
{
    return m_deviceCombo ? m_deviceCombo->currentData().toInt() : -1;
}

// A negative button means that none is assigned. Numbers are shown as they are stored, so the
// first button reads "Button 0".
QString AxisConfigDialog::buttonChipText(int button)
{
    return button < 0 ? tr("None") : tr("Button %1").arg(button);
}

// The style's value is the index into the sheets, so their order has to follow the enum: neutral,
// listening, detected.
void AxisConfigDialog::setChipStyle(QLabel *chip, ChipStyle style)
{
    // Light colours; the dark theme's remapping rewrites them.
    static const char *const sheets[] = {
        "QLabel { background: #F3F5F8; color: #0F1720; border-radius: 9px; padding: 3px 10px; "
        "font-family: 'Geist Mono'; font-size: 9.375pt; }",
        "QLabel { background: #FDF1DC; color: #B06F00; border-radius: 9px; padding: 3px 10px; "
        "font-size: 9.375pt; font-weight: 500; }",
        "QLabel { background: #E3F6EC; color: #0D8A57; border-radius: 9px; padding: 3px 10px; "
        "font-family: 'Geist Mono'; font-size: 9.375pt; }"};
    chip->setStyleSheet(QLatin1String(sheets[int(style)]));
}

// ---- Building -------------------------------------------------------------------

QWidget *AxisConfigDialog::createMappingPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    // The hidden combo holds the current device, and the tabs drive it. Tab positions, item
    // positions and the device values must agree, because one number is used below for all three.
    m_deviceCombo = new QComboBox(page);
    m_deviceCombo->setObjectName(QStringLiteral("mappingDeviceCombo"));
    m_deviceCombo->addItem(tr("Wheel Base"), int(WheelBaseDevice));
    m_deviceCombo->addItem(tr("Pedals"), int(PedalsDevice));
    m_deviceCombo->addItem(tr("Shifter"), int(ShifterDevice));
    m_deviceCombo->hide();
    v->addWidget(m_deviceCombo);

    auto *presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(tr("Preset:")));
    m_presetCombo = new QComboBox;
    m_presetCombo->setObjectName(QStringLiteral("presetCombo"));
    // Each item carries its name as data, by which selectPresetItem finds it. "Custom" has to stay
    // last, as it is the fallback for unknown names.
    for (const QString &name : wheelPresetNames())
        m_presetCombo->addItem(name, name);
    m_presetCombo->addItem(tr("Custom"), CustomPreset);
    presetRow->addWidget(m_presetCombo);
    presetRow->addStretch();
    auto *resetPreset = new QPushButton(tr("Reset to preset"));
    resetPreset->setObjectName(QStringLiteral("resetToPreset"));
    resetPreset->setProperty("small", true);
    resetPreset->setAutoDefault(false);
    resetPreset->setToolTip(tr("Reset axis mapping to auto-detected preset for this device"));
    connect(resetPreset, &QPushButton::clicked, this, &AxisConfigDialog::onResetAxisMapping);
    presetRow->addWidget(resetPreset);
    v->addLayout(presetRow);

    m_deviceTabs = new QTabWidget;
    m_deviceTabs->setObjectName(QStringLiteral("deviceTabs"));

    auto *wheelTab = new QWidget;
    auto *wv = new QVBoxLayout(wheelTab);
    wv->setSpacing(6);
    // The refresh and meter loops use the row of every role without a null check, so the rows on
    // both tabs must exist before the first device is shown below.
    wv->addWidget(createMappingRow(AxisSettings::Steering, tr("Steering")));
    auto *hint = kivo::makeWrapLabel(tr("Press Detect, then move the control you want to assign."), "muted");
    wv->addWidget(hint);
    wv->addStretch();
    m_deviceTabs->addTab(scrolled(wheelTab), tr("Wheel Base"));

    auto *pedalsTab = new QWidget;
    auto *pv = new QVBoxLayout(pedalsTab);
    pv->setSpacing(6);
    m_combinedBox = new QCheckBox(tr("Throttle and brake share a single axis"));
    m_combinedBox->setObjectName(QStringLiteral("combinedPedals"));
    m_combinedBox->setToolTip(tr("Enable this if your pedals report both throttle and brake on a single axis that "
                                 "rests at center (e.g. Logitech G29 in PS3/PS4 mode). Gas increases the axis, "
                                 "brake decreases it."));
    // Set before the signal is connected. Otherwise building the page would run
    // onCombinedPedalsChanged, which marks the mapping as custom and sends it to the controller.
    m_combinedBox->setChecked(m_mapping.combinedPedals);
    connect(m_combinedBox, &QCheckBox::toggled, this, &AxisConfigDialog::onCombinedPedalsChanged);
    pv->addWidget(m_combinedBox);
    pv->addWidget(createMappingRow(AxisSettings::Throttle, tr("Throttle")));
    pv->addWidget(createMappingRow(AxisSettings::Brake, tr("Brake")));
    pv->addWidget(createMappingRow(AxisSettings::Clutch, tr("Clutch")));
    pv->addStretch();
    m_deviceTabs->addTab(scrolled(pedalsTab), tr("Pedals"));

    // The shifter's rows come in a step of their own (buildShifterTab): the
    // tab is never the first one shown.
    m_shifterMapping = m_controller->shifterMapping();
    m_shifterArea = scrollArea();
    m_deviceTabs->addTab(m_shifterArea, tr("Shifter"));
    v->addWidget(m_deviceTabs, 1);
    updateGearThrottleLimitLabels();

    // The first device: the pedals when they are there, else the wheel base.
    const int first = m_controller->pedals()->isConnected() ? int(PedalsDevice) : int(WheelBaseDevice);
    InputDevice *device = deviceAt(first);
    if (device->isConnected())
        m_mapping = device->axisMapping();
    selectPresetItem(m_mapping.presetName);
    // Set while nothing is connected yet, so the device is shown once, by the direct call below.
    // That call needs the combo's new value, since refreshMappingWidgets asks it for the device.
    m_deviceCombo->setCurrentIndex(first);
    m_deviceTabs->setCurrentIndex(first);
    onMappingDeviceChanged(first);

    // From here on a tab change sets the combo, and the combo's change loads that device's
    // mapping. Going through the item's data gives the handler a device value rather than a
    // position.
    connect(m_deviceTabs, &QTabWidget::currentChanged, m_deviceCombo, &QComboBox::setCurrentIndex);
    connect(m_deviceCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { onMappingDeviceChanged(m_deviceCombo->itemData(index).toInt()); });
    // Connected last, so that filling and selecting above does not apply a preset to the device.
    connect(m_presetCombo, &QComboBox::currentIndexChanged, this, &AxisConfigDialog::onPresetComboChanged);
    return page;
}

// Builds the gear rows and the limit switch. The button chips come from m_shifterMapping, which
// must be loaded by then; the limits and the switch come from live.
void AxisConfigDialog::buildShifterTab(const AxisSettings &live)
{
    // live: the controller's record as it was when the dialog opened, as a
    // tab built at once shows it.
    auto *shifterTab = new QWidget;
    auto *sv = new QVBoxLayout(shifterTab);
    sv->setSpacing(6);
    for (int g = 0; g < ShifterMapping::PositionCount; ++g)
        sv->addWidget(createGearRow(g, live, shifterTab));
    auto *limitRow = new QHBoxLayout;
    limitRow->setContentsMargins(0, 8, 0, 0);
    limitRow->setSpacing(8);
    m_gearLimitBox = new QCheckBox(tr("Enable Per-Gear Throttle Limits"));
    m_gearLimitBox->setObjectName(QStringLiteral("gearLimitsEnabled"));
    m_gearLimitBox->setToolTip(tr("Limit maximum throttle based on current gear (like rev limiters per gear)"));
    const bool limitsOn = live.gearThrottleLimitEnabled;
    // Set before connecting, so building the tab does not write the settings back. The limit boxes
    // are therefore enabled or disabled by hand further down.
    m_gearLimitBox->setChecked(limitsOn);
    connect(m_gearLimitBox, &QCheckBox::toggled, this, &AxisConfigDialog::onGearThrottleLimitEnabledChanged);
    limitRow->addWidget(m_gearLimitBox);
    auto *escInfo = new QPushButton(tr("ESC Info"));
    escInfo->setObjectName(QStringLiteral("escInfo"));
    escInfo->setAutoDefault(false);
    escInfo->setToolTip(tr("Show ESC configuration reference (what 100% means)"));
    connect(escInfo, &QPushButton::clicked, this, &AxisConfigDialog::onSetMaxThrottleClicked);
    limitRow->addWidget(escInfo);
    limitRow->addStretch();
    sv->addLayout(limitRow);
    sv->addStretch();
    // Rows without a limit box, neutral and reverse, are passed over.
    for (const GearRow &row : m_gears) {
        if (row.limit)
            row.limit->setEnabled(limitsOn);
    }
    // The content is queued with its scroll area. When the dialog is already constructed, the
    // queue is worked off at once; otherwise the content stays in it for now.
    m_unscrolled.append({m_shifterArea, shifterTab});
    if (m_constructed)
        attachScrolledContents();
    // The value labels were created empty and get their first text here.
    updateGearThrottleLimitLabels();
}

// Builds the row of one role and stores its widgets in m_rows, where detection, refresh and meters
// find them. The role is used as an index unchecked. Chip and invert box start from the m_mapping
// of this moment.
QFrame *AxisConfigDialog::createMappingRow(int role, const QString &name)
{
    MappingRow &row = m_rows[size_t(role)];
    row.frame = new QFrame;
    row.frame->setObjectName(QStringLiteral("mappingRow%1").arg(role));
    row.frame->setProperty("row", true);
    auto *h = new QHBoxLayout(row.frame);
    h->setContentsMargins(14, 10, 10, 10);
    h->setSpacing(12);

    auto *title = new QLabel(name);
    title->setFont(kivo::uiFont(14.5, 600));
    title->setMinimumWidth(72);
    h->addWidget(title);

    row.chip = new QLabel(rawAxisName(m_mapping.map[size_t(role)]));
    row.chip->setObjectName(QStringLiteral("chip"));
    setChipStyle(row.chip, ChipStyle::Neutral);
    h->addWidget(row.chip, 0, Qt::AlignVCenter); // a pill, not as tall as the row

    row.meter = new kivo::Meter(row.frame, kivo::theme::primary);
    row.meter->setObjectName(QStringLiteral("meter"));
    row.meter->setBarHeight(6);
    row.meter->setMinimumWidth(60);
    h->addWidget(row.meter, 1);

    row.invert = new QCheckBox(tr("Invert"));
    row.invert->setObjectName(QStringLiteral("invert"));
    // Checked before connecting, so that only a later change reaches onAxisInversionChanged and
    // turns the mapping into a custom one.
    row.invert->setChecked(m_mapping.inverted[size_t(role)]);
    row.invert->setToolTip(tr("Hardware inversion (for pedals that rest at max value)"));
    connect(row.invert, &QCheckBox::toggled, this, [this, role](bool c) { onAxisInversionChanged(role, c); });
    h->addWidget(row.invert);

    row.detect = new QPushButton(tr("Detect"));
    row.detect->setObjectName(QStringLiteral("detect"));
    row.detect->setProperty("small", true);
    row.detect->setAutoDefault(false);
    row.detect->setCursor(Qt::PointingHandCursor);
    row.detect->setMinimumWidth(92);
    row.detect->setToolTip(tr("Move the %1 input to detect which raw axis it uses").arg(name));
    connect(row.detect, &QPushButton::clicked, this, [this, role] { onDetectAxis(role); });
    h->addWidget(row.detect);
    return row.frame;
}

// Builds the row for one shifter position. Neutral and reverse get a chip and a Detect button;
// forward gears also get a limit box and its calculated value.
QFrame *AxisConfigDialog::createGearRow(int g, const AxisSettings &live, QWidget *parent)
{
    GearRow &row = m_gears[size_t(g)];
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("gearRow%1").arg(g));
    frame->setProperty("row", true);
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(14, 8, 10, 8);
    h->setSpacing(12);

    const QString name = gearName(g);
    auto *title = new QLabel(name);
    title->setFont(kivo::uiFont(14.5, 600));
    title->setMinimumWidth(80);
    h->addWidget(title);

    row.chip = new QLabel(buttonChipText(m_shifterMapping.buttonIndex[size_t(g)]));
    row.chip->setObjectName(QStringLiteral("chip"));
    setChipStyle(row.chip, ChipStyle::Neutral);
    h->addWidget(row.chip, 0, Qt::AlignVCenter); // a pill, not as tall as the row
    h->addStretch();

    if (g >= ShifterMapping::FirstGear) {
        // Limits are stored per forward gear and not per position: the row at FirstGear + 2 edits
        // entry 2, the limit of gear 3.
        const int k = g - ShifterMapping::FirstGear;
        row.limit = new QSpinBox;
        row.limit->setObjectName(QStringLiteral("limit"));
        // The range comes before the value, because a spin box starts with a maximum of 99 and
        // would cut a stored 100 down. A stored value outside 0 to 100 is shown as the nearest
        // end.
        row.limit->setRange(0, 100);
        row.limit->setSuffix(QStringLiteral("%"));
        row.limit->setValue(live.gearThrottleLimitPercent[size_t(k)]);
        row.limit->setToolTip(tr("Max throttle % for %1").arg(name));
        // Connected after the value is set, so that building the row does not write the settings
        // back.
        connect(row.limit, &QSpinBox::valueChanged, this, [this, k](int p) { onGearThrottleLimitChanged(k, p); });
        h->addWidget(row.limit);
        row.crsfValue = kivo::makeLabel(QString(), "mono");
        row.crsfValue->setObjectName(QStringLiteral("crsf"));
        row.crsfValue->setMinimumWidth(48);
        row.crsfValue->setToolTip(tr("Calculated CRSF value"));
        h->addWidget(row.crsfValue);
    }

    row.detect = new QPushButton(tr("Detect"));
    row.detect->setObjectName(QStringLiteral("detect"));
    row.detect->setProperty("small", true);
    row.detect->setAutoDefault(false);
    row.detect->setCursor(Qt::PointingHandCursor);
    // Wide enough for "Detected!", so the limits stay in one column.
    row.detect->setMinimumWidth(92);
    row.detect->setToolTip(tr("Press the %1 position to detect which button it uses").arg(name));
    connect(row.detect, &QPushButton::clicked, this, [this, g] { onDetectShifterGear(g); });
    h->addWidget(row.detect);
    return frame;
}

// ---- Showing the mapping --------------------------------------------------------

void AxisConfigDialog::selectPresetItem(const QString &presetName)
{
    // An empty name stands for a custom mapping. A name that is not in the list also ends at the
    // last item, "Custom".
    int index = m_presetCombo->findData(presetName.isEmpty() ? CustomPreset : presetName);
    if (index < 0)
        index = m_presetCombo->count() - 1;
    // This only shows what the mapping already says. Without the blocker onPresetComboChanged
    // would run and apply the preset over the mapping.
    const QSignalBlocker block(m_presetCombo);
    m_presetCombo->setCurrentIndex(index);
}

// Loads the mapping of the device now shown and brings the widgets in line. The argument is the
// device value from the item's data.
void AxisConfigDialog::onMappingDeviceChanged(int comboIndex)
{
    // A role being detected belongs to the device it started on: it must not
    // land in the mapping of the device shown now.
    endAxisDetection();
    // The gear rows may not be built yet when the shifter is opened, so their step is run now,
    // before the chips and labels below are refreshed.
    if (comboIndex == ShifterDevice && m_steps)
        m_steps->runNow(ShifterTabStep);

    InputDevice *device = deviceAt(comboIndex);
    // A disconnected device gets a default mapping, so the rows never keep the axes of the device
    // shown before.
    m_mapping = device && device->isConnected() ? device->axisMapping() : AxisMapping();
    if (comboIndex == ShifterDevice) {
        // Read again on each visit, so the chips show what the controller holds now.
        m_shifterMapping = m_controller->shifterMapping();
        refreshGearChips();
        updateGearThrottleLimitLabels();
    }
    refreshMappingWidgets();
}

// Copies m_mapping into the preset combo, the combined box and the rows without changing the
// mapping. Without a connected device the preset combo is disabled and keeps its item.
void AxisConfigDialog::refreshMappingWidgets()
{
    InputDevice *device = deviceAt(mappingDevice());
    const bool connected = device && device->isConnected();
    m_presetCombo->setEnabled(connected);
    if (connected)
        selectPresetItem(m_mapping.presetName);
    {
        // Setting the box would otherwise count as a user's change, mark the mapping as custom and
        // send it to the device. The invert boxes below are blocked for the same reason.
        const QSignalBlocker block(m_combinedBox);
        m_combinedBox->setChecked(m_mapping.combinedPedals);
    }
    for (int r = 0; r < AxisMapping::InputCount; ++r) {
        const MappingRow &row = m_rows[size_t(r)];
        // A listening row keeps its "Listening" text until its detection ends.
        if (r != m_detectRole)
            row.chip->setText(rawAxisName(m_mapping.map[size_t(r)]));
        const QSignalBlocker block(row.invert);
        row.invert->setChecked(m_mapping.inverted[size_t(r)]);
    }
}

// Shows the stored buttons again in the neutral style, which also removes the colour of a recent
// detection.
void AxisConfigDialog::refreshGearChips()
{
    for (int g = 0; g < ShifterMapping::PositionCount; ++g) {
        const GearRow &row = m_gears[size_t(g)];
        if (!row.chip)
            continue; // not built yet: built from m_shifterMapping
        row.chip->setText(buttonChipText(m_shifterMapping.buttonIndex[size_t(g)]));
        setChipStyle(row.chip, ChipStyle::Neutral);
    }
}

// Shows the raw position of each role's axis; the invert setting is not applied. The axis value is
// moved from -1..1 to 0..1, so -1 gives an empty bar, 0 half and 0.5 gives 0.75. Without a device
// or a usable axis the bar is empty.
void AxisConfigDialog::updateMappingMeters()
{
    InputDevice *device = deviceAt(mappingDevice());
    const bool connected = device && device->isConnected();
    for (int r = 0; r < AxisMapping::InputCount; ++r) {
        const int axis = m_mapping.map[size_t(r)];
        const double level = connected && validRawAxis(axis) ? (double(device->axis(axis)) + 1.0) / 2.0 : 0.0;
        m_rows[size_t(r)].meter->setValue(level);
    }
}

// ---- Editing the mapping --------------------------------------------------------

void AxisConfigDialog::applyMapping()
{
    // The whole mapping goes to the device selected in the combo, so m_mapping must have been
    // loaded for that device first.
    switch (mappingDevice()) {
    case WheelBaseDevice: m_controller->setWheelBaseAxisMapping(m_mapping); break;
    case PedalsDevice: m_controller->setPedalsAxisMapping(m_mapping); break;
    case ShifterDevice: m_controller->setShifterAxisMapping(m_mapping); break;
    default: break;
    }
}

// Records that the mapping no longer matches a preset. It changes only the dialog's copy, so
// callers follow it with applyMapping.
void AxisConfigDialog::markCustom()
{
    m_mapping.presetName = CustomPreset;
    // An unchecked box clears the flag, but a checked one does not set it; setting it is left to
    // onCombinedPedalsChanged.
    if (!m_combinedBox->isChecked())
        m_mapping.combinedPedals = false;
    selectPresetItem(CustomPreset);
}

void AxisConfigDialog::onAxisInversionChanged(int logicalIndex, bool checked)
{
    if (logicalIndex < 0 || logicalIndex >= AxisMapping::InputCount)
        return;
    m_mapping.inverted[size_t(logicalIndex)] = checked;
    // Comes before applyMapping so that the controller receives the new name together with the new
    // inversion.
    markCustom();
    applyMapping();
}

// Stores the flag directly, since the box already has its new state. Switching off also resets the
// stored centre to 0; switching on keeps the centre that is there.
void AxisConfigDialog::onCombinedPedalsChanged(bool checked)
{
    m_mapping.combinedPedals = checked;
    m_mapping.presetName = CustomPreset;
    selectPresetItem(CustomPreset);
    if (!checked)
        m_mapping.combinedPedalsCenter = 0.0f;
    applyMapping();
}

void AxisConfigDialog::onPresetComboChanged(int index)
{
    const QString name = m_presetCombo->itemData(index).toString();
    AxisMapping preset;
    // A preset replaces the entire mapping, inversions and the combined flag included, and is
    // applied at once. Choosing "Custom" keeps the present axes and changes just the name.
    if (wheelPreset(name, &preset)) {
        m_mapping = preset;
        applyMapping();
    } else if (name == CustomPreset) {
        m_mapping.presetName = CustomPreset;
    }
    // Brings the rows and the combined box in line with the mapping just chosen.
    refreshMappingWidgets();
}

// Goes back to the mapping that belongs to the device itself, whatever preset is selected. Does
// nothing without a connected device.
void AxisConfigDialog::onResetAxisMapping()
{
    InputDevice *device = deviceAt(mappingDevice());
    if (!device || !device->isConnected())
        return;
    // The lookup uses the product name here, not a preset name. The mapping it returns carries its
    // own preset name, which the refresh then selects in the combo.
    m_mapping = InputDevice::axisMappingPreset(device->deviceInfo().productName);
    applyMapping();
    refreshMappingWidgets();
}

// ---- Per-gear throttle limits ---------------------------------------------------

void AxisConfigDialog::onGearThrottleLimitEnabledChanged(bool checked)
{
    // Only one field is changed in a fresh copy of the controller's settings, so other edits held
    // in m_settings are not sent along. m_settings then gets the same field, so both records agree
    // on it.
    AxisSettings live = m_controller->axisSettings();
    live.gearThrottleLimitEnabled = checked;
    m_controller->setAxisSettings(live);
    m_settings.gearThrottleLimitEnabled = checked;
    for (const GearRow &row : m_gears) {
        if (row.limit)
            row.limit->setEnabled(checked);
    }
}

// Here gearIndex counts forward gears from 0, not shifter positions. The change is applied at once
// and stored in both records, then the calculated values are redone.
void AxisConfigDialog::onGearThrottleLimitChanged(int gearIndex, int percent)
{
    if (gearIndex < 0 || gearIndex >= AxisSettings::GearCount)
        return;
    AxisSettings live = m_controller->axisSettings();
    live.gearThrottleLimitPercent[size_t(gearIndex)] = percent;
    m_controller->setAxisSettings(live);
    m_settings.gearThrottleLimitPercent[size_t(gearIndex)] = percent;
    updateGearThrottleLimitLabels();
}

// Returns the neutral value and writes the full forward value through the pointer, which must not
// be null. The stored ESC values count only when the mode is not the standard one; otherwise the
// fixed standard pair is used.
int AxisConfigDialog::gearLimitBase(int *fullForward) const
{
    const AxisSettings live = m_controller->axisSettings();
    const bool custom = live.escMode != AxisSettings::EscModeStandard;
    *fullForward = custom ? live.escFullForward : AxisSettings::StandardFullForward;
    return custom ? live.escNeutral : AxisSettings::StandardNeutral;
}

void AxisConfigDialog::updateGearThrottleLimitLabels()
{
    // Both ends are read from the controller on each call, so the labels follow the ESC settings
    // in force at that moment.
    int f = 0;
    const int n = gearLimitBase(&f);
    for (const GearRow &row : m_gears) {
        if (!row.limit)
            continue;
        // The percentage of the span is cut towards zero before neutral is added. With neutral 992
        // and full forward 1811, 50% of 819 is 409.5, which becomes 409, so the label shows 1401.
        // At 0% it shows neutral, at 100% full forward.
        const double value = double(n) + std::trunc(double(row.limit->value()) * double(f - n) / 100.0);
        row.crsfValue->setText(QString::number(qint64(value)));
    }
}

void AxisConfigDialog::onSetMaxThrottleClicked()
{
    // Takes the same pair as the labels, so the box explains the numbers shown in the rows.
    // Neutral fills the first placeholder and full forward the second.
    int f = 0;
    const int n = gearLimitBase(&f);
    // "%%" stays as written: only the two placeholders are filled.
    QMessageBox::information(this, tr("ESC Configuration Reference"),
                             tr("Current ESC Configuration:\n\nNeutral: %1\nFull Forward (100%%): %2\n\n"
                                "Gear throttle limits are calculated as:\n"
                                "Limit = Neutral + (Percent \u00D7 (FullForward - Neutral))")
                                 .arg(n)
                                 .arg(f));
}

} // namespace velarc
