/*
 * Chooses the game-controller backend from the environment and builds a system object for it.
 */
#include "platform/gamecontrollersystem.h"

#include "platform/evdevgamecontrollers.h"
#include "platform/virtualgamecontrollers.h"

#include <QtGlobal>

namespace velarc::platform {

GameControllerBackend gameControllerBackend()
{
    // The static is initialised once, even when several threads call at the same time, so later
    // changes to the variable have no effect. An unset variable reads as empty and gives Evdev.
    static const GameControllerBackend backend =
        qEnvironmentVariable("KIVO_INPUT_BACKEND").compare(QLatin1String("virtual"), Qt::CaseInsensitive) == 0
            ? GameControllerBackend::Virtual
            : GameControllerBackend::Evdev;
    return backend;
}

Result createGameControllerSystem(std::unique_ptr<GameControllerSystem> &system)
{
    if (gameControllerBackend() == GameControllerBackend::Virtual)
        return VirtualGameControllers::instance().createSystem(system);
    system = std::make_unique<EvdevGameControllers>(EvdevGameControllers::systemNodes());
    return result::Ok;
}

} // namespace velarc::platform
