/*
 * Numbers the steering health states and declares the lookups for their codes and user messages.
 */
#pragma once

#include <QMetaType>
#include <QString>

namespace velarc {

enum class SteeringHealth : int { Ok = 0, CalibrationInvalid = 1, NotReachingChannel = 2, NoInput = 3 };

QString steeringHealthCode(int health);
QString steeringHealthMessage(int health);

} // namespace velarc

Q_DECLARE_METATYPE(velarc::SteeringHealth)
