#pragma once

#include "platform/evdevlayout.h"
#include "platform/evdevnode.h"
#include "platform/gamecontrollersystem.h"

#include <memory>
#include <vector>

namespace velarc::platform {

// Game controllers read through Linux event nodes: wheels, pedals, shifters,
// joysticks. Every node the user may read is looked at; those that are game
// controllers (EvdevLayout) are listed. Force feedback goes through EV_FF;
// exclusive access is EVIOCGRAB.
//
// Handles of one node within the process share a single open file, so a
// grab for force feedback by one handle does not starve another handle on
// the same device (pedals built into a wheel base).
class EvdevGameControllers : public GameControllerSystem
{
public:
    explicit EvdevGameControllers(std::shared_ptr<EvdevNodeProvider> nodes);

    // The nodes of this machine (LinuxEvdevNodes), one provider per process.
    static std::shared_ptr<EvdevNodeProvider> systemNodes();

    // Reads a node's self-description; -errno when it is no event node.
    static int readCapabilities(EvdevNode &node, EvdevCapabilities &caps);
    // The instance identifier: a name-based UUID of bus, vendor, product,
    // version, phys and uniq, plus an ordinal for identical twins.
    static QUuid instanceGuid(const EvdevCapabilities &caps, int twin);

    Result enumerate(QList<DeviceInstance> &devices) override;
    Result createDevice(const QUuid &instanceGuid, std::unique_ptr<GameControllerDevice> &device) override;
    quintptr consoleWindow() const override { return 0; }
    quintptr desktopWindow() const override { return 0; }

    struct Found
    {
        QString path;
        DeviceInstance instance;
    };

private:
    std::vector<Found> scan();

    std::shared_ptr<EvdevNodeProvider> m_nodes;
};

} // namespace velarc::platform
