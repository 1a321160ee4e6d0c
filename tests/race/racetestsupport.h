#pragma once

// What the race-control tests share: race control on a temporary settings
// folder with the loopback network view installed first.

#include "race/racecontrol.h"
#include "sim/raceloopback.h"
#include "sim/tempenvironment.h"
#include "sim/wsjsonclient.h"

#include <QSignalSpy>

#include <memory>

namespace racetest {

struct RaceRig
{
    kivotest::TempEnvironment env;
    kivotest::RaceLoopbackNetwork network;
    std::unique_ptr<velarc::RaceControl> control;

    explicit RaceRig(int speedUp = 10) { build(speedUp); }

    velarc::RaceControl &rc() { return *control; }
    // A new race control on the same settings (the previous one goes first).
    void build(int speedUp = 10)
    {
        control.reset();
        control = std::make_unique<velarc::RaceControl>();
        if (speedUp > 1)
            control->setTiming(kivotest::fastRaceTiming(speedUp));
    }

    // Adds host on the station port and waits for the answer.
    bool add(const QString &host)
    {
        int result = -1;
        control->addStationByAddress(host, [&result](bool ok) { result = ok ? 1 : 0; });
        kivotest::waitFor([&result] { return result >= 0; }, 10000);
        return result == 1;
    }
    QString idOf(const QString &host) const
    {
        for (const velarc::RaceStation &s : control->stations())
            if (s.host == host)
                return s.id;
        return QString();
    }
    velarc::RaceStationState stateOf(const QString &id) const
    {
        const velarc::RaceStation *s = control->station(id);
        return s ? s->state : velarc::RaceStationState(-1);
    }
};

} // namespace racetest
