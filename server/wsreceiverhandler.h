#pragma once

#include "server/wshandler.h"

class QTimer;

namespace velarc {

class ReceiverConfigManager;

// The car receiver's configuration page for the app. Every event is one call
// of the receiver configuration manager, and every reply carries the whole
// configuration object as it stands afterwards. The manager's bursts of
// change signals go out as one push once they pause; console lines go out
// as they come.
class WsReceiverHandler : public WsHandler
{
    Q_OBJECT
public:
    // Quiet time after the manager's last change signal before the push.
    static constexpr int PushDelayMs = 50;

    WsReceiverHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    // The receiver configuration object, built from the manager's state now.
    QJsonObject configObject() const;

private:
    ReceiverConfigManager *manager() const;
    QJsonObject answer(const QString &event, const QString &failure = QString()) const;
    QJsonObject setConfig(const QString &event, const QJsonObject &data);

    QTimer *m_pushTimer;
};

} // namespace velarc
