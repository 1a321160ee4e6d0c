// The ESC preset events against the real profile manager over a real socket.

#include "core/velarccontroller.h"
#include "profiles/escpreset.h"
#include "profiles/profilemanager.h"
#include "server/wsescpresethandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;

// Runs the ESC preset events through a client and checks the outcome in the profile manager as
// well as in the reply. The first test follows presets from creation through update and rename to
// deletion, using the ids the server hands out. The others cover requests that must change nothing
// and create values that cannot be used. A change is announced to subscribers by a push without
// content, so a client has to ask for the list again.
class TestWsEscPresetHandler : public QObject
{
    Q_OBJECT

private slots:
    void createUpdateRenameDelete()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        QVERIFY(client->subscribe({"event_esc_presets_changed"}));
        // The manager may already hold presets, so the test counts relative to this number.
        const int before = api.controller().profileManager()->escPresets().size();
        const QJsonObject created = client->ask("action_create_esc_preset", {{"name", "Crawler"}});
        QCOMPARE(client->pushesBefore, 1);
        // The push comes ahead of the reply and its data is an empty object.
        QCOMPARE(parse(client->earlier.at(0)), (QJsonObject{{"event", "event_esc_presets_changed"}, {"data", QJsonObject{}}}));
        QCOMPARE(created.value("success").toBool(), true);
        const QString id = created.value("data").toObject().value("id").toString();
        QVERIFY(!id.isEmpty());

        QJsonArray list = client->ask("get_esc_presets").value("data").toObject().value("presets").toArray();
        QCOMPARE(list.size(), before + 1);
        // New presets go to the end of the list. The request gave only a name, so the three values
        // are the defaults 992, 1811 and 172.
        QCOMPARE(list.last().toObject(), (QJsonObject{{"id", id}, {"name", "Crawler"}, {"neutral", 992},
                                                      {"fullForward", 1811}, {"fullReverse", 172}}));

        QCOMPARE(client->ask("action_update_esc_preset", {{"id", id}, {"neutral", 1000}}),
                 (QJsonObject{{"event", "action_update_esc_preset"}, {"success", true}}));
        const velarc::EscPreset *p = api.controller().profileManager()->escPreset(id);
        QVERIFY(p);
        QCOMPARE(p->neutral, 1000);
        // An update replaces all three values. Only neutral was sent, so the other two drop from
        // 1811 and 172 to 0 instead of being kept; a client has to send the full set.
        QCOMPARE(p->fullForward, 0);
        QCOMPARE(p->fullReverse, 0);

        // Names are not made unique.
        const QString other = client->ask("action_create_esc_preset", {{"name", "Other"}, {"neutral", 900}})
                                  .value("data").toObject().value("id").toString();
        QCOMPARE(api.controller().profileManager()->escPreset(other)->neutral, 900);
        QCOMPARE(client->ask("action_rename_esc_preset", {{"id", other}, {"name", "Crawler"}}).value("success").toBool(), true);
        QCOMPARE(api.controller().profileManager()->escPreset(other)->name, QStringLiteral("Crawler"));

        QCOMPARE(client->ask("action_delete_esc_preset", {{"id", id}}).value("success").toBool(), true);
        // Looking up an id that no longer exists gives null.
        QVERIFY(!api.controller().profileManager()->escPreset(id));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        // A name of the wrong type counts as missing; the number 3 is not turned into text.
        QTest::newRow("create no name") << "action_create_esc_preset" << QJsonObject{{"name", 3}} << "Missing 'name' parameter";
        QTest::newRow("update no id") << "action_update_esc_preset" << QJsonObject{{"neutral", 1}} << "Missing 'id' parameter";
        QTest::newRow("update unknown") << "action_update_esc_preset" << QJsonObject{{"id", "x"}} << "ESC preset not found: x";
        // The id is unknown as well, yet the message is about the missing name: parameters are
        // checked before the preset is looked up.
        QTest::newRow("rename no name") << "action_rename_esc_preset" << QJsonObject{{"id", "x"}} << "Missing 'id' or 'name' parameter";
        QTest::newRow("rename unknown") << "action_rename_esc_preset" << QJsonObject{{"id", "x"}, {"name", "n"}}
                                        << "ESC preset not found: x";
        QTest::newRow("delete no id") << "action_delete_esc_preset" << QJsonObject{} << "Missing 'id' parameter";
        QTest::newRow("delete unknown") << "action_delete_esc_preset" << QJsonObject{{"id", "X"}} << "ESC preset not found: X";
    }

    void refusals()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        // Without this subscription the zero push count below would prove nothing.
        QVERIFY(client->subscribe({"event_esc_presets_changed"}));
        const QByteArray before = api.storedState();
        QCOMPARE(client->ask(event, data), (QJsonObject{{"event", event}, {"success", false}, {"message", message}}));
        QCOMPARE(client->pushesBefore, 0);
        QCOMPARE(api.storedState(), before);
    }

    void fractionalValuesTakeTheDefaults()
    {
        ApiRig api;
        auto client = api.client();
        // Three ways to be unusable: a fraction, a number sent as text and a value beyond the
        // integer range. Creation does not refuse them but goes on as if they had been left out.
        const QString id = client->ask("action_create_esc_preset", {{"name", "F"}, {"neutral", 1.5}, {"fullForward", "1"},
                                                                    {"fullReverse", 1e20}})
                               .value("data").toObject().value("id").toString();
        const velarc::EscPreset *p = api.controller().profileManager()->escPreset(id);
        QVERIFY(p);
        QCOMPARE(p->neutral, 992);
        QCOMPARE(p->fullForward, 1811);
        QCOMPARE(p->fullReverse, 172);
    }
};

QTEST_MAIN(TestWsEscPresetHandler)
#include "tst_wsescpresethandler.moc"
