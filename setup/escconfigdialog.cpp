/*
 * Edits a working copy of the drive settings on three tabs: changes in the controls are written to
 * the record, and loading a record sets the controls from it. Steering changes also go to the
 * controller at once so the car responds, and closing without Apply sends back the endpoints read
 * at construction. The throttle values may belong to a stored preset, and then each edit is
 * written to the preset store immediately. The frame is built first, then the tabs inside it, and
 * a record can be loaded only after both exist. Code that loads values blocks or guards signals
 * where an echo would change the record, the store or the trim.
 */
#include "setup/escconfigdialog.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "profiles/escpreset.h"
#include "profiles/profilemanager.h"
#include "setup/crsfrangepreview.h"
#include "setup/steeringrangepreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace velarc {

namespace {

const char *const CardTitleStyle = "color: #0F1720; font-weight: bold; font-size: 11pt; border: none;";
const char *const ModeTitleStyle = "color: #0F1720; font-weight: bold; font-size: 12pt; border: none;";
const char *const SubtitleStyle = "color: #8A94A3; font-size: 9pt; border: none;";
const char *const RowTitleStyle = "color: #0F1720; font-weight: bold; font-size: 10pt; border: none;";
const char *const RowLabelStyle = "color: #5B6675; font-size: 9pt; border: none;";
const char *const ValueLabelStyle =
    "color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt; border: none; min-width: 30px;";
const char *const PitValueLabelStyle =
    "color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt; border: none; min-width: 40px;";
const char *const CaptionStyle = "color: #8A94A3; font-size: 9pt; font-weight: bold; letter-spacing: 1px; border: none;";
const char *const ItalicNoteStyle = "color: #8A94A3; font-size: 9pt; font-style: italic; border: none;";
// The arrow buttons are sized to zero, in line with the NoButtons setting in addCrsfRow, so the
// narrow field is left to the digits.
const char *const CrsfSpinStyle =
    "QSpinBox { color: #0F1720; font-family: 'Geist Mono'; font-size: 10pt; background: #F7F9FB; border: 1px solid "
    "#E6EAF0; border-radius: 4px; padding: 2px 4px; }QSpinBox::up-button, QSpinBox::down-button { width: 0; height: 0; }";
const char *const TrimButtonStyle =
    "QPushButton { background:#E6EAF0; color:#0F1720; border:none; border-radius:4px; padding:4px; font-weight:bold; "
    "}QPushButton:hover { background:#CFD6DF; }";

// The label has no parent yet; the widget that owns the layout it is added to takes it over.
QLabel *styledLabel(const QString &text, const char *style, bool wrap = false)
{
    QLabel *l = wrap ? new kivo::WrapLabel(text) : new QLabel(text);
    l->setStyleSheet(QString::fromLatin1(style));
    return l;
}

// Made on its page: what is added to it is styled once, where a card
// built apart is styled again, all of it, when it joins the page.
QFrame *makeCard(QWidget *page, int spacing, QVBoxLayout **layout)
{
    // The card becomes a child of the page but is not placed in the page's layout: the caller
    // still has to add it there. The card's own layout comes back through the out parameter.
    auto *card = new QFrame(page);
    card->setProperty("dlgCard", true);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 14);
    v->setSpacing(spacing);
    *layout = v;
    return card;
}

// Icon label (hidden), title over subtitle, stretch.
void addHeader(QVBoxLayout *card, const QString &title, const QString &subtitle, const QString &icon = QString(),
               const char *titleStyle = CardTitleStyle)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *iconLabel = new QLabel(icon);
    iconLabel->setFixedSize(28, 28);
    iconLabel->setAlignment(Qt::AlignCenter);
    // An explicit hide outlasts the showing of the dialog, and a hidden widget takes no room in
    // the row, so the title starts at the left edge.
    iconLabel->hide();
    row->addWidget(iconLabel);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(styledLabel(title, titleStyle));
    texts->addWidget(styledLabel(subtitle, SubtitleStyle));
    row->addLayout(texts);
    row->addStretch();
    card->addLayout(row);
}

// The stretch pushes the check box to the right edge. It is returned unchecked and unconnected, so
// the caller sets its state before wiring it.
QCheckBox *addTitleRow(QVBoxLayout *card, const QString &title, const QString &description)
{
    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(styledLabel(title, RowTitleStyle));
    auto *desc = styledLabel(description, SubtitleStyle);
    texts->addWidget(desc);
    row->addLayout(texts);
    row->addStretch();
    auto *box = new QCheckBox;
    row->addWidget(box);
    card->addLayout(row);
    return box;
}

QSlider *addValueSliderRow(QVBoxLayout *card, const QString &text, int min, int max, QLabel **valueOut,
                           const char *valueStyle = ValueLabelStyle)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *label = styledLabel(text, RowLabelStyle);
    label->setFixedWidth(110);
    row->addWidget(label);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(min, max);
    slider->setSingleStep(1);
    row->addWidget(slider, 1);
    // Left empty because the unit differs from row to row ("15s", "40%" or a bare number). The
    // caller writes the first text and keeps it up to date through valueOut.
    auto *value = styledLabel(QString(), valueStyle);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    card->addLayout(row);
    *valueOut = value;
    return slider;
}

} // namespace

EscConfigDialog::EscConfigDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Drive Settings"));
    // CustomizeWindowHint switches off the default title bar hints, so the title and the close
    // button have to be asked for by name.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
                   & ~Qt::WindowSystemMenuHint);
    setMinimumSize(780, 600);
    resize(820, 650);

    // The endpoints are read before a control here can change them. They are what done() sends
    // back when the dialog closes without Apply, because steering edits reach the car while it is
    // open.
    if (m_controller) {
        const AxisSettings current = m_controller->axisSettings();
        m_savedLeft = current.steeringLeft;
        m_savedCenter = current.steeringCenter;
        m_savedRight = current.steeringRight;
    }

    // Creates the scroll area and the content widget with its layout, which the steps below need.
    // buildTabs comes last because it adds the tab widget to that layout.
    buildUi();
    kivo::applyDialogChrome(this, QString());
    // The tabs are built into the content once it is in place, each page
    // joining its tab before it is filled: every widget is styled once, not
    // again each time a built subtree moves.
    m_scroll->setWidget(m_scrollContent);
    buildTabs();
}

EscConfigDialog::~EscConfigDialog() = default;

// Looked up afresh on each use. The result is null without a controller, so callers check it
// before touching presets.
ProfileManager *EscConfigDialog::presets() const
{
    return m_controller ? m_controller->profileManager() : nullptr;
}

QString EscConfigDialog::trimReadout(int center)
{
    // A negative number brings its own minus sign, so only the plus is added by hand. A centre one
    // above TrimCenter reads (+1), one below reads (-1), and TrimCenter itself reads (+0).
    const int trim = center - TrimCenter;
    return QStringLiteral("center %1  (%2%3)")
        .arg(center)
        .arg(trim >= 0 ? QStringLiteral("+") : QString())
        .arg(trim);
}

// ---- building ----

void EscConfigDialog::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_scroll = scroll;
    m_scrollContent = content;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    contentLayout->setSpacing(12);
    // The stretch gives the scroll area all spare height, so the footer stays in view while the
    // tabs scroll.
    outer->addWidget(scroll, 1);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("dlgFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    auto *f = new QHBoxLayout(footer);
    f->setContentsMargins(16, 10, 16, 10);
    auto *reset = new QPushButton(tr("Reset to defaults"));
    reset->setProperty("ghost", true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one of them. It is switched off for the other buttons made here so that Enter goes to Apply.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &EscConfigDialog::onResetToDefaults);
    f->addWidget(reset);
    f->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    f->addWidget(cancel);
    auto *apply = new QPushButton(tr("Apply"));
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setProperty("primary", true);
    connect(apply, &QPushButton::clicked, this, &EscConfigDialog::onApply);
    f->addWidget(apply);
    outer->addWidget(footer);
}

void EscConfigDialog::buildTabs()
{
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("driveTabs"));
    m_scrollContent->layout()->addWidget(m_tabs);
    // The order of these calls is the order of the tabs. All three must run before the lines
    // below, which use controls from the Throttle and Car pages.
    buildThrottleTab(addTabPage(tr("Throttle / Brake")));
    buildSteeringTab(addTabPage(tr("Steering")));
    buildCarTab(addTabPage(tr("Car")));

    // Enabled states and the preset buttons, from the default record.
    setEscRowsEnabled(isCustomMode(m_settings.escMode));
    // The Car tab sets its values before its connections exist, so no slot has enabled or disabled
    // the dependent controls yet. That is done by hand here.
    m_decelSlider->setEnabled(m_settings.smoothDeceleration);
    m_pitSlider->setEnabled(m_settings.pitLimiterEnabled);
    m_rampSlider->setEnabled(m_settings.softStartEnabled);
    m_floorSlider->setEnabled(m_settings.softStartEnabled);
    m_reverseButtonSpin->setEnabled(m_settings.reverseEnabled);
    m_reverseMaxSpin->setEnabled(m_settings.reverseEnabled);
    m_detectButton->setEnabled(m_settings.reverseEnabled);
    updatePresetButtons();
}

QWidget *EscConfigDialog::addTabPage(const QString &title)
{
    auto *page = new QWidget;
    m_tabs->addTab(page, title);
    return page;
}

// Builds a label, slider and number field that follow each other. The caller connects only to the
// slider: a typed number moves the slider, and the slider's signal then reaches the dialog's slot.
EscConfigDialog::CrsfRow EscConfigDialog::addCrsfRow(QBoxLayout *into, const QString &text, int value)
{
    CrsfRow row;
    auto *h = new QHBoxLayout;
    h->setSpacing(4);
    auto *label = new QLabel(text);
    label->setFixedWidth(110);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt; border: none;").arg(QStringLiteral("#0F1720")));
    h->addWidget(label);
    row.slider = new QSlider(Qt::Horizontal);
    row.slider->setRange(0, CrsfMax);
    row.slider->setSingleStep(1);
    row.slider->setValue(value);
    h->addWidget(row.slider, 1);
    row.spin = new QSpinBox;
    row.spin->setRange(0, CrsfMax);
    row.spin->setValue(value);
    row.spin->setFixedWidth(65);
    row.spin->setAlignment(Qt::AlignRight);
    row.spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    row.spin->setStyleSheet(QString::fromLatin1(CrsfSpinStyle));
    h->addWidget(row.spin);
    row.value = new QLabel(QString::number(value));
    row.value->hide();
    h->addWidget(row.value);
    // setRowSilently finds the number field through this property, so the name must be the same in
    // both places.
    row.slider->setProperty("_spinBox", QVariant::fromValue<QObject *>(row.spin));
    // The row is a local that is returned by value, so the connections work with the widget
    // pointers and not with the row itself.
    QSlider *slider = row.slider;
    QSpinBox *spin = row.spin;
    QLabel *hidden = row.value;
    // The two-way link ends by itself because setting an unchanged value emits nothing. Typing
    // 1500 moves the slider to 1500, the slider sets the field to 1500, and there it stops.
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    connect(spin, &QSpinBox::valueChanged, hidden, [hidden](int v) { hidden->setText(QString::number(v)); });
    // The widgets have no parent until now; adding the row hands them to the card that owns the
    // layout.
    into->addLayout(h);
    return row;
}

void EscConfigDialog::buildThrottleTab(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(12);

    // Each makeCard call points this at the new card's layout, so the lines after a call fill that
    // card. Moving a line past the next makeCard would move its widget to another card.
    QVBoxLayout *c = nullptr;
    QFrame *mode = makeCard(page, 6, &c);
    addHeader(c, tr("ESC Mode"), tr("How throttle and brake channels are combined"), QString(), ModeTitleStyle);
    m_escModeList = new QComboBox;
    m_escModeList->setObjectName(QStringLiteral("escModeList"));
    // At least 240 wide, and wide enough for its longest entry in the kit's font.
    m_escModeList->setMinimumWidth(240);
    m_escModeList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->addWidget(m_escModeList, 0, Qt::AlignLeft);
    v->addWidget(mode);

    m_crsfCard = makeCard(page, 8, &c);
    m_crsfCard->setObjectName(QStringLiteral("crsfValuesCard"));
    addHeader(c, tr("CRSF Values"), tr("CRSF values for motor control"));
    c->addSpacing(4);
    m_neutral = addCrsfRow(c, tr("Neutral"), m_settings.escNeutral);
    m_forward = addCrsfRow(c, tr("Full Forward"), m_settings.escFullForward);
    m_reverse = addCrsfRow(c, tr("Full Reverse"), m_settings.escFullReverse);
    m_neutral.slider->setObjectName(QStringLiteral("neutralSlider"));
    m_forward.slider->setObjectName(QStringLiteral("forwardSlider"));
    m_reverse.slider->setObjectName(QStringLiteral("reverseSlider"));
    c->addSpacing(4);
    c->addWidget(styledLabel(tr("CRSF RANGE PREVIEW"), CaptionStyle));
    m_crsfPreview = new CrsfRangePreview;
    m_crsfPreview->setValues(m_settings.escFullReverse, m_settings.escNeutral, m_settings.escFullForward);
    c->addWidget(m_crsfPreview);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_savePresetButton = new QPushButton(tr("Save as Preset..."));
    m_savePresetButton->setObjectName(QStringLiteral("savePresetButton"));
    m_savePresetButton->setProperty("small", true);
    m_savePresetButton->setAutoDefault(false);
    buttons->addWidget(m_savePresetButton);
    m_deletePresetButton = new QPushButton(tr("Delete Preset"));
    m_deletePresetButton->setObjectName(QStringLiteral("deletePresetButton"));
    m_deletePresetButton->setProperty("danger", true);
    m_deletePresetButton->setAutoDefault(false);
    buttons->addWidget(m_deletePresetButton);
    buttons->addStretch();
    auto *calibrate = new QPushButton(tr("Radio Calibration"));
    calibrate->setObjectName(QStringLiteral("radioCalibrationButton"));
    calibrate->setAutoDefault(false);
    calibrate->setStyleSheet(QStringLiteral("QPushButton { font-size: 10pt; padding: 6px 12px; background: #E3F2FC; } "
                                            "QPushButton:hover { background: #CDEBFF; }"));
    buttons->addWidget(calibrate);
    c->addLayout(buttons);
    v->addWidget(m_crsfCard);
    v->addStretch();

    // The list and the rows get their values before the slots below are connected, so building the
    // page neither changes the record nor writes to a preset.
    refreshEscModeList();
    connect(m_escModeList, &QComboBox::currentIndexChanged, this, &EscConfigDialog::onEscModeChanged);
    connect(m_neutral.slider, &QSlider::valueChanged, this, &EscConfigDialog::onNeutralSliderChanged);
    connect(m_forward.slider, &QSlider::valueChanged, this, &EscConfigDialog::onForwardSliderChanged);
    connect(m_reverse.slider, &QSlider::valueChanged, this, &EscConfigDialog::onReverseSliderChanged);
    connect(m_savePresetButton, &QPushButton::clicked, this, &EscConfigDialog::onSavePreset);
    connect(m_deletePresetButton, &QPushButton::clicked, this, &EscConfigDialog::onDeletePreset);
    connect(calibrate, &QPushButton::clicked, this, &EscConfigDialog::onRadioCalibration);
    // Keeps the list in step when presets change, whether from this dialog or elsewhere. With this
    // dialog as the receiver, the connection ends when it is destroyed.
    if (ProfileManager *store = presets())
        connect(store, &ProfileManager::escPresetsChanged, this, &EscConfigDialog::onEscPresetsChanged);
}

void EscConfigDialog::buildSteeringTab(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(12);

    QVBoxLayout *c = nullptr;
    QFrame *trimCard = makeCard(page, 8, &c);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(styledLabel(tr("Steering Trim"), CardTitleStyle));
    titles->addWidget(styledLabel(tr("Center the car \u2014 adjust until it drives straight"), SubtitleStyle));
    c->addLayout(titles);
    c->addSpacing(4);
    auto *trimRow = new QHBoxLayout;
    trimRow->setSpacing(6);
    auto *trimLabel = styledLabel(tr("Trim"), "color: #0F1720; font-size: 10pt; border: none;");
    trimLabel->setFixedWidth(50);
    trimRow->addWidget(trimLabel);
    const auto trimButton = [](const QString &text) {
        auto *b = new QPushButton(text);
        b->setFixedWidth(32);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        b->setStyleSheet(QString::fromLatin1(TrimButtonStyle));
        return b;
    };
    // U+2212 is the real minus sign, which matches the plus in width better than a hyphen.
    auto *minus = trimButton(QString(QChar(0x2212)));
    minus->setObjectName(QStringLiteral("trimMinus"));
    trimRow->addWidget(minus);
    m_trimSlider = new QSlider(Qt::Horizontal);
    m_trimSlider->setObjectName(QStringLiteral("trimSlider"));
    // The slider holds the offset from TrimCenter, not the channel value: centre = trim +
    // TrimCenter. The Center row below edits the same field over the full channel range, so the
    // two are kept in step through m_trimGuard.
    m_trimSlider->setRange(-TrimRange, TrimRange);
    m_trimSlider->setSingleStep(1);
    m_trimSlider->setValue(m_settings.steeringCenter - TrimCenter);
    trimRow->addWidget(m_trimSlider, 1);
    auto *plus = trimButton(QStringLiteral("+"));
    plus->setObjectName(QStringLiteral("trimPlus"));
    trimRow->addWidget(plus);
    m_trimReadout = styledLabel(trimReadout(m_settings.steeringCenter),
                                "color: #0F1720; font-family:'Geist Mono'; font-size:10pt; border:none;");
    m_trimReadout->setObjectName(QStringLiteral("trimReadout"));
    // A fixed width keeps the slider from changing length as the text gets longer or shorter.
    m_trimReadout->setFixedWidth(150);
    m_trimReadout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trimRow->addWidget(m_trimReadout);
    c->addLayout(trimRow);
    auto *note = styledLabel(tr("Move the trim and the car responds live. Press Apply to save, or close to discard."),
                             SubtitleStyle, true);
    c->addWidget(note);
    v->addWidget(trimCard);

    m_steeringCard = makeCard(page, 8, &c);
    m_steeringCard->setObjectName(QStringLiteral("steeringEndpointsCard"));
    addHeader(c, tr("Steering Endpoints"), tr("CRSF values for servo control"));
    c->addSpacing(4);
    m_left = addCrsfRow(c, tr("Full Left"), m_settings.steeringLeft);
    m_center = addCrsfRow(c, tr("Center"), m_settings.steeringCenter);
    m_right = addCrsfRow(c, tr("Full Right"), m_settings.steeringRight);
    m_left.slider->setObjectName(QStringLiteral("steeringLeftSlider"));
    m_center.slider->setObjectName(QStringLiteral("steeringCenterSlider"));
    m_right.slider->setObjectName(QStringLiteral("steeringRightSlider"));
    c->addSpacing(4);
    c->addWidget(styledLabel(tr("STEERING RANGE"), CaptionStyle));
    m_steeringPreview = new SteeringRangePreview;
    m_steeringPreview->setValues(m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);
    c->addWidget(m_steeringPreview);
    c->addStretch();
    v->addWidget(m_steeringCard);
    v->addStretch();

    connect(m_left.slider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringLeftSliderChanged);
    connect(m_center.slider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringCenterSliderChanged);
    connect(m_right.slider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringRightSliderChanged);
    connect(m_trimSlider, &QSlider::valueChanged, this, &EscConfigDialog::onSteeringTrimChanged);
    // The buttons move the slider rather than the record, so a click takes the same path as a
    // drag, and the slider's range stops it at either end.
    connect(minus, &QPushButton::clicked, this, [this] { m_trimSlider->setValue(m_trimSlider->value() - 1); });
    connect(plus, &QPushButton::clicked, this, [this] { m_trimSlider->setValue(m_trimSlider->value() + 1); });
}

void EscConfigDialog::buildCarTab(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(12);
    QVBoxLayout *c = nullptr;

    QFrame *safety = makeCard(page, 8, &c);
    addHeader(c, tr("Throttle Safety"), tr("Protection against hardware glitches and stuck inputs"));
    c->addSpacing(4);
    m_softStartBox = addTitleRow(c, tr("Soft Start"), tr("Gradually ramps max throttle after transmission starts"));
    m_softStartBox->setObjectName(QStringLiteral("softStartBox"));
    // The slider ranges on this tab are also the limits of the record: a loaded value outside them
    // is clamped by the control, and setAxisSettings stores the clamped value.
    m_rampSlider = addValueSliderRow(c, tr("Ramp Duration"), 5, 60, &m_rampLabel);
    m_rampSlider->setObjectName(QStringLiteral("rampSlider"));
    m_floorSlider = addValueSliderRow(c, tr("Initial Speed"), 0, 50, &m_floorLabel);
    m_floorSlider->setObjectName(QStringLiteral("floorSlider"));
    c->addSpacing(4);
    m_stuckBox = addTitleRow(c, tr("Stuck Throttle Detection"),
                             tr("Blocks throttle if pedal reads 100% immediately on start"));
    m_stuckBox->setObjectName(QStringLiteral("stuckThrottleBox"));
    c->addSpacing(4);
    m_spikeBox = addTitleRow(c, tr("Throttle Spike Rejection"),
                             tr("Rejects impossible instant throttle jumps (hardware glitch)"));
    m_spikeBox->setObjectName(QStringLiteral("spikeRejectionBox"));
    c->addWidget(styledLabel(tr("Brake always overrides throttle regardless of these settings"), ItalicNoteStyle));
    v->addWidget(safety);

    QFrame *decel = makeCard(page, 8, &c);
    addHeader(c, tr("Smooth Deceleration"), tr("Engine braking simulation settings"));
    c->addSpacing(4);
    m_smoothBox = addTitleRow(c, tr("Enable Smooth Deceleration"),
                              tr("Simulates natural deceleration when throttle is released"));
    m_smoothBox->setObjectName(QStringLiteral("smoothDecelBox"));
    m_decelSlider = addValueSliderRow(c, tr("Deceleration Rate"), 1, 100, &m_decelLabel);
    m_decelSlider->setObjectName(QStringLiteral("decelSlider"));
    c->addWidget(styledLabel(tr("1% = 1 sec (fast stop), 100% = 15 sec (slow coast)"), SubtitleStyle));
    v->addWidget(decel);

    QFrame *pit = makeCard(page, 8, &c);
    addHeader(c, tr("Pit Limiter"), tr("Speed limit for pit lane driving"), QStringLiteral("P"));
    c->addSpacing(4);
    m_pitBox = addTitleRow(c, tr("Enable Pit Limiter"), tr("Activates via mapped button"));
    m_pitBox->setObjectName(QStringLiteral("pitLimiterBox"));
    m_pitSlider = addValueSliderRow(c, tr("Max CRSF Value"), 0, CrsfMax, &m_pitLabel, PitValueLabelStyle);
    m_pitSlider->setObjectName(QStringLiteral("pitSlider"));
    v->addWidget(pit);

    QFrame *reverse = makeCard(page, 8, &c);
    addHeader(c, tr("Reverse Mode"), tr("Control reverse via H-shifter or button toggle"), QStringLiteral("R"));
    c->addSpacing(4);
    m_reverseBox = addTitleRow(c, tr("Enable Reverse Mode"), tr("When enabled: Gas = backwards, Brake = stop (neutral)"));
    m_reverseBox->setObjectName(QStringLiteral("reverseBox"));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addWidget(styledLabel(tr("Toggle Button:"), RowLabelStyle));
    m_reverseButtonSpin = new QSpinBox;
    m_reverseButtonSpin->setObjectName(QStringLiteral("reverseButtonSpin"));
    // The lowest value, -1, stands for no button. A spin box shows its special text at the
    // minimum, so the range has to start at -1 for that text to appear in the right place.
    m_reverseButtonSpin->setRange(-1, ButtonCount - 1);
    m_reverseButtonSpin->setSpecialValueText(tr("None (Shifter only)"));
    m_reverseButtonSpin->setToolTip(tr("Button index to toggle reverse mode (-1 = use H-shifter only)"));
    buttonRow->addWidget(m_reverseButtonSpin);
    m_detectButton = new QPushButton(tr("Detect"));
    m_detectButton->setObjectName(QStringLiteral("detectButton"));
    m_detectButton->setProperty("small", true);
    m_detectButton->setAutoDefault(false);
    m_detectButton->setToolTip(tr("Press a button on your wheel to detect its index"));
    buttonRow->addWidget(m_detectButton);
    buttonRow->addStretch();
    c->addLayout(buttonRow);
    auto *maxRow = new QHBoxLayout;
    maxRow->setSpacing(8);
    maxRow->addWidget(styledLabel(tr("Max Reverse Speed:"), RowLabelStyle));
    m_reverseMaxSpin = new QSpinBox;
    m_reverseMaxSpin->setObjectName(QStringLiteral("reverseMaxSpin"));
    m_reverseMaxSpin->setRange(0, 100);
    m_reverseMaxSpin->setSuffix(QStringLiteral("%"));
    m_reverseMaxSpin->setToolTip(tr("Maximum reverse throttle percentage (0-100%)"));
    maxRow->addWidget(m_reverseMaxSpin);
    maxRow->addStretch();
    c->addLayout(maxRow);
    c->addWidget(styledLabel(tr("Reverse mode activates via H-shifter reverse position or button toggle"),
                             ItalicNoteStyle));
    v->addWidget(reverse);
    v->addStretch();

    // Values of the default record before the connections, so building runs no slot.
    m_softStartBox->setChecked(m_settings.softStartEnabled);
    m_rampSlider->setValue(m_settings.softStartDurationSec);
    // The slots that write these labels are not connected yet, so each first text is set by hand.
    m_rampLabel->setText(QStringLiteral("%1s").arg(m_settings.softStartDurationSec));
    m_floorSlider->setValue(m_settings.softStartFloorPercent);
    m_floorLabel->setText(QStringLiteral("%1%").arg(m_settings.softStartFloorPercent));
    m_stuckBox->setChecked(m_settings.stuckThrottleDetectionEnabled);
    m_spikeBox->setChecked(m_settings.throttleSpikeRejectionEnabled);
    m_smoothBox->setChecked(m_settings.smoothDeceleration);
    m_decelSlider->setValue(m_settings.decelRate);
    m_decelLabel->setText(QStringLiteral("%1%").arg(m_settings.decelRate));
    m_pitBox->setChecked(m_settings.pitLimiterEnabled);
    m_pitSlider->setValue(m_settings.pitLimiterValue);
    m_pitLabel->setText(QString::number(m_settings.pitLimiterValue));
    m_reverseBox->setChecked(m_settings.reverseEnabled);
    m_reverseButtonSpin->setValue(m_settings.reverseButtonIndex);
    m_reverseMaxSpin->setValue(m_settings.reverseMaxPercent);

    // The handlers of this tab change only the record and the look of the dialog. Unlike steering
    // edits, nothing here is sent to the controller.
    connect(m_softStartBox, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.softStartEnabled = on;
        m_rampSlider->setEnabled(on);
        m_floorSlider->setEnabled(on);
    });
    connect(m_rampSlider, &QSlider::valueChanged, this, [this](int value) {
        m_settings.softStartDurationSec = value;
        m_rampLabel->setText(QStringLiteral("%1s").arg(value));
    });
    connect(m_floorSlider, &QSlider::valueChanged, this, [this](int value) {
        m_settings.softStartFloorPercent = value;
        m_floorLabel->setText(QStringLiteral("%1%").arg(value));
    });
    connect(m_stuckBox, &QCheckBox::toggled, this, [this](bool on) { m_settings.stuckThrottleDetectionEnabled = on; });
    connect(m_spikeBox, &QCheckBox::toggled, this, [this](bool on) { m_settings.throttleSpikeRejectionEnabled = on; });
    connect(m_smoothBox, &QCheckBox::toggled, this, &EscConfigDialog::onSmoothDecelChanged);
    connect(m_decelSlider, &QSlider::valueChanged, this, &EscConfigDialog::onDecelRateChanged);
    connect(m_pitBox, &QCheckBox::toggled, this, &EscConfigDialog::onPitLimiterChanged);
    connect(m_pitSlider, &QSlider::valueChanged, this, &EscConfigDialog::onPitLimiterSliderChanged);
    connect(m_reverseBox, &QCheckBox::toggled, this, &EscConfigDialog::onReverseEnabledChanged);
    connect(m_reverseButtonSpin, &QSpinBox::valueChanged, this, &EscConfigDialog::onReverseButtonChanged);
    connect(m_reverseMaxSpin, &QSpinBox::valueChanged, this, &EscConfigDialog::onReverseMaxChanged);
    // Connected last, together with the rest, but reading the wheel starts only on a click.
    connect(m_detectButton, &QPushButton::clicked, this, &EscConfigDialog::onDetectReverseButton);
}

// ---- ESC mode list and presets ----

void EscConfigDialog::refreshEscModeList()
{
    // Clearing the list and adding its first entry both change the current index. Unblocked, the
    // first entry added would select the standard mode and onEscModeChanged would overwrite the
    // custom values.
    const QSignalBlocker block(m_escModeList);
    m_escModeList->clear();
    m_escModeList->addItem(tr("Traxxas/Tamiya/Arma Standard (172-992-1811)"), AxisSettings::EscModeStandard);
    if (ProfileManager *store = presets()) {
        const QList<EscPreset> list = store->escPresets();
        // The separator is added only when presets follow it. With no presets the entries are
        // standard, separator, custom (0, 1, 2); with two presets they sit at 2 and 3 and custom
        // moves to 5. Positions therefore shift, and entries are looked up by their data.
        if (!list.isEmpty()) {
            m_escModeList->insertSeparator(m_escModeList->count());
            for (const EscPreset &p : list) {
                m_escModeList->addItem(QStringLiteral("%1 (%2-%3-%4)")
                                           .arg(p.name)
                                           .arg(p.fullReverse)
                                           .arg(p.neutral)
                                           .arg(p.fullForward),
                                       p.id);
            }
        }
    }
    m_escModeList->insertSeparator(m_escModeList->count());
    m_escModeList->addItem(tr("Custom..."), AxisSettings::EscModeCustom);

    // Entries are told apart by the type of their data: an int for the two
    // modes, text for a preset id (any text, "0" and "2" included).
    const auto find = [this](auto match) {
        // Separators carry no data of either type, so a search passes over them.
        for (int i = 0; i < m_escModeList->count(); ++i) {
            if (match(m_escModeList->itemData(i)))
                return i;
        }
        return -1;
    };
    const auto modeEntry = [&find](int mode) {
        return find([mode](const QVariant &d) { return d.typeId() == QMetaType::Int && d.toInt() == mode; });
    };
    int index = 0;
    if (m_settings.escMode == AxisSettings::EscModeStandard) {
        index = modeEntry(AxisSettings::EscModeStandard);
    } else if (!m_settings.escPresetId.isEmpty()) {
        // A preset is saved as the custom mode plus an id, so the id is tested before the mode
        // alone. Loading, deleting and change handling clear an id the store no longer has before
        // they come here, which makes such a record land on the custom entry.
        const QString id = m_settings.escPresetId;
        index = find([&id](const QVariant &d) { return d.typeId() == QMetaType::QString && d.toString() == id; });
        if (index < 0)
            index = 0;
    } else {
        // Any mode but the standard one drives the custom values.
        index = modeEntry(AxisSettings::EscModeCustom);
    }
    m_escModeList->setCurrentIndex(index);
}

void EscConfigDialog::updatePresetButtons()
{
    // A non-empty id means a preset is open: it can be deleted, and the save button updates it
    // instead of asking for a name. Opening a preset sets the custom mode, so the save button is
    // visible then too.
    const bool open = !m_settings.escPresetId.isEmpty();
    m_deletePresetButton->setVisible(open);
    m_savePresetButton->setText(open ? tr("Update Preset") : tr("Save as Preset..."));
    m_savePresetButton->setVisible(isCustomMode(m_settings.escMode));
}

// Disabling only keeps the user from changing the rows. Code can still set them, which is how the
// standard values appear in greyed rows.
void EscConfigDialog::setEscRowsEnabled(bool enabled)
{
    for (const CrsfRow *row : {&m_neutral, &m_forward, &m_reverse}) {
        row->slider->setEnabled(enabled);
        row->spin->setEnabled(enabled);
    }
}

// Shows a value without running the slots behind the row. Those would write to an open preset or
// send steering to the controller while a record is still being loaded.
void EscConfigDialog::setRowSilently(const CrsfRow &row, int value)
{
    {
        // Slider and field are blocked one after the other, because each would otherwise pass its
        // change to the other and on to the dialog. With the links silent, all three widgets have
        // to be set separately.
        const QSignalBlocker block(row.slider);
        row.slider->setValue(value);
    }
    if (auto *spin = qobject_cast<QSpinBox *>(row.slider->property("_spinBox").value<QObject *>())) {
        const QSignalBlocker block(spin);
        spin->setValue(value);
    }
    row.value->setText(QString::number(value));
}

// Brings the rows and the preview up to date from the record. Because it is silent, choosing a
// preset does not write that preset straight back to the store.
void EscConfigDialog::showEscValues()
{
    setRowSilently(m_neutral, m_settings.escNeutral);
    setRowSilently(m_forward, m_settings.escFullForward);
    setRowSilently(m_reverse, m_settings.escFullReverse);
    m_crsfPreview->setValues(m_settings.escFullReverse, m_settings.escNeutral, m_settings.escFullForward);
}

// Only shows the values. A caller that wants the car to follow has to send the endpoints itself,
// as setAxisSettings does once for all three.
void EscConfigDialog::showSteeringValues()
{
    setRowSilently(m_left, m_settings.steeringLeft);
    setRowSilently(m_center, m_settings.steeringCenter);
    setRowSilently(m_right, m_settings.steeringRight);
    m_steeringPreview->setValues(m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);
}

void EscConfigDialog::onEscModeChanged(int modeIndex)
{
    // The index is -1 when nothing is selected.
    if (modeIndex < 0)
        return;
    const QVariant data = m_escModeList->itemData(modeIndex);
    // The type of the entry's data decides the case: text is a preset id, an int is a mode, and a
    // separator has neither.
    if (data.typeId() == QMetaType::QString) {
        ProfileManager *store = presets();
        const EscPreset *found = store ? store->escPreset(data.toString()) : nullptr;
        // A preset that cannot be found leaves the record and the rows as they were.
        if (!found)
            return;
        const EscPreset preset = *found; // the store's list may move under us
        // There is no separate mode for presets: the mode says custom and the id tells which
        // preset is open. That leaves the rows enabled, so a preset can be edited in place.
        m_settings.escMode = AxisSettings::EscModeCustom;
        m_settings.escPresetId = preset.id;
        m_settings.escNeutral = preset.neutral;
        m_settings.escFullForward = preset.fullForward;
        m_settings.escFullReverse = preset.fullReverse;
    } else if (data.typeId() == QMetaType::Int) {
        m_settings.escMode = data.toInt();
        // Dropping the id detaches the values from the preset. Choosing Custom keeps the three
        // numbers as a starting point, and later edits no longer reach the preset they came from;
        // the standard mode replaces them.
        m_settings.escPresetId.clear();
        if (m_settings.escMode == AxisSettings::EscModeStandard) {
            m_settings.escNeutral = AxisSettings::StandardNeutral;
            m_settings.escFullForward = AxisSettings::StandardFullForward;
            m_settings.escFullReverse = AxisSettings::StandardFullReverse;
        }
    } else {
        return; // a separator
    }
    // All three values are in the record by now, so the rows and the preview change together.
    showEscValues();
    setEscRowsEnabled(isCustomMode(m_settings.escMode));
    updatePresetButtons();
}

// Called after each change of an ESC row. With no preset open it does nothing, so plain custom
// values stay in the record alone. With one open, the store follows every slider step and does not
// wait for Apply.
void EscConfigDialog::writeThroughPreset()
{
    ProfileManager *store = presets();
    if (!store || m_settings.escPresetId.isEmpty())
        return;
    store->updateEscPreset(m_settings.escPresetId, m_settings.escNeutral, m_settings.escFullForward,
                           m_settings.escFullReverse);
}

void EscConfigDialog::onSavePreset()
{
    ProfileManager *store = presets();
    if (!store)
        return;
    // Without an id this creates a preset; with one it updates the open preset. The button is
    // shown only in custom mode, so the mode needs no change here.
    if (m_settings.escPresetId.isEmpty()) {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("Save ESC Preset"), tr("Preset name:"), QLineEdit::Normal,
                                                   tr("My ESC Preset"), &ok);
        // Cancelling the prompt or leaving the name empty creates nothing.
        if (!ok || name.isEmpty())
            return;
        const QString id =
            store->addEscPreset(name, m_settings.escNeutral, m_settings.escFullForward, m_settings.escFullReverse);
        // The id is set before the list is refilled so that the new entry gets selected. A refill
        // run by the store's signal during the add still sees an empty id and shows Custom, which
        // is why another one follows.
        m_settings.escPresetId = id;
        refreshEscModeList();
        updatePresetButtons();
        return;
    }
    if (store->updateEscPreset(m_settings.escPresetId, m_settings.escNeutral, m_settings.escFullForward,
                               m_settings.escFullReverse)) {
        QMessageBox::information(this, tr("Preset Updated"), tr("The preset has been updated with the current values."),
                                 QMessageBox::Ok);
        return;
    }
    // The update failed because the preset is gone. Clearing the id turns the values into plain
    // custom ones, and the list and buttons are corrected before the message box holds up the
    // dialog.
    m_settings.escPresetId.clear();
    refreshEscModeList();
    updatePresetButtons();
    QMessageBox::warning(this, tr("Preset Not Found"),
                         tr("The preset no longer exists. The values are kept as custom values."), QMessageBox::Ok);
}

void EscConfigDialog::onDeletePreset()
{
    ProfileManager *store = presets();
    if (!store || m_settings.escPresetId.isEmpty())
        return;
    const EscPreset *found = store->escPreset(m_settings.escPresetId);
    if (!found)
        return;
    // Name and id are copied before the question is shown. The pointer leads into the store, whose
    // list may change while the box is open, and the id in the record is cleared before the delete
    // call needs it.
    const QString name = found->name;
    const QString id = m_settings.escPresetId;
    const auto answer =
        QMessageBox::question(this, tr("Delete Preset"), tr("Are you sure you want to delete the preset \"%1\"?").arg(name),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Clear the id first: the store's change signal refills the list at once.
    m_settings.escPresetId.clear();
    store->deleteEscPreset(id);
    // The values and the custom mode are kept, so the list goes to Custom and the numbers on
    // screen stay the same.
    refreshEscModeList();
    updatePresetButtons();
}

void EscConfigDialog::onEscPresetsChanged()
{
    ProfileManager *store = presets();
    // If the open preset has vanished, only the link to it is dropped and its values remain as
    // custom ones. This must come before the refill, which looks for the id in the new list.
    if (!m_settings.escPresetId.isEmpty() && (!store || !store->escPreset(m_settings.escPresetId)))
        m_settings.escPresetId.clear();
    refreshEscModeList();
    updatePresetButtons();
}

// ---- ESC values ----

void EscConfigDialog::onNeutralSliderChanged(int value)
{
    // The record is updated first, because the preview and the preset write below both read from
    // it. The slot runs for drags and for typed numbers, since the field moves the slider.
    m_settings.escNeutral = value;
    m_neutral.value->setText(QString::number(value));
    m_crsfPreview->setValues(m_settings.escFullReverse, m_settings.escNeutral, m_settings.escFullForward);
    writeThroughPreset();
}

void EscConfigDialog::onForwardSliderChanged(int value)
{
    m_settings.escFullForward = value;
    m_forward.value->setText(QString::number(value));
    // Mind the argument order: the preview takes reverse, neutral, forward, while the store takes
    // neutral, forward, reverse. All are ints, so a mix-up would compile.
    m_crsfPreview->setValues(m_settings.escFullReverse, m_settings.escNeutral, m_settings.escFullForward);
    writeThroughPreset();
}

void EscConfigDialog::onReverseSliderChanged(int value)
{
    m_settings.escFullReverse = value;
    m_reverse.value->setText(QString::number(value));
    m_crsfPreview->setValues(m_settings.escFullReverse, m_settings.escNeutral, m_settings.escFullForward);
    // With a preset open, this sends all three values and not only the one that moved.
    writeThroughPreset();
}

// ---- steering ----

void EscConfigDialog::pushSteering()
{
    // Shared by the three steering slots, so the preview and the car get the same complete set
    // after each change. What is sent here is provisional: done() takes it back unless the dialog
    // is accepted.
    m_steeringPreview->setValues(m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);
    if (m_controller)
        m_controller->setSteeringEndpoints(m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);
}

void EscConfigDialog::onSteeringLeftSliderChanged(int value)
{
    // Both ends follow the same path as the centre, but have no trim slider to keep in step.
    m_settings.steeringLeft = value;
    m_left.value->setText(QString::number(value));
    pushSteering();
}

void EscConfigDialog::onSteeringRightSliderChanged(int value)
{
    m_settings.steeringRight = value;
    m_right.value->setText(QString::number(value));
    pushSteering();
}

void EscConfigDialog::onSteeringCenterSliderChanged(int value)
{
    m_settings.steeringCenter = value;
    m_center.value->setText(QString::number(value));
    pushSteering();
    // When the centre row moves, the trim slider has to follow without answering. Its range may be
    // narrower than the row's, so it may clamp; unguarded, the clamped trim would be written back
    // and pull the centre with it. When the change came from the trim slider, the guard is already
    // set and this step is skipped.
    if (!m_trimGuard) {
        m_trimGuard = true;
        m_trimSlider->setValue(value - TrimCenter);
        m_trimGuard = false;
    }
    // Built from the centre and not from the trim slider, so it stays right even when that slider
    // is at its end stop.
    m_trimReadout->setText(trimReadout(value));
}

void EscConfigDialog::onSteeringTrimChanged(int trim)
{
    if (m_trimGuard)
        return;
    // Only the centre slider is moved here. A trim of 5 sets it to TrimCenter + 5, and its slot
    // then stores the value, sends it to the car and rewrites the readout. The guard stops that
    // slot from setting the trim slider again.
    m_trimGuard = true;
    m_center.slider->setValue(trim + TrimCenter);
    m_trimGuard = false;
}

// ---- Car tab ----

void EscConfigDialog::onSmoothDecelChanged(bool checked)
{
    m_settings.smoothDeceleration = checked;
    // The rate stays in the record and on the slider while disabled, so switching the option on
    // again brings it back.
    m_decelSlider->setEnabled(checked);
}

void EscConfigDialog::onDecelRateChanged(int value)
{
    m_settings.decelRate = value;
    m_decelLabel->setText(QStringLiteral("%1%").arg(value));
}

void EscConfigDialog::onPitLimiterChanged(bool checked)
{
    m_settings.pitLimiterEnabled = checked;
    // As with the deceleration rate, switching the limiter off leaves its value untouched.
    m_pitSlider->setEnabled(checked);
}

void EscConfigDialog::onPitLimiterSliderChanged(int value)
{
    m_settings.pitLimiterValue = value;
    m_pitLabel->setText(QString::number(value));
}

void EscConfigDialog::onReverseEnabledChanged(bool checked)
{
    m_settings.reverseEnabled = checked;
    m_reverseButtonSpin->setEnabled(checked);
    m_reverseMaxSpin->setEnabled(checked);
    // Ticking the box during a search must not free the button, or a second search could be
    // started. endDetection frees it according to the box.
    m_detectButton->setEnabled(checked && !isDetecting());
}

void EscConfigDialog::onReverseButtonChanged(int value)
{
    // May be -1, which means that no button is assigned.
    m_settings.reverseButtonIndex = value;
}

void EscConfigDialog::onReverseMaxChanged(int value)
{
    m_settings.reverseMaxPercent = value;
}

void EscConfigDialog::onDetectReverseButton()
{
    // Only one search runs at a time.
    if (isDetecting())
        return;
    InputDevice *wheel = m_controller ? m_controller->wheelBase() : nullptr;
    if (!wheel || !wheel->isConnected()) {
        QMessageBox::warning(this, tr("Wheel Base Not Connected"), tr("Please connect a wheel base to detect buttons."),
                             QMessageBox::Ok);
        return;
    }
    m_detectButton->setText(tr("Press button..."));
    m_detectButton->setEnabled(false);

    // A single-shot timer cannot be called off, so each search gets a number its timeout can
    // compare. If search 1 finds a button after 2 seconds and search 2 starts at 3, the timeout of
    // search 1 comes at 5 seconds, sees that the number is now 2 and leaves the new search alone.
    const int run = ++m_detectRun;
    m_detectTimer = new QTimer(this);
    m_detectTimer->setInterval(DetectPollMs);
    connect(m_detectTimer, &QTimer::timeout, this, [this] {
        // The wheel is fetched again on each tick, because it may be unplugged or replaced during
        // the search. If it is gone, the search ends without a message.
        InputDevice *device = m_controller ? m_controller->wheelBase() : nullptr;
        if (!device || !device->isConnected()) {
            endDetection();
            return;
        }
        // The device is polled first so that the button states below are fresh.
        device->poll();
        // The lowest pressed index wins when several are down. A button that is already held when
        // the search starts is taken on the first tick.
        for (int i = 0; i < ButtonCount; ++i) {
            if (device->button(i)) {
                // Setting the field runs onReverseButtonChanged, which stores the index in the
                // record.
                m_reverseButtonSpin->setValue(i);
                endDetection();
                return;
            }
        }
    });
    m_detectTimer->start();
    QTimer::singleShot(m_detectTimeoutMs, this, [this, run] {
        if (run != m_detectRun || !isDetecting())
            return;
        // The search is ended before the message appears, so the timer does not go on polling
        // behind the open box.
        endDetection();
        QMessageBox::information(this, tr("No Button Detected"), tr("No button press was detected within 5 seconds."),
                                 QMessageBox::Ok);
    });
}

void EscConfigDialog::endDetection()
{
    if (m_detectTimer) {
        m_detectTimer->stop();
        // This can run inside the timer's own timeout handler, where deleting the timer directly
        // would destroy it while it is still emitting. Clearing the pointer lets a repeated call
        // skip this block.
        m_detectTimer->deleteLater();
        m_detectTimer = nullptr;
    }
    m_detectButton->setText(tr("Detect"));
    // The box may have been changed during the search, so its present state decides and not the
    // one at the start.
    m_detectButton->setEnabled(m_reverseBox->isChecked());
}

// ---- loading, reset, closing ----

void EscConfigDialog::setAxisSettings(const AxisSettings &settings)
{
    // The record is replaced first because the functions called below read from it. The controls
    // must already have been built.
    m_settings = settings;
    // A preset the store no longer holds: show its values as custom ones.
    if (!m_settings.escPresetId.isEmpty()) {
        ProfileManager *store = presets();
        if (!store || !store->escPreset(m_settings.escPresetId))
            m_settings.escPresetId.clear();
    }
    // Runs after the stale id has been cleared, so the list shows Custom for a lost preset.
    refreshEscModeList();
    showEscValues();
    showSteeringValues();
    // The rows above are set silently, but the trim slider still has its signal. The guard keeps a
    // clamped trim from being written back over the loaded centre.
    m_trimGuard = true;
    m_trimSlider->setValue(m_settings.steeringCenter - TrimCenter);
    m_trimGuard = false;
    m_trimReadout->setText(trimReadout(m_settings.steeringCenter));
    // The rows were set without running their slots, so the endpoints are sent once here. Loading
    // a record therefore moves the car's steering range straight away.
    if (m_controller)
        m_controller->setSteeringEndpoints(m_settings.steeringLeft, m_settings.steeringCenter, m_settings.steeringRight);

    // The Car tab with its signals live; a control that already shows the
    // value runs no slot, so store the record's values as well.
    const AxisSettings loaded = m_settings;
    m_smoothBox->setEnabled(true);
    m_smoothBox->setChecked(loaded.smoothDeceleration);
    // The slots write to the record while this runs, so values are read from the untouched copy. A
    // rate of 150 is clamped to 100 and the slot stores 100; if the slider already stood at 100 no
    // slot runs and the record still says 150, which the read-back below corrects.
    m_decelSlider->setValue(loaded.decelRate);
    m_pitBox->setChecked(loaded.pitLimiterEnabled);
    m_pitSlider->setValue(loaded.pitLimiterValue);
    m_reverseBox->setChecked(loaded.reverseEnabled);
    m_reverseButtonSpin->setValue(loaded.reverseButtonIndex);
    m_reverseMaxSpin->setValue(loaded.reverseMaxPercent);
    m_softStartBox->setChecked(loaded.softStartEnabled);
    m_rampSlider->setValue(loaded.softStartDurationSec);
    m_floorSlider->setValue(loaded.softStartFloorPercent);
    // Check boxes cannot clamp, so the copied record already holds their values and they need no
    // read-back.
    m_stuckBox->setChecked(loaded.stuckThrottleDetectionEnabled);
    m_spikeBox->setChecked(loaded.throttleSpikeRejectionEnabled);
    // Out-of-range values are stored as the controls show them, so the
    // record handed back is the one the user saw.
    m_settings.decelRate = m_decelSlider->value();
    m_settings.pitLimiterValue = m_pitSlider->value();
    m_settings.reverseButtonIndex = m_reverseButtonSpin->value();
    m_settings.reverseMaxPercent = m_reverseMaxSpin->value();
    m_settings.softStartDurationSec = m_rampSlider->value();
    m_settings.softStartFloorPercent = m_floorSlider->value();
    m_decelLabel->setText(QStringLiteral("%1%").arg(m_settings.decelRate));
    m_pitLabel->setText(QString::number(m_settings.pitLimiterValue));
    m_rampLabel->setText(QStringLiteral("%1s").arg(m_settings.softStartDurationSec));
    m_floorLabel->setText(QStringLiteral("%1%").arg(m_settings.softStartFloorPercent));
    // Enabled states are set by hand too: a box that already had the loaded state emits no toggle,
    // and its slot would not have run.
    m_decelSlider->setEnabled(m_settings.smoothDeceleration);
    m_pitSlider->setEnabled(m_settings.pitLimiterEnabled);
    m_reverseButtonSpin->setEnabled(m_settings.reverseEnabled);
    m_reverseMaxSpin->setEnabled(m_settings.reverseEnabled);
    // A search may be running while a record is loaded, and the button stays disabled until it
    // ends.
    m_detectButton->setEnabled(m_settings.reverseEnabled && !isDetecting());
    m_rampSlider->setEnabled(m_settings.softStartEnabled);
    m_floorSlider->setEnabled(m_settings.softStartEnabled);

    setEscRowsEnabled(isCustomMode(m_settings.escMode));
    updatePresetButtons();
}

void EscConfigDialog::onResetToDefaults()
{
    const AxisSettings defaults;
    // Starts from the current record, so a field that is not named below keeps its value through a
    // reset.
    AxisSettings s = m_settings;
    s.escMode = defaults.escMode;
    // With the id cleared, the defaults are loaded as plain values and the preset that was open
    // keeps its own numbers in the store.
    s.escPresetId.clear();
    s.escNeutral = defaults.escNeutral;
    s.escFullForward = defaults.escFullForward;
    s.escFullReverse = defaults.escFullReverse;
    s.steeringLeft = defaults.steeringLeft;
    s.steeringCenter = defaults.steeringCenter;
    s.steeringRight = defaults.steeringRight;
    s.softStartEnabled = defaults.softStartEnabled;
    s.softStartDurationSec = defaults.softStartDurationSec;
    s.softStartFloorPercent = defaults.softStartFloorPercent;
    s.stuckThrottleDetectionEnabled = defaults.stuckThrottleDetectionEnabled;
    s.throttleSpikeRejectionEnabled = defaults.throttleSpikeRejectionEnabled;
    s.smoothDeceleration = defaults.smoothDeceleration;
    s.decelRate = defaults.decelRate;
    s.pitLimiterEnabled = defaults.pitLimiterEnabled;
    s.pitLimiterValue = defaults.pitLimiterValue;
    s.reverseEnabled = defaults.reverseEnabled;
    s.reverseButtonIndex = defaults.reverseButtonIndex;
    s.reverseMaxPercent = defaults.reverseMaxPercent;
    // Loading through setAxisSettings updates all the controls and also sends the default
    // endpoints to the car. Cancel still works after a reset, since the saved endpoints are not
    // touched.
    setAxisSettings(s);
}

void EscConfigDialog::onApply()
{
    // Accepting leads to done(), which then leaves the steering as it was last sent. The record
    // itself is not passed to the controller here.
    accept();
}

void EscConfigDialog::onRadioCalibration()
{
    // Only announces the request: the dialog stays open, and whoever is connected decides what
    // happens next.
    emit radioCalibrationRequested();
}

void EscConfigDialog::done(int result)
{
    // Apply, Cancel and the close button all end up here, so cleaning up in this one place covers
    // each way out. A running search is stopped first so its timer does not poll behind a hidden
    // dialog.
    if (isDetecting())
        endDetection();
    // The endpoints are restored before the base class hides the dialog and emits its signals, so
    // code that runs on those signals already finds the old steering in place.
    if (result != QDialog::Accepted && m_controller)
        m_controller->setSteeringEndpoints(m_savedLeft, m_savedCenter, m_savedRight);
    QDialog::done(result);
}

} // namespace velarc
