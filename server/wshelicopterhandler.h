#pragma once

#include "server/wshandler.h"

namespace velarc {

struct HelicopterConfig;

// Helicopter mode for the app: the vehicle switch, the three flight devices,
// the active profile's helicopter configuration (merged in memory, written
// only by the save), calibration capture from the live axes, a preview of
// the four output channels, the dual-rate mode and the motor's arming.
class WsHelicopterHandler : public WsHandler
{
    Q_OBJECT
public:
    static inline const QString DefaultHelicopterName = QStringLiteral("RC Helicopter");
    static inline const QString DefaultCarName = QStringLiteral("Default");

    WsHelicopterHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    // The configuration keys present in `patch` merged into `config`:
    // sub-records whole, scalars one by one, a wrong-typed value ignored.
    static void mergeConfig(HelicopterConfig &config, const QJsonObject &patch);

    QJsonObject deviceListObject() const;
    QJsonObject outputObject() const;

public slots:
    void onHeliJoystickConnected(bool connected);
    void onHeliThrottleConnected(bool connected);
    void onHeliPedalsConnected(bool connected);

private:
    QJsonObject connectDevice(const QString &event, const QJsonObject &data);
    QJsonObject capture(const QString &event, const QJsonObject &data);
    QJsonObject save(const QString &event, const QJsonObject &data);
    void pushDeviceChanged(const QString &role, bool connected);
};

} // namespace velarc
