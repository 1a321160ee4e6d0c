#pragma once

#include "server/wshandler.h"

namespace velarc {

// Lists serial ports and game controllers, reports and changes which of the
// five devices are connected, and pushes a device's loss.
class WsDeviceHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int DefaultBaudRate = 115200;

    WsDeviceHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

private:
    void pushDisconnected(const QString &device, bool connected);
    // Only a port the controller lists right now may be opened: a client's
    // text never names a device node or path of its own.
    bool isListedPort(const QString &name) const;
    QJsonObject connectPort(const QString &event, const QJsonObject &data, bool receiver);
    QJsonObject connectInput(const QString &event, const QJsonObject &data, const QString &word);
};

} // namespace velarc
