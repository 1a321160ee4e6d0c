#pragma once

#include <QMetaType>
#include <QString>

namespace velarc {

// A telemetry sensor remembered for a vehicle.
struct TelemetrySensor
{
    QString id;    // telemetry row key, e.g. "1RSS"
    QString label; // the row's label
    QString name;  // the user's own name; empty = none

    bool operator==(const TelemetrySensor &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::TelemetrySensor)
