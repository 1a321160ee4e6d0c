#pragma once

#include <QObject>
#include <QStringList>

namespace velarc {

// The allow-list of transmitter ids and the enrol-on-connect (provisioning)
// mode, kept in the "DeviceSecurity" settings group. The id is what the
// transmitter reports about itself: this guards against driving through the
// wrong transmitter, it is no security boundary.
class DeviceSecurity : public QObject
{
    Q_OBJECT
public:
    explicit DeviceSecurity(QObject *parent = nullptr);

    QStringList authorizedDevices() const { return m_authorizedDevices; }
    bool isProvisioningMode() const { return m_provisioningMode; }
    void setProvisioningMode(bool enabled);
    void removeAuthorizedDevice(const QString &id);
    bool isDeviceAuthorized(const QString &id) const;
    bool isCurrentDeviceAuthorized() const;
    QString currentDeviceId() const { return m_currentDeviceId; }
    void reportDeviceId(const QString &id);

signals:
    void provisioningModeChanged(bool enabled);
    void deviceAuthorized(const QString &deviceId);
    void deviceRejected(const QString &deviceId);
    void authorizedDevicesChanged();

private:
    void save() const;

    QStringList m_authorizedDevices;
    bool m_provisioningMode = true;
    QString m_currentDeviceId;
};

} // namespace velarc
