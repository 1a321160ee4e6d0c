#pragma once

// Request values as the API handlers read them: leniently, so that a key that
// is absent or of another JSON type yields "nothing" and the handler keeps its
// default or the current value. Integers are integral JSON numbers that fit an
// int; 1.5, "2" and 1e20 are no integers.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

namespace velarc::wsvalues {

inline std::optional<int> integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

inline std::optional<int> integer(const QJsonObject &o, const QString &key)
{
    return integer(o.value(key));
}

inline int integerOr(const QJsonObject &o, const QString &key, int fallback)
{
    return integer(o, key).value_or(fallback);
}

// A finite JSON number.
inline std::optional<double> number(const QJsonValue &v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

inline std::optional<double> number(const QJsonObject &o, const QString &key)
{
    return number(o.value(key));
}

inline std::optional<bool> boolean(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

inline bool boolOr(const QJsonObject &o, const QString &key, bool fallback)
{
    return boolean(o, key).value_or(fallback);
}

inline std::optional<QString> string(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

inline QString stringOr(const QJsonObject &o, const QString &key, const QString &fallback = QString())
{
    return string(o, key).value_or(fallback);
}

inline QJsonObject reply(const QString &event, bool success)
{
    return QJsonObject{{QStringLiteral("event"), event}, {QStringLiteral("success"), success}};
}

inline QJsonObject failure(const QString &event, const QString &message)
{
    return QJsonObject{{QStringLiteral("event"), event},
                       {QStringLiteral("success"), false},
                       {QStringLiteral("message"), message}};
}

inline QJsonObject query(const QString &event, const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
}

inline QJsonObject refusal(const QString &event, const QString &message)
{
    return QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                       {QStringLiteral("source"), event},
                       {QStringLiteral("message"), message}};
}

} // namespace velarc::wsvalues
