#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace velarc {

// A named set of the three ESC endpoints, in CRSF channel units.
struct EscPreset
{
    QString id;
    QString name;
    int neutral = 992;
    int fullForward = 1811;
    int fullReverse = 172;

    static EscPreset fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const EscPreset &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::EscPreset)
