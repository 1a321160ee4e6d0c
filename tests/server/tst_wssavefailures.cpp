// A request whose change cannot be stored answers "success" false with the
// profile manager's message, whichever handler it reaches; the same request
// succeeds once the disk takes the file again.

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/websocketserver.h"
#include "server/wshandler.h"
#include "sim/apirig.h"
#include "sim/failingrename.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using kivotest::ApiRig;
using kivotest::FailingRename;

namespace {

const QString DefaultSaveFailure = QStringLiteral("Failed to save profile: Default");

} // namespace

class TestWsSaveFailures : public QObject
{
    Q_OBJECT

private slots:
    // Each row: one request that ends in a save, and the message its failed
    // save gives. "@other" in the data stands for the id of a profile that
    // is not active, "@active" for the active one's. ("set_wheel_ffb" is not
    // among them: the force-feedback settings are saved a moment after the
    // last change, when the reply has gone; the window reports that one.)
    void failedSaveIsNoSuccess_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        auto row = [](const char *event, const QJsonObject &data, const QString &message = DefaultSaveFailure) {
            QTest::newRow(event) << QString::fromLatin1(event) << data << message;
        };
        row("set_axis_settings", {{"steeringCenter", 1000}});
        row("set_esc_mode", {{"mode", "custom"}, {"neutral", 1000}});
        row("apply_steering_trim", {});
        row("set_wheelbase_axis_mapping", {{"map", QJsonArray{0, 1, 2, 3}}});
        row("set_pedals_axis_mapping", {{"map", QJsonArray{0, 4}}});
        row("set_shifter_mapping", {{"buttonIndex", QJsonArray{1, 2}}});
        row("set_button_mappings",
            {{"mappings", QJsonArray{QJsonObject{{"name", "Horn"}, {"buttonIndex", 3}, {"channel", 5}}}}});
        row("action_add_button_mapping", {{"name", "Horn"}, {"buttonIndex", 3}, {"channel", 5}});
        row("action_clear_button_mappings", {});
        row("set_auto_start", {{"enabled", true}});
        row("set_led_brightness", {{"brightness", 40}});
        row("set_led_settings", {{"ledCount", 12}});
        row("set_led_power", {{"on", false}});
        row("add_zone", {});
        row("set_receiver_config", {{"settings", QJsonObject{{"gpsRateHz", 5}}}});
        row("set_active_profile", {{"id", "@other"}});
        row("action_create_profile", {{"name", "Night"}}, QStringLiteral("Failed to save profile: Night"));
        row("action_rename_profile", {{"id", "@active"}, {"name", "Day"}}, QStringLiteral("Failed to save profile: Day"));
        row("action_duplicate_profile", {{"sourceId", "@active"}, {"name", "Twin"}},
            QStringLiteral("Failed to save profile: Twin"));
        row("action_import_profile", {{"profileJson", QJsonObject{{"id", "x"}, {"name", "Imported"}}}},
            QStringLiteral("Failed to save profile: Imported"));
        row("action_create_esc_preset", {{"name", "Hobby"}}, QStringLiteral("Failed to save ESC presets"));
        row("action_save_preset", {{"kind", "controls"}, {"name", "Mine"}}, QStringLiteral("Failed to save presets"));
        row("action_select_helicopter", {}, QStringLiteral("Failed to save profile: RC Helicopter"));
        row("action_save_helicopter_profile", {{"name", "Heli"}}, QStringLiteral("Failed to save profile: Heli"));
    }

    void failedSaveIsNoSuccess()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        QVERIFY(api.connectAll());
        velarc::ProfileManager *pm = api.controller().profileManager();
        pm->createProfile(QStringLiteral("Other"));
        auto resolve = [pm](QJsonObject d) {
            for (auto it = d.begin(); it != d.end(); ++it) {
                if (it.value() == QLatin1String("@active"))
                    it.value() = pm->activeProfileId();
                if (it.value() != QLatin1String("@other"))
                    continue;
                for (const velarc::Profile &p : pm->profiles()) {
                    if (p.id != pm->activeProfileId())
                        it.value() = p.id;
                }
            }
            return d;
        };
        auto client = api.client();
        QVERIFY(client);

        QJsonObject reply;
        {
            FailingRename failing;
            reply = client->ask(event, resolve(data));
        }
        QCOMPARE(reply.value("event").toString(), event);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);

        // The disk is back: the same request succeeds.
        const QJsonObject again = client->ask(event, resolve(data));
        QCOMPARE(again.value("event").toString(), event);
        QCOMPARE(again.value("success"), QJsonValue(true));
        QVERIFY(!again.contains("message") || again.value("message").toString() != message);
    }

    // Over every event of every handler: a request during which a save
    // failed never answers "success" true.
    void noReplyClaimsSuccessWhenItsSaveFailed()
    {
        ApiRig api;
        api.controller().setWifiStepTimes(5, 5, 5);
        auto client = api.client();
        QVERIFY(client);
        QSignalSpy failures(api.controller().profileManager(), &velarc::ProfileManager::saveFailed);
        FailingRename failing;
        int failedRequests = 0;
        for (velarc::WsHandler *h : api.handlers()) {
            for (const QString &e : h->supportedEvents()) {
                const qsizetype before = failures.size();
                client->send(QJsonObject{{"event", e}, {"data", QJsonObject{}}});
                const QString replyName =
                    e == QLatin1String("get_transmitter_security") ? QStringLiteral("transmitter_security") : e;
                const QJsonObject r = client->takeReply(replyName);
                QVERIFY2(!r.isEmpty(), qPrintable(e));
                if (failures.size() == before)
                    continue;
                ++failedRequests;
                QVERIFY2(r.value("success") != QJsonValue(true), qPrintable(e));
            }
        }
        QVERIFY(failedRequests > 0);
    }
};

QTEST_GUILESS_MAIN(TestWsSaveFailures)
#include "tst_wssavefailures.moc"
