/*
 * Lets the user press controls on the input devices and tie them to an output channel with a
 * behaviour and values. A timer polls the devices and gathers newly pressed codes in m_captured;
 * the form supplies the rest, and adding or updating writes one record into m_set, from which the
 * list is redrawn. Records hold CRSF values whatever unit the form shows, so values are converted
 * on the way in and out. m_editingIndex tells whether the form replaces a row or adds one, and
 * m_held keeps a control that is already down from being captured.
 */
#include "setup/buttonconfigdialog.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/taborder.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "setup/dialogfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <span>

namespace velarc {

namespace {

// Holds true for CRSF units; false or absent means percent. The constructor reads it and
// onUnitChanged writes it.
const char *const UnitsKey = "buttonConfig/crsfUnits";

const char *const CapturedStyle = "color: #12A66A; font-size: 11pt; font-weight: bold; padding: 10px;";
const char *const PromptStyle = "color: #0F1720; font-size: 12pt; font-weight: bold; padding: 12px;";
const char *const CaptureButtonStyle = "background: #F7F9FB; border: 1px solid #E6EAF0;";
const char *const ListButtonStyle = "background: #FDE8E8;";

// The devices as the pressed rule reads them.
using DeviceView = QVarLengthArray<const InputDevice *, 4>;

// Copies the guarded pointers into plain ones. A device deleted in the meantime becomes a null
// entry and is not skipped, so the later entries keep their position, which is what a code's
// device number refers to. Up to four devices fit without a heap allocation.
DeviceView viewOf(const QList<QPointer<InputDevice>> &devices)
{
    DeviceView view;
    for (const QPointer<InputDevice> &d : devices)
        view.append(d.data());
    return view;
}

// The span only borrows the view's storage, so the view must outlive the call. Loops over many
// codes build the view once and pass it in here.
bool isHeldIn(const DeviceView &view, ButtonCode code)
{
    return isButtonCodeHeld(std::span<const InputDevice *const>(view.constData(), size_t(view.size())), code);
}

} // namespace

ButtonConfigDialog::ButtonConfigDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Configure Buttons"));
    setMinimumSize(400, 420);
    // The wheel base alone is the starting list; setInputDevices replaces it.
    if (m_controller)
        m_devices.append(m_controller->wheelBase());

    QWidget *const first = buildForm();

    // The stored unit is shown before the box is connected, so reading it
    // does not write it back as a change.
    if (QSettings().value(QLatin1String(UnitsKey), false).toBool()) {
        m_unitBox->setCurrentIndex(1);
        // The spin boxes still hold their percent defaults here, so the switch converts them as it
        // would a user's values: 100 becomes 2047 and the speed of 50 becomes 1024.
        onUnitChanged();
    }
    connect(m_unitBox, &QComboBox::currentIndexChanged, this, &ButtonConfigDialog::onUnitChanged);

    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &ButtonConfigDialog::onPollButtons);
    m_pollTimer->start(PollIntervalMs);
    m_captureArmed = true;

    kivo::startTabChainAt(first);
    // Read before the first fit, so that later fits in updateBehaviourPanel start from this base
    // and not from a minimum an earlier fit has set.
    m_baseMinimumHeight = minimumHeight();
    fitMinimumHeightToContent(this, m_baseMinimumHeight);
}

ButtonConfigDialog::~ButtonConfigDialog() = default;

// Adding 50 before dividing by 100 rounds to the nearest unit. With the 0-2047 scale the unit box
// names, 50 % gives (102350 + 50) / 100 = 1024 and 100 % gives 2047.
int ButtonConfigDialog::percentToCrsf(int percent)
{
    return (percent * CrsfMax + 50) / 100;
}

// 1023 is half of the 2047 scale, again for rounding to nearest: 1024 gives 103423 / 2047 = 50. A
// whole percent survives the trip to CRSF and back, since one percent spans about 20 units. The
// other way round is coarser: 1000 shows as 49 %, which converts back to 1003.
int ButtonConfigDialog::crsfToPercent(int crsf)
{
    return (crsf * 100 + 1023) / CrsfMax;
}

// Takes a number as the spin boxes show it and gives the CRSF value that records store. The result
// depends on m_crsfUnits, so it has to be called while that flag still matches what the boxes
// hold.
int ButtonConfigDialog::toCrsf(int shown) const
{
    return m_crsfUnits ? shown : percentToCrsf(shown);
}

// The reverse of toCrsf, for filling the spin boxes from a record.
int ButtonConfigDialog::toShown(int crsf) const
{
    return m_crsfUnits ? crsf : crsfToPercent(crsf);
}

// ---- form ------------------------------------------------------------------

QWidget *ButtonConfigDialog::buildForm()
{
    auto *root = new QVBoxLayout(this);
    // Lines the form up with the chrome's title.
    root->setContentsMargins(24, 8, 24, 20);
    root->setSpacing(12);
    // The form is built once the chrome is in place, straight into the
    // chrome's content widget: every widget is styled once, not again when
    // the chrome moves a built tree.
    kivo::applyDialogChrome(this, QString());
    // Asked for only after the chrome is applied, because that is what gives the layout its new
    // parent. The group boxes and buttons below are created as children of this widget.
    QWidget *const host = root->parentWidget();

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    header->setSpacing(8);
    auto *heading = new QLabel(tr("Button Mappings"), host);
    heading->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: bold; font-size: 10pt;"));
    auto *info = new QPushButton(QStringLiteral("?"), host);
    info->setObjectName(QStringLiteral("infoButton"));
    info->setFixedSize(20, 20);
    info->setCursor(Qt::PointingHandCursor);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in the name
    // field would then click one. Each button of this form turns it off for that reason; a new
    // button needs the same.
    info->setAutoDefault(false);
    // Style sheet sizes win over setFixedSize and count without the border:
    // 18 plus the border is the 20 x 20 circle.
    info->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: 1px solid #E6EAF0; border-radius: 10px; color: #5B6675;"
        " font-weight: bold; padding: 0px; min-width: 18px; max-width: 18px; min-height: 18px; max-height: 18px; }"
        " QPushButton:hover { background: #E6EAF0; color: #0F1720; }"));
    info->setToolTip(tr("What are Button Mappings?"));
    connect(info, &QPushButton::clicked, this, &ButtonConfigDialog::onInfoClicked);
    header->addWidget(heading);
    header->addWidget(info);
    header->addStretch();
    root->addLayout(header);

    auto *captureGroup = new QGroupBox(tr("Capture Button"), host);
    auto *captureLayout = new QVBoxLayout(captureGroup);
    m_captureLabel = new kivo::WrapLabel(tr("Press a button on your wheel..."), captureGroup);
    m_captureLabel->setObjectName(QStringLiteral("captureLabel"));
    m_captureLabel->setAlignment(Qt::AlignCenter);
    // Many captured codes wrap instead of widening the dialog.
    m_captureLabel->setStyleSheet(QLatin1String(PromptStyle));
    captureLayout->addWidget(m_captureLabel);
    auto *captureRow = new QHBoxLayout;
    auto *clearButtons = new QPushButton(tr("Clear Buttons"), captureGroup);
    auto *reset = new QPushButton(tr("Reset / Capture Another"), captureGroup);
    for (QPushButton *b : {clearButtons, reset}) {
        b->setStyleSheet(QLatin1String(CaptureButtonStyle));
        b->setAutoDefault(false);
    }
    connect(clearButtons, &QPushButton::clicked, this, &ButtonConfigDialog::onClearCapturedButtons);
    connect(reset, &QPushButton::clicked, this, &ButtonConfigDialog::onResetCapture);
    captureRow->addStretch();
    captureRow->addWidget(clearButtons);
    captureRow->addWidget(reset);
    captureRow->addStretch();
    captureLayout->addLayout(captureRow);
    root->addWidget(captureGroup);

    auto *configGroup = new QGroupBox(tr("Button Configuration"), host);
    auto *grid = new QGridLayout(configGroup);
    grid->setSpacing(8);
    // The label takes column 0 and the editor spans columns 1 and 2, which share the stretch set
    // below. The row numbers are fixed by hand, so inserting a row means renumbering those after
    // it.
    const auto addRow = [&](int row, QLabel *label, QWidget *editor) {
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1, 1, 2);
    };
    const auto spin = [&](const char *name) {
        auto *s = new QSpinBox(configGroup);
        s->setObjectName(QLatin1String(name));
        return s;
    };

    m_nameEdit = new QLineEdit(configGroup);
    m_nameEdit->setObjectName(QStringLiteral("actionName"));
    m_nameEdit->setPlaceholderText(tr("e.g., Shift Up, Horn, Lights..."));
    addRow(0, new QLabel(tr("Action Name:"), configGroup), m_nameEdit);

    m_channelBox = new QComboBox(configGroup);
    m_channelBox->setObjectName(QStringLiteral("channelBox"));
    setChannelRange(FirstChannel, LastChannel);
    addRow(1, new QLabel(tr("Output Channel:"), configGroup), m_channelBox);

    m_behaviourBox = new QComboBox(configGroup);
    m_behaviourBox->setObjectName(QStringLiteral("behaviourBox"));
    // The mode travels as item data and is read back with currentData and findData, so the entries
    // can be reordered or reworded without touching stored mappings.
    m_behaviourBox->addItem(tr("Press — send value while held"), int(ButtonMapping::Press));
    m_behaviourBox->addItem(tr("Press to toggle — switches and stays"), int(ButtonMapping::Toggle));
    m_behaviourBox->addItem(tr("Switch position — press to set value (multi-position)"),
                            int(ButtonMapping::SwitchPosition));
    m_behaviourBox->addItem(tr("Hold to raise value (e.g. throttle up)"), int(ButtonMapping::HoldRaise));
    m_behaviourBox->addItem(tr("Hold to lower value (e.g. throttle down)"), int(ButtonMapping::HoldLower));
    addRow(2, new QLabel(tr("What does this button do?"), configGroup), m_behaviourBox);

    m_descriptionLabel = new kivo::WrapLabel(configGroup);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_descriptionLabel->setStyleSheet(QStringLiteral("color: #8A94A3; font-style: italic; padding: 0 4px 4px 4px;"));
    grid->addWidget(m_descriptionLabel, 3, 0, 1, 3);

    m_unitBox = new QComboBox(configGroup);
    m_unitBox->setObjectName(QStringLiteral("unitBox"));
    m_unitBox->addItem(tr("Percent (0-100 %)"), false);
    m_unitBox->addItem(tr("CRSF units (0-2047)"), true);
    m_unitBox->setToolTip(tr("CRSF units are the exact channel values sent over the air:\n0 = minimum, 2047 = "
                             "maximum, 992 = CRSF-standard center (1500 µs).\nUse this if you know the exact value "
                             "your receiver expects."));
    addRow(4, new QLabel(tr("Values in:"), configGroup), m_unitBox);

    m_valueLabel = new QLabel(configGroup);
    m_valueSpin = spin("valueSpin");
    // The range comes before the value: a fresh QSpinBox stops at 99 and would cut the 100 set
    // next.
    m_valueSpin->setRange(0, PercentMax);
    m_valueSpin->setValue(100);
    m_valueSpin->setSuffix(tr(" %  (0 = off, 100 = on)"));
    addRow(5, m_valueLabel, m_valueSpin);

    m_speedLabel = new QLabel(tr("Speed:"), configGroup);
    m_speedSpin = spin("speedSpin");
    m_speedSpin->setRange(1, PercentSpeedMax);
    m_speedSpin->setValue(50);
    m_speedSpin->setSuffix(tr(" %/s  (50 = full sweep in 2s)"));
    m_speedSpin->setToolTip(
        tr("How fast the value changes while the button is held.\nHigher = moves faster. 50%/s = full range in 2 "
           "seconds."));
    addRow(6, m_speedLabel, m_speedSpin);

    m_lowestLabel = new QLabel(tr("Lowest value:"), configGroup);
    m_lowestSpin = spin("lowestSpin");
    m_lowestSpin->setRange(0, PercentMax);
    m_lowestSpin->setValue(0);
    m_lowestSpin->setSuffix(tr(" %"));
    m_lowestSpin->setToolTip(tr("The value won't go below this when decreasing."));
    addRow(7, m_lowestLabel, m_lowestSpin);

    m_highestLabel = new QLabel(tr("Highest value:"), configGroup);
    m_highestSpin = spin("highestSpin");
    m_highestSpin->setRange(0, PercentMax);
    m_highestSpin->setValue(100);
    m_highestSpin->setSuffix(tr(" %"));
    m_highestSpin->setToolTip(tr("The value won't go above this when increasing."));
    addRow(8, m_highestLabel, m_highestSpin);

    m_startLabel = new QLabel(configGroup);
    m_startSpin = spin("startSpin");
    m_startSpin->setRange(0, PercentMax);
    m_startSpin->setValue(50);
    m_startSpin->setSuffix(tr(" %  (0 = bottom, 50 = middle, 100 = top)"));
    m_startSpin->setToolTip(tr("Where the value sits when you start transmission, before you press any button."));
    addRow(9, m_startLabel, m_startSpin);

    m_pitLimiterCheck = new QCheckBox(tr("Activate Pit Limiter when pressed"), configGroup);
    m_pitLimiterCheck->setObjectName(QStringLiteral("pitLimiterCheck"));
    m_pitLimiterCheck->setStyleSheet(
        QStringLiteral("QCheckBox { color: #0F1720; } QCheckBox::indicator { width: 16px; height: 16px; }"));
    grid->addWidget(m_pitLimiterCheck, 10, 0, 1, 3);

    m_addButton = new QPushButton(tr("Add Mapping"), configGroup);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setAutoDefault(false);
    kivo::setPropertyAndRepolish(m_addButton, "danger", false);
    kivo::setPropertyAndRepolish(m_addButton, "primary", true);
    // Stays off until a code is captured or a row is selected for editing, as a mapping needs at
    // least one control.
    m_addButton->setEnabled(false);
    connect(m_addButton, &QPushButton::clicked, this, &ButtonConfigDialog::onAddMapping);
    grid->addWidget(m_addButton, 11, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    root->addWidget(configGroup);

    // Connected only after the box is filled. Adding the first item already changes the current
    // index, and the slot would then touch labels and spin boxes that did not exist yet. The call
    // at the end of this function sets the first state instead.
    connect(m_behaviourBox, &QComboBox::currentIndexChanged, this, &ButtonConfigDialog::updateBehaviourPanel);

    auto *listGroup = new QGroupBox(tr("Configured Buttons"), host);
    auto *listLayout = new QVBoxLayout(listGroup);
    m_mappingList = new QListWidget(listGroup);
    m_mappingList->setObjectName(QStringLiteral("mappingList"));
    m_mappingList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Four rows to start with and whatever room is left after that: the
    // form above is tall already, and a 1080p screen must hold the dialog.
    m_mappingList->setMinimumHeight(MappingListMinHeight);
    m_mappingList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Selecting a row is what starts an edit; there is no separate edit button.
    connect(m_mappingList, &QListWidget::itemSelectionChanged, this, &ButtonConfigDialog::onMappingSelected);
    listLayout->addWidget(m_mappingList);
    auto *listRow = new QHBoxLayout;
    m_removeButton = new QPushButton(tr("Remove Selected"), listGroup);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeButton->setEnabled(false);
    m_clearAllButton = new QPushButton(tr("Clear All"), listGroup);
    m_clearAllButton->setObjectName(QStringLiteral("clearAllButton"));
    for (QPushButton *b : {m_removeButton, m_clearAllButton}) {
        b->setStyleSheet(QLatin1String(ListButtonStyle));
        b->setAutoDefault(false);
    }
    connect(m_removeButton, &QPushButton::clicked, this, &ButtonConfigDialog::onRemoveMapping);
    connect(m_clearAllButton, &QPushButton::clicked, this, &ButtonConfigDialog::onClearAll);
    listRow->addWidget(m_removeButton);
    listRow->addWidget(m_clearAllButton);
    listRow->addStretch();
    listLayout->addLayout(listRow);
    // The one section with a stretch factor, so spare height goes to the list and the form above
    // keeps its own size.
    root->addWidget(listGroup, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), host);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    auto *apply = new QPushButton(tr("Apply"), host);
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setAutoDefault(false);
    kivo::setPropertyAndRepolish(apply, "danger", false);
    kivo::setPropertyAndRepolish(apply, "primary", true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &ButtonConfigDialog::onApply);
    bottom->addWidget(cancel);
    bottom->addWidget(apply);
    root->addLayout(bottom);

    updateBehaviourPanel();
    // The constructor starts the tab order at this widget.
    return heading;
}

// Shows the rows the chosen behaviour uses and words them to fit. The start box serves every mode
// under a different label: released value, OFF value, default before any press, or starting point.
// Hidden boxes keep their values, so switching the behaviour back and forth loses nothing.
void ButtonConfigDialog::updateBehaviourPanel()
{
    const int mode = m_behaviourBox->currentData().toInt();
    const bool rate = mode == ButtonMapping::HoldRaise || mode == ButtonMapping::HoldLower;
    m_valueLabel->setVisible(!rate);
    m_valueSpin->setVisible(!rate);
    for (QWidget *w : std::initializer_list<QWidget *>{m_speedLabel, m_speedSpin, m_lowestLabel, m_lowestSpin,
                                                       m_highestLabel, m_highestSpin})
        w->setVisible(rate);

    // The start box's suffix depends on both the mode and the unit. It is therefore set here,
    // while onUnitChanged sets the suffixes of the other boxes and then calls this function.
    const QString pressSuffix = m_crsfUnits ? tr("  (0 = off, 2047 = on)") : tr(" %  (0 = off, 100 = on)");
    const QString rateSuffix = m_crsfUnits ? tr("  (0 = bottom, 1024 = middle, 2047 = top)")
                                           : tr(" %  (0 = bottom, 50 = middle, 100 = top)");
    switch (mode) {
    case ButtonMapping::HoldRaise:
        m_valueLabel->clear();
        m_startLabel->setText(tr("Starts at:"));
        m_startSpin->setSuffix(rateSuffix);
        m_descriptionLabel->setText(tr("Hold to slowly raise the value. Release to hold it at the current position. "
                                       "Good for: motor speed up, gimbal up/right, camera zoom in."));
        break;
    case ButtonMapping::HoldLower:
        m_valueLabel->clear();
        m_startLabel->setText(tr("Starts at:"));
        m_startSpin->setSuffix(rateSuffix);
        m_descriptionLabel->setText(tr("Hold to slowly lower the value. Release to hold it at the current position. "
                                       "Good for: motor speed down, gimbal down/left, camera zoom out."));
        break;
    case ButtonMapping::Toggle:
        m_valueLabel->setText(tr("Value when ON:"));
        m_startLabel->setText(tr("Value when OFF:"));
        m_startSpin->setSuffix(pressSuffix);
        m_descriptionLabel->setText(tr("First press switches to the ON value and stays. Next press switches back to "
                                       "OFF. Good for: light on/off, landing gear, arming, mode select."));
        break;
    case ButtonMapping::SwitchPosition:
        m_valueLabel->setText(tr("This position's value:"));
        m_startLabel->setText(tr("Default value (before any press):"));
        m_startSpin->setSuffix(m_crsfUnits ? QString() : tr(" %"));
        m_descriptionLabel->setText(
            tr("Press to set the channel to this position's value and hold it. Map several buttons to the SAME "
               "channel with different values to make a multi-position switch (e.g. motor Off / Idle-up 1 / "
               "Idle-up 2). Good for: motor RPM, flight modes."));
        break;
    // Press, and also a mode value the cases above do not know; mappingLine falls back the same
    // way.
    default:
        m_valueLabel->setText(tr("Value when pressed:"));
        m_startLabel->setText(tr("Value when released:"));
        m_startSpin->setSuffix(pressSuffix);
        m_descriptionLabel->setText(tr("Sends the \"pressed\" value while the button is held, then returns to the "
                                       "\"released\" value on release. Good for: horn, lights, pit limiter."));
        break;
    }
    // The rate rows and the description's length change what the form needs.
    if (m_baseMinimumHeight > 0)
        fitMinimumHeightToContent(this, m_baseMinimumHeight);
}

// Switches the form between percent and CRSF units while keeping what the values mean. Everything
// goes through CRSF: a shown 50 % is read as 1024, the flag flips, and 1024 is shown; switching
// back turns it into 50 again.
void ButtonConfigDialog::onUnitChanged()
{
    // All five values are read before the flag and the ranges change. Afterwards toCrsf would take
    // them for the new unit, and a shrinking range would already have cut them, for example 1024
    // down to 100.
    const int value = toCrsf(m_valueSpin->value());
    const int speed = toCrsf(m_speedSpin->value());
    const int lowest = toCrsf(m_lowestSpin->value());
    const int highest = toCrsf(m_highestSpin->value());
    const int start = toCrsf(m_startSpin->value());

    m_crsfUnits = m_unitBox->currentData().toBool();
    const int top = m_crsfUnits ? CrsfMax : PercentMax;
    for (QSpinBox *s : {m_valueSpin, m_lowestSpin, m_highestSpin, m_startSpin})
        s->setRange(0, top);
    if (m_crsfUnits) {
        // Speed starts at 1 where the other boxes start at 0, since a rate of 0 would never move
        // the value. A CRSF speed of 10 or less rounds to 0 % and is lifted to 1 by the range.
        m_speedSpin->setRange(1, CrsfSpeedMax);
        m_valueSpin->setSuffix(tr("  (0 = off, 2047 = on)"));
        m_speedSpin->setSuffix(tr(" /s  (1024 = full sweep in 2s)"));
        m_speedSpin->setToolTip(tr("How fast the value changes while the button is held, in CRSF units per "
                                   "second.\nHigher = moves faster. 1024/s = full range in 2 seconds."));
        m_lowestSpin->setSuffix(QString());
        m_highestSpin->setSuffix(QString());
    } else {
        m_speedSpin->setRange(1, PercentSpeedMax);
        m_valueSpin->setSuffix(tr(" %  (0 = off, 100 = on)"));
        m_speedSpin->setSuffix(tr(" %/s  (50 = full sweep in 2s)"));
        m_speedSpin->setToolTip(tr("How fast the value changes while the button is held.\nHigher = moves faster. "
                                   "50%/s = full range in 2 seconds."));
        m_lowestSpin->setSuffix(tr(" %"));
        m_highestSpin->setSuffix(tr(" %"));
    }
    // Set only now that the new ranges are in place; a value of 2047 would not fit the percent
    // range.
    m_valueSpin->setValue(toShown(value));
    m_speedSpin->setValue(toShown(speed));
    m_lowestSpin->setValue(toShown(lowest));
    m_highestSpin->setValue(toShown(highest));
    m_startSpin->setValue(toShown(start));

    // Stored at once and not on Apply, so the choice of unit outlasts a cancelled dialog.
    QSettings().setValue(QLatin1String(UnitsKey), m_crsfUnits);
    updateBehaviourPanel();
    // The list lines print values in the shown unit. Redrawing drops the selection but leaves
    // m_editingIndex alone, so an edit in progress still updates its own row.
    refillMappingList();
}

// ---- records ---------------------------------------------------------------

void ButtonConfigDialog::setButtonMappings(const ButtonMappingSet &set)
{
    // A copy: adding, removing and clearing change only the dialog's own set, not the caller's.
    m_set = set;
    refillMappingList();
}

// The position in the list matters: a code's device number is an index into it, so the same
// devices in another order make stored codes point at different hardware. The names are matched to
// the devices by that same index.
void ButtonConfigDialog::setInputDevices(const QList<InputDevice *> &devices, const QStringList &names)
{
    m_devices.clear();
    for (InputDevice *d : devices)
        m_devices.append(d);
    m_deviceNames = names;
    // The held codes named the old devices: take the baseline again, so a
    // control held on the new list is not captured before it is released.
    m_held.clear();
    // The baseline is left to the next poll that finds a connected device. Until then nothing is
    // captured.
    m_needsBaseline = true;
    // Both texts contain button names, and these change with the device names and with the number
    // of devices.
    refreshCaptureLabel();
    refillMappingList();
}

void ButtonConfigDialog::setChannelRange(int first, int last)
{
    m_channelBox->clear();
    // Both ends are included. The item data is the zero-based channel and the text is one higher,
    // so 2 reads CH3; mappingLine adds the same 1.
    for (int ch = first; ch <= last; ++ch)
        m_channelBox->addItem(tr("CH%1").arg(ch + 1), ch);
    m_channelBox->setCurrentIndex(0);
}

// ---- codes -----------------------------------------------------------------

bool ButtonConfigDialog::isCodePressed(ButtonCode code) const
{
    return isHeldIn(viewOf(m_devices), code);
}

// Splits a code into a device number and a number within that device. With two devices and no
// names given, code PerDevice + 3 is control 3 of index 1 and reads "Device 2" followed by that
// control's name. With a single device the prefix is dropped, and a negative code gives an empty
// string.
QString ButtonConfigDialog::buttonName(ButtonCode code) const
{
    if (code < 0)
        return QString();
    const int local = code % ButtonCodes::PerDevice;
    const int index = code / ButtonCodes::PerDevice;
    const QString name = buttonCodeName(local);
    if (m_devices.size() <= 1)
        return name;
    const QString device = index < m_deviceNames.size() ? m_deviceNames.at(index) : tr("Device %1").arg(index + 1);
    return QStringLiteral("%1 \u00B7 %2").arg(device, name);
}

// One past the highest code worth testing. An empty device list still counts as one device, so the
// loops have a full range to run over.
int ButtonConfigDialog::codeCount() const
{
    return ButtonCodes::PerDevice * std::max<int>(1, int(m_devices.size()));
}

bool ButtonConfigDialog::anyDeviceConnected() const
{
    // The pointer is tested first because a QPointer turns null once its device is deleted.
    return std::any_of(m_devices.cbegin(), m_devices.cend(),
                       [](const QPointer<InputDevice> &d) { return d && d->isConnected(); });
}

// Refreshes the devices' state. Both callers do this right before reading which codes are held, so
// the answer is not left over from an earlier tick.
void ButtonConfigDialog::pollDevices()
{
    for (const QPointer<InputDevice> &d : std::as_const(m_devices))
        if (d && d->isConnected())
            d->poll();
}

// The codes held down right now, in ascending order: first device first, then by control number.
QList<ButtonCode> ButtonConfigDialog::pressedCodes() const
{
    const DeviceView view = viewOf(m_devices);
    QList<ButtonCode> out;
    for (ButtonCode code = 0; code < codeCount(); ++code)
        if (isHeldIn(view, code))
            out.append(code);
    return out;
}

// Marks whatever is down at this moment as already held. Such a control has to be released and
// pressed again before onPollButtons captures it, so a button resting under a hand does not slip
// into a new or edited mapping.
void ButtonConfigDialog::takeHeldBaseline()
{
    m_held.clear();
    if (!anyDeviceConnected())
        return;
    pollDevices();
    for (ButtonCode code : pressedCodes())
        m_held.insert(code);
}

// ---- capture ---------------------------------------------------------------

void ButtonConfigDialog::onPollButtons()
{
    // Runs on every timer tick and captures only the change from released to pressed. A button
    // held over ten ticks is captured on the first; the other nine find it in m_held. Releasing it
    // removes it from m_held, and a second press is then found in m_captured and not added twice.
    if (!anyDeviceConnected())
        return;
    pollDevices();
    // The first poll after a device change only records what is down. The early return matters:
    // capture starts with the next tick.
    if (m_needsBaseline) {
        m_needsBaseline = false;
        for (ButtonCode code : pressedCodes())
            m_held.insert(code);
        return;
    }
    if (!m_captureArmed)
        return;

    const DeviceView view = viewOf(m_devices);
    bool added = false;
    for (ButtonCode code = 0; code < codeCount(); ++code) {
        if (!isHeldIn(view, code)) {
            // Forgetting a released code is what lets its next press count as new.
            m_held.remove(code);
            continue;
        }
        if (m_held.contains(code))
            continue;
        if (!m_captured.contains(code)) {
            // Appending keeps the order of pressing, and onAddMapping makes the first code the
            // mapping's main button.
            m_captured.append(code);
            added = true;
        }
        m_held.insert(code);
    }
    // The label is touched only when something was added, not on every tick.
    if (added) {
        refreshCaptureLabel();
        m_addButton->setEnabled(true);
    }
}

// Shows the captured codes, or the prompt when there are none. It reads m_captured, m_editingIndex
// and the device list, so callers change those first and refresh last.
void ButtonConfigDialog::refreshCaptureLabel()
{
    if (!m_captured.isEmpty()) {
        QStringList names;
        for (ButtonCode code : std::as_const(m_captured))
            names << buttonName(code);
        const QString prefix = m_editingIndex >= 0 ? tr("Editing — ") : QString();
        m_captureLabel->setText(prefix + tr("%1  (press more to add)").arg(names.join(QStringLiteral("  +  "))));
        m_captureLabel->setStyleSheet(QLatin1String(CapturedStyle));
    } else {
        m_captureLabel->setText(m_devices.size() < 2 ? tr("Press a button or hat on your wheel...")
                                                     : tr("Press a button or hat on your joystick or throttle..."));
        m_captureLabel->setStyleSheet(QLatin1String(PromptStyle));
    }
}

// Ends any edit and starts an empty capture. The form's fields keep their contents.
void ButtonConfigDialog::onResetCapture()
{
    m_captured.clear();
    m_editingIndex = -1;
    m_captureArmed = true;
    m_addButton->setEnabled(false);
    m_addButton->setText(tr("Add Mapping"));
    takeHeldBaseline();
    refreshCaptureLabel();
}

void ButtonConfigDialog::onClearCapturedButtons()
{
    // The editing row and the button's text stay: the mapping under edit
    // gets whatever is captured next.
    m_captured.clear();
    // Without a fresh baseline, a control still held down could be treated as newly pressed and
    // land straight back in the emptied capture.
    takeHeldBaseline();
    m_addButton->setEnabled(false);
    refreshCaptureLabel();
}

// ---- mappings --------------------------------------------------------------

void ButtonConfigDialog::onAddMapping()
{
    if (m_captured.isEmpty())
        return;
    // Trimmed first, so a name of nothing but spaces counts as missing.
    const QString name = m_nameEdit->text().trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(this, tr("Error"), tr("Please enter an action name."));
        return;
    }
    const int mode = m_behaviourBox->currentData().toInt();
    // Only the two hold modes use the limits; in the other modes those boxes are hidden, and an
    // error about them would puzzle the user. The start may sit on a limit: with 20 to 80, a start
    // of 20 passes and 10 is refused. Each refusal returns with the form and the capture
    // untouched, ready for correction.
    if (mode == ButtonMapping::HoldRaise || mode == ButtonMapping::HoldLower) {
        if (m_lowestSpin->value() >= m_highestSpin->value()) {
            QMessageBox::warning(this, tr("Error"), tr("Min must be less than Max."));
            return;
        }
        if (m_startSpin->value() < m_lowestSpin->value() || m_startSpin->value() > m_highestSpin->value()) {
            QMessageBox::warning(this, tr("Error"), tr("Start must be between Min and Max."));
            return;
        }
    }
    ButtonMapping m;
    m.name = name;
    m.buttonIndex = m_captured.first();
    // Every code after the first; empty when only one control was pressed.
    m.extraButtons = m_captured.mid(1);
    m.channel = m_channelBox->currentData().toInt();
    m.mode = mode;
    // Values are converted to CRSF whatever the form shows, so a record means the same after the
    // unit is switched. The hidden boxes are stored too.
    m.outputValue = toCrsf(m_valueSpin->value());
    m.rateUnitsPerSec = toCrsf(m_speedSpin->value());
    m.minValue = toCrsf(m_lowestSpin->value());
    m.maxValue = toCrsf(m_highestSpin->value());
    m.startValue = toCrsf(m_startSpin->value());
    m.activatesPitLimiter = m_pitLimiterCheck->isChecked();

    // An edited mapping keeps its row. The upper bound matters after onClearAll, which empties the
    // set but leaves the index: the mapping is then added as a new one.
    if (m_editingIndex >= 0 && m_editingIndex < m_set.mappings.size())
        m_set.mappings[m_editingIndex] = m;
    else
        m_set.upsertMapping(m);

    refillMappingList();
    m_nameEdit->clear();
    m_pitLimiterCheck->setChecked(false);
    // Must come last, as it empties the captured codes and the editing index used above. Channel,
    // behaviour and values stay in the form for the next mapping.
    onResetCapture();
}

// Loads the selected mapping into the form and makes it the one under edit. Its codes become the
// captured ones, so pressing another control adds to them, while Clear Buttons starts them afresh.
void ButtonConfigDialog::onMappingSelected()
{
    const int row = m_mappingList->currentRow();
    const bool valid = row >= 0 && row < m_set.mappings.size();
    m_removeButton->setEnabled(valid);
    if (!valid)
        return;

    const ButtonMapping &m = m_set.mappings.at(row);
    m_editingIndex = row;
    // A stored list may name a code twice; capture holds each once.
    m_captured.clear();
    for (ButtonCode code : m.allButtons())
        if (!m_captured.contains(code))
            m_captured.append(code);

    m_nameEdit->setText(m.name);
    // findData gives -1 for a value the box does not hold, and passing that on would leave the box
    // with no selection.
    if (const int i = m_channelBox->findData(m.channel); i >= 0)
        m_channelBox->setCurrentIndex(i);
    if (const int i = m_behaviourBox->findData(m.mode); i >= 0)
        m_behaviourBox->setCurrentIndex(i);
    m_valueSpin->setValue(toShown(m.outputValue));
    m_speedSpin->setValue(toShown(m.rateUnitsPerSec));
    m_lowestSpin->setValue(toShown(m.minValue));
    m_highestSpin->setValue(toShown(m.maxValue));
    m_startSpin->setValue(toShown(m.startValue));
    m_pitLimiterCheck->setChecked(m.activatesPitLimiter);
    updateBehaviourPanel();

    // A control held while the row is clicked must not join the mapping.
    takeHeldBaseline();
    m_addButton->setText(tr("Update Mapping"));
    m_addButton->setEnabled(true);
    refreshCaptureLabel();
}

void ButtonConfigDialog::onRemoveMapping()
{
    const int row = m_mappingList->currentRow();
    if (row < 0 || row >= m_set.mappings.size())
        return;
    // The rows below move up by one, so an editing index kept from before could name a different
    // mapping; it is reset further down.
    m_set.mappings.removeAt(row);
    // The refill keeps the selection slot silent, so the state of the edit has to be put right
    // here by hand.
    refillMappingList();
    // The captured codes and the form stay, so a further click adds them anew.
    m_editingIndex = -1;
    m_addButton->setText(tr("Add Mapping"));
    refreshCaptureLabel();
}

void ButtonConfigDialog::onClearAll()
{
    if (m_set.mappings.isEmpty())
        return;
    const auto answer = QMessageBox::question(this, tr("Clear All"),
                                              tr("Are you sure you want to remove all button mappings?"),
                                              QMessageBox::Yes | QMessageBox::No);
    // Closing the question without an answer also counts as not Yes and keeps the mappings.
    if (answer != QMessageBox::Yes)
        return;
    m_set.mappings.clear();
    refillMappingList();
}

void ButtonConfigDialog::onApply()
{
    // Nothing is left to collect: m_set already holds each added, updated or removed mapping. What
    // is typed in the form but not yet added is not part of it.
    accept();
}

void ButtonConfigDialog::onInfoClicked()
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(tr("About Button Mappings"));
    box.setTextFormat(Qt::RichText);
    box.setText(tr(
        "<b>Button Mappings</b><br><br>Map buttons from your wheel base to RC car channels or special functions."
        "<br><br><b>How to Map a Button:</b><br>"
        "1. Press a button, hat direction or axis on your device.<br>"
        "2. Enter an action name (for example Horn or Lights).<br>"
        "3. Pick the output channel: buttons use CH3 to CH12 (CH1 carries steering, CH2 throttle and "
        "brake).<br>"
        "4. Choose what the button does and set its values.<br>"
        "5. Click Add Mapping, then Apply to save.<br><br>"
        "<b>Button Behaviors:</b><br>"
        "<b>Press</b>: sends its value while held and the released value otherwise.<br>"
        "<b>Press to toggle</b>: each press switches between the ON and the OFF value.<br>"
        "<b>Switch position</b>: each press sets the channel to that button's value.<br>"
        "<b>Hold to raise</b> / <b>Hold to lower</b>: the value moves while held and stays where you let go."
        "<br><br><b>Pairing buttons:</b><br>"
        "Press more than one control before adding: any of them triggers the mapping.<br><br>"
        "<b>Output Channels:</b><br>"
        "CH1 carries steering and CH2 throttle and brake. Buttons use CH3 to CH12. On a helicopter only CH5 "
        "and up take effect.<br><br>"
        "<b>Pit Limiter:</b><br>"
        "Tick \"Activate Pit Limiter when pressed\" to hold the pit limiter on while the button is down."));
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background: #F3F5F8; } QMessageBox QLabel { color: #0F1720; }"
        " QMessageBox QPushButton { background: #E6EAF0; color: #0F1720; border: none; border-radius: 4px;"
        " padding: 8px 24px; font-weight: bold; }"
        " QMessageBox QPushButton:hover { background: #CFD6DF; }"));
    // Blocks here but runs its own event loop, so the poll timer goes on and buttons pressed while
    // the help is open are still captured.
    box.exec();
}

// ---- list ------------------------------------------------------------------

QString ButtonConfigDialog::shownValue(int crsf) const
{
    // A CRSF number stands bare and a percentage carries its sign: 1024 reads "1024" or "50%".
    return m_crsfUnits ? QString::number(crsf) : QString::number(crsfToPercent(crsf)) + QLatin1Char('%');
}

// Builds one row of the list. In percent, a Press mapping named Horn on channel 2, with 2047
// pressed and 0 released, ends in "CH3 (press 100%, release 0%)".
QString ButtonConfigDialog::mappingLine(const ButtonMapping &m) const
{
    QStringList names;
    for (ButtonCode code : m.allButtons())
        names << buttonName(code);
    const QString codes = names.isEmpty() ? tr("(none)") : names.join(QStringLiteral(" / "));
    const QString channel = QString::number(m.channel + 1);
    // One arg() call: a name holding "%4" must stay as typed.
    QString line;
    switch (m.mode) {
    case ButtonMapping::HoldRaise:
        line = tr("%1 - %2 -> CH%3 (+%4/s, %5..%6, start %7)")
                   .arg(m.name, codes, channel, shownValue(m.rateUnitsPerSec), shownValue(m.minValue),
                        shownValue(m.maxValue), shownValue(m.startValue));
        break;
    case ButtonMapping::HoldLower:
        line = tr("%1 - %2 -> CH%3 (-%4/s, %5..%6, start %7)")
                   .arg(m.name, codes, channel, shownValue(m.rateUnitsPerSec), shownValue(m.minValue),
                        shownValue(m.maxValue), shownValue(m.startValue));
        break;
    case ButtonMapping::Toggle:
        // The OFF value comes first, then the ON value.
        line = tr("%1 - %2 -> CH%3 (Toggle: %4 / %5)")
                   .arg(m.name, codes, channel, shownValue(m.startValue), shownValue(m.outputValue));
        break;
    case ButtonMapping::SwitchPosition:
        line = tr("%1 - %2 -> CH%3 (Position: %4)").arg(m.name, codes, channel, shownValue(m.outputValue));
        break;
    default:
        line = tr("%1 - %2 -> CH%3 (press %4, release %5)")
                   .arg(m.name, codes, channel, shownValue(m.outputValue), shownValue(m.startValue));
        break;
    }
    if (m.activatesPitLimiter)
        line += tr(" [PIT]");
    return line;
}

// Rebuilds the list in the order of m_set.mappings. The slots use the current row directly as an
// index into that list, so there must be exactly one item per mapping and no sorting.
void ButtonConfigDialog::refillMappingList()
{
    // The refill drops the selection; the selection slot must not see a
    // half-filled list.
    const QSignalBlocker blocker(m_mappingList);
    m_mappingList->clear();
    for (const ButtonMapping &m : std::as_const(m_set.mappings))
        m_mappingList->addItem(mappingLine(m));
    // With its signals blocked the list cannot report the lost selection, so the button is
    // switched off here.
    m_removeButton->setEnabled(false);
}

} // namespace velarc
