/*
 * Exercises the device allow list: ids are reported to a DeviceSecurity, which enrols unknown ones
 * while provisioning is on and rejects them while it is off. Signal counts tell a changed list
 * from a repeated report, and a second object shows what was stored. Each test makes its
 * TempEnvironment first, so that it outlives the objects built after it.
 */
#include "core/devicesecurity.h"
#include "sim/tempenvironment.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using velarc::DeviceSecurity;

class TestDeviceSecurity : public QObject
{
    Q_OBJECT
private slots:
    void provisioningEnrolsOnce()
    {
        kivotest::TempEnvironment env;
        DeviceSecurity sec;
        QVERIFY(sec.isProvisioningMode());
        QSignalSpy changed(&sec, &DeviceSecurity::authorizedDevicesChanged);
        QSignalSpy authorized(&sec, &DeviceSecurity::deviceAuthorized);
        sec.reportDeviceId(QStringLiteral("ab12"));
        // This differs only in case and matches the stored upper-case id: no new entry, but
        // deviceAuthorized fires again.
        sec.reportDeviceId(QStringLiteral("AB12"));
        QCOMPARE(sec.authorizedDevices(), QStringList{QStringLiteral("AB12")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(authorized.count(), 2);
        QVERIFY(sec.isCurrentDeviceAuthorized());

        // The first object is still alive, so the list must have been stored when it changed, not
        // on destruction.
        DeviceSecurity reloaded;
        QCOMPARE(reloaded.authorizedDevices(), QStringList{QStringLiteral("AB12")});
    }

    void listedIdsOnlyWithoutProvisioning()
    {
        kivotest::TempEnvironment env;
        {
            // The scope destroys the QSettings object, which writes the values out before
            // DeviceSecurity reads them.
            QSettings s;
            s.setValue(QStringLiteral("DeviceSecurity/authorizedDevices"), QStringList{QStringLiteral("ab12")});
            s.setValue(QStringLiteral("DeviceSecurity/provisioningMode"), false);
        }
        DeviceSecurity sec;
        QSignalSpy rejected(&sec, &DeviceSecurity::deviceRejected);
        QVERIFY(!sec.isProvisioningMode());
        sec.reportDeviceId(QStringLiteral("AB12"));
        QVERIFY(sec.isCurrentDeviceAuthorized());
        sec.reportDeviceId(QStringLiteral("CD34"));
        QVERIFY(!sec.isCurrentDeviceAuthorized());
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(rejected.at(0).at(0).toString(), QStringLiteral("CD34"));

        // Looks for the upper-cased id, so a hand-edited lower-case entry stays.
        QSignalSpy changed(&sec, &DeviceSecurity::authorizedDevicesChanged);
        sec.removeAuthorizedDevice(QStringLiteral("ab12"));
        QCOMPARE(sec.authorizedDevices().size(), 1);
        QCOMPARE(changed.count(), 0);

        // An empty id is not authorised, yet it is not reported as rejected either.
        sec.reportDeviceId(QString());
        QVERIFY(!sec.isCurrentDeviceAuthorized());
        QCOMPARE(rejected.count(), 1);
    }

    void provisioningSwitchPersists()
    {
        kivotest::TempEnvironment env;
        DeviceSecurity sec;
        QSignalSpy spy(&sec, &DeviceSecurity::provisioningModeChanged);
        // Provisioning is already on by default, so this is no change and sends no signal.
        sec.setProvisioningMode(true);
        QCOMPARE(spy.count(), 0);
        sec.setProvisioningMode(false);
        QCOMPARE(spy.count(), 1);
        DeviceSecurity reloaded;
        QVERIFY(!reloaded.isProvisioningMode());
    }
};

QTEST_GUILESS_MAIN(TestDeviceSecurity)
#include "tst_devicesecurity.moc"
