// The allow-list events against the real controller and its device security.

#include "core/devicesecurity.h"
#include "core/velarccontroller.h"
#include "server/wssecurityhandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;

namespace {

// The status reply is named without the request's "get_" prefix.
QJsonObject status(kivotest::JsonClient &client, const QJsonObject &data = {})
{
    client.send(QJsonObject{{"event", "get_transmitter_security"}, {"data", data}});
    return client.takeReply(QStringLiteral("transmitter_security"));
}

} // namespace

// Each test builds its own ApiRig, so the authorized list and the provisioning mode start fresh.
// The effect of the requests is checked in the replies and also on the DeviceSecurity object of
// the same controller.
class TestWsSecurityHandler : public QObject
{
    Q_OBJECT

private slots:
    void statusIsNamedApartAndStartsEmpty()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        // The unused key "x" goes along to show that extra request data changes nothing in the
        // reply.
        const QJsonObject r = status(*client, {{"x", 1}});
        QCOMPARE(r.value("event").toString(), QStringLiteral("transmitter_security"));
        const QJsonObject d = r.value("data").toObject();
        // The count is exact because the value checks below can't see a missing key: an absent
        // value also reads as false or as an empty string.
        QCOMPARE(d.size(), 5);
        QCOMPARE(d.value("authorized").toBool(), false);
        QCOMPARE(d.value("deviceId").toString(), QString());
        QCOMPARE(d.value("platform").toString(), QStringLiteral("windows"));
        QVERIFY(d.value("authorizedDevices").isArray());
    }

    void provisioningAndRemoval()
    {
        ApiRig api;
        velarc::DeviceSecurity *security = api.controller().deviceSecurity();
        auto client = api.client();
        QCOMPARE(client->ask("action_set_provisioning_mode", {{"enabled", true}}),
                 (QJsonObject{{"event", "action_set_provisioning_mode"}, {"success", true}}));
        QVERIFY(security->isProvisioningMode());
        QCOMPARE(status(*client).value("data").toObject().value("provisioningMode").toBool(), true);
        // Without a boolean the mode goes off.
        QCOMPARE(client->ask("action_set_provisioning_mode", {{"enabled", "true"}}).value("success").toBool(), true);
        QVERIFY(!security->isProvisioningMode());

        security->setProvisioningMode(true);
        // An id reported while provisioning is on joins the authorized list, and it stays there
        // after the mode goes off.
        security->reportDeviceId(QStringLiteral("ABCDEF0123"));
        security->setProvisioningMode(false);
        QVERIFY(security->authorizedDevices().contains(QStringLiteral("ABCDEF0123")));
        const QByteArray before = api.storedState();
        // Removing an id that isn't listed counts as success, but the stored state must stay byte
        // for byte the same.
        QCOMPARE(client->ask("action_remove_authorized_device", {{"deviceId", "0000"}}),
                 (QJsonObject{{"event", "action_remove_authorized_device"}, {"success", true}}));
        QCOMPARE(api.storedState(), before);
        // A number isn't converted to an id: 5 is answered as a missing parameter.
        QCOMPARE(client->ask("action_remove_authorized_device", {{"deviceId", 5}}),
                 (QJsonObject{{"event", "action_remove_authorized_device"}, {"success", false},
                              {"message", "Missing 'deviceId' parameter"}}));
        // The id matches whatever its case: "abcdef0123" removes the stored "ABCDEF0123".
        QCOMPARE(client->ask("action_remove_authorized_device", {{"deviceId", "abcdef0123"}}).value("success").toBool(), true);
        QVERIFY(!security->authorizedDevices().contains(QStringLiteral("ABCDEF0123")));
        QCOMPARE(status(*client).value("data").toObject().value("authorizedDevices").toArray(),
                 QJsonArray::fromStringList(security->authorizedDevices()));
    }

    void authorizationIsPushed()
    {
        ApiRig api;
        // Provisioning has to be on before the transmitter connects, so that the id it reports is
        // authorized.
        api.controller().deviceSecurity()->setProvisioningMode(true);
        auto client = api.client();
        // The subscription comes before the connect request, so a push sent while connecting isn't
        // missed.
        QVERIFY(client->subscribe({"event_transmitter_authorization"}));
        QVERIFY(client->ask("action_connect_transmitter", {{"port", api.transmitterPort()}}).value("success").toBool());
        const QJsonObject push = client->takeEvent("event_transmitter_authorization", 5000);
        QCOMPARE(push.value("data").toObject().value("authorized").toBool(), true);
        // The push carries the id in upper case, whatever case the simulated transmitter holds it
        // in.
        QCOMPARE(push.value("data").toObject().value("deviceId").toString(), api.transmitter.deviceId().toUpper());
        QCOMPARE(status(*client).value("data").toObject().value("authorized").toBool(), true);
    }
};

QTEST_MAIN(TestWsSecurityHandler)
#include "tst_wssecurityhandler.moc"
