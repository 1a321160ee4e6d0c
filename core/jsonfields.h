#pragma once

// Single JSON values as the settings records store them. Readers are lenient:
// a missing value, or one of the wrong JSON type, gives the fallback.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace velarc {

// Profile and preset times: ISO 8601 to the second, local time.
inline QJsonValue dateTimeToJson(const QDateTime &dateTime)
{
    return dateTime.toString(Qt::ISODate);
}

inline QDateTime dateTimeFromJson(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

namespace json {

// Reals are single precision in memory. A number that does not fit a float
// (or is not a number) gives the fallback rather than an infinity that the
// axis maths would turn into a garbage channel value.
inline float readReal(const QJsonValue &value, float fallback)
{
    const double d = value.toDouble(fallback);
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
        return fallback;
    return float(d);
}

inline float readClampedReal(const QJsonValue &value, float fallback, float lo, float hi)
{
    double d = value.toDouble(fallback);
    if (std::isnan(d))
        d = fallback;
    return float(std::clamp(d, double(lo), double(hi)));
}

inline QJsonValue realValue(float f)
{
    return QJsonValue(double(f));
}

// Reads as many leading elements as both hold; the rest keep their value.
template <std::size_t N>
void readIntArray(const QJsonValue &value, std::array<int, N> &target)
{
    const QJsonArray array = value.toArray();
    const qsizetype n = std::min<qsizetype>(array.size(), qsizetype(N));
    for (qsizetype i = 0; i < n; ++i)
        target[i] = array.at(i).toInt(target[i]);
}

template <std::size_t N>
QJsonArray intArray(const std::array<int, N> &source)
{
    QJsonArray array;
    for (int v : source)
        array.append(v);
    return array;
}

} // namespace json

} // namespace velarc
