/*
 * Keeps the receiver's settings and its last reported capabilities in a valid form and converts
 * both to and from JSON. The HUD speed table drives the snapping: each row points at the member it
 * governs, so one loop handles all three speeds. Loading settings replaces unsupported rates and
 * then snaps the speeds, while loading capabilities keeps -1 for whatever was not reported. The
 * firmware text is parsed on demand to tell receiver generations apart.
 */
#include "core/receiversettings.h"

#include <QStringList>

#include <algorithm>

namespace velarc {

namespace {

// Snaps v to (k + offset) * step with k = (v - bias) / step truncated toward
// zero and clamped to 0..maxK. Done in 64 bits so extreme inputs cannot overflow.
int snapStep(int v, int bias, int step, int offset, int maxK)
{
    // Values below bias give zero or a negative k, which the clamp turns into the first step.
    const qint64 k = std::clamp<qint64>((qint64(v) - bias) / step, 0, maxK);
    return int((k + offset) * step);
}

} // namespace

// The ranges follow from minimum, step and steps: top speed 10 to 150 by 5, acceleration 5 to 100
// by 5, braking 10 to 200 by 10. Each minimum must be a multiple of its step, because
// snapHudSpeeds divides one by the other as whole numbers.
const std::array<HudSpeedRow, 3> HudSpeedRows{{
    {&ReceiverSettings::hudTopKmh, &ReceiverCaps::hudTopOnBoard, 10, 5, 29, 18, 3},
    {&ReceiverSettings::hudAccelKmhS, &ReceiverCaps::hudAccelOnBoard, 5, 5, 20, 19, 4},
    {&ReceiverSettings::hudBrakeKmhS, &ReceiverCaps::hudBrakeOnBoard, 10, 10, 20, 20, 5},
}};

int HudSpeedRow::indexOf(int value) const
{
    // Adding half a step before dividing rounds to the nearest: for top speed 63, (2 + 63 - 10) /
    // 5 gives index 11, which valueOf turns into 65. The first operand is 64-bit, so the sum
    // cannot overflow.
    const qint64 k = (qint64(step / 2) + value - minimum) / step;
    return int(std::clamp<qint64>(k, 0, steps - 1));
}

int HudSpeedRow::valueOf(int index) const
{
    if (index < 0)
        return -1;
    return std::min(index, steps - 1) * step + minimum;
}

// Nearest step, a half-way value to the upper one, clamped to the row.
void ReceiverSettings::snapHudSpeeds()
{
    for (const HudSpeedRow &row : HudSpeedRows) {
        // Braking 65 shows the rounding: bias is 10 - 5 = 5, k is (65 - 5) / 10 = 6, and with
        // offset 1 the result is (6 + 1) * 10 = 70. A value of 64 gives k = 5 and so 60.
        const int bias = row.minimum - row.step / 2;
        const int offset = row.minimum / row.step;
        this->*row.wanted = snapStep(this->*row.wanted, bias, row.step, offset, row.steps - 1);
    }
}

bool ReceiverSettings::operator==(const ReceiverSettings &o) const
{
    // The members are listed by hand to leave out initialized, so a new setting has to be added
    // here or changes to it go unnoticed by comparisons, including Profile's.
    return gpsEnabled == o.gpsEnabled && gpsRateHz == o.gpsRateHz && gpsTelem == o.gpsTelem
        && imuTelem == o.imuTelem && motionTelem == o.motionTelem && motionRateHz == o.motionRateHz
        && osdEnabled == o.osdEnabled && motionSensors == o.motionSensors && hudTopKmh == o.hudTopKmh
        && hudAccelKmhS == o.hudAccelKmhS && hudBrakeKmhS == o.hudBrakeKmhS;
}

bool ReceiverCaps::isV4() const
{
    // Either sensor settles it without looking at the firmware text, which may be empty.
    if (imu || gps)
        return true;
    const QString major = firmware.section(QLatin1Char('.'), 0, 0).trimmed();
    bool ok = false;
    const int v = major.toInt(&ok);
    // "4.2.1" yields 4 and passes; empty text or a first part such as "v4" does not parse and
    // counts as not V4.
    return ok && v >= 4;
}

int ReceiverCaps::elrsRetryIntervalMs() const
{
    const QStringList parts = firmware.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Major and minor are compared as numbers, so "4.10" ranks above "4.3". Text with fewer than
    // two parts, including an empty one, gets the longer wait.
    if (parts.size() >= 2) {
        const int major = parts.at(0).toInt();
        const int minor = parts.at(1).toInt();
        if (major > 4 || (major == 4 && minor >= 3))
            return 10000;
    }
    return 60000;
}

// ---- file format ----

ReceiverSettings ReceiverSettings::fromJson(const QJsonObject &o)
{
    ReceiverSettings s;
    s.initialized = o.value(QLatin1String("initialized")).toBool(false);
    s.gpsEnabled = o.value(QLatin1String("gpsEnabled")).toBool(true);
    s.gpsRateHz = o.value(QLatin1String("gpsRateHz")).toInt(0);
    // 0 is not in the test because it is the fallback itself; a rate of 3, for example, becomes 0,
    // meaning unset.
    if (s.gpsRateHz != 1 && s.gpsRateHz != 2 && s.gpsRateHz != 4 && s.gpsRateHz != 5 && s.gpsRateHz != 10)
        s.gpsRateHz = 0;
    s.gpsTelem = o.value(QLatin1String("gpsTelem")).toBool(true);
    s.imuTelem = o.value(QLatin1String("imuTelem")).toBool(true);
    s.motionTelem = o.value(QLatin1String("motionTelem")).toBool(true);
    s.motionRateHz = o.value(QLatin1String("motionRateHz")).toInt(20);
    // 20 works the same way here: it is both the default and the replacement for an unlisted rate.
    if (s.motionRateHz != 5 && s.motionRateHz != 10 && s.motionRateHz != 25)
        s.motionRateHz = 20;
    s.osdEnabled = o.value(QLatin1String("osdEnabled")).toBool(false);
    s.motionSensors = o.value(QLatin1String("motionSensors")).toBool(false);
    s.hudTopKmh = o.value(QLatin1String("hudTopKmh")).toInt(60);
    s.hudAccelKmhS = o.value(QLatin1String("hudAccelKmhS")).toInt(30);
    s.hudBrakeKmhS = o.value(QLatin1String("hudBrakeKmhS")).toInt(60);
    // Must come after the three speeds are read, so that values between steps or outside the range
    // never leave this function.
    s.snapHudSpeeds();
    return s;
}

QJsonObject ReceiverSettings::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("initialized"), initialized);
    o.insert(QStringLiteral("gpsEnabled"), gpsEnabled);
    o.insert(QStringLiteral("gpsRateHz"), gpsRateHz);
    o.insert(QStringLiteral("gpsTelem"), gpsTelem);
    o.insert(QStringLiteral("imuTelem"), imuTelem);
    o.insert(QStringLiteral("motionTelem"), motionTelem);
    o.insert(QStringLiteral("motionRateHz"), motionRateHz);
    o.insert(QStringLiteral("osdEnabled"), osdEnabled);
    o.insert(QStringLiteral("motionSensors"), motionSensors);
    o.insert(QStringLiteral("hudTopKmh"), hudTopKmh);
    o.insert(QStringLiteral("hudAccelKmhS"), hudAccelKmhS);
    o.insert(QStringLiteral("hudBrakeKmhS"), hudBrakeKmhS);
    return o;
}

ReceiverCaps ReceiverCaps::fromJson(const QJsonObject &o)
{
    ReceiverCaps c;
    c.imu = o.value(QLatin1String("imu")).toBool(false);
    c.gps = o.value(QLatin1String("gps")).toBool(false);
    c.firmware = o.value(QLatin1String("firmware")).toString();
    c.osdOnBoard = o.value(QLatin1String("osdOnBoard")).toInt(-1);
    c.hudTopOnBoard = o.value(QLatin1String("hudTopOnBoard")).toInt(-1);
    c.hudAccelOnBoard = o.value(QLatin1String("hudAccelOnBoard")).toInt(-1);
    c.hudBrakeOnBoard = o.value(QLatin1String("hudBrakeOnBoard")).toInt(-1);
    return c;
}

QJsonObject ReceiverCaps::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("imu"), imu);
    o.insert(QStringLiteral("gps"), gps);
    if (!firmware.isEmpty())
        o.insert(QStringLiteral("firmware"), firmware);
    // Only negative values are left out, so a reported 0 is saved, while a missing key reads back
    // as -1, not reported. The HUD values below follow the same rule.
    if (osdOnBoard >= 0)
        o.insert(QStringLiteral("osdOnBoard"), osdOnBoard);
    if (hudTopOnBoard >= 0)
        o.insert(QStringLiteral("hudTopOnBoard"), hudTopOnBoard);
    if (hudAccelOnBoard >= 0)
        o.insert(QStringLiteral("hudAccelOnBoard"), hudAccelOnBoard);
    if (hudBrakeOnBoard >= 0)
        o.insert(QStringLiteral("hudBrakeOnBoard"), hudBrakeOnBoard);
    return o;
}

} // namespace velarc
