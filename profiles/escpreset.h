#pragma once

#include "core/rcchannels.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace velarc {

// A named set of the three ESC endpoints, in CRSF channel units.
struct EscPreset
{
    QString id;
    QString name;
    int neutral = RcChannels::EscNeutral;
    int fullForward = RcChannels::EscFullForward;
    int fullReverse = RcChannels::EscFullReverse;

    static EscPreset fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const EscPreset &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::EscPreset)
