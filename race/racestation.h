#pragma once

#include <QJsonObject>
#include <QString>

namespace velarc {

// Where race control stands with one station.
enum class RaceStationState : int {
    Connecting = 0,
    Online = 1,
    Unreachable = 2,
    WrongDevice = 3,   // its transmitter is not the one first seen there
    NoRaceControl = 4, // its server has no lounge events
};

// One station known to race control: another copy of the program on the
// LAN that drives one car. Only id, name, host, port and deviceId are saved.
struct RaceStation
{
    QString id;
    QString name;
    QString host;
    int port = 12345;
    // The transmitter id pinned at the first lounge state that carried one.
    QString deviceId;
    RaceStationState state = RaceStationState::Connecting;
    // The station's last lounge state object and live object, as it sent them.
    QJsonObject lounge;
    QJsonObject live;

    // Online and not a helicopter station: the only stations commands go to.
    bool isLoungeSupported() const;
    bool isStopped() const;
    // The car's own cap: "speedCapPercent" while "speedCap" is on, else 0.
    int speedCapPercent() const;
    // The all-cars cap: "pitLimiterPercent" while "pitLimiter" is on, else 0.
    int pitLimiterPercent() const;
};

} // namespace velarc
