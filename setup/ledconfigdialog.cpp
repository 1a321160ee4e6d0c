/*
 * Runs the LED strip dialog on m_settings, a working copy that the control handlers write to and
 * the controls are drawn from. The constructor builds a fixed frame, applies the window chrome,
 * then builds the settings inside the scroll area; setLedSettings loads a record through the same
 * handlers a user's edit would run. The colour wheel is shared: the mode decides whether it edits
 * the global colour, the selected LED or the selected zone. Code that sets a control to show a
 * value blocks that control's signals where its handler would otherwise write back or rebuild
 * again. Save just accepts the dialog, while Apply to Receiver hands the copy to the controller at
 * once and starts a push whose result comes back by signal.
 */
#include "setup/ledconfigdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "setup/colorwheelwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

namespace {

const char *const ValueStyle = "color: #0F1720; font-weight: bold;";
const char *const MutedStyle = "color: #5B6675; font-size: 9pt;";
// The placeholders are filled by chained arg() calls in the order red, green, blue, so green gives
// "rgb(0, 255, 0)".
const char *const SwatchStyle = "background: rgb(%1, %2, %3); border: 2px solid #E6EAF0; border-radius: 6px;";
const char *const NavButtonStyle =
    "QPushButton { background: #F7F9FB; border: 1px solid #E6EAF0; padding: 10px 20px; font-size: 11pt; }"
    "QPushButton:hover { background: #E6EAF0; border: 1px solid #0F1720; }"
    "QPushButton:disabled { color: #8A94A3; }";
const char *const ZoneListStyle =
    "QListWidget { background: #F7F9FB; border: 1px solid #E6EAF0; border-radius: 4px; }"
    "QListWidget::item { padding: 6px; border-bottom: 1px solid #E6EAF0; }"
    "QListWidget::item:selected { background: #E3F2FC; }"
    "QListWidget::item:hover { background: #E6EAF0; }";
// The size limits apply to the content without its border: 18 px plus 1 px of border on both sides
// makes 20, which is InfoButtonSide, and the 10 px radius is half of that, so the button is round.
// Change these numbers together.
const char *const InfoButtonStyle =
    "QPushButton { border-radius: 10px; background: transparent; border: 1px solid #E6EAF0; color: #5B6675;"
    " padding: 0px; min-width: 18px; max-width: 18px; min-height: 18px; max-height: 18px; }"
    "QPushButton:hover { background: #E6EAF0; }";
const char *const InfoBoxStyle =
    "QMessageBox { background: #F3F5F8; }"
    "QMessageBox QLabel { color: #0F1720; }"
    "QMessageBox QPushButton { background: #E6EAF0; color: #0F1720; border: none; border-radius: 4px;"
    " padding: 8px 24px; font-weight: bold; }"
    "QMessageBox QPushButton:hover { background: #CFD6DF; }";

constexpr int ZoneListHeight = 120;
constexpr int SwatchWidth = 60;
constexpr int SwatchHeight = 40;
constexpr int InfoButtonSide = 20;

QColor toQColor(const RgbColor &c)
{
    return QColor(c.r, c.g, c.b);
}

// Converts to RGB once, so the three channels come from the same conversion even when the colour
// is held as HSV. Alpha is dropped.
RgbColor toRgb(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return RgbColor{quint8(rgb.red()), quint8(rgb.green()), quint8(rgb.blue())};
}

// Fills an item with its own background brush: the list's style sheet draws
// item borders, which hides the brush the zone colour is shown with.
class ZoneItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The fill goes down before the base class paints, so that the text, borders and selection
        // are drawn over it. An item with no background brush gets the base painting alone.
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, background.value<QBrush>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// White text on dark zones, black on light ones, by the plain channel mean.
QColor zoneTextColor(const RgbColor &c)
{
    // Pure green gives 255 / 3 = 85 and gets white text; yellow gives 510 / 3 = 170 and gets
    // black. A mean of exactly 128 still counts as dark.
    return (int(c.r) + int(c.g) + int(c.b)) / 3 <= 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// Moves the focusable widgets of subtree, in their Tab order, to follow
// after (and its own children) on Tab. A widget moves with its children.
void keepTabOrderAfter(QWidget *after, QWidget *subtree)
{
    // The widgets are collected before any is moved, because setTabOrder rewrites the very chain
    // this loop walks. The chain is circular, so the walk ends when it comes back to subtree.
    QList<QWidget *> moving;
    for (QWidget *w = subtree->nextInFocusChain(); w != subtree; w = w->nextInFocusChain()) {
        if (!subtree->isAncestorOf(w) || w->focusPolicy() == Qt::NoFocus)
            continue;
        // A widget inside the last one taken is left out, since it moves along with it. Comparing
        // with the last one is enough as long as children follow their parent in the chain.
        if (moving.isEmpty() || !moving.last()->isAncestorOf(w))
            moving << w;
    }
    // Each widget is hooked behind the one before it: for a, b and c the calls are (after, a), (a,
    // b), (b, c), which keeps their order. With nothing collected the chain stays as it was.
    QWidget *previous = after;
    for (QWidget *w : std::as_const(moving)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace

LedConfigDialog::LedConfigDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Configure LED Strip"));
    setMinimumSize(420, 650);
    buildFrame();
    // Without a controller the dialog can still be edited, but onTriggerConfig then returns at
    // once, so there is no push result to listen for.
    if (m_controller)
        connect(m_controller, &VelarcController::ledConfigPushFinished, this, &LedConfigDialog::onLedPushFinished);
    kivo::applyDialogChrome(this, QString());
    // The settings are built once the chrome is in place, each group straight
    // into the body: every widget is styled once, not again when the chrome
    // or a layout moves a built subtree.
    buildBody();
    // Set after buildBody, whose call of updateGroupVisibility would otherwise fit the height to a
    // body still being finished. From here on, changes of mode before the first show refit it.
    m_chromed = true;
    fitHeightToContent();
}

void LedConfigDialog::fitHeightToContent()
{
    // Sizes measured before a group was shown or hidden are kept until the
    // window is laid out again: have them measured anew.
    m_scroll->widget()->updateGeometry();
    m_scroll->updateGeometry();
    // Walks the direct items of the outer layout until itemAt returns null. The button row is a
    // nested layout, not a widget, so it is passed over here and covered by invalidating the
    // layout below.
    for (int i = 0; QLayoutItem *item = layout()->itemAt(i); ++i) {
        if (QWidget *w = item->widget())
            w->updateGeometry();
    }
    layout()->invalidate();
    const QSize body = m_scroll->widget()->sizeHint();
    // This hint counts the scroll area at its own size hint, which Qt caps, so that share is
    // swapped for the body's full height. With a whole of 600, a scroll area of 400 and a body of
    // 900, the wanted height is 600 - 400 + 900 = 1100.
    const QSize whole = sizeHint();
    // Everything without scrolling, as far as the screen allows.
    const int wanted = whole.height() - m_scroll->sizeHint().height() + body.height();
    const QScreen *s = screen();
    // With no screen known, the wanted height itself is the limit, so nothing is cut.
    const int room = s ? s->availableGeometry().height() : wanted;
    // The upper bound is raised to the minimum height because std::clamp needs its low bound not
    // to exceed its high one: on a screen with 600 px free and a minimum of 650, the dialog gets
    // 650. With 1040 px free, a wanted 1100 becomes 1040.
    const int h = std::clamp(wanted, minimumHeight(), std::max(minimumHeight(), room));
    // Room for the vertical scroll bar is added up front. Horizontal scrolling is switched off, so
    // a bar taking its width from the content would leave no way to reach what it cut off.
    const int w = std::max(minimumWidth(), whole.width() + m_scroll->verticalScrollBar()->sizeHint().width());
    resize(w, h);
}

// Builds what stays put: an empty scroll area that takes all spare height, and the Cancel and Save
// row below it. buildBody fills the scroll area later and needs m_scroll to exist.
void LedConfigDialog::buildFrame()
{
    auto *outer = new QVBoxLayout(this);
    // Lines the content up with the chrome's title.
    outer->setContentsMargins(24, 8, 24, 20);
    outer->setSpacing(12);
    // The settings are taller than many screens: they scroll, the buttons stay.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ledScroll"));
    // Lets the body follow the width of the scroll area; otherwise it would keep its own size when
    // the dialog is resized.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_save = new QPushButton(tr("Save Settings"), this);
    kivo::setPropertyAndRepolish(m_save, "danger", false);
    kivo::setPropertyAndRepolish(m_save, "primary", true);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_save);
    outer->addLayout(bottom);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &LedConfigDialog::onApply);
}

void LedConfigDialog::buildBody()
{
    // In place first, so that what is built into it is styled once.
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The body was made without a parent; the scroll area takes ownership of it here and deletes
    // it with itself.
    m_scroll->setWidget(body);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    header->setSpacing(8);
    auto *heading = new QLabel(tr("LED Strip Configuration"), body);
    heading->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: bold; font-size: 10pt;"));
    auto *info = new QPushButton(QStringLiteral("?"), body);
    info->setFixedSize(InfoButtonSide, InfoButtonSide);
    info->setStyleSheet(QString::fromLatin1(InfoButtonStyle));
    info->setToolTip(tr("About LED Strip Control"));
    info->setCursor(Qt::PointingHandCursor);
    connect(info, &QPushButton::clicked, this, &LedConfigDialog::onInfoClicked);
    header->addWidget(heading);
    header->addWidget(info);
    header->addStretch();
    layout->addLayout(header);

    // Basic settings.
    auto *basic = new QGroupBox(tr("Basic Settings"), body);
    auto *grid = new QGridLayout(basic);
    grid->setSpacing(8);
    grid->addWidget(new QLabel(tr("LED Count:"), basic), 0, 0);
    m_ledCount = new QSpinBox(basic);
    m_ledCount->setObjectName(QStringLiteral("ledCount"));
    m_ledCount->setRange(1, MaxLedCount);
    // The starting value comes from a default LedSettings, so the box and a fresh record agree
    // before setLedSettings is called.
    m_ledCount->setValue(LedSettings{}.ledCount);
    grid->addWidget(m_ledCount, 0, 1);
    m_power = new QCheckBox(tr("Power ON"), basic);
    m_power->setObjectName(QStringLiteral("ledPower"));
    m_power->setChecked(true);
    grid->addWidget(m_power, 1, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Brightness:"), basic), 2, 0);
    // The value labels get their first text by hand, because the sliders are set before their
    // handlers are connected. A new starting value for a slider needs its label changed too.
    m_brightnessValue = new QLabel(QStringLiteral("99%"), basic);
    m_brightnessValue->setObjectName(QStringLiteral("ledBrightnessValue"));
    m_brightnessValue->setStyleSheet(QString::fromLatin1(ValueStyle));
    grid->addWidget(m_brightnessValue, 2, 1);
    m_brightness = new QSlider(Qt::Horizontal, basic);
    m_brightness->setObjectName(QStringLiteral("ledBrightness"));
    m_brightness->setRange(0, MaxBrightness);
    m_brightness->setValue(MaxBrightness);
    grid->addWidget(m_brightness, 3, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Active LEDs:"), basic), 4, 0);
    m_activeValue = new QLabel(QStringLiteral("100%"), basic);
    m_activeValue->setObjectName(QStringLiteral("ledActiveValue"));
    m_activeValue->setStyleSheet(QString::fromLatin1(ValueStyle));
    grid->addWidget(m_activeValue, 4, 1);
    m_active = new QSlider(Qt::Horizontal, basic);
    m_active->setObjectName(QStringLiteral("ledActive"));
    m_active->setRange(0, 100);
    m_active->setValue(100);
    grid->addWidget(m_active, 5, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Mode:"), basic), 6, 0);
    m_mode = new QComboBox(basic);
    m_mode->setObjectName(QStringLiteral("ledMode"));
    // The order of the items matters: onModeChanged and setLedSettings work with the row, taking 0
    // as global, 1 as per-LED and 2 as range. Inserting or reordering items means changing both.
    m_mode->addItem(tr("Global (All LEDs same color)"), QStringLiteral("global"));
    m_mode->addItem(tr("Per-LED (Individual colors)"), QStringLiteral("per_led"));
    m_mode->addItem(tr("Range (Percentage zones)"), QStringLiteral("range"));
    grid->addWidget(m_mode, 6, 1);
    grid->addWidget(new QLabel(tr("Power Button:"), basic), 7, 0);
    m_powerButton = new QComboBox(basic);
    m_powerButton->setObjectName(QStringLiteral("ledPowerButton"));
    // The button number is kept as item data because rows are shifted by this entry: "Button 0" is
    // row 1. -1 stands for no button.
    m_powerButton->addItem(tr("None"), -1);
    for (int i = 0; i < PowerButtonCount; ++i)
        m_powerButton->addItem(tr("Button %1").arg(i), i);
    grid->addWidget(m_powerButton, 7, 1);
    layout->addWidget(basic);

    // Connected after the ranges and starting values are set, so building the controls runs no
    // handler and leaves m_settings at its defaults.
    connect(m_ledCount, &QSpinBox::valueChanged, this, &LedConfigDialog::onLedCountChanged);
    connect(m_power, &QCheckBox::toggled, this, &LedConfigDialog::onPowerToggled);
    connect(m_brightness, &QSlider::valueChanged, this, &LedConfigDialog::onBrightnessChanged);
    connect(m_active, &QSlider::valueChanged, this, &LedConfigDialog::onActivePercentageChanged);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &LedConfigDialog::onModeChanged);
    connect(m_powerButton, &QComboBox::currentIndexChanged, this, &LedConfigDialog::onPowerButtonChanged);

    // Colour.
    auto *colorGroup = new QGroupBox(tr("Color"), body);
    auto *colorLayout = new QVBoxLayout(colorGroup);
    colorLayout->setSpacing(8);
    auto *wheelRow = new QHBoxLayout;
    m_wheel = new ColorWheelWidget(colorGroup);
    m_wheel->setObjectName(QStringLiteral("ledColorWheel"));
    m_wheel->setFixedSize(WheelSide, WheelSide);
    wheelRow->addStretch();
    wheelRow->addWidget(m_wheel);
    wheelRow->addStretch();
    colorLayout->addLayout(wheelRow);
    auto *previewRow = new QHBoxLayout;
    m_swatch = new QFrame(colorGroup);
    m_swatch->setObjectName(QStringLiteral("ledSwatch"));
    m_swatch->setFixedSize(SwatchWidth, SwatchHeight);
    // The swatch and its label start at green and keep it until updateColorPreview first reads the
    // wheel.
    m_swatch->setStyleSheet(QString::fromLatin1(SwatchStyle).arg(0).arg(255).arg(0));
    m_rgbLabel = new QLabel(QStringLiteral("R: 0  G: 255  B: 0"), colorGroup);
    m_rgbLabel->setObjectName(QStringLiteral("ledRgbLabel"));
    m_rgbLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt;"));
    previewRow->addWidget(m_swatch);
    previewRow->addWidget(m_rgbLabel);
    previewRow->addStretch();
    colorLayout->addLayout(previewRow);
    layout->addWidget(colorGroup);
    connect(m_wheel, &ColorWheelWidget::colorChanged, this, &LedConfigDialog::onColorWheelChanged);

    // LED selection (per-LED mode).
    m_ledGroup = new QGroupBox(tr("LED Selection"), body);
    m_ledGroup->setObjectName(QStringLiteral("ledSelection"));
    auto *ledLayout = new QHBoxLayout(m_ledGroup);
    ledLayout->setSpacing(12);
    m_previousLed = new QPushButton(tr("< Back"), m_ledGroup);
    m_previousLed->setObjectName(QStringLiteral("ledPrevious"));
    // Left without text here; updateLedLabel fills it at the end of buildBody and after each
    // change of the count or the selected LED.
    m_ledLabel = new QLabel(m_ledGroup);
    m_ledLabel->setObjectName(QStringLiteral("ledLabel"));
    m_ledLabel->setAlignment(Qt::AlignCenter);
    m_ledLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 14pt; font-weight: bold; padding: 0 20px;"));
    m_nextLed = new QPushButton(tr("Next >"), m_ledGroup);
    m_nextLed->setObjectName(QStringLiteral("ledNext"));
    m_previousLed->setStyleSheet(QString::fromLatin1(NavButtonStyle));
    m_nextLed->setStyleSheet(QString::fromLatin1(NavButtonStyle));
    ledLayout->addWidget(m_previousLed);
    ledLayout->addWidget(m_ledLabel, 1);
    ledLayout->addWidget(m_nextLed);
    layout->addWidget(m_ledGroup);
    connect(m_previousLed, &QPushButton::clicked, this, &LedConfigDialog::onPreviousLed);
    connect(m_nextLed, &QPushButton::clicked, this, &LedConfigDialog::onNextLed);

    // Range zones (range mode).
    m_zoneGroup = new QGroupBox(tr("Range Zones"), body);
    m_zoneGroup->setObjectName(QStringLiteral("ledZones"));
    auto *zoneLayout = new QVBoxLayout(m_zoneGroup);
    zoneLayout->setSpacing(8);
    m_zoneList = new QListWidget(m_zoneGroup);
    m_zoneList->setObjectName(QStringLiteral("ledZoneList"));
    m_zoneList->setFixedHeight(ZoneListHeight);
    m_zoneList->setStyleSheet(QString::fromLatin1(ZoneListStyle));
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted along with the list.
    m_zoneList->setItemDelegate(new ZoneItemDelegate(m_zoneList));
    zoneLayout->addWidget(m_zoneList);
    auto *zoneButtons = new QHBoxLayout;
    m_addZone = new QPushButton(tr("+ Add Zone"), m_zoneGroup);
    m_addZone->setObjectName(QStringLiteral("ledAddZone"));
    kivo::setPropertyAndRepolish(m_addZone, "danger", false);
    kivo::setPropertyAndRepolish(m_addZone, "primary", true);
    m_removeZone = new QPushButton(tr("- Remove Zone"), m_zoneGroup);
    m_removeZone->setObjectName(QStringLiteral("ledRemoveZone"));
    m_removeZone->setStyleSheet(QStringLiteral("background: #FDE8E8;"));
    zoneButtons->addWidget(m_addZone);
    zoneButtons->addWidget(m_removeZone);
    zoneLayout->addLayout(zoneButtons);
    auto *bounds = new QHBoxLayout;
    bounds->addWidget(new QLabel(tr("Start %:"), m_zoneGroup));
    m_zoneStart = new QSpinBox(m_zoneGroup);
    m_zoneStart->setObjectName(QStringLiteral("ledZoneStart"));
    m_zoneStart->setRange(0, 100);
    m_zoneStart->setValue(0);
    bounds->addWidget(m_zoneStart);
    bounds->addWidget(new QLabel(tr("End %:"), m_zoneGroup));
    m_zoneEnd = new QSpinBox(m_zoneGroup);
    m_zoneEnd->setObjectName(QStringLiteral("ledZoneEnd"));
    m_zoneEnd->setRange(0, 100);
    m_zoneEnd->setValue(100);
    bounds->addWidget(m_zoneEnd);
    zoneLayout->addLayout(bounds);
    auto *zoneHint = new kivo::WrapLabel(tr("Select a zone and use the color wheel to set its color."), m_zoneGroup);
    zoneHint->setStyleSheet(QString::fromLatin1(MutedStyle));
    zoneLayout->addWidget(zoneHint);
    layout->addWidget(m_zoneGroup);
    connect(m_zoneList, &QListWidget::currentRowChanged, this, &LedConfigDialog::onZoneSelected);
    connect(m_addZone, &QPushButton::clicked, this, &LedConfigDialog::onAddZone);
    connect(m_removeZone, &QPushButton::clicked, this, &LedConfigDialog::onRemoveZone);
    connect(m_zoneStart, &QSpinBox::valueChanged, this, &LedConfigDialog::onZoneStartChanged);
    connect(m_zoneEnd, &QSpinBox::valueChanged, this, &LedConfigDialog::onZoneEndChanged);

    // Apply to the receiver.
    auto *applyGroup = new QGroupBox(tr("Apply to Receiver"), body);
    auto *applyLayout = new QVBoxLayout(applyGroup);
    auto *applyHint = new kivo::WrapLabel(
        tr("Click to send configuration to the LED strip receiver.\nThis triggers a 20-second configuration window."),
        applyGroup);
    applyHint->setStyleSheet(QString::fromLatin1(MutedStyle));
    m_applyToReceiver = new QPushButton(tr("Apply to Receiver (USB)"), applyGroup);
    m_applyToReceiver->setObjectName(QStringLiteral("ledApplyToReceiver"));
    m_applyToReceiver->setStyleSheet(QStringLiteral("background: #E3F2FC; padding: 12px;"));
    applyLayout->addWidget(applyHint);
    applyLayout->addWidget(m_applyToReceiver);
    layout->addWidget(applyGroup);
    connect(m_applyToReceiver, &QPushButton::clicked, this, &LedConfigDialog::onTriggerConfig);

    // Built after the buttons below it (and the chrome's close X), the
    // settings would come after them on Tab: they keep their place before.
    keepTabOrderAfter(m_scroll, body);

    // Brings the list, labels, buttons and group visibility in line with the default record, so
    // the dialog is consistent even if setLedSettings is not called. These need all the widgets
    // above to exist.
    rebuildZoneList();
    updateLedLabel();
    updateGroupVisibility();
}

QColor LedConfigDialog::wheelColor() const
{
    return m_wheel->color();
}

// ---- loading ----

void LedConfigDialog::setLedSettings(const LedSettings &settings)
{
    // The whole record is taken first, so that parts with no control of their own, such as the
    // zones, the LED colours and the selected indices, are in place before the handlers below
    // adjust them.
    m_settings = settings;

    // Each control is set and its handler run with what the control shows,
    // so a value it cannot show (a count of 1000, brightness 150) is taken
    // as shown, clamped, whatever the control held before.
    {
        const QSignalBlocker block(m_ledCount);
        m_ledCount->setValue(settings.ledCount);
    }
    // Run by hand because the signal was blocked, and because setValue emits nothing when the
    // value is unchanged. It also pulls the selected LED into the range of the new count.
    onLedCountChanged(m_ledCount->value());
    {
        const QSignalBlocker block(m_brightness);
        m_brightness->setValue(settings.brightness);
    }
    onBrightnessChanged(m_brightness->value());
    {
        const QSignalBlocker block(m_power);
        m_power->setChecked(settings.powerOn);
    }
    onPowerToggled(m_power->isChecked());
    {
        const QSignalBlocker block(m_active);
        m_active->setValue(settings.activePercentage);
    }
    onActivePercentageChanged(m_active->value());

    // The mode: the groups' visibility only; the colour is shown below.
    const int modeIndex = settings.mode == LedSettings::PerLed ? 1 : settings.mode == LedSettings::Range ? 2 : 0;
    {
        const QSignalBlocker block(m_mode);
        m_mode->setCurrentIndex(modeIndex);
    }
    // The row is stored directly as the mode, so Global, PerLed and Range must have the values 0,
    // 1 and 2. A stored mode that is neither PerLed nor Range ends up as 0.
    m_settings.mode = modeIndex;
    updateGroupVisibility();

    // No item for the stored button: the combo keeps its item and the record its value.
    const int buttonItem = m_powerButton->findData(settings.powerButtonIndex);
    // Signals are left on here: onPowerButtonChanged writes back the number held in the item's
    // data, which is the one just looked up.
    if (buttonItem >= 0 && buttonItem != m_powerButton->currentIndex())
        m_powerButton->setCurrentIndex(buttonItem);

    // With zones present this also puts the wheel on a zone's colour and moves an invalid zone
    // selection to the first zone. It therefore comes before the global colour is shown, and Range
    // mode returns to the zone's colour at the end.
    rebuildZoneList();

    showColor(m_settings.globalColor);
    updateLedLabel();

    if (m_settings.mode == LedSettings::Range && !m_settings.rangeZones.isEmpty())
        showSelectedZoneColor();
}

// ---- colour ----

void LedConfigDialog::showColor(const RgbColor &color)
{
    {
        // Unblocked, the wheel's signal would run onColorWheelChanged and store the colour being
        // shown as if the user had picked it. The preview has to be refreshed by hand for the same
        // reason.
        const QSignalBlocker block(m_wheel);
        m_wheel->setColor(toQColor(color));
    }
    updateColorPreview();
}

// Shows the first entry stored for the selected LED. An LED without an entry shows the global
// colour, and so do the other modes, which is how onModeChanged uses this for Global.
void LedConfigDialog::showCurrentLedColor()
{
    if (m_settings.mode == LedSettings::PerLed) {
        for (const LedColor &entry : std::as_const(m_settings.ledColors)) {
            if (entry.index == m_settings.selectedLedIndex) {
                showColor(entry.color);
                return;
            }
        }
    }
    showColor(m_settings.globalColor);
}

void LedConfigDialog::showSelectedZoneColor()
{
    // With no valid selection the wheel keeps the colour it has.
    if (hasSelectedZone())
        showColor(m_settings.rangeZones.at(m_settings.selectedZoneIndex).color);
}

void LedConfigDialog::updateColorPreview()
{
    // Reads the wheel rather than m_settings, so a caller must set the wheel first.
    const QColor c = m_wheel->color();
    m_swatch->setStyleSheet(QString::fromLatin1(SwatchStyle).arg(c.red()).arg(c.green()).arg(c.blue()));
    // Each channel is padded to three characters, so 7 becomes two blanks and a 7. In the label's
    // fixed-width font the text then keeps its width while the colour is dragged.
    m_rgbLabel->setText(QStringLiteral("R: %1  G: %2  B: %3")
                            .arg(c.red(), 3, 10, QLatin1Char(' '))
                            .arg(c.green(), 3, 10, QLatin1Char(' '))
                            .arg(c.blue(), 3, 10, QLatin1Char(' ')));
}

// Handles a colour picked on the wheel and stores it where the mode points. In Range mode with no
// zone selected nothing is stored, and just the preview follows the wheel.
void LedConfigDialog::onColorWheelChanged(QColor color)
{
    const RgbColor rgb = toRgb(color);
    if (m_settings.mode == LedSettings::PerLed) {
        m_settings.setLedColor(m_settings.selectedLedIndex, rgb);
    } else if (m_settings.mode == LedSettings::Range) {
        if (hasSelectedZone()) {
            m_settings.rangeZones[m_settings.selectedZoneIndex].color = rgb;
            // The row's background and its black or white text both depend on the colour, so the
            // list is rebuilt. That sets the wheel again, but with its signals blocked, so this
            // handler is not re-entered.
            rebuildZoneList();
        }
    } else {
        m_settings.globalColor = rgb;
    }
    updateColorPreview();
}

// ---- simple controls ----

void LedConfigDialog::onLedCountChanged(int value)
{
    m_settings.ledCount = value;
    // Lowering the count from 60 to 30 with index 59 selected moves the selection to 29, the new
    // last LED. The stored colours of LEDs beyond the count are left in the record.
    if (m_settings.selectedLedIndex >= value)
        m_settings.selectedLedIndex = value - 1;
    // A stored index below the first LED points at none: start at the first.
    if (m_settings.selectedLedIndex < 0)
        m_settings.selectedLedIndex = 0;
    updateLedLabel();
}

void LedConfigDialog::onBrightnessChanged(int value)
{
    // Kept as the slider's own number, with no scaling, so the label and the record show the same
    // figure.
    m_settings.brightness = value;
    m_brightnessValue->setText(QStringLiteral("%1%").arg(value));
}

void LedConfigDialog::onActivePercentageChanged(int value)
{
    m_settings.activePercentage = value;
    m_activeValue->setText(QStringLiteral("%1%").arg(value));
}

void LedConfigDialog::onPowerToggled(bool checked)
{
    m_settings.powerOn = checked;
}

void LedConfigDialog::onPowerButtonChanged(int index)
{
    // A combo box reports -1 when it has no current item; the stored button is then kept.
    if (index < 0)
        return;
    m_settings.powerButtonIndex = m_powerButton->itemData(index).toInt();
}

void LedConfigDialog::onModeChanged(int index)
{
    // Any row other than 1 or 2, including -1 for none, selects Global.
    m_settings.mode = index == 1 ? LedSettings::PerLed : index == 2 ? LedSettings::Range : LedSettings::Global;
    updateGroupVisibility();
    if (m_settings.mode == LedSettings::Range) {
        // Reselects a valid zone and loads its bounds before its colour is shown. With no zones
        // the wheel keeps its colour.
        rebuildZoneList();
        showSelectedZoneColor();
    } else {
        showCurrentLedColor();
    }
}

void LedConfigDialog::updateGroupVisibility()
{
    // At most one of the two groups is shown, and in Global mode neither is. Once the dialog is on
    // screen its height is left alone, and the scroll area takes up the difference.
    m_ledGroup->setVisible(m_settings.mode == LedSettings::PerLed);
    m_zoneGroup->setVisible(m_settings.mode == LedSettings::Range);
    // Before the dialog is first shown its height follows the loaded mode.
    if (m_chromed && !isVisible())
        fitHeightToContent();
}

// ---- LED navigation ----

void LedConfigDialog::updateLedLabel()
{
    // The index counts from 0 and the label from 1: index 0 of 60 reads "LED 1 / 60". There Back
    // is disabled, and Next is disabled at index 59, so the navigation does not wrap around.
    m_ledLabel->setText(tr("LED %1 / %2").arg(m_settings.selectedLedIndex + 1).arg(m_settings.ledCount));
    m_previousLed->setEnabled(m_settings.selectedLedIndex > 0);
    m_nextLed->setEnabled(m_settings.selectedLedIndex < m_settings.ledCount - 1);
}

void LedConfigDialog::onPreviousLed()
{
    if (m_settings.selectedLedIndex <= 0)
        return;
    --m_settings.selectedLedIndex;
    updateLedLabel();
    // Moving to another LED changes no stored colour: the wheel is set with its signals blocked.
    showCurrentLedColor();
}

void LedConfigDialog::onNextLed()
{
    if (m_settings.selectedLedIndex >= m_settings.ledCount - 1)
        return;
    ++m_settings.selectedLedIndex;
    updateLedLabel();
    showCurrentLedColor();
}

// ---- zones ----

bool LedConfigDialog::hasSelectedZone() const
{
    // Guards each direct use of selectedZoneIndex as an index into the zones. It is false for -1,
    // for an empty list and for an index past the end.
    return m_settings.selectedZoneIndex >= 0 && m_settings.selectedZoneIndex < m_settings.rangeZones.size();
}

// Redraws the whole list from m_settings and then restores the selection. It runs after every
// change to a zone, so the row texts and colours have this one source.
void LedConfigDialog::rebuildZoneList()
{
    {
        // Clearing and refilling change the current row, and unblocked that would run
        // onZoneSelected and overwrite selectedZoneIndex before it is used below. The block ends
        // with this scope.
        const QSignalBlocker block(m_zoneList);
        m_zoneList->clear();
        for (qsizetype i = 0; i < m_settings.rangeZones.size(); ++i) {
            const LedZone &zone = m_settings.rangeZones.at(i);
            auto *item = new QListWidgetItem(
                tr("Zone %1: %2% - %3%").arg(i + 1).arg(zone.startPercent).arg(zone.endPercent));
            item->setBackground(QBrush(toQColor(zone.color)));
            item->setForeground(QBrush(zoneTextColor(zone.color)));
            m_zoneList->addItem(item);
        }
    }
    // A selection that no longer fits falls back to the first zone. With no zones at all the index
    // is left as it is and hasSelectedZone stays false.
    if (hasSelectedZone())
        selectZone(m_settings.selectedZoneIndex);
    else if (!m_settings.rangeZones.isEmpty())
        selectZone(0);
    m_removeZone->setEnabled(!m_settings.rangeZones.isEmpty());
}

// The common path for a click in the list and for rebuildZoneList: records the row, then shows its
// colour and bounds. A row of -1, sent when the list has no current item, leaves the selection as
// it was.
void LedConfigDialog::selectZone(int row)
{
    if (row < 0 || row >= m_settings.rangeZones.size())
        return;
    m_settings.selectedZoneIndex = row;
    // On a click the list is already at this row; after a rebuild it usually is not. Blocking
    // keeps onZoneSelected from calling back into this method.
    if (m_zoneList->currentRow() != row) {
        const QSignalBlocker block(m_zoneList);
        m_zoneList->setCurrentRow(row);
    }
    const LedZone &zone = m_settings.rangeZones.at(row);
    showColor(zone.color);
    // Unblocked, loading the bounds would run their handlers, which rebuild the list and come back
    // here in the middle of the update.
    const QSignalBlocker blockStart(m_zoneStart);
    const QSignalBlocker blockEnd(m_zoneEnd);
    m_zoneStart->setValue(zone.startPercent);
    m_zoneEnd->setValue(zone.endPercent);
}

void LedConfigDialog::onZoneSelected(int row)
{
    selectZone(row);
}

void LedConfigDialog::onAddZone()
{
    LedZone zone;
    // A new zone begins where the last one in the list ends: after 0 - 30 it is 30 - 100, and the
    // first zone is 0 - 100. It is the list order that counts, not the highest end.
    zone.startPercent = m_settings.rangeZones.isEmpty() ? 0 : m_settings.rangeZones.last().endPercent;
    zone.endPercent = 100;
    zone.color = m_settings.globalColor;
    m_settings.rangeZones.append(zone);
    // The new zone is selected before the rebuild, so the wheel and the bounds are ready to edit
    // it.
    m_settings.selectedZoneIndex = int(m_settings.rangeZones.size() - 1);
    rebuildZoneList();
}

void LedConfigDialog::onRemoveZone()
{
    if (!hasSelectedZone())
        return;
    m_settings.rangeZones.removeAt(m_settings.selectedZoneIndex);
    // The index is kept, so the zone after the removed one becomes selected. Removing the last of
    // three moves it from 2 to 1; removing the single remaining zone leaves -1, meaning none.
    if (m_settings.selectedZoneIndex >= m_settings.rangeZones.size())
        m_settings.selectedZoneIndex = int(m_settings.rangeZones.size() - 1);
    rebuildZoneList();
}

void LedConfigDialog::onZoneStartChanged(int value)
{
    if (!hasSelectedZone())
        return;
    // Stored first, because the rebuild takes the row text from the record and sets the spin box
    // back from it.
    m_settings.rangeZones[m_settings.selectedZoneIndex].startPercent = value;
    rebuildZoneList();
}

void LedConfigDialog::onZoneEndChanged(int value)
{
    if (!hasSelectedZone())
        return;
    // Same path as for the start: the record first, then the list drawn from it.
    m_settings.rangeZones[m_settings.selectedZoneIndex].endPercent = value;
    rebuildZoneList();
}

// ---- receiver ----

void LedConfigDialog::onTriggerConfig()
{
    // One push at a time: a click while the controller still has one pending is ignored, whoever
    // started it.
    if (!m_controller || m_controller->isLedPushPending())
        return;
    // Handed over before the connection is checked, so the controller has the current settings
    // even when no receiver is connected and the warning below is shown.
    m_controller->setLedSettings(m_settings);
    if (m_controller->isReceiverConnected()) {
        // The button is changed before the push begins. Should the push finish within the call,
        // onLedPushFinished still runs last and the button does not stay disabled.
        m_applyToReceiver->setEnabled(false);
        m_applyToReceiver->setText(tr("Pushing to receiver..."));
        m_controller->pushLedConfig();
    } else {
        QMessageBox::warning(this, tr("Receiver Not Connected"),
                             tr("Connect the ORN Receiver via USB-C first.\n\nOpen the Peripherals panel in the main "
                                "window and connect to the port labeled \"Arduino Nano RP2040 Connect\", then come "
                                "back here and press Apply to Receiver again."));
    }
}

void LedConfigDialog::onLedPushFinished(bool success, const QString &message)
{
    // This is where the button comes back, on success and failure alike. It is restored before the
    // message box, which holds this method until it is closed.
    m_applyToReceiver->setEnabled(true);
    m_applyToReceiver->setText(tr("Apply to Receiver (USB)"));
    if (success)
        QMessageBox::information(this, tr("Configuration Saved"), message);
    else
        QMessageBox::warning(this, tr("Configuration Failed"), message);
}

void LedConfigDialog::onApply()
{
    // Closes the dialog with the edits held in m_settings. Nothing goes to the controller or the
    // receiver from here.
    accept();
}

void LedConfigDialog::onInfoClicked()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("About LED Strip Control"));
    box.setIcon(QMessageBox::Information);
    // Set explicitly because the text relies on its bold and line break tags.
    box.setTextFormat(Qt::RichText);
    box.setText(tr(
        "<b>LED Strip Control</b><br><br>Control an addressable LED strip (WS2812/NeoPixel) connected to the RP2040 "
        "receiver.<br><br>"
        "<b>Basic Settings:</b><br>"
        "\u2022 LED Count: the number of LEDs in the strip (1-300)<br>"
        "\u2022 Power: turns the strip on or off<br>"
        "\u2022 Brightness: 0-99%<br>"
        "\u2022 Active LEDs: the percentage of the strip that lights up<br><br>"
        "<b>Color Wheel:</b><br>"
        "\u2022 The outer ring picks the hue<br>"
        "\u2022 The inner square picks saturation and brightness<br><br>"
        "<b>Mode:</b><br>"
        "\u2022 Global: all LEDs the same color<br>"
        "\u2022 Per-LED: a color for each LED (Back/Next buttons)<br>"
        "\u2022 Range: percentage zones, e.g. 0-30% red, 30-70% green, 70-100% blue<br><br>"
        "<b>Power Button:</b><br>"
        "A physical button can toggle the LEDs. Its state at power-up decides whether they start on or off.<br><br>"
        "<b>Apply to Receiver (USB):</b><br>"
        "Connect the ORN Receiver over USB-C from the Peripherals panel. The settings are written to the receiver's "
        "flash in under a second and persist across reboots. At runtime, CH12 toggles the strip."));
    box.setStyleSheet(QString::fromLatin1(InfoBoxStyle));
    box.exec();
}

} // namespace velarc
