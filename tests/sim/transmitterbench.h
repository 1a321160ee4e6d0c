#pragma once

#include "core/velarccontroller.h"
#include "sim/controllerrig.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"

namespace kivotest {

// The real controller on the simulated transmitter.
struct TransmitterBench
{
    ControllerRig rig;
    SimTransmitter sim;
    SimTransmitterPort port{&sim};
    velarc::VelarcController &c = rig.controller();

    bool connect() { return c.connectTransmitter(sim.portName(), 115200); }
};

} // namespace kivotest
