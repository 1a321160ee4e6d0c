#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velarc {

class ProfileManager;

// The receiver's own settings over its USB console and over CRSF. Its owner
// hands it the receiver's console lines, connection changes and the types
// of received telemetry frames; it knows nothing of its owner.
class ReceiverConfigManager : public QObject
{
    Q_OBJECT
public:
    ReceiverConfigManager(ProfileManager *profiles, QObject *parent);

    // Called for every received CRSF frame type.
    void noteTelemetryFrame(quint8 type);
    // Whether the receiver's motion-sensor mode is on.
    bool motionSensorsActive() const;

    // One line of the receiver's USB console.
    void onReceiverLine(const QString &line);
    void onReceiverConnectedChanged(bool connected);

signals:
    void capsChanged();

private:
    ProfileManager *m_profiles = nullptr;
    bool m_receiverConnected = false;
    // The receiver's last settings report over USB, key to value text.
    QVariantMap m_usbReport;
};

} // namespace velarc
