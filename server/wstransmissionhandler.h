#pragma once

#include "server/wshandler.h"

class QTimer;

namespace velarc {

// Starts and stops transmission, reads and sets channels, auto start and the
// steering health, and drives the transmitter's ELRS configuration: config
// mode, the parameter discovery 6000 ms later, parameter writes, WiFi mode.
class WsTransmissionHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int DiscoveryKickMs = 6000;
    static constexpr int InitialProgressTotal = 8;
    static constexpr int MaxFieldId = 255;

    WsTransmissionHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    QJsonObject elrsState() const;
    QJsonArray elrsParams() const;

    // Test seam.
    void setDiscoveryKickMs(int ms);

private:
    void pushElrsState();
    void onDiscoveryKick();
    QJsonObject startTransmission(const QString &event);
    QJsonObject startConfig(const QString &event);
    QJsonObject setElrsParam(const QString &event, const QJsonObject &data);

    QTimer *m_kick;
    int m_progressDone = 0;
    int m_progressTotal = InitialProgressTotal;
};

} // namespace velarc
