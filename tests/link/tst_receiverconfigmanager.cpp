#include "core/profile.h"
#include "core/velarccontroller.h"
#include "link/receiverconfigmanager.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using velarc::ReceiverConfigManager;

class TestReceiverConfigManager : public QObject
{
    Q_OBJECT
private slots:
    void recordsAreTheActiveProfiles()
    {
        ControllerRig rig(false);
        velarc::ProfileManager *pm = rig.controller().profileManager();
        ReceiverConfigManager *rx = rig.controller().receiverConfigManager();
        pm->activeProfileMutable()->receiverCaps.gps = true;
        pm->activeProfileMutable()->receiverSettings.gpsEnabled = false;
        QVERIFY(rx->receiverCaps().gps);
        QVERIFY(!rx->receiverSettings().gpsEnabled);

        QSignalSpy settings(rx, &ReceiverConfigManager::settingsChanged);
        QSignalSpy caps(rx, &ReceiverConfigManager::capsChanged);
        const QString first = pm->activeProfileId();
        QVERIFY(pm->setActiveProfile(pm->createProfile(QStringLiteral("Other"))));
        QVERIFY(settings.count() >= 1);
        QVERIFY(caps.count() >= 1);
        QVERIFY(!rx->receiverCaps().gps);
        QVERIFY(rx->receiverSettings().gpsEnabled);
        QVERIFY(pm->setActiveProfile(first));
        QVERIFY(rx->receiverCaps().gps);
    }

    void stateFollowsGpsAndRunning()
    {
        ControllerRig rig(false);
        velarc::VelarcController &c = rig.controller();
        QSignalSpy state(c.receiverConfigManager(), &ReceiverConfigManager::stateChanged);
        emit c.gpsUpdated(velarc::GpsFix());
        QCOMPARE(state.count(), 1);
        emit c.runningChanged(false);
        QCOMPARE(state.count(), 2);
    }
};

QTEST_MAIN(TestReceiverConfigManager)
#include "tst_receiverconfigmanager.moc"
