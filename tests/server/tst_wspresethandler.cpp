// The user preset events against the real controller and profile manager.

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wspresethandler.h"
#include "sim/apirig.h"

#include <QJsonArray>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;

// Saves, lists, loads, renames and deletes user presets through the socket, and checks each reply
// against the pushes that came before it. A preset belongs to a kind, here controls or ffb, and is
// addressed by the id that its first save returned. Changes to the stored presets push
// event_presets_changed with the new list ahead of the reply, while a load and a refused request
// push nothing. The refusal tests also compare the stored state before and after, so a request
// that fails must not have written anything.
class TestWsPresetHandler : public QObject
{
    Q_OBJECT

private slots:
    void saveOverwritesIgnoringCaseAndKeepsTheId()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        // Asked without a kind, the reply still has both keys, with an empty list instead of an
        // error.
        QCOMPARE(client->ask("get_presets").value("data").toObject(), (QJsonObject{{"kind", ""}, {"presets", QJsonArray{}}}));
        QVERIFY(client->subscribe({"event_presets_changed"}));
        // The name is sent with spaces around it. The save of RALLY below finds this same preset,
        // so the spaces are trimmed and case is ignored when names are matched.
        const QJsonObject first = client->ask("action_save_preset", {{"kind", "controls"}, {"name", "  Rally "}});
        QCOMPARE(first.value("success").toBool(), true);
        const QString id = first.value("id").toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(client->pushesBefore, 1);
        const QJsonObject push = parse(client->earlier.at(0));
        QCOMPARE(push.value("data").toObject().value("kind").toString(), QStringLiteral("controls"));

        const QJsonObject again = client->ask("action_save_preset", {{"kind", "controls"}, {"name", "RALLY"}});
        // The same id means the second save replaced the first, so ids held by clients stay valid.
        QCOMPARE(again.value("id").toString(), id);
        const QJsonArray list = client->ask("get_presets", {{"kind", "controls"}}).value("data").toObject()
                                    .value("presets").toArray();
        QCOMPARE(list.size(), 1);
        // The stored name takes the spelling of the latest save, although the match ignored case.
        QCOMPARE(list.at(0).toObject().value("name").toString(), QStringLiteral("RALLY"));
        QVERIFY(QDateTime::fromString(list.at(0).toObject().value("modifiedAt").toString(), Qt::ISODate).isValid());
        // Kinds are listed apart: the controls preset must not show up under ffb.
        QCOMPARE(client->ask("get_presets", {{"kind", "ffb"}}).value("data").toObject().value("presets").toArray().size(), 0);

        // Load applies and pushes nothing; rename and delete push before their reply.
        const QJsonObject loaded = client->ask("action_load_preset", {{"id", id}});
        QCOMPARE(loaded.value("success").toBool(), true);
        QCOMPARE(loaded.value("kind").toString(), QStringLiteral("controls"));
        QCOMPARE(client->pushesBefore, 0);
        QCOMPARE(client->ask("action_rename_preset", {{"id", id}, {"name", "Gravel"}}),
                 (QJsonObject{{"event", "action_rename_preset"}, {"success", true}}));
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(client->ask("action_delete_preset", {{"id", id}}),
                 (QJsonObject{{"event", "action_delete_preset"}, {"success", true}}));
        QCOMPARE(client->pushesBefore, 1);
        // The push carries the list as it is after the deletion. The only preset is gone, so the
        // array is empty.
        QCOMPARE(parse(client->earlier.at(0)).value("data").toObject().value("presets").toArray().size(), 0);
    }

    // The reply column leaves out event, which refusals() adds from the row's own event name.
    void refusals_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("reply");
        // One answer serves a bad name and a bad kind alike, so the message speaks of the name
        // even when the kind is at fault.
        const QJsonObject noName{{"success", false}, {"message", "Give the preset a name"}};
        QTest::newRow("save spaces") << "action_save_preset" << QJsonObject{{"kind", "ffb"}, {"name", "   "}} << noName;
        // The kind is matched with case, unlike the name: FFB is refused though the name a is
        // fine.
        QTest::newRow("save FFB") << "action_save_preset" << QJsonObject{{"kind", "FFB"}, {"name", "a"}} << noName;
        QTest::newRow("save no kind") << "action_save_preset" << QJsonObject{{"name", "a"}} << noName;
        QTest::newRow("save name number") << "action_save_preset" << QJsonObject{{"kind", "ffb"}, {"name", 4}} << noName;
        QTest::newRow("load unknown") << "action_load_preset" << QJsonObject{{"id", "x"}}
                                      << QJsonObject{{"success", false}, {"message", "Preset not found"}};
        // A refused rename or delete carries no message, unlike a refused load. The whole reply is
        // compared, so an added message would fail the row.
        QTest::newRow("rename unknown") << "action_rename_preset" << QJsonObject{{"id", "x"}, {"name", "y"}}
                                        << QJsonObject{{"success", false}};
        QTest::newRow("delete unknown") << "action_delete_preset" << QJsonObject{{"id", "x"}} << QJsonObject{{"success", false}};
    }

    void refusals()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, reply);
        ApiRig api;
        auto client = api.client();
        QVERIFY(client->subscribe({"event_presets_changed"}));
        // Taken after the client has connected and subscribed, so only the request itself can make
        // a difference.
        const QByteArray before = api.storedState();
        reply.insert("event", event);
        QCOMPARE(client->ask(event, data), reply);
        QCOMPARE(client->pushesBefore, 0);
        QCOMPARE(api.storedState(), before);
    }

    void renameToAnEmptyNameIsRefused()
    {
        ApiRig api;
        auto client = api.client();
        const QString id = client->ask("action_save_preset", {{"kind", "ffb"}, {"name", "Soft"}}).value("id").toString();
        QCOMPARE(client->ask("action_rename_preset", {{"id", id}, {"name", ""}}).value("success").toBool(), false);
        // Read from the manager by id, which shows that the refused rename left both the preset
        // and its name in place.
        QCOMPARE(api.controller().profileManager()->userPreset(id)->name, QStringLiteral("Soft"));
    }
};

QTEST_MAIN(TestWsPresetHandler)
#include "tst_wspresethandler.moc"
