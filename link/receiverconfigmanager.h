#pragma once

#include "core/receiversettings.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velarc {

class VelarcController;

// The receiver's own settings over its USB console and over CRSF. It talks
// to the controller only through the controller's signals and operations.
class ReceiverConfigManager : public QObject
{
    Q_OBJECT
public:
    ReceiverConfigManager(VelarcController *controller, QObject *parent);

    // Called for every received CRSF frame type.
    void noteTelemetryFrame(quint8 type);
    // Whether the receiver's motion-sensor mode is on.
    bool motionSensorsActive() const;

    // The active profile's records; defaults without an active profile.
    ReceiverCaps receiverCaps() const;
    ReceiverSettings receiverSettings() const;

signals:
    void settingsChanged();
    void capsChanged();
    // Something the receiver's status texts depend on may have changed.
    void stateChanged();

private:
    void onReceiverLine(const QString &line);
    void onReceiverConnectedChanged(bool connected);

    VelarcController *m_controller = nullptr;
    // The receiver's last settings report over USB, key to value text.
    QVariantMap m_usbReport;
};

} // namespace velarc
