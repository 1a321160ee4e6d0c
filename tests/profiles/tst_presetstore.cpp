/*
 * Drives ProfileManager's ESC and user preset lists through real files in a temporary profiles
 * folder. Each test builds its TempEnvironment before the manager, and a file it plants is written
 * before the manager exists, so that loading starts from known bytes. After a change the tests
 * compare up to three views of it: the list in memory, the JSON read back from the file, and the
 * number of change signals. The helpers at the top only move bytes and names between these views.
 */
#include "filesizelimit.h"
#include "profiles/profilemanager.h"
#include "sampleprofiles.h"
#include "sim/tempenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace velarc;
using kivotest::TempEnvironment;

namespace {

// A file that cannot be opened gives the same empty array as a file with no bytes, so tests that
// care about existence ask QFile::exists as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonArray presetsIn(const QString &path)
{
    // Bad JSON, a root that is not an object and a missing "presets" key all end as an empty
    // array, so a count of 0 does not say which it was.
    return QJsonDocument::fromJson(readAll(path)).object().value("presets").toArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // QFile does not create parent folders, so the folder has to exist before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failing QVERIFY returns from this helper only: the test is marked as failed but its caller
    // goes on. On success the destructor of f flushes and closes the file, so the bytes are on
    // disk when the helper returns.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Keeps the order of the list, so comparing the result checks sorting as well as content.
QStringList names(const QList<UserPreset> &list)
{
    QStringList out;
    for (const UserPreset &u : list)
        out << u.name;
    return out;
}

} // namespace

// The ESC preset and user preset lists: their files, the list operations,
// their signals, and what happens to unreadable files and failed writes.
class TstPresetStore : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void noFileMeansNoWrite();
    void escPresetOperations();
    void escPresetLoadDropsIncomplete();
    void deletingReferencedEscPreset();
    void userPresetSaveAndOverwrite();
    void userPresetKindsAndOrder();
    void userPresetRenameAndDelete();
    void userPresetLoadDropsIncomplete();
    void golden();
    void unreadablePresetFileIsMovedAside_data();
    void unreadablePresetFileIsMovedAside();
    void failedWritesAreReported();
};

void TstPresetStore::init()
{
    // The pattern matches a warning with at least one character, so an unexpected one fails the
    // test. Qt Test clears this setting after each test function, which is why it is set in init()
    // and not once for the class. A test that expects a warning has to announce it with
    // ignoreMessage.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
}

void TstPresetStore::noFileMeansNoWrite()
{
    TempEnvironment env;
    {
        // The inner block destroys the manager before the files are looked for, so a write from
        // its destructor would be noticed too.
        ProfileManager m;
        QVERIFY(m.escPresets().isEmpty());
        QVERIFY(m.userPresets("controls").isEmpty());
        QVERIFY(!m.escPreset("x"));
    }
    QVERIFY(!QFile::exists(env.profilesDir() + "/esc_presets.json"));
    QVERIFY(!QFile::exists(env.profilesDir() + "/user_presets.json"));
}

void TstPresetStore::escPresetOperations()
{
    TempEnvironment env;
    const QString file = env.profilesDir() + "/esc_presets.json";
    ProfileManager m;
    QSignalSpy changed(&m, &ProfileManager::escPresetsChanged);

    const QString a = m.addEscPreset("Hobby", 990, 1800, 180);
    const QString b = m.addEscPreset("Crawler", 1000, 1700, 300);
    QVERIFY(a != b);
    // One signal for each add. The file is read straight after the calls, with no event loop in
    // between, so saving has to happen inside the call.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(presetsIn(file).size(), 2);
    QCOMPARE(m.escPreset(b)->fullReverse, 300);

    QVERIFY(m.updateEscPreset(a, 992, 1811, 172));
    QVERIFY(m.renameEscPreset(b, QString())); // stored as given
    QCOMPARE(changed.size(), 4);
    QCOMPARE(m.escPresets().at(0).fullForward, 1811);
    QCOMPARE(m.escPresets().at(1).name, QString());

    // An unknown id returns false and stays silent: the count is still 4 afterwards.
    QVERIFY(!m.updateEscPreset("nope", 1, 2, 3));
    QVERIFY(!m.renameEscPreset("nope", "x"));
    QVERIFY(!m.deleteEscPreset("nope"));
    QCOMPARE(changed.size(), 4);

    // One add and one delete bring the count from 4 to 6. Removing the first of three entries
    // shows that the other two close up without changing places, in memory and in the file.
    const QString c = m.addEscPreset("Third", 992, 1811, 172);
    QVERIFY(m.deleteEscPreset(a));
    QCOMPARE(changed.size(), 6);
    QCOMPARE(m.escPresets().size(), 2);
    QCOMPARE(m.escPresets().at(0).id, b); // order of the others kept
    QCOMPARE(m.escPresets().at(1).id, c);
    const QJsonArray onDisk = presetsIn(file);
    QCOMPARE(onDisk.size(), 2);
    QCOMPARE(onDisk.at(1).toObject().value("id").toString(), c);
}

void TstPresetStore::escPresetLoadDropsIncomplete()
{
    TempEnvironment env;
    const QString file = env.profilesDir() + "/esc_presets.json";
    // Of five elements two are kept. "e2" has no name, "NoId" has no id and 7 is not an object.
    // Because of init(), dropping them must not log a warning either.
    writeBytes(file, R"({"version":1,"presets":[{"id":"e1","name":"Keep"},{"id":"e2"},{"name":"NoId"},7,{"id":"e3","name":"Also","neutral":1000}]})");
    ProfileManager m;
    QCOMPARE(m.escPresets().size(), 2);
    // "e1" has no neutral value and gets the default 992, while "e3" keeps its own 1000.
    QCOMPARE(m.escPreset("e1")->neutral, 992);
    QCOMPARE(m.escPreset("e3")->neutral, 1000);
    m.addEscPreset("New", 992, 1811, 172);
    QCOMPARE(presetsIn(file).size(), 3); // the dropped ones are gone from the file
}

void TstPresetStore::deletingReferencedEscPreset()
{
    TempEnvironment env;
    ProfileManager m;
    const QString id = m.addEscPreset("Hobby", 992, 1811, 172);
    AxisSettings s = m.activeAxisSettings();
    s.escPresetId = id;
    m.setActiveAxisSettings(s);
    QVERIFY(m.deleteEscPreset(id));
    // Deleting a preset does not touch the axis settings that name it, so code that follows
    // escPresetId has to cope with an id that no longer resolves.
    QCOMPARE(m.activeAxisSettings().escPresetId, id);
}

void TstPresetStore::userPresetSaveAndOverwrite()
{
    TempEnvironment env;
    ProfileManager m;
    QSignalSpy changed(&m, &ProfileManager::userPresetsChanged);
    const QJsonObject first{{"wheelRotationDeg", 900}};
    const QJsonObject second{{"wheelRotationDeg", 540}};

    const QString id = m.saveUserPreset("controls", "  Track A  ", first);
    QVERIFY(!id.isEmpty());
    QCOMPARE(m.userPreset(id)->name, QStringLiteral("Track A"));
    const QDateTime firstTime = m.userPreset(id)->modifiedAt;
    QVERIFY(firstTime.isValid());

    // Within one kind, names match without regard to case. "track a" therefore finds "Track A" and
    // keeps its id, but takes over the new spelling and the new data.
    QCOMPARE(m.saveUserPreset("controls", "track a", second), id);
    QCOMPARE(m.userPresets("controls").size(), 1);
    QCOMPARE(m.userPreset(id)->name, QStringLiteral("track a"));
    QCOMPARE(m.userPreset(id)->data, second);
    // Both saves can fall within one tick of the clock, so equal times have to pass.
    QVERIFY(m.userPreset(id)->modifiedAt >= firstTime);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("controls"));

    // A name that is empty after trimming, or an empty kind, is refused with an empty id and no
    // signal.
    QCOMPARE(m.saveUserPreset("controls", "   ", first), QString());
    QCOMPARE(m.saveUserPreset(QString(), "Name", first), QString());
    QCOMPARE(changed.size(), 2);

    const QJsonArray onDisk = presetsIn(env.profilesDir() + "/user_presets.json");
    QCOMPARE(onDisk.size(), 1);
    QCOMPARE(onDisk.at(0).toObject().value("data").toObject(), second);
}

void TstPresetStore::userPresetKindsAndOrder()
{
    TempEnvironment env;
    ProfileManager m;
    const QString c = m.saveUserPreset("controls", "Same", {});
    // The same name under another kind is a separate preset, not an overwrite.
    const QString f = m.saveUserPreset("ffb", "Same", {});
    QVERIFY(c != f);
    m.saveUserPreset("ffb", "beta", {});
    m.saveUserPreset("ffb", "Alpha", {});
    m.saveUserPreset("ffb", "charlie", {});
    // The order ignores case. A plain comparison of character codes would put "Same" before
    // "beta".
    QCOMPARE(names(m.userPresets("ffb")), (QStringList{"Alpha", "beta", "charlie", "Same"}));
    QCOMPARE(names(m.userPresets("controls")), QStringList{"Same"});
    QVERIFY(m.userPresets("FFB").isEmpty()); // kinds compare exactly
}

void TstPresetStore::userPresetRenameAndDelete()
{
    TempEnvironment env;
    ProfileManager m;
    const QString a = m.saveUserPreset("controls", "A", {{"v", 1}});
    const QString b = m.saveUserPreset("controls", "B", {{"v", 2}});
    const QString f = m.saveUserPreset("ffb", "F", {});
    // The spy starts after the three saves, so it counts only the rename, the overwrite and the
    // delete below.
    QSignalSpy changed(&m, &ProfileManager::userPresetsChanged);

    // Renaming trims as saving does, but it does not look for duplicates, so two presets can now
    // match the name "A".
    QVERIFY(m.renameUserPreset(b, "  a "));      // may take another preset's name
    QVERIFY(!m.renameUserPreset(b, "   "));
    QVERIFY(!m.renameUserPreset("nope", "x"));
    QCOMPARE(m.userPreset(b)->name, QStringLiteral("a"));
    // The next save of that name overwrites the first of the two in list order.
    QCOMPARE(m.saveUserPreset("controls", "A", {{"v", 3}}), a);
    // Preset b matched the name as well, and its data shows that the save left it alone.
    QCOMPARE(m.userPreset(b)->data, (QJsonObject{{"v", 2}}));

    QVERIFY(m.deleteUserPreset(f));
    QVERIFY(!m.deleteUserPreset(f));
    QCOMPARE(changed.size(), 3);
    // The signal names the kind of the deleted preset, although that preset is already gone.
    QCOMPARE(changed.at(2).at(0).toString(), QStringLiteral("ffb"));
    QVERIFY(!m.userPreset(f));
}

void TstPresetStore::userPresetLoadDropsIncomplete()
{
    TempEnvironment env;
    // One of four elements survives: "u2" lacks a kind, "u3" lacks a name and "x" is not an
    // object. The file has no version and "u1" has no time, and neither prevents loading.
    writeBytes(env.profilesDir() + "/user_presets.json",
               R"({"presets":[{"id":"u1","kind":"ffb","name":"Keep","data":{"strength":0.5}},{"id":"u2","name":"NoKind"},{"id":"u3","kind":"ffb"},"x"]})");
    ProfileManager m;
    QCOMPARE(m.userPresets("ffb").size(), 1);
    QCOMPARE(m.userPreset("u1")->data.value("strength").toDouble(), 0.5);
}

void TstPresetStore::golden()
{
    TempEnvironment env;
    ProfileManager m;
    const QString e1 = m.addEscPreset("Hobby ESC", 992, 1811, 172);
    const QString e2 = m.addEscPreset("Crawler", 1000, 1700, 300);
    const QString u1 = m.saveUserPreset("controls", "Track A", {{"wheelRotationDeg", 900}, {"steeringAngleDeg", 540}});
    const QString u2 = m.saveUserPreset("ffb", "Soft", {{"strength", 0.25}});

    // Ids and times are fresh on every run; pin everything else.
    auto pin = [&](QByteArray bytes) {
        const QList<std::pair<QString, QString>> ids{{e1, "11111111-1111-4111-8111-111111111111"},
                                                     {e2, "22222222-2222-4222-8222-222222222222"},
                                                     {u1, "33333333-3333-4333-8333-333333333333"},
                                                     {u2, "44444444-4444-4444-8444-444444444444"}};
        for (const auto &[from, to] : ids)
            bytes.replace(from.toUtf8(), to.toUtf8());
        // Times are replaced as ISO text in whole seconds. If both presets were saved in the same
        // second, the first pass already replaces both and the second finds nothing, which gives
        // the same bytes.
        for (const QString &id : {u1, u2})
            bytes.replace(m.userPreset(id)->modifiedAt.toString(Qt::ISODate).toUtf8(), "2024-05-01T12:00:30");
        return bytes;
    };
    // Both are compared (or, in update mode, written) before either may fail.
    QString escDifference, userDifference;
    const bool esc = kivotest::matchesGolden(pin(readAll(env.profilesDir() + "/esc_presets.json")), "esc_presets.json",
                                             &escDifference);
    const bool user = kivotest::matchesGolden(pin(readAll(env.profilesDir() + "/user_presets.json")),
                                              "user_presets.json", &userDifference);
    QVERIFY2(esc, qPrintable(escDifference));
    QVERIFY2(user, qPrintable(userDifference));
}

void TstPresetStore::unreadablePresetFileIsMovedAside_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    // Five kinds of content for each of the two files make ten rows.
    for (const char *name : {"esc_presets.json", "user_presets.json"}) {
        QTest::addRow("%s truncated", name) << name << QByteArray(R"({"version":1,"presets":[{"id":"a","na)");
        // An existing file of zero bytes counts as unreadable, unlike a file that is missing.
        QTest::addRow("%s empty", name) << name << QByteArray();
        // Valid JSON is not enough: the root has to be an object, even if the elements look like
        // presets.
        QTest::addRow("%s array", name) << name << QByteArray(R"([{"id":"a","name":"b"}])");
        QTest::addRow("%s number", name) << name << QByteArray("42");
        // The length is given because the bytes contain a zero, where the constructor without a
        // length would stop.
        QTest::addRow("%s binary", name) << name << QByteArray("\xef\xbb\xbf\x00\x01", 5);
    }
}

void TstPresetStore::unreadablePresetFileIsMovedAside()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    TempEnvironment env;
    const QString path = env.profilesDir() + '/' + fileName;
    const QString bad = path + ".bad";
    writeBytes(bad, "an older copy");
    writeBytes(path, content);
    // Must come before the manager reads the file. It exempts this one warning from the rule in
    // init(), and the test also fails if the message never appears. Both %1 places are filled by
    // the single arg().
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("ProfileManager: %1 is not a JSON object; moved it to %1.bad").arg(fileName)));

    ProfileManager m;
    QVERIFY(m.escPresets().isEmpty());
    QVERIFY(m.userPresets("ffb").isEmpty());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readAll(bad), content); // replaces the older ".bad"

    // The next change writes a fresh file; the user's old content stays aside.
    if (fileName.startsWith("esc"))
        m.addEscPreset("New", 992, 1811, 172);
    else
        m.saveUserPreset("ffb", "New", {});
    // Only the new preset is in the file, so nothing was salvaged from the unreadable content.
    QCOMPARE(presetsIn(path).size(), 1);
    QCOMPARE(readAll(bad), content);
}

void TstPresetStore::failedWritesAreReported()
{
    TempEnvironment env;
    ProfileManager m;
    const QString escId = m.addEscPreset("Before", 992, 1811, 172);
    m.saveUserPreset("controls", "Before", {});
    // Taken after successful saves, as the state that the failed writes must leave untouched.
    const QByteArray escBefore = readAll(env.profilesDir() + "/esc_presets.json");
    const QByteArray userBefore = readAll(env.profilesDir() + "/user_presets.json");

    QStringList log;
    connect(&m, &ProfileManager::errorOccurred, this, [&](const QString &msg) { log << msg; });
    QSignalSpy escChanged(&m, &ProfileManager::escPresetsChanged);
    QSignalSpy userChanged(&m, &ProfileManager::userPresetsChanged);
    {
        // The limit holds until the end of the block. The files are compared only after that.
        kivotest::FileSizeLimit full(16);
        QVERIFY(!m.addEscPreset("Big", 992, 1811, 172).isEmpty()); // success to the caller all the same
        QVERIFY(m.updateEscPreset(escId, 1, 2, 3));
        QVERIFY(!m.saveUserPreset("controls", "Big", {{"x", 1}}).isEmpty());
        // The list is sorted by name, so the first entry is "Before" and not the "Big" added one
        // line earlier.
        QVERIFY(m.deleteUserPreset(m.userPresets("controls").first().id));
    }
    // Four changes give four errors, in call order, and the change signals below are still sent
    // for each.
    QCOMPARE(log, (QStringList{"Failed to save ESC presets", "Failed to save ESC presets", "Failed to save presets",
                               "Failed to save presets"}));
    QCOMPARE(escChanged.size(), 2);
    QCOMPARE(userChanged.size(), 2);
    QCOMPARE(readAll(env.profilesDir() + "/esc_presets.json"), escBefore); // the old file is whole
    QCOMPARE(readAll(env.profilesDir() + "/user_presets.json"), userBefore);
    QCOMPARE(m.escPresets().size(), 2); // the changes stay in memory
    // The update to 1 is visible in memory although the file still holds 992.
    QCOMPARE(m.escPreset(escId)->neutral, 1);
}

// Runs on QCoreApplication, so no display is needed. The include of the moc file has to stay
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstPresetStore)
#include "tst_presetstore.moc"
