// The profile events against the real controller and profile manager over a
// real socket.

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wsprofilehandler.h"
#include "sim/apirig.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using kivotest::ApiRig;
using kivotest::parse;

namespace {

// Names the import files still in the temp folder; an empty list means each import cleaned up
// after itself. Hidden and system entries are included so that a leftover with unusual attributes,
// or a dangling link, is not missed. The folder is looked up on each call, so it follows the
// TMPDIR set in initTestCase().
QStringList leftoverImports()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("velarc_import_*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Builds the complete failure reply. Tests compare whole objects with it, so an extra or missing
// key fails as well as a wrong message.
QJsonObject fail(const QString &event, const QString &message)
{
    return QJsonObject{{"event", event}, {"success", false}, {"message", message}};
}

} // namespace

// Sends the profile requests through a socket and checks the replies, the pushes that come before
// them and what the profile manager then holds. Each test body has its own ApiRig, but all share
// the temp folder in m_temp, so a test that puts files there has to remove them. Refused requests
// must leave the stored state unchanged, and imports must leave no file behind whether they
// succeed or fail.
class TestWsProfileHandler : public QObject
{
    Q_OBJECT

    // Imports go through the temp folder: a private one, so another
    // program's files in the shared one cannot look like our leftovers.
    QTemporaryDir m_temp;

private slots:
    // Qt Test runs this before the first test, so the folder is in place before any import.
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        // Makes sure Qt really uses the new folder. Otherwise leftoverImports() would search the
        // shared one and could report files of other programs.
        QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
    }

    void listsInIdOrderWithOneActive()
    {
        ApiRig api;
        auto client = api.client();
        QVERIFY(client);
        QVERIFY(client->subscribe({"event_profile_list_changed", "event_profile_changed"}));
        const QJsonObject created = client->ask("action_create_profile", {{"name", "Drift"}});
        // The client listens to both events but gets only the list change: creating a profile does
        // not make it the active one.
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(parse(client->earlier.at(0)), (QJsonObject{{"event", "event_profile_list_changed"}, {"data", QJsonObject{}}}));
        QCOMPARE(created.value("success").toBool(), true);
        const QString id = created.value("data").toObject().value("id").toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(created.value("data").toObject().size(), 1);

        const QJsonArray list = client->ask("get_profiles").value("data").toObject().value("profiles").toArray();
        // The rig starts with a profile of its own, so the new one makes at least two.
        QVERIFY(list.size() >= 2);
        QStringList ids;
        int active = 0;
        for (const QJsonValue &v : list) {
            const QJsonObject s = v.toObject();
            // A list entry has four keys. The timestamps come only with get_active_profile, read
            // further down.
            QCOMPARE(s.size(), 4);
            ids << s.value("id").toString();
            active += s.value("isActive").toBool() ? 1 : 0;
            QCOMPARE(s.value("vehicleType").toString(), QStringLiteral("rc_car"));
        }
        QStringList sorted = ids;
        sorted.sort();
        // The order is that of the id strings, not of names or creation, so the list is compared
        // with a sorted copy of itself.
        QCOMPARE(ids, sorted);
        QCOMPARE(active, 1);

        // Switching pushes the new id and name before the reply; the same id again pushes nothing.
        QCOMPARE(client->ask("set_active_profile", {{"id", id}}), (QJsonObject{{"event", "set_active_profile"}, {"success", true}}));
        QCOMPARE(client->pushesBefore, 1);
        QCOMPARE(parse(client->earlier.at(0)),
                 (QJsonObject{{"event", "event_profile_changed"}, {"data", QJsonObject{{"id", id}, {"name", "Drift"}}}}));
        QCOMPARE(client->ask("set_active_profile", {{"id", id}}).value("success").toBool(), true);
        QCOMPARE(client->pushesBefore, 0);

        const QJsonObject a = client->ask("get_active_profile").value("data").toObject();
        QCOMPARE(a.value("id").toString(), id);
        QCOMPARE(a.value("name").toString(), QStringLiteral("Drift"));
        QVERIFY(QDateTime::fromString(a.value("createdAt").toString(), Qt::ISODate).isValid());
        QVERIFY(QDateTime::fromString(a.value("modifiedAt").toString(), Qt::ISODate).isValid());
    }

    // Each row gives a request and the exact message it must be refused with. A value of the wrong
    // type counts as missing: the number 5 as id gets the same message as no id.
    void refusals_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("switch no id") << "set_active_profile" << QJsonObject{{"id", 5}} << "Missing 'id' parameter";
        QTest::newRow("switch unknown") << "set_active_profile" << QJsonObject{{"id", "nope"}} << "Profile not found: nope";
        QTest::newRow("create no name") << "action_create_profile" << QJsonObject{} << "Missing 'name' parameter";
        // Parameters are checked before the lookup: x is unknown too, but the missing name is what
        // gets reported.
        QTest::newRow("rename no name") << "action_rename_profile" << QJsonObject{{"id", "x"}} << "Missing 'id' or 'name' parameter";
        QTest::newRow("rename unknown") << "action_rename_profile" << QJsonObject{{"id", "x"}, {"name", "y"}} << "Failed to rename profile";
        QTest::newRow("duplicate no source") << "action_duplicate_profile" << QJsonObject{{"name", "y"}}
                                             << "Missing 'sourceId' or 'name' parameter";
        QTest::newRow("duplicate unknown") << "action_duplicate_profile" << QJsonObject{{"sourceId", "x"}, {"name", "y"}}
                                           << "Failed to duplicate profile";
        QTest::newRow("delete no id") << "action_delete_profile" << QJsonObject{} << "Missing 'id' parameter";
        // An unknown id gets the same text as the last profile, so the message alone does not tell
        // the two cases apart.
        QTest::newRow("delete unknown") << "action_delete_profile" << QJsonObject{{"id", "x"}}
                                        << "Failed to delete profile (cannot delete the last profile)";
        QTest::newRow("export no id") << "action_export_profile" << QJsonObject{} << "Missing 'id' parameter";
        QTest::newRow("export unknown") << "action_export_profile" << QJsonObject{{"id", "x"}} << "Profile not found: x";
        QTest::newRow("import missing") << "action_import_profile" << QJsonObject{} << "Missing 'profileJson' object";
        // A string or an array is present, so it gets past the missing check and fails in the
        // import itself, hence the different message from the row above.
        QTest::newRow("import string") << "action_import_profile" << QJsonObject{{"profileJson", "{}"}} << "Failed to import profile";
        QTest::newRow("import array") << "action_import_profile" << QJsonObject{{"profileJson", QJsonArray{1, 2}}}
                                      << "Failed to import profile";
        QTest::newRow("import no id") << "action_import_profile" << QJsonObject{{"profileJson", QJsonObject{{"name", "n"}}}}
                                      << "Failed to import profile";
        // Wraps the object 200 times, giving {"x":{"x":...{"id":"a"}}}. The id ends up at the very
        // bottom and the outermost object has none. Such depth must end in an ordinary refusal,
        // with the connection still able to answer.
        QJsonObject nested{{"id", "a"}};
        for (int i = 0; i < 200; ++i)
            nested = QJsonObject{{"x", nested}};
        QTest::newRow("import nested") << "action_import_profile" << QJsonObject{{"profileJson", nested}}
                                       << "Failed to import profile";
    }

    void refusals()
    {
        QFETCH(QString, event);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        ApiRig api;
        auto client = api.client();
        const QByteArray before = api.storedState();
        QCOMPARE(client->ask(event, data), fail(event, message));
        QCOMPARE(api.storedState(), before);
        // Checked for each row, so a failed import has to remove its temp file too.
        QCOMPARE(leftoverImports(), QStringList());
    }

    void deleteRefusesTheLastProfile()
    {
        ApiRig api;
        auto client = api.client();
        const QJsonArray list = client->ask("get_profiles").value("data").toObject().value("profiles").toArray();
        // A fresh rig holds exactly one profile, which is what makes the refusal below the
        // last-profile case.
        QCOMPARE(list.size(), 1);
        const QString only = list.at(0).toObject().value("id").toString();
        QCOMPARE(client->ask("action_delete_profile", {{"id", only}}),
                 fail("action_delete_profile", "Failed to delete profile (cannot delete the last profile)"));
        // The copy brings the count to two. Deleting it then succeeds, which shows that the
        // earlier refusal was about the count and not about deleting as such.
        const QString other = client->ask("action_duplicate_profile", {{"sourceId", only}, {"name", "Copy"}})
                                  .value("data").toObject().value("id").toString();
        QVERIFY(!other.isEmpty());
        QCOMPARE(client->ask("action_rename_profile", {{"id", other}, {"name", "Renamed"}}).value("success").toBool(), true);
        QCOMPARE(api.controller().profileManager()->profile(other)->name, QStringLiteral("Renamed"));
        QCOMPARE(client->ask("action_delete_profile", {{"id", other}}).value("success").toBool(), true);
        QVERIFY(!api.controller().profileManager()->profile(other));
    }

    void exportThenImportMakesACopy()
    {
        ApiRig api;
        auto client = api.client();
        const QString id = api.controller().profileManager()->activeProfileId();
        const QJsonObject exported = client->ask("action_export_profile", {{"id", id}});
        QCOMPARE(exported.value("success").toBool(), true);
        const QJsonObject document = exported.value("data").toObject().value("profileJson").toObject();
        // The exported document carries the profile's own id. The import therefore has to give out
        // a new one, or it would clash with the profile that is still there.
        QCOMPARE(document.value("id").toString(), id);

        QVERIFY(client->subscribe({"event_profile_list_changed"}));
        const QJsonObject imported = client->ask("action_import_profile", {{"profileJson", document}});
        QCOMPARE(imported.value("success").toBool(), true);
        // One import makes one list push, ahead of the reply.
        QCOMPARE(client->pushesBefore, 1);
        const QString copy = imported.value("data").toObject().value("id").toString();
        QVERIFY(!copy.isEmpty());
        QVERIFY(copy != id);
        const velarc::Profile *p = api.controller().profileManager()->profile(copy);
        QVERIFY(p);
        // The copy gets a different name as well, so the two can be told apart in a list.
        QVERIFY(p->name != document.value("name").toString());
        QCOMPARE(leftoverImports(), QStringList());
    }

    // Plants links under the names an import might use, all pointing at one file, then imports and
    // checks that the file still holds its text.
    void importWritesNoFileItDidNotCreate()
    {
        // A link planted under the old guessable name pattern is never followed.
        ApiRig api;
        QTemporaryDir victimDir;
        const QString victim = victimDir.filePath("victim.txt");
        {
            // The inner block closes the file, so its text is on disk before the import starts.
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QStringList links;
        // The pattern ends in the time in milliseconds, so 3000 links cover every name from now to
        // now + 2999. Connecting, export and import have to happen within those three seconds for
        // the planted names to matter.
        for (qint64 t = now; t < now + 3000; ++t) {
            const QString link = QDir::tempPath() + QStringLiteral("/velarc_import_%1.json").arg(t);
            // link() makes the second path point to the first and returns false if it cannot. Only
            // links that were really made are noted for removal.
            if (QFile::link(victim, link))
                links << link;
        }
        auto client = api.client();
        const QString id = api.controller().profileManager()->activeProfileId();
        const QJsonObject document = client->ask("action_export_profile", {{"id", id}}).value("data").toObject()
                                         .value("profileJson").toObject();
        QCOMPARE(client->ask("action_import_profile", {{"profileJson", document}}).value("success").toBool(), true);
        // Removing a link leaves its target alone. The links have to go because they match the
        // pattern of leftoverImports() and would be counted in the shared folder.
        for (const QString &l : links)
            QFile::remove(l);
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Had the import written through one of the links, the profile's JSON would be here
        // instead of keep.
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }
};

QTEST_MAIN(TestWsProfileHandler)
#include "tst_wsprofilehandler.moc"
