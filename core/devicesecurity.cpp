/*
 * Keeps the list of accepted transmitter ids and checks reported ids against it. The constructor
 * loads the list and the provisioning mode from QSettings, and a change to either is saved before
 * its signal goes out. A report through reportDeviceId enrols the id first if provisioning is on,
 * then emits the verdict.
 */
#include "core/devicesecurity.h"

#include <QDebug>
#include <QSettings>

namespace velarc {

namespace {
const QString kGroup = QStringLiteral("DeviceSecurity");
const QString kDevicesKey = QStringLiteral("authorizedDevices");
const QString kProvisioningKey = QStringLiteral("provisioningMode");
} // namespace

DeviceSecurity::DeviceSecurity(QObject *parent)
    : QObject(parent)
{
    QSettings s;
    s.beginGroup(kGroup);
    m_authorizedDevices = s.value(kDevicesKey).toStringList();
    // With nothing stored, provisioning starts on, so the first id reported is enrolled rather
    // than rejected.
    m_provisioningMode = s.value(kProvisioningKey, true).toBool();
}

void DeviceSecurity::save() const
{
    QSettings s;
    s.beginGroup(kGroup);
    s.setValue(kDevicesKey, m_authorizedDevices);
    s.setValue(kProvisioningKey, m_provisioningMode);
}

void DeviceSecurity::setProvisioningMode(bool enabled)
{
    if (enabled == m_provisioningMode)
        return;
    m_provisioningMode = enabled;
    save();
    emit provisioningModeChanged(enabled);
}

void DeviceSecurity::removeAuthorizedDevice(const QString &id)
{
    // Upper case matches the form in which reportDeviceId stores ids. An id that is not listed
    // causes no save and no signal.
    if (m_authorizedDevices.removeAll(id.toUpper()) > 0) {
        save();
        emit authorizedDevicesChanged();
    }
}

bool DeviceSecurity::isDeviceAuthorized(const QString &id) const
{
    // This accepts an empty id too, which is why isCurrentDeviceAuthorized tests for empty first.
    if (m_provisioningMode)
        return true;
    return m_authorizedDevices.contains(id, Qt::CaseInsensitive);
}

bool DeviceSecurity::isCurrentDeviceAuthorized() const
{
    return !m_currentDeviceId.isEmpty() && isDeviceAuthorized(m_currentDeviceId);
}

void DeviceSecurity::reportDeviceId(const QString &id)
{
    m_currentDeviceId = id.toUpper();
    if (m_provisioningMode && !m_currentDeviceId.isEmpty()) {
        // Enrolling comes before the verdict below, and the id stays listed once provisioning is
        // turned off. The test prevents duplicates when the same device reports again.
        if (!m_authorizedDevices.contains(m_currentDeviceId)) {
            m_authorizedDevices.append(m_currentDeviceId);
            save();
            emit authorizedDevicesChanged();
        }
        qDebug().noquote() << "[SECURITY] Provisioning mode: auto-added device" << m_currentDeviceId;
    }
    // An empty id clears the current device without emitting a verdict.
    if (m_currentDeviceId.isEmpty())
        return;
    if (isDeviceAuthorized(m_currentDeviceId)) {
        qDebug().noquote() << "[SECURITY] Device AUTHORIZED:" << m_currentDeviceId;
        emit deviceAuthorized(m_currentDeviceId);
    } else {
        qWarning().noquote() << "[SECURITY] Device REJECTED:" << m_currentDeviceId;
        emit deviceRejected(m_currentDeviceId);
    }
}

} // namespace velarc
