/*
 * Builds the card's widgets once and afterwards only changes their values: refresh looks the
 * station up by id in the race control and derives texts, colours and bars from that record.
 * Clicks go the other way, as commands passed to the race control, and the card shows their
 * outcome when a refresh reads the changed record. The constructor leaves number, names and button
 * texts empty, so refresh has to run once before the card is fit to show. A flag kept between
 * refreshes tells paintEvent whether the red border is due.
 */
#include "race/ui/racecarcard.h"

#include "kivoui/kithelpers.h"
#include "kivoui/meter.h"
#include "kivoui/pill.h"
#include "kivoui/theme.h"
#include "race/racecontrol.h"
#include "race/ui/elidedlabel.h"
#include "race/ui/racedisplay.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using kivo::setTextIfChanged;

namespace velarc {

namespace {

const QString Dash = QStringLiteral("\u2013");

QString percentText(double value)
{
    // Rounds to the nearest whole percent instead of cutting off, so 0.756 reads 76%.
    return QStringLiteral("%1%").arg(std::lround(value * 100.0));
}

} // namespace

RaceCarCard::RaceCarCard(RaceControl *control, const QString &stationId, QWidget *parent)
    : kivo::Card(parent, 1)
    , m_control(control)
    , m_stationId(stationId)
{
    setObjectName(QStringLiteral("raceCarCard"));
    setClickable(true);
    setMinimumHeight(MinimumHeight);
    QBoxLayout *body = bodyLayout();
    body->setContentsMargins(16, 14, 16, 14);
    body->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_number = makeBoldLabel(QString(), kivo::theme::accent, 22, this);
    m_number->setObjectName(QStringLiteral("carNumber"));
    header->addWidget(m_number);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("carName"));
    m_name->setFont(kivo::uiFont(15, 600));
    m_subline = new ElidedLabel(this);
    m_subline->setProperty("role", QStringLiteral("muted"));
    m_subline->setObjectName(QStringLiteral("carSubline"));
    names->addWidget(m_name);
    names->addWidget(m_subline);
    header->addLayout(names, 1);
    body->addLayout(header);

    m_pill = new kivo::Pill(this, kivo::Pill::Tag);
    m_pill->setObjectName(QStringLiteral("carStatus"));
    m_pill->setHeight(24);
    body->addWidget(m_pill, 0, Qt::AlignLeft);

    auto *gearRow = new QHBoxLayout;
    m_gear = new QLabel(Dash, this);
    m_gear->setObjectName(QStringLiteral("carGear"));
    m_gear->setFont(kivo::uiFont(34, 600));
    gearRow->addWidget(m_gear, 0, Qt::AlignBottom);
    gearRow->addWidget(kivo::makeLabel(tr("Gear"), "caption", this), 0, Qt::AlignBottom);
    gearRow->addStretch(1);
    m_cap = kivo::makeButton(QString(), false, this);
    m_cap->setObjectName(QStringLiteral("carCap"));
    m_cap->setProperty("small", true);
    m_cap->setToolTip(tr("This car's own speed cap: Full → 75% → 50% → 30% → 15%"));
    gearRow->addWidget(m_cap, 0, Qt::AlignBottom);
    body->addLayout(gearRow);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    // Meter and value label are passed as references to the member pointers, so one call builds a
    // row and also fills the two members that refresh writes to later.
    auto addRow = [&](int row, const QString &caption, const QString &name, kivo::Meter *&meter,
                      QLabel *&value, const QColor &colour) {
        grid->addWidget(kivo::makeLabel(caption, "muted", this), row, 0);
        meter = new kivo::Meter(this, colour);
        meter->setObjectName(name + QStringLiteral("Meter"));
        meter->setBarHeight(8);
        grid->addWidget(meter, row, 1);
        value = kivo::makeLabel(Dash, "mono", this);
        value->setObjectName(name + QStringLiteral("Value"));
        value->setMinimumWidth(40);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 2);
    };
    addRow(0, tr("Gas"), QStringLiteral("gas"), m_gas, m_gasValue, kivo::theme::success);
    addRow(1, tr("Brake"), QStringLiteral("brake"), m_brake, m_brakeValue, kivo::theme::danger);
    addRow(2, tr("Steer"), QStringLiteral("steer"), m_steer, m_steerValue, kivo::theme::accent);
    m_steer->setBipolar(true);
    m_steer->setCenterMark(true, kivo::theme::inkDisabled);
    body->addLayout(grid);

    body->addStretch(1);
    m_stop = kivo::makeButton(QString(), false, this);
    m_stop->setObjectName(QStringLiteral("carStop"));
    m_stop->setMinimumHeight(44);
    body->addWidget(m_stop);

    connect(m_cap, &QPushButton::clicked, this, &RaceCarCard::cycleSpeedCap);
    connect(m_stop, &QPushButton::clicked, this, &RaceCarCard::toggleStop);
}

// Full leads to 75 and 15 wraps round to 0. A cap set elsewhere, say 60, is not found, is taken as
// the first entry and so also leads to 75.
int RaceCarCard::nextCap(int percent)
{
    const int *begin = std::begin(CapCycle);
    const int *end = std::end(CapCycle);
    const int *at = std::find(begin, end, percent);
    if (at == end)
        at = begin;
    ++at;
    return at == end ? *begin : *at;
}

void RaceCarCard::refresh(int carIndex)
{
    // Looked up on every refresh and never stored, so the card holds no pointer to a record that
    // may go away. With no station the card keeps its last look.
    const RaceStation *station = m_control->station(m_stationId);
    if (!station)
        return;

    setTextIfChanged(m_number, carNumberText(carIndex));
    setStyleSheetIfChanged(m_number, QStringLiteral("color: %1; background: transparent;")
                                         .arg(kivo::colorName(carNumberColor(carIndex))));
    m_name->setFullText(station->name);
    const QString driver = m_control->driverName(m_stationId);
    m_subline->setFullText(driver.isEmpty() ? station->host : driver);

    const StationStatus status = stationStatus(*station);
    m_pill->setText(status.text);
    m_pill->setTone(status.tone);
    m_pill->setPulsing(station->state == RaceStationState::Connecting);

    const bool supported = station->isLoungeSupported();
    const bool stopped = station->isStopped();
    const QJsonObject &live = station->live;
    // An unsupported station or one without live data shows dashes and empty bars, so that missing
    // data isn't mistaken for a car standing still in a known gear.
    const bool liveOk = supported && !live.isEmpty();
    // The button's number and the gas ceiling use this figure, whereas a click steps from
    // speedCapPercent, so the next cap need not be the one after the number shown.
    const int cap = effectiveCapPercent(*station);

    setTextIfChanged(m_gear, liveOk ? gearText(live.value(QLatin1String("gear")).toInt()) : Dash);
    setStyleSheetIfChanged(m_gear, QStringLiteral("color: %1;").arg(kivo::colorName(
                                       stopped ? kivo::theme::dangerText : kivo::theme::ink)));

    m_cap->setVisible(supported);
    m_cap->setText(tr("Cap %1 ▾").arg(capText(cap)));
    // Written when the property was never set or is true, so after the first refresh it stays
    // false and the costly repolish is skipped.
    if (!m_cap->property("danger").isValid() || m_cap->property("danger").toBool())
        kivo::setPropertyAndRepolish(m_cap, "danger", false);
    // The empty sheet takes the warning colours away again once no cap applies.
    setStyleSheetIfChanged(m_cap, cap > 0 ? QStringLiteral("QPushButton { color: %1; background: %2; border-color: %1; }")
                                                .arg(kivo::colorName(kivo::theme::warningText),
                                                     kivo::colorName(kivo::theme::warningSoft))
                                          : QString());

    // The bar never shows more throttle than the car may get.
    const double ceiling = stopped ? 0.0 : cap > 0 ? cap / 100.0 : 1.0;
    // With a cap of 50 the ceiling is 0.5, so a reported throttle of 0.8 shows as 50% on both bar
    // and text. A stopped car has a ceiling of 0 and shows 0% however far the pedal is down.
    const double gas = liveOk ? std::min(live.value(QLatin1String("throttle")).toDouble(), ceiling) : 0.0;
    m_gas->setValue(gas);
    setTextIfChanged(m_gasValue, liveOk ? percentText(gas) : Dash);
    const double brake = liveOk ? live.value(QLatin1String("brake")).toDouble() : 0.0;
    m_brake->setValue(brake);
    setTextIfChanged(m_brakeValue, liveOk ? percentText(brake) : Dash);
    const double steer = liveOk ? live.value(QLatin1String("steering")).toDouble() : 0.0;
    m_steer->setValue(steer);
    setTextIfChanged(m_steerValue, liveOk ? steerText(steer) : Dash);

    applyStopButtonState(m_stop, *station, tr("Stop"), tr("▶ Resume"));

    // A station without support gets no red border even if its record says stopped; it is dimmed
    // below instead.
    const bool alert = stopped && supported;
    setStyleSheetIfChanged(this, alert ? QStringLiteral("kivo--Card { border-color: %1; }")
                                             .arg(kivo::colorName(kivo::theme::danger))
                                       : QString());
    // paintEvent reads the flag, so a repaint is asked for just when it flips.
    if (alert != m_alert) {
        m_alert = alert;
        update();
    }
    // Equal values mean the dimming is wrong: dimmed though supported, or bright though not. Only
    // then is it switched.
    if (isDimmed() == supported)
        setDimmed(!supported);
}

void RaceCarCard::paintEvent(QPaintEvent *event)
{
    kivo::Card::paintEvent(event);
    // The kit's card paints its own border, so the stopped car's red one is
    // drawn over it here rather than through the style sheet alone.
    if (!m_alert)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kivo::theme::danger, 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the outline, so moving the outline in by 1 keeps the whole
    // stroke inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
}

void RaceCarCard::cycleSpeedCap()
{
    const RaceStation *station = m_control->station(m_stationId);
    if (!station)
        return;
    // From the cap the station last reported, not from earlier clicks.
    const int next = nextCap(station->speedCapPercent());
    // Full is sent as a switched-off cap without a percent, since 0 is this program's mark for no
    // cap. From 30 the data carries 15; from 15 it carries just the disabled flag.
    const QJsonObject data = next > 0 ? QJsonObject{{"enabled", true}, {"percent", next}}
                                      : QJsonObject{{"enabled", false}};
    m_control->command(m_stationId, QStringLiteral("set_lounge_speed_cap"), data);
}

void RaceCarCard::toggleStop()
{
    const RaceStation *station = m_control->station(m_stationId);
    if (!station)
        return;
    // The record decides between release and stop, not the button's text, which may be as old as
    // the last refresh.
    m_control->command(m_stationId,
                       station->isStopped() ? QStringLiteral("action_lounge_release")
                                            : QStringLiteral("action_lounge_stop"),
                       QJsonObject());
}

} // namespace velarc
