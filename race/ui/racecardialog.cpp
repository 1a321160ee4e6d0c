/*
 * Shows one car's live values and lets the user change its cap, reverse, steering, force feedback,
 * names and stop state. A timer calls refresh, which copies the station record and the two
 * settings objects kept here, m_axis and m_ffb, into the widgets; handlers change the record or
 * those objects and leave the display to refresh. The settings objects are filled once by
 * loadTuning, and saves update them before the station answers. Cap, reverse and stop go out as
 * commands without a reply handler, while settings are requests whose replies are checked. Both
 * build methods must run before the first refresh, which touches their widgets.
 */
#include "race/ui/racecardialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/pill.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"
#include "kivoui/toggle.h"
#include "race/racecontrol.h"
#include "race/racestation.h"
#include "race/ui/racedisplay.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// Keys of the station's settings, used alike to read its replies, to update the local copies and
// to name the values in a write. The first three belong to m_axis, the last two to m_ffb.
const QString kSteeringCenter = QStringLiteral("steeringCenter");
const QString kSmoothDeceleration = QStringLiteral("smoothDeceleration");
const QString kDecelRate = QStringLiteral("decelRate");
const QString kStrength = QStringLiteral("strength");
const QString kCentering = QStringLiteral("centering");

// The dialog's own cap buttons, in the order shown.
constexpr int kCapSteps[] = {0, 75, 50, 30, 15};

constexpr int kCapStepPercent = 5;
constexpr int kCapFloor = 10;
constexpr int kRateStep = 5;
constexpr int kRateMin = 1;
constexpr int kRateMax = 100;
constexpr int kFfbStepPercent = 5;

const QString kDash = QStringLiteral("\u2013");

QString percentText(double value)
{
    return QStringLiteral("%1%").arg(std::lround(value * 100.0));
}

// A caption over a coloured value on a soft tile.
QFrame *makeTile(const QString &caption, const QColor &colour, QLabel **valueOut, QWidget *parent)
{
    // The parent owns the tile and the tile owns its labels. The caller gets the value label
    // through valueOut, which must not be null, because that is the part refresh rewrites.
    auto *tile = new QFrame(parent);
    tile->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 12px; }")
                            .arg(kivo::colorName(kivo::theme::surface2)));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(0);
    v->addWidget(kivo::makeLabel(caption, "caption", tile));
    QLabel *value = makeBoldLabel(kDash, colour, 20, tile);
    v->addWidget(value);
    *valueOut = value;
    return tile;
}

// A title over a muted explanation, for the left side of a settings row.
QVBoxLayout *titledColumn(const QString &title, QLabel *note)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    // The title is made without a parent and gets one when the finished row is added to a layout
    // that is already installed on a widget.
    column->addWidget(kivo::makeLabel(title, "body"));
    column->addWidget(note);
    return column;
}

} // namespace

RaceCarDialog::RaceCarDialog(RaceControl *control, const QString &stationId, int carIndex, QWidget *parent)
    : QDialog(parent)
    , m_control(control)
    , m_stationId(stationId)
    , m_carIndex(carIndex)
{
    // May be null if the station is already gone. The dialog is then still built, with empty name
    // and host, and closes itself from refresh once visible.
    const RaceStation *st = m_control->station(m_stationId);
    const QString name = st ? st->name : QString();
    const QString host = st ? st->host : QString();
    setWindowTitle(QStringLiteral("%1 · %2").arg(carNumberText(m_carIndex), name));
    setMinimumWidth(MinimumWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(14);

    auto *pillRow = new QHBoxLayout;
    m_pill = new kivo::Pill(this, kivo::Pill::Tag);
    m_pill->setObjectName(QStringLiteral("statusPill"));
    pillRow->addWidget(m_pill);
    pillRow->addStretch();
    layout->addLayout(pillRow);

    m_notice = kivo::makeWrapLabel(QString(), "warning", this);
    m_notice->setObjectName(QStringLiteral("notice"));
    layout->addWidget(m_notice);

    auto *names = new QGridLayout;
    names->setHorizontalSpacing(12);
    names->addWidget(kivo::makeLabel(tr("Car name"), "muted", this), 0, 0);
    names->addWidget(kivo::makeLabel(tr("Driver"), "muted", this), 0, 1);
    m_nameEdit = new QLineEdit(name, this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setMaxLength(NameMaxLength);
    m_driverEdit = new QLineEdit(m_control->driverName(m_stationId), this);
    m_driverEdit->setObjectName(QStringLiteral("driverEdit"));
    m_driverEdit->setMaxLength(NameMaxLength);
    m_driverEdit->setPlaceholderText(tr("Who is driving"));
    names->addWidget(m_nameEdit, 1, 0);
    names->addWidget(m_driverEdit, 1, 1);
    layout->addLayout(names);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    tiles->addWidget(makeTile(tr("Gas"), kivo::theme::successText, &m_gasValue, this), 1);
    tiles->addWidget(makeTile(tr("Brake"), kivo::theme::dangerText, &m_brakeValue, this), 1);
    tiles->addWidget(makeTile(tr("Steer"), kivo::theme::link, &m_steerValue, this), 1);
    tiles->addWidget(makeTile(tr("Gear"), kivo::theme::ink, &m_gearValue, this), 1);
    m_gasValue->setObjectName(QStringLiteral("gasValue"));
    m_brakeValue->setObjectName(QStringLiteral("brakeValue"));
    m_steerValue->setObjectName(QStringLiteral("steerValue"));
    m_gearValue->setObjectName(QStringLiteral("gearValue"));
    layout->addLayout(tiles);

    m_liveControls = new QWidget(this);
    m_liveControls->setObjectName(QStringLiteral("liveControls"));
    buildLiveControls(m_liveControls);
    layout->addWidget(m_liveControls);

    m_tuning = new QWidget(this);
    m_tuning->setObjectName(QStringLiteral("tuning"));
    buildTuning(m_tuning);
    layout->addWidget(m_tuning);

    m_stopButton = kivo::makeButton(QString(), false, this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setProperty("big", true);
    m_stopButton->setMinimumHeight(56);
    layout->addWidget(m_stopButton);
    connect(m_stopButton, &QPushButton::clicked, this, [this] { toggleStop(); });

    connect(m_nameEdit, &QLineEdit::editingFinished, this, [this] { commitNames(); });
    connect(m_driverEdit, &QLineEdit::editingFinished, this, [this] { commitNames(); });
    // editingFinished needs Return or a loss of focus, so a name still being typed when the dialog
    // closes is saved here. If the dialog closes because its station was removed, commitNames
    // finds no record and does nothing.
    connect(this, &QDialog::finished, this, [this] { commitNames(); });

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(RefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    // Runs from construction on, not from showing. That is how a dialog whose station vanished
    // before it was shown gets the tick that closes it.
    m_refreshTimer->start();

    kivo::applyDialogChrome(this, host);
    // Return in a name field must never press a button of the car.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        // Both calls are needed: push buttons in a dialog are auto-default from the start, so
        // clearing just the default would let Return pick another one. The loop has to come after
        // all buttons are built, as it covers those that exist now.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // The layout guards the height (the rows must never overlap); the
    // content, not the window, keeps the minimum width then.
    if (auto *content = findChild<QWidget *>(QStringLiteral("kivoDialogContent")))
        content->setMinimumWidth(MinimumWidth);
    // The local variable named layout hides the method, hence this->. The layout is asked for
    // again because after applyDialogChrome the outermost one need not be the one created above.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);
    // Puts the data at hand into the widgets before the settings are asked for, so the dialog
    // starts with live values and a loading line instead of blanks.
    refresh();
    loadTuning();
}

void RaceCarDialog::buildLiveControls(QWidget *container)
{
    auto *v = new QVBoxLayout(container);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    auto *capHeader = new QHBoxLayout;
    capHeader->addWidget(kivo::makeLabel(tr("Speed cap · this car"), "h3", container));
    capHeader->addStretch();
    m_capNote = kivo::makeLabel(QString(), "warning", container);
    m_capNote->setObjectName(QStringLiteral("capNote"));
    capHeader->addWidget(m_capNote);
    v->addLayout(capHeader);

    auto *capRow = new QHBoxLayout;
    capRow->setSpacing(8);
    for (int percent : kCapSteps) {
        QPushButton *b = kivo::makeButton(percent == 0 ? tr("Off") : QStringLiteral("%1%").arg(percent), false,
                                          container);
        b->setObjectName(QStringLiteral("cap%1").arg(percent));
        b->setCheckable(true);
        b->setStyleSheet(QString::fromLatin1(CapChoiceStyle));
        b->setMinimumHeight(40);
        capRow->addWidget(b, 1);
        // Each button is kept with its percent, so refresh can check the one that matches the
        // station's cap.
        m_capButtons.append({b, percent});
        // A checkable button flips its own check on a click. The refresh right after sets all of
        // them from the record again, so a click on the active cap doesn't leave it unchecked.
        connect(b, &QPushButton::clicked, this, [this, percent] {
            setSpeedCap(percent);
            refresh();
        });
    }
    v->addLayout(capRow);

    auto *fine = new QHBoxLayout;
    fine->addWidget(kivo::makeLabel(tr("Fine-tune"), "muted", container));
    fine->addStretch();
    fine->addWidget(makeStepper(container, &m_capValue, QStringLiteral("cap"), [this](int s) { stepSpeedCap(s); }));
    v->addLayout(fine);

    auto *reverse = new QHBoxLayout;
    m_reverseNote = kivo::makeLabel(QString(), "muted", container);
    m_reverseNote->setObjectName(QStringLiteral("reverseNote"));
    reverse->addLayout(titledColumn(tr("Allow reverse"), m_reverseNote), 1);
    m_reverseToggle = new kivo::Toggle(container);
    m_reverseToggle->setObjectName(QStringLiteral("reverseToggle"));
    reverse->addWidget(m_reverseToggle);
    v->addLayout(reverse);
    // Listens to clicked, not toggled: refresh calls setChecked, which emits toggled but not
    // clicked. With toggled, a change reported by the station would be sent straight back to it as
    // a command. The two toggles in buildTuning depend on the same difference.
    connect(m_reverseToggle, &QAbstractButton::clicked, this, [this](bool checked) {
        m_control->command(m_stationId, QStringLiteral("set_lounge_reverse"),
                           QJsonObject{{QStringLiteral("allowed"), checked}});
    });
}

void RaceCarDialog::buildTuning(QWidget *container)
{
    auto *v = new QVBoxLayout(container);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(kivo::makeHairline(container));

    m_loading = kivo::makeLabel(tr("Loading car settings…"), "muted", container);
    m_loading->setObjectName(QStringLiteral("loading"));
    v->addWidget(m_loading);

    auto *trim = new QHBoxLayout;
    trim->addLayout(titledColumn(tr("Steering trim"),
                                 kivo::makeLabel(tr("Steering center, applied live"), "muted", container)),
                    1);
    m_undo = kivo::makeButton(tr("Undo"), false, container);
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setProperty("ghost", true);
    trim->addWidget(m_undo);
    connect(m_undo, &QPushButton::clicked, this, [this] { undoTrim(); });
    trim->addWidget(makeStepper(container, &m_trimValue, QStringLiteral("trim"), [this](int s) { stepTrim(s); }));
    v->addLayout(trim);

    auto *smooth = new QHBoxLayout;
    smooth->addLayout(
        titledColumn(tr("Smooth deceleration"),
                     kivo::makeLabel(tr("Lift off and the car slows gradually, like engine braking"), "muted",
                                     container)),
        1);
    m_smoothToggle = new kivo::Toggle(container);
    m_smoothToggle->setObjectName(QStringLiteral("smoothToggle"));
    smooth->addWidget(m_smoothToggle);
    v->addLayout(smooth);
    connect(m_smoothToggle, &QAbstractButton::clicked, this,
            [this](bool checked) { saveAxis(QJsonObject{{kSmoothDeceleration, checked}}); });

    // The row is a widget of its own, not just a layout, so that refresh can grey out caption and
    // stepper with one call while smoothing is off.
    m_rateRow = new QWidget(container);
    m_rateRow->setObjectName(QStringLiteral("rateRow"));
    auto *rate = new QHBoxLayout(m_rateRow);
    rate->setContentsMargins(0, 0, 0, 0);
    rate->addWidget(kivo::makeLabel(tr("Rate · higher stops sooner"), "muted", m_rateRow));
    rate->addStretch();
    rate->addWidget(makeStepper(m_rateRow, &m_rateValue, QStringLiteral("rate"), [this](int s) { stepRate(s); }));
    v->addWidget(m_rateRow);

    auto *ffb = new QHBoxLayout;
    m_ffbNote = kivo::makeLabel(QString(), "muted", container);
    m_ffbNote->setObjectName(QStringLiteral("ffbNote"));
    ffb->addLayout(titledColumn(tr("Force feedback"), m_ffbNote), 1);
    m_ffbToggle = new kivo::Toggle(container);
    m_ffbToggle->setObjectName(QStringLiteral("ffbToggle"));
    ffb->addWidget(m_ffbToggle);
    v->addLayout(ffb);
    connect(m_ffbToggle, &QAbstractButton::clicked, this,
            [this](bool checked) { saveFfb(QJsonObject{{QStringLiteral("enabled"), checked}}); });

    // A widget for the same reason as the rate row: refresh hides or disables both steppers
    // together.
    m_ffbGrid = new QWidget(container);
    m_ffbGrid->setObjectName(QStringLiteral("ffbGrid"));
    auto *grid = new QGridLayout(m_ffbGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(kivo::makeLabel(tr("Strength"), "muted", m_ffbGrid), 0, 0);
    grid->addWidget(makeStepper(m_ffbGrid, &m_strengthValue, QStringLiteral("strength"),
                                [this](int s) { stepFfb(kStrength, s); }),
                    0, 1, Qt::AlignRight);
    grid->addWidget(kivo::makeLabel(tr("Centering"), "muted", m_ffbGrid), 1, 0);
    grid->addWidget(makeStepper(m_ffbGrid, &m_centeringValue, QStringLiteral("centering"),
                                [this](int s) { stepFfb(kCentering, s); }),
                    1, 1, Qt::AlignRight);
    v->addWidget(m_ffbGrid);
}

// Builds a minus button, a value and a plus button; a click calls step with -1 or 1 and the
// handler works out the new value. The name prefixes the object names, so "cap" gives capStepper,
// capMinus, capValue and capPlus. The value label is written by refresh alone.
QWidget *RaceCarDialog::makeStepper(QWidget *parent, QLabel **valueOut, const QString &name,
                                    const std::function<void(int)> &step)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name + QStringLiteral("Stepper"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    const auto makeStepButton = [w](const QString &text, const QString &objectName) {
        QPushButton *b = kivo::makeButton(text, false, w);
        b->setObjectName(objectName);
        b->setFixedSize(36, 36);
        const QFont font = kivo::uiFont(18, 600);
        b->setFont(font);
        // At a fixed 36 by 36 pixels, padding inherited from a wider style sheet could leave no
        // room for the sign. The font goes in here too, since a style sheet's font takes
        // precedence over setFont.
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 0; }") + buttonFontRule(font));
        return b;
    };
    QPushButton *minus = makeStepButton(QStringLiteral("\u2212"), name + QStringLiteral("Minus"));
    auto *value = new QLabel(kDash, w);
    value->setObjectName(name + QStringLiteral("Value"));
    value->setFont(kivo::uiFont(15, 600));
    value->setAlignment(Qt::AlignCenter);
    value->setMinimumWidth(60);
    QPushButton *plus = makeStepButton(QStringLiteral("+"), name + QStringLiteral("Plus"));
    h->addWidget(minus);
    h->addWidget(value);
    h->addWidget(plus);
    // The lambda captures step by value. The parameter is a reference that may end with the call,
    // while the buttons live on.
    connect(minus, &QPushButton::clicked, this, [step] { step(-1); });
    connect(plus, &QPushButton::clicked, this, [step] { step(1); });
    *valueOut = value;
    return w;
}

void RaceCarDialog::refresh()
{
    const RaceStation *found = m_control->station(m_stationId);
    if (!found) {
        // Its station was removed: nothing left to control. A dialog not
        // shown yet closes at the first tick after it is.
        if (isVisible()) {
            // Stopped before the dialog closes, so no later tick can reject it a second time.
            m_refreshTimer->stop();
            reject();
        }
        return;
    }
    // Works on a copy, so nothing below depends on the pointer staying valid.
    const RaceStation st = *found;

    const StationStatus status = stationStatus(st);
    m_pill->setText(status.text);
    m_pill->setTone(status.tone);
    const QString notice = stationNotice(st);
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());

    const bool supported = st.isLoungeSupported();
    const bool liveOk = supported && !st.live.isEmpty();
    if (liveOk) {
        m_gasValue->setText(percentText(st.live.value(QStringLiteral("throttle")).toDouble()));
        m_brakeValue->setText(percentText(st.live.value(QStringLiteral("brake")).toDouble()));
        m_steerValue->setText(steerText(st.live.value(QStringLiteral("steering")).toDouble()));
        m_gearValue->setText(gearText(st.live.value(QStringLiteral("gear")).toInt()));
    } else {
        for (QLabel *l : {m_gasValue, m_brakeValue, m_steerValue, m_gearValue})
            l->setText(kDash);
    }

    m_liveControls->setVisible(supported);
    m_tuning->setVisible(supported);

    if (supported) {
        const int own = st.speedCapPercent();
        const int all = st.pitLimiterPercent();
        // A fine-tuned cap such as 45 matches none of the steps, so no button is checked and just
        // the stepper's value tells it.
        for (const auto &[button, percent] : m_capButtons)
            button->setChecked(percent == own);
        m_capValue->setText(capText(own));
        // Own 75 with all-cars 50 reads "75% · all-cars 50% applies", because the lower limit
        // wins. Own 50 with all-cars 75 falls to the next case, "Max 50% throttle". A value of 0
        // means that limit is off.
        if (own > 0 && all > 0 && all < own)
            m_capNote->setText(tr("%1% · all-cars %2% applies").arg(own).arg(all));
        else if (own > 0)
            m_capNote->setText(tr("Max %1% throttle").arg(own));
        else if (all > 0)
            m_capNote->setText(tr("All-cars cap %1%").arg(all));
        else
            m_capNote->setText(tr("No limit"));
        // A station that doesn't report this counts as allowing reverse.
        const bool reverse = st.lounge.value(QStringLiteral("reverseAllowed")).toBool(true);
        m_reverseToggle->setChecked(reverse);
        m_reverseNote->setText(reverse ? tr("On: the driver can back up") : tr("Off: reverse does nothing"));
    }

    // The presence of the center marks the axis settings as loaded. Until then the loading line
    // shows, the trim reads as a dash, and the smoothing controls are disabled, so no write can
    // start from a made-up value.
    const bool hasCenter = m_axis.contains(kSteeringCenter);
    const int center = m_axis.value(kSteeringCenter).toInt();
    m_loading->setVisible(!hasCenter);
    m_trimValue->setText(hasCenter ? QString::number(center) : kDash);
    // Offered just while the center differs from the first one loaded. A negative m_loadedCenter
    // means none was loaded yet.
    m_undo->setVisible(hasCenter && m_loadedCenter >= 0 && m_loadedCenter != center);
    const bool smooth = m_axis.value(kSmoothDeceleration).toBool(false);
    m_smoothToggle->setChecked(smooth);
    m_smoothToggle->setEnabled(hasCenter);
    m_rateValue->setText(QString::number(m_axis.value(kDecelRate).toInt()));
    m_rateRow->setEnabled(hasCenter && smooth);

    // As with the center above, the strength key tells a real reply from no reply. Whether a wheel
    // is able to give feedback is a separate question, answered by capable.
    const bool valid = m_ffb.contains(kStrength);
    const bool capable = m_ffb.value(QStringLiteral("capable")).toBool(false);
    const bool on = m_ffb.value(QStringLiteral("enabled")).toBool(false);
    m_ffbToggle->setEnabled(valid && capable);
    // Without a capable wheel the toggle shows off even if the station's setting says enabled,
    // since nothing would be felt.
    m_ffbToggle->setChecked(valid && capable && on);
    if (!valid)
        m_ffbNote->setText(tr("This station doesn't report force feedback"));
    else if (!capable)
        m_ffbNote->setText(tr("No force-feedback wheel connected to this station"));
    else if (on)
        m_ffbNote->setText(tr("Road feel from the car"));
    else
        m_ffbNote->setText(tr("Off: the wheel uses its own centering"));
    m_ffbGrid->setVisible(valid && capable);
    m_ffbGrid->setEnabled(on);
    m_strengthValue->setText(percentText(m_ffb.value(kStrength).toDouble()));
    m_centeringValue->setText(percentText(m_ffb.value(kCentering).toDouble()));

    applyStopButtonState(m_stopButton, st, tr("■  Stop car %1").arg(carNumberText(m_carIndex)),
                         tr("▶  Resume car %1").arg(carNumberText(m_carIndex)));

    // Sections come and go with the station's state: fit the card to them.
    const QSize hint = sizeHint();
    // Fitting only when the hint changes leaves a size chosen by the user alone on ordinary ticks.
    // While hidden the hint isn't recorded, so the first refresh after showing does the fitting.
    if (isVisible() && hint != m_fittedHint) {
        m_fittedHint = hint;
        adjustSize();
    }
}

void RaceCarDialog::loadTuning()
{
    // Replies arrive later and the dialog may be deleted by then. The guarded pointer turns null
    // in that case and each callback returns before touching a member.
    QPointer<RaceCarDialog> self(this);
    m_control->request(m_stationId, QStringLiteral("get_axis_settings"), QJsonObject(),
                       [self](bool ok, const QJsonObject &reply) {
                           if (!self)
                               return;
                           // A failed or incomplete reply leaves m_axis as it is, so the loading
                           // line stays. A good one replaces the whole object.
                           if (ok && reply.contains(kSteeringCenter)) {
                               self->m_axis = reply;
                               // Keeps the first center as the target for Undo; later saves change
                               // m_axis but not this.
                               if (self->m_loadedCenter < 0)
                                   self->m_loadedCenter = reply.value(kSteeringCenter).toInt();
                           }
                           self->refresh();
                       });
    m_control->request(m_stationId, QStringLiteral("get_wheel_ffb"), QJsonObject(),
                       [self](bool ok, const QJsonObject &reply) {
                           if (!self)
                               return;
                           // Without a strength in the reply m_ffb stays empty, and refresh
                           // explains that the station doesn't report force feedback.
                           if (ok && reply.contains(kStrength))
                               self->m_ffb = reply;
                           self->refresh();
                       });
}

void RaceCarDialog::saveAxis(const QJsonObject &changes)
{
    // The local copy changes before the request goes out, so quick clicks build on each other
    // without waiting: from a trim of 50, two clicks on plus send 51 and then 52. Only the changed
    // keys are sent.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        m_axis.insert(it.key(), it.value());
    refresh();
    QPointer<RaceCarDialog> self(this);
    m_control->request(m_stationId, QStringLiteral("set_axis_settings"), changes,
                       [self](bool ok, const QJsonObject &reply) {
                           if (!self)
                               return;
                           // A reply that says nothing of success is an accepted write.
                           if (!ok || !reply.value(QStringLiteral("success")).toBool(true))
                               kivo::showToast(self, tr("Couldn't save on this station"));
                       });
}

void RaceCarDialog::saveFfb(const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        m_ffb.insert(it.key(), it.value());
    refresh();
    QPointer<RaceCarDialog> self(this);
    m_control->request(m_stationId, QStringLiteral("set_wheel_ffb"), changes,
                       [self](bool ok, const QJsonObject &reply) {
                           if (!self)
                               return;
                           // Unlike an axis save, the answer carries the settings themselves and
                           // replaces the local copy, so the dialog ends up with what the station
                           // reports. A reply without a strength counts as a failure.
                           if (ok && reply.contains(kStrength)) {
                               self->m_ffb = reply;
                               self->refresh();
                           } else {
                               kivo::showToast(self, tr("Couldn't update force feedback"));
                           }
                       });
}

// 0 means no cap and is sent as disabled, without a percent.
void RaceCarDialog::setSpeedCap(int percent)
{
    QJsonObject data{{QStringLiteral("enabled"), percent > 0}};
    if (percent > 0)
        data.insert(QStringLiteral("percent"), percent);
    m_control->command(m_stationId, QStringLiteral("set_lounge_speed_cap"), data);
}

void RaceCarDialog::stepSpeedCap(int step)
{
    const RaceStation *st = m_control->station(m_stationId);
    if (!st)
        return;
    const int own = st->speedCapPercent();
    // No cap counts as 100, so the first minus gives 95. From an off-grid 47, plus makes 52 and
    // snaps to 50, while minus makes 42 and snaps to 40.
    const int cur = own > 0 ? own : 100;
    // Integer division snaps an off-grid cap onto the 5 % grid.
    const int v = std::clamp((cur + kCapStepPercent * step) / kCapStepPercent * kCapStepPercent, kCapFloor, 100);
    // Reaching 100 switches the cap off instead of sending a cap of 100. Plus without a cap, or
    // minus at 10, is clamped back to where it was and sends nothing.
    if (v != cur)
        setSpeedCap(v < 100 ? v : 0);
}

void RaceCarDialog::stepTrim(int step)
{
    // Before the settings are loaded the center would read as 0, and a step would overwrite the
    // station's real trim with 0 or 1.
    if (!m_axis.contains(kSteeringCenter))
        return;
    const int v = std::clamp(m_axis.value(kSteeringCenter).toInt() + step, 0, CenterMax);
    // Sent even when clamped: the station may have drifted from the copy.
    saveAxis(QJsonObject{{kSteeringCenter, v}});
}

void RaceCarDialog::stepRate(int step)
{
    if (!m_axis.contains(kSteeringCenter))
        return;
    // From 5, minus gives 0 and is clamped to 1; plus from there gives 6, so the rate leaves the
    // multiples of 5 after touching the lower end.
    const int v = std::clamp(m_axis.value(kDecelRate).toInt() + kRateStep * step, kRateMin, kRateMax);
    saveAxis(QJsonObject{{kDecelRate, v}});
}

void RaceCarDialog::stepFfb(const QString &key, int step)
{
    // Strength stands for the whole reply here, even when key is the centering.
    if (!m_ffb.contains(kStrength))
        return;
    // The station's value is a fraction, stepped as a whole percent. Rounding matters: 0.29 times
    // 100 comes out just below 29 and would be cut to 28, whereas here plus gives 34 and sends
    // 0.34.
    const int v = std::clamp(int(std::lround(m_ffb.value(key).toDouble() * 100.0)) + kFfbStepPercent * step, 0, 100);
    saveFfb(QJsonObject{{key, v / 100.0}});
}

void RaceCarDialog::undoTrim()
{
    // Goes out as an ordinary save; afterwards both centers are equal and refresh hides the
    // button.
    if (m_loadedCenter >= 0)
        saveAxis(QJsonObject{{kSteeringCenter, m_loadedCenter}});
}

void RaceCarDialog::toggleStop()
{
    const RaceStation *st = m_control->station(m_stationId);
    if (!st)
        return;
    m_control->command(m_stationId,
                       st->isStopped() ? QStringLiteral("action_lounge_release") : QStringLiteral("action_lounge_stop"),
                       QJsonObject());
}

void RaceCarDialog::commitNames()
{
    const RaceStation *st = m_control->station(m_stationId);
    if (!st)
        return;
    const QString name = m_nameEdit->text();
    // setText doesn't emit editingFinished, so restoring the name can't call this method again.
    if (name.trimmed().isEmpty())
        m_nameEdit->setText(st->name); // a blank name keeps the old one
    else if (name.trimmed() != st->name)
        m_control->renameStation(m_stationId, name);
    // Unlike the car name, a blank driver is passed on. The comparison ignores outer spaces, so
    // adding some to an unchanged name sends nothing.
    if (m_driverEdit->text().trimmed() != m_control->driverName(m_stationId))
        m_control->setDriver(m_stationId, m_driverEdit->text());
}

} // namespace velarc
