/*
 * Turns race values and station state into the texts, colours and button looks that race views
 * show. The text and number helpers keep no state, so callers can run them on every refresh.
 * stationStatus(), stationNotice() and applyStopButtonState() report a stop only when
 * isLoungeSupported() holds, which keeps the three in agreement about one station.
 */
#include "race/ui/racedisplay.h"

#include "race/racestation.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// Free functions have no tr() of their own, so this supplies one. The context string is part of
// the lookup key: change it and existing translations no longer match, leaving the source text.
QString tr(const char *text)
{
    return QCoreApplication::translate("velarc::RaceDisplay", text);
}

} // namespace

const char CapChoiceStyle[] =
    "QPushButton:checked { background: #0F1720; color: #FFFFFF; border: 1px solid #0F1720; }"
    "QPushButton:checked:hover { background: #26313D; border-color: #26313D; }";

const std::array<QColor, 8> carNumberColors = {
    QColor(0x0F, 0x8F, 0xD4), QColor(0x12, 0xA6, 0x6A), QColor(0x8A, 0x4F, 0xE0), QColor(0xE0, 0x66, 0x1A),
    QColor(0x0F, 0x17, 0x20), QColor(0xD6, 0x3B, 0x82), QColor(0x0D, 0x94, 0x88), QColor(0xB4, 0x53, 0x09),
};

QLabel *makeBoldLabel(const QString &text, const QColor &colour, int px, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(kivo::uiFont(px, 700));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kivo::colorName(colour)));
    return label;
}

QColor carNumberColor(int carIndex)
{
    const int n = int(carNumberColors.size());
    // Adding n before the second modulo keeps negative input in range, because % keeps the sign in
    // C++: -1 gives -1, then 7, while 8 wraps to 0.
    return carNumberColors[std::size_t(((carIndex % n) + n) % n)];
}

QString carNumberText(int carIndex)
{
    // The width of 2 is a minimum: index 8 gives 09 and index 99 gives 100.
    return QStringLiteral("%1").arg(carIndex + 1, 2, 10, QLatin1Char('0'));
}

QString capText(int percent)
{
    return percent == 0 ? tr("Full") : QStringLiteral("%1%").arg(percent);
}

QString gearText(int gear)
{
    if (gear < 0)
        return QStringLiteral("R");
    if (gear == 0)
        return QStringLiteral("N");
    return QString::number(gear);
}

QString steerText(double steering)
{
    const double magnitude = std::abs(steering);
    // The negated comparison also sends NaN to "0", since a >= test with NaN is false; testing
    // magnitude < SteerCentreBand would let it through to lround(). A steering of -0.36 ends as
    // L36.
    if (!(magnitude >= SteerCentreBand))
        return QStringLiteral("0");
    return QStringLiteral("%1%2")
        .arg(steering < 0 ? QLatin1Char('L') : QLatin1Char('R'))
        .arg(std::lround(magnitude * 100.0));
}

int effectiveCapPercent(int ownPercent, int allCarsPercent)
{
    // 0 means no cap, so the minimum counts only when both are positive: 75 and 50 give 50, but 0
    // and 50 must also give 50, not 0.
    if (ownPercent > 0 && allCarsPercent > 0)
        return std::min(ownPercent, allCarsPercent);
    if (ownPercent > 0)
        return ownPercent;
    if (allCarsPercent > 0)
        return allCarsPercent;
    return 0;
}

int effectiveCapPercent(const RaceStation &station)
{
    return effectiveCapPercent(station.speedCapPercent(), station.pitLimiterPercent());
}

StationStatus stationStatus(const RaceStation &station)
{
    using kivo::Tone;
    switch (station.state) {
    case RaceStationState::Connecting:
        return {tr("Connecting"), Tone::Warning};
    case RaceStationState::Unreachable:
        return {tr("No signal"), Tone::Neutral};
    case RaceStationState::WrongDevice:
        return {tr("Wrong car"), Tone::Danger};
    case RaceStationState::NoRaceControl:
        return {tr("Update firmware"), Tone::Warning};
    case RaceStationState::Online:
        break;
    }
    // Only an online station gets this far. Support is checked before the stop flag, so a station
    // without it reads neither as stopped nor as running.
    if (!station.isLoungeSupported())
        return {tr("Helicopter"), Tone::Neutral};
    if (station.isStopped())
        return {tr("Stopped"), Tone::Danger};
    return {tr("Running"), Tone::Success};
}

QString stationNotice(const RaceStation &station)
{
    switch (station.state) {
    case RaceStationState::WrongDevice:
        return tr("A different transmitter answered at %1. Commands are blocked.").arg(station.host);
    case RaceStationState::Unreachable:
        return tr("%1 isn't reachable. Check the station is on and on this network.").arg(station.host);
    case RaceStationState::NoRaceControl:
        return tr("This transmitter's firmware has no race control. Update it to 1.2.27 or later.");
    // Connecting and Online have no notice of their own and go on to the stop check below.
    default:
        break;
    }
    if (station.isLoungeSupported() && station.isStopped()) {
        if (station.lounge.value(QLatin1String("stopReason")).toString() == QLatin1String("connection_lost"))
            return tr("Stopped by the safety link: the station stopped hearing race control. "
                      "Resume it when the track is clear.");
        return tr("Stopped from race control. The driver has no throttle until you resume it.");
    }
    return QString();
}

void applyStopButtonState(QPushButton *button, const RaceStation &station, const QString &stopText,
                          const QString &resumeText)
{
    if (!button)
        return;
    // Lack of support wins over the stop flag: the button is then locked and disabled, whatever
    // isStopped() says.
    const bool supported = station.isLoungeSupported();
    QString text;
    QString txState;
    if (supported && station.isStopped()) {
        text = resumeText;
        txState = QStringLiteral("go");
    } else if (supported) {
        text = stopText;
        txState = QStringLiteral("stop");
    } else {
        text = station.state == RaceStationState::NoRaceControl ? tr("Unavailable") : tr("Offline");
        txState = QStringLiteral("locked");
    }
    button->setEnabled(supported);
    button->setText(text);
    // Repolishing restyles the button; only a real change is worth it.
    if (button->property("txState").toString() != txState || !button->property("txState").isValid())
        kivo::setPropertyAndRepolish(button, "txState", txState);
}

QString buttonFontRule(const QFont &font)
{
    // The font needs a size in points, as pointSizeF() returns -1 for one set in pixels. A 10 pt
    // font of weight 700 gives font-size 10pt and font-weight 700.
    return QStringLiteral("QPushButton { font-size: %1pt; font-weight: %2; }")
        .arg(font.pointSizeF())
        .arg(int(font.weight()));
}

void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet)
{
    if (widget && widget->styleSheet() != kivo::remapStyleSheet(styleSheet))
        widget->setStyleSheet(styleSheet);
}

} // namespace velarc
