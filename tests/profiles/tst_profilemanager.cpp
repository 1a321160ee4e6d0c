/*
 * Runs ProfileManager and its JSON writer against a temporary profiles folder and compares what is
 * held in memory, which signals go out and which bytes reach the disk. A typical test creates the
 * TempEnvironment, writes its input files, and builds the manager last, because the manager reads
 * the folder in its constructor. A SignalLog is attached after that, so start-up signals are not
 * in its list. Tests that look at a restart or the exit rewrite put the manager in an inner block,
 * so that its destructor has run before the files are read. The crash test starts this same
 * program again as a child process.
 */
#include "filesizelimit.h"
#include "profiles/profilejson.h"
#include "profiles/profilemanager.h"
#include "sampleprofiles.h"
#include "sim/tempenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace velarc;
using kivotest::TempEnvironment;

namespace {

// Lower-case hex in groups of 8-4-4-4-12 with no braces. The anchors make an id with braces or
// trailing text fail, so a match shows the plain form the manager uses in ids and file names.
const QRegularExpression UuidPattern(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// A file that cannot be opened gives the same empty array as a file with no bytes, so tests that
// care about existence ask QFile::exists as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that are not a JSON object end up as an empty object. Lookups then give an empty string or
// 0, and the caller's comparison fails without a crash.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

// The folder is made first because a fresh TempEnvironment has no profiles folder yet. A failed
// QVERIFY marks the test as failed but returns from this helper only; the calling test goes on.
// The destructor closes and flushes the file, so the bytes are on disk when the next manager
// starts.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Both times get the same fixed value, which lies in the past. A test can then prove that the
// manager stamped a profile by checking that its time is later than fixedTime().
Profile makeProfile(const QString &id, const QString &name, const QString &type = QStringLiteral("rc_car"))
{
    Profile p;
    p.id = id;
    p.name = name;
    p.vehicleType = type;
    p.createdAt = p.modifiedAt = kivotest::fixedTime();
    return p;
}

// Without a file name the profile goes to its id plus ".json", as the manager itself names it. An
// explicit name is needed where two files share one id, or where the id cannot be a file name.
void writeProfile(const TempEnvironment &env, const Profile &p, const QString &fileName = QString())
{
    writeBytes(env.profilesDir() + '/' + (fileName.isEmpty() ? p.id + ".json" : fileName),
               kivotest::indentedJson(p.toJson()));
}

// Records signal names in the order they arrive.
struct SignalLog
{
    // One list for the four signals, so a comparison checks their order relative to each other as
    // well as their number. Entries look like "list", "active:a1" or "error:Profile not found: x".
    QStringList events;
    // The lambdas hold the address of this log, so it must stay where it was built and not be
    // copied or moved. They are connected without a receiver object and run directly inside the
    // emit, which keeps the order exact.
    explicit SignalLog(ProfileManager *m)
    {
        QObject::connect(m, &ProfileManager::activeProfileChanged, [this](const QString &id) { events << "active:" + id; });
        QObject::connect(m, &ProfileManager::profileListChanged, [this] { events << "list"; });
        QObject::connect(m, &ProfileManager::profileModified, [this](const QString &id) { events << "modified:" + id; });
        QObject::connect(m, &ProfileManager::errorOccurred, [this](const QString &msg) { events << "error:" + msg; });
    }
};

// Makes the final rename of every file write fail while it lives.
struct FailingRename
{
    FailingRename()
    {
        // Reports failure without calling commit on the QSaveFile. By then the new content is in
        // the temporary file, but it does not replace the target.
        setJsonFileCommitForTesting([](QSaveFile &) { return false; });
    }
    // The hook stays set after this object is gone unless it is cleared, and later saves would
    // fail too. Copying is disabled because the end of a copy would clear the hook while the first
    // object still relies on it.
    ~FailingRename() { setJsonFileCommitForTesting(nullptr); }
    FailingRename(const FailingRename &) = delete;
    FailingRename &operator=(const FailingRename &) = delete;
};

// The child side of the crash test: save two documents in turns until killed.
[[noreturn]] void runSaveLoop(const QString &path)
{
    // The two documents differ in name and in length, so the parent can tell which one survived,
    // and a mixture of both would not parse or would carry the wrong data.
    Profile a = kivotest::realisticProfile(1);
    Profile b = kivotest::realisticProfile(2);
    for (int i = 0; i < 300; ++i) { // about a megabyte each
        a.buttonMappings.mappings.append(a.buttonMappings.mappings.value(0));
        b.ledSettings.ledColors.append(LedColor{i, {1, 2, 3}});
    }
    // Both texts are built before the loop. The loop then spends nearly its whole time in saving,
    // which makes it likely that a kill lands inside a save.
    const QByteArray docs[2] = {kivotest::indentedJson(a.toJson()), kivotest::indentedJson(b.toJson())};
    QElapsedTimer alive;
    alive.start();
    for (int i = 0; alive.elapsed() < 20000; ++i) { // ends by itself should the parent vanish
        // Exit code 2 is a normal exit, and the parent demands a crash exit, so a failed save
        // cannot pass for a kill. _Exit skips destructors and the test framework's own shutdown.
        if (!writeJsonFile(path, docs[i % 2]))
            std::_Exit(2);
        // Sent once, after the first save has finished, so the parent does not kill before one
        // whole file exists. The flush is needed because stdout to a pipe is buffered and the
        // parent would otherwise wait in vain.
        if (i == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
    std::_Exit(0);
}

} // namespace

// The profile store on a private profiles folder: start-up, the default
// profile, the profile operations, the exit rewrite and the file faults.
class TstProfileManager : public QObject
{
    Q_OBJECT

public:
    // The main function builds this object before it runs the tests. With the variable set, the
    // process turns into the save loop here and does not come back, so the child runs no tests of
    // its own.
    TstProfileManager()
    {
        if (qEnvironmentVariableIsSet("KIVO_SAVE_LOOP"))
            runSaveLoop(qEnvironmentVariable("KIVO_SAVE_LOOP"));
    }

private slots:
    // Qt Test calls the private slots in the order they are declared. A slot ending in _data fills
    // the table for the slot of the same name, which then runs once per row.
    void init();

    void firstStartWritesDefaultProfile();
    void folderWithoutProfilesGetsDefault();
    void staleConfigFallsBackToFirstId();
    void duplicateIdsGiveOneProfile();
    void createProfileNames();
    void uniqueNames_data();
    void uniqueNames();
    void duplicateProfileNames();
    void renameProfile();
    void deleteActiveProfile();
    void setActiveProfileAlreadyActiveIsQuiet();
    void importProfile();
    void importProfileErrors_data();
    void importProfileErrors();
    void activateForVehicleTypeCreates();
    void activateForVehicleTypeFinds();
    void settersOfTheActiveProfile();
    void exitRewritesEveryProfile();
    void snapHudSpeeds_data();
    void snapHudSpeeds();
    void configGolden();

    void writeFailureKeepsOldFile();
    void saveFailureIsReported();
    void failedRenameIsReported();
    void profileIdsAreCheckedAtLoad_data();
    void profileIdsAreCheckedAtLoad();
    void badInput_data();
    void badInput();
    void killDuringSaveLeavesWholeFile();
};

// Called before each test function and again for each data row, which is needed because Qt Test
// forgets the pattern when a test function ends. The single dot matches a message of at least one
// character. A warning announced with ignoreMessage does not count as a failure.
void TstProfileManager::init()
{
    // A warning that a test does not expect is a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
}

// With no folder at all, the constructor alone has to create the folder, the default profile and
// config.json. No other call on the manager changes anything before the files are read.
void TstProfileManager::firstStartWritesDefaultProfile()
{
    TempEnvironment env;
    QVERIFY(!QDir(env.profilesDir()).exists());
    ProfileManager m;
    QCOMPARE(m.profiles().size(), 1);
    const Profile p = m.profiles().first();
    QCOMPARE(p.name, QStringLiteral("Default"));
    QCOMPARE(p.vehicleType, QStringLiteral("rc_car"));
    QVERIFY2(UuidPattern.match(p.id).hasMatch(), qPrintable(p.id));
    QCOMPARE(m.activeProfileId(), p.id);
    QCOMPARE(m.activeProfileName(), QStringLiteral("Default"));
    QVERIFY(p.createdAt.isValid());

    // The file is looked up by the id found in memory, which ties the file name to the id.
    const QJsonObject file = readObject(env.profilesDir() + '/' + p.id + ".json");
    QCOMPARE(file.value("name").toString(), QStringLiteral("Default"));
    const QJsonObject config = readObject(env.profilesDir() + "/config.json");
    QCOMPARE(config.value("version").toInt(), 1);
    QCOMPARE(config.value("lastActiveProfileId").toString(), p.id);
    // The whole object is compared, so an extra vehicle type in the map would fail as well. The
    // default profile is entered under its own type.
    QCOMPARE(config.value("lastActiveByType").toObject(), (QJsonObject{{"rc_car", p.id}}));
    // The preset files appear only at the first change.
    QVERIFY(!QFile::exists(env.profilesDir() + "/esc_presets.json"));
}

// Three JSON files are present but none is a profile, so the folder counts as having none and a
// default profile is written. The presets that were there must survive this.
void TstProfileManager::folderWithoutProfilesGetsDefault()
{
    TempEnvironment env;
    writeBytes(env.profilesDir() + "/config.json", R"({"version":1,"lastActiveProfileId":"old","lastActiveByType":{"rc_helicopter":"old"}})");
    writeBytes(env.profilesDir() + "/esc_presets.json", R"({"version":1,"presets":[{"id":"e1","name":"Hobby"}]})");
    writeBytes(env.profilesDir() + "/user_presets.json", R"({"version":1,"presets":[]})");
    ProfileManager m;
    QCOMPARE(m.profiles().size(), 1);
    QCOMPARE(m.activeProfileName(), QStringLiteral("Default"));
    QCOMPARE(m.escPresets().size(), 1);
    // The old config was overwritten before it was read.
    const QJsonObject config = readObject(env.profilesDir() + "/config.json");
    // The id "old" and the helicopter entry are both gone: the new config replaces the old one and
    // is not merged with it.
    QCOMPARE(config.value("lastActiveProfileId").toString(), m.activeProfileId());
    QCOMPARE(config.value("lastActiveByType").toObject(), (QJsonObject{{"rc_car", m.activeProfileId()}}));
}

// "bbbb" is written first, so picking "aaaa" shows that the ids are sorted and that the order of
// writing does not matter.
void TstProfileManager::staleConfigFallsBackToFirstId()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("bbbb", "B"));
    writeProfile(env, makeProfile("aaaa", "A"));
    const QByteArray config = R"({"version":1,"lastActiveProfileId":"gone","lastActiveByType":{}})";
    writeBytes(env.profilesDir() + "/config.json", config);
    {
        ProfileManager m;
        QCOMPARE(m.activeProfileId(), QStringLiteral("aaaa"));
        QCOMPARE(readAll(env.profilesDir() + "/config.json"), config); // nothing written yet
        // Switching the active profile writes config.json at once, before the manager exits.
        QVERIFY(m.setActiveProfile("bbbb"));
        QCOMPARE(readObject(env.profilesDir() + "/config.json").value("lastActiveProfileId").toString(), QStringLiteral("bbbb"));
    }
    // The active profile survives a restart through config.json.
    ProfileManager again;
    // The id "bbbb" would lose against "aaaa" in the sorted fallback, so it can only come from the
    // saved config.
    QCOMPARE(again.activeProfileId(), QStringLiteral("bbbb"));
}

// Two files claim the same id under different names. One profile is kept and no warning is given;
// which of the two names wins is left open on purpose by not checking it.
void TstProfileManager::duplicateIdsGiveOneProfile()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("same", "One"), "one.json");
    writeProfile(env, makeProfile("same", "Two"), "two.json");
    ProfileManager m;
    QCOMPARE(m.profiles().size(), 1);
    QCOMPARE(m.activeProfileId(), QStringLiteral("same"));
}

// An empty name becomes "New Profile", and a name already taken gets a number starting at 2. The
// comparison ignores case but the requested spelling is kept: "race" against "Race" gives "race
// (2)".
void TstProfileManager::createProfileNames()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("h1", "Race", "rc_helicopter"));
    ProfileManager m;
    SignalLog log(&m);
    const QString a = m.createProfile(QString());
    const QString b = m.createProfile(QString());
    const QString c = m.createProfile("race");
    QCOMPARE(m.profile(a)->name, QStringLiteral("New Profile"));
    QCOMPARE(m.profile(b)->name, QStringLiteral("New Profile (2)"));
    QCOMPARE(m.profile(c)->name, QStringLiteral("race (2)"));
    QVERIFY(UuidPattern.match(a).hasMatch());
    QCOMPARE(m.profile(a)->vehicleType, QStringLiteral("rc_helicopter")); // from the active profile
    // Creating a profile does not switch to it; the three calls above give one list signal each
    // and no active signal.
    QCOMPARE(m.activeProfileId(), QStringLiteral("h1"));
    QCOMPARE(log.events, (QStringList{"list", "list", "list"}));
    QCOMPARE(readObject(env.profilesDir() + '/' + c + ".json").value("name").toString(), QStringLiteral("race (2)"));
}

void TstProfileManager::uniqueNames_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{"Other"} << "Tuned" << "Tuned";
    // The number is added to the requested name. With "Tuned" and "Tuned (2)" taken the result is
    // "Tuned (3)", not "Tuned (2) (2)".
    QTest::newRow("built from the base") << QStringList{"Tuned", "Tuned (2)"} << "Tuned" << "Tuned (3)";
    QTest::newRow("case ignored") << QStringList{"tuned"} << "Tuned" << "Tuned (2)";
    // Names holding place markers must come through unchanged. Filling "%1 (%2)" with two chained
    // arg() calls would break them: "50%1" gives "50%1 (%2)" after the first call, and the second
    // call then turns that into "502 (%2)".
    QTest::newRow("percent one") << QStringList{"50%1"} << "50%1" << "50%1 (2)";
    QTest::newRow("percent two") << QStringList{"Car %2"} << "Car %2" << "Car %2 (2)";
    QTest::newRow("the pattern itself") << QStringList{"%1 (%2)", "%1 (%2) (2)"} << "%1 (%2)" << "%1 (%2) (3)";
}

void TstProfileManager::uniqueNames()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TempEnvironment env;
    // The taken names get the ids p0, p1 and so on, so they load as separate profiles even where
    // their names are alike.
    for (qsizetype i = 0; i < taken.size(); ++i)
        writeProfile(env, makeProfile(QStringLiteral("p%1").arg(i), taken.at(i)));
    ProfileManager m;
    QCOMPARE(m.profile(m.createProfile(name))->name, expected);
}

// An empty name means the source name plus " (Copy)". The second copy finds that name taken and
// goes through the same numbering as a new profile, giving "Race (Copy) (2)".
void TstProfileManager::duplicateProfileNames()
{
    TempEnvironment env;
    Profile race = makeProfile("r1", "Race");
    race.axisSettings.escMode = 2;
    writeProfile(env, race);
    ProfileManager m;
    const QString a = m.duplicateProfile("r1", QString());
    const QString b = m.duplicateProfile("r1", QString());
    QCOMPARE(m.profile(a)->name, QStringLiteral("Race (Copy)"));
    QCOMPARE(m.profile(b)->name, QStringLiteral("Race (Copy) (2)"));
    // The settings come from the source, while the creation time is new. The copy counts as a
    // profile of its own from now on.
    QCOMPARE(m.profile(a)->axisSettings.escMode, 2);
    QVERIFY(m.profile(a)->createdAt > kivotest::fixedTime());
    QCOMPARE(m.activeProfileId(), QStringLiteral("r1"));
    QVERIFY(QFile::exists(env.profilesDir() + '/' + b + ".json"));

    // Attached only now, so the list signals of the two good copies stay out of the comparison
    // below. An unknown source gives an empty id and one error.
    SignalLog log(&m);
    QCOMPARE(m.duplicateProfile("nope", "x"), QString());
    QCOMPARE(log.events, (QStringList{"error:Source profile not found: nope"}));
}

// Unlike creating and importing, renaming does not look for duplicates. Renaming the active
// profile sends the active signal after the list signal, so that whoever shows the current name
// can update it; renaming b1 sends the list signal alone.
void TstProfileManager::renameProfile()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "Alpha"));
    writeProfile(env, makeProfile("b1", "Beta"));
    ProfileManager m;
    QCOMPARE(m.activeProfileId(), QStringLiteral("a1"));
    SignalLog log(&m);

    QVERIFY(m.renameProfile("b1", "Alpha")); // names need not be unique
    QVERIFY(m.renameProfile("a1", "   "));   // nor more than blanks
    QCOMPARE(m.activeProfileName(), QStringLiteral("   "));
    // Emptiness is judged on the text as given, without trimming: three blanks were accepted
    // above, and an empty string is refused.
    QVERIFY(!m.renameProfile("a1", QString()));
    QVERIFY(!m.renameProfile("zz", "Z"));
    QCOMPARE(log.events, (QStringList{"list", "list", "active:a1", "error:Profile name cannot be empty",
                                      "error:Profile not found: zz"}));
    QCOMPARE(readObject(env.profilesDir() + "/b1.json").value("name").toString(), QStringLiteral("Alpha"));
    QVERIFY(m.profile("b1")->modifiedAt > kivotest::fixedTime());
}

// Deleting the active profile first makes another one active, then removes the file, then
// announces the new list. There is thus no moment at which the active id points to a deleted
// profile.
void TstProfileManager::deleteActiveProfile()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "A"));
    writeProfile(env, makeProfile("b1", "B"));
    writeProfile(env, makeProfile("c1", "C"));
    writeBytes(env.profilesDir() + "/config.json", R"({"lastActiveProfileId":"b1"})");
    ProfileManager m;
    QCOMPARE(m.activeProfileId(), QStringLiteral("b1"));
    SignalLog log(&m);
    // Starts as true so that the check further down fails if the signal does not come at all.
    bool fileGoneAtSwitch = true;
    connect(&m, &ProfileManager::activeProfileChanged, this,
            [&] { fileGoneAtSwitch = !QFile::exists(env.profilesDir() + "/b1.json"); });

    QVERIFY(m.deleteProfile("b1"));
    QCOMPARE(log.events, (QStringList{"active:a1", "list"}));
    QVERIFY(!fileGoneAtSwitch); // the switch came before the file was removed
    QVERIFY(!QFile::exists(env.profilesDir() + "/b1.json"));
    QCOMPARE(m.activeProfileId(), QStringLiteral("a1"));
    QCOMPARE(readObject(env.profilesDir() + "/config.json").value("lastActiveProfileId").toString(), QStringLiteral("a1"));

    // Removes the last profile besides a1, to reach the case where deletion is refused.
    QVERIFY(m.deleteProfile("c1"));
    log.events.clear();
    QVERIFY(!m.deleteProfile("a1"));
    // Only one profile is left here, and the error is still "not found". The id is therefore
    // looked up before the rule about the last profile is applied.
    QVERIFY(!m.deleteProfile("b1"));
    QCOMPARE(log.events, (QStringList{"error:Cannot delete the last profile", "error:Profile not found: b1"}));
    QCOMPARE(m.profiles().size(), 1);
}

// Choosing the profile that is already active succeeds without a signal, a save or a config write.
// A click on the current entry must not write out unsaved edits.
void TstProfileManager::setActiveProfileAlreadyActiveIsQuiet()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "A"));
    ProfileManager m;
    const QByteArray before = readAll(env.profilesDir() + "/a1.json");
    // An unsaved edit made through the pointer. Without it, a needless save would write the same
    // content and the byte comparison below could not notice.
    m.activeProfileMutable()->name = QStringLiteral("Edited");
    SignalLog log(&m);
    QVERIFY(m.setActiveProfile("a1"));
    QVERIFY(log.events.isEmpty());
    QCOMPARE(readAll(env.profilesDir() + "/a1.json"), before);
    QVERIFY(!QFile::exists(env.profilesDir() + "/config.json"));
    QVERIFY(!m.setActiveProfile("x"));
    QCOMPARE(log.events, (QStringList{"error:Profile not found: x"}));
}

// The imported profile clashes with an existing one in both id and name. It gets a new id, a
// numbered name and a new creation time, while its type and device connections are kept. The
// existing profile stays as it is and stays active.
void TstProfileManager::importProfile()
{
    TempEnvironment env;
    Profile existing = makeProfile("a1", "Track");
    writeProfile(env, existing);
    Profile incoming = kivotest::devicesProfile();
    incoming.id = "a1";
    incoming.name = "Track";
    incoming.vehicleType = "rc_helicopter";
    const QString path = env.path() + "/export.json";
    writeBytes(path, kivotest::indentedJson(incoming.toJson()));

    ProfileManager m;
    SignalLog log(&m);
    QString newId;
    QVERIFY(m.importProfile(path, &newId));
    QVERIFY(UuidPattern.match(newId).hasMatch());
    const Profile *p = m.profile(newId);
    QVERIFY(p);
    QCOMPARE(p->name, QStringLiteral("Track (2)"));
    QCOMPARE(p->vehicleType, QStringLiteral("rc_helicopter"));
    QCOMPARE(p->deviceConnections, incoming.deviceConnections);
    QVERIFY(p->createdAt > kivotest::fixedTime());
    QCOMPARE(m.profile("a1")->name, QStringLiteral("Track"));
    QCOMPARE(m.activeProfileId(), QStringLiteral("a1"));
    QCOMPARE(log.events, (QStringList{"list"}));
    QVERIFY(QFile::exists(env.profilesDir() + '/' + newId + ".json"));

    // An id that would escape the folder is replaced, so nothing lands outside.
    incoming.id = "../escape";
    writeBytes(path, kivotest::indentedJson(incoming.toJson()));
    // The id argument may be left out. Had the id from the file been used, the save would have
    // gone to the folder above the profiles folder.
    QVERIFY(m.importProfile(path));
    QVERIFY(!QFile::exists(env.profilesDir() + "/../escape.json"));
}

// There are two stages of refusal. Text that does not parse or is not an object is a format error;
// an object lacking a usable id or name is a data error. A number as id counts as no id.
void TstProfileManager::importProfileErrors_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QByteArray() << "Failed to open file: %1";
    QTest::newRow("not json") << QByteArray("{\"id\":") << "Invalid profile file format";
    QTest::newRow("array") << QByteArray("[{\"id\":\"a\",\"name\":\"b\"}]") << "Invalid profile file format";
    QTest::newRow("no name") << QByteArray("{\"id\":\"a\"}") << "Invalid profile data";
    QTest::newRow("no id") << QByteArray("{\"name\":\"a\"}") << "Invalid profile data";
    QTest::newRow("id not string") << QByteArray("{\"id\":5,\"name\":\"a\"}") << "Invalid profile data";
}

void TstProfileManager::importProfileErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    TempEnvironment env;
    const QString path = env.path() + "/in.json";
    if (!content.isEmpty())
        writeBytes(path, content);
    ProfileManager m;
    SignalLog log(&m);
    // A marker value that shows the output argument is left alone when the import fails.
    QString newId = "untouched";
    QVERIFY(!m.importProfile(path, &newId));
    QCOMPARE(newId, QStringLiteral("untouched"));
    // arg() is called only when the text has a place marker. Calling it on a text without one
    // makes Qt print a warning, and init() turns that into a failure.
    QCOMPARE(log.events, (QStringList{"error:" + (message.contains("%1") ? message.arg(path) : message)}));
    // The one profile is the default written at start-up, because this folder began without
    // profiles. A refused import adds nothing to it.
    QCOMPARE(m.profiles().size(), 1);
}

// If the active profile already has the requested type it is returned as it is, and the name "x"
// is ignored. If no profile has the type, one is created and made active, so the list signal comes
// before the active signal.
void TstProfileManager::activateForVehicleTypeCreates()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("c1", "New Profile"));
    ProfileManager m;
    SignalLog log(&m);
    QCOMPARE(m.activateProfileForVehicleType("rc_car", "x"), QStringLiteral("c1"));
    QVERIFY(log.events.isEmpty());

    const QString id = m.activateProfileForVehicleType("rc_helicopter", QString());
    QCOMPARE(m.activeProfileId(), id);
    // The empty name becomes "New Profile", which c1 already holds, so the usual numbering
    // applies.
    QCOMPARE(m.activeProfileName(), QStringLiteral("New Profile (2)"));
    QCOMPARE(m.activeVehicleType(), QStringLiteral("rc_helicopter"));
    QCOMPARE(log.events, (QStringList{"list", "active:" + id}));
    QCOMPARE(readObject(env.profilesDir() + '/' + id + ".json").value("vehicleType").toString(), QStringLiteral("rc_helicopter"));
    const QJsonObject byType = readObject(env.profilesDir() + "/config.json").value("lastActiveByType").toObject();
    QCOMPARE(byType.value("rc_helicopter").toString(), id);
}

// Checks the order of choice among several profiles of a type: the one remembered in config.json,
// then a matching name, then the latest change. Each block writes its own config first, since the
// manager of the block before rewrote that file when it ended.
void TstProfileManager::activateForVehicleTypeFinds()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("c1", "Car"));
    Profile h1 = makeProfile("h1", "Blade", "rc_helicopter");
    Profile h2 = makeProfile("h2", "Goblin", "rc_helicopter");
    Profile h3 = makeProfile("h3", "Trex", "rc_helicopter");
    // h3 alone gets a later change time, so it is the expected pick once neither memory nor name
    // decides.
    h3.modifiedAt = kivotest::fixedTime(30);
    for (const Profile &p : {h1, h2, h3})
        writeProfile(env, p);

    {
        // Remembered for the type wins.
        writeBytes(env.profilesDir() + "/config.json", R"({"lastActiveProfileId":"c1","lastActiveByType":{"rc_helicopter":"h2"}})");
        ProfileManager m;
        // The name "blade" would lead to h1. Getting h2 shows that the remembered id goes first.
        QCOMPARE(m.activateProfileForVehicleType("rc_helicopter", "blade"), QStringLiteral("h2"));
        QCOMPARE(m.activateProfileForVehicleType("rc_car", QString()), QStringLiteral("c1"));
    }
    {
        // A remembered id of another type is passed over; then the name, ignoring case.
        writeBytes(env.profilesDir() + "/config.json", R"({"lastActiveProfileId":"c1","lastActiveByType":{"rc_helicopter":"c1"}})");
        ProfileManager m;
        QCOMPARE(m.activateProfileForVehicleType("rc_helicopter", "BLADE"), QStringLiteral("h1"));
    }
    {
        // Otherwise the latest change.
        writeBytes(env.profilesDir() + "/config.json", R"({"lastActiveProfileId":"c1"})");
        ProfileManager m;
        // Activation must leave modifiedAt alone: h2 and h1 were activated in the blocks above,
        // and a fresh stamp would put them ahead of h3.
        QCOMPARE(m.activateProfileForVehicleType("rc_helicopter", "none"), QStringLiteral("h3"));
        // Still four profiles, so a name without a match did not cause a new one to be created.
        QCOMPARE(m.profiles().size(), 4);
    }
}

// The setters come in two kinds. Those for axes, auto start, buttons, helicopter and LEDs change
// memory and send the modified signal, leaving the save to the caller. Those for device
// connections and wheel force feedback save at once and send no modified signal.
void TstProfileManager::settersOfTheActiveProfile()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "A"));
    ProfileManager m;
    const QString file = env.profilesDir() + "/a1.json";
    const QByteArray before = readAll(file);
    SignalLog log(&m);

    AxisSettings axes;
    axes.escMode = 2;
    m.setActiveAxisSettings(axes);
    m.setActiveAutoStartEnabled(true);
    ButtonMappingSet set;
    set.mappings.append(ButtonMapping{});
    m.setActiveButtonMappings(set);
    HelicopterConfig heli;
    heli.fly.motorChannel = 9;
    m.setActiveHelicopterConfig(heli);
    LedSettings led;
    led.ledCount = 3;
    m.setActiveLedSettings(led);
    // Five setters, five equal entries: one signal for each call and no other kind in between.
    QCOMPARE(log.events, QStringList(5, "modified:a1"));
    QCOMPARE(readAll(file), before); // stored, not written
    QCOMPARE(m.activeAxisSettings().escMode, 2);
    QVERIFY(m.activeAutoStartEnabled());
    QCOMPARE(m.activeButtonMappings().mappings.size(), 1);
    QCOMPARE(m.activeHelicopterConfig().fly.motorChannel, 9);
    QCOMPARE(m.activeLedSettings().ledCount, 3);
    QVERIFY(m.activeProfile()->modifiedAt > kivotest::fixedTime());

    log.events.clear();
    // The file is read straight after this single call, with no explicit save, to show that a
    // connection is stored at once.
    m.setActiveBridgeConnection({QStringLiteral("COM9"), 57600});
    QCOMPARE(readObject(file).value("deviceConnections").toObject().value("bridge").toObject().value("portName").toString(),
             QStringLiteral("COM9"));
    m.setActiveWheelBaseConnection(kivotest::sampleDevice("W", QString(), 1, 2));
    m.setActivePedalsConnection(kivotest::sampleDevice("P", QString(), 3, 4));
    m.setActiveShifterConnection(kivotest::sampleDevice("S", QString(), 5, 6));
    WheelFfbSettings ffb;
    ffb.strength = 0.9f;
    // This setter returns whether the save worked; saveFailureIsReported checks the false case.
    QVERIFY(m.setActiveWheelFfb(ffb));
    QVERIFY(log.events.isEmpty());
    const Profile onDisk = Profile::fromJson(readObject(file));
    QCOMPARE(onDisk.deviceConnections.shifter.productName, QStringLiteral("S"));
    QCOMPARE(onDisk.wheelFfb.strength, 0.9f);
    QCOMPARE(onDisk.axisSettings.escMode, 2); // the earlier edits went out with it
    // The cast gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(m.activeDeviceConnections().pedals.vendorId, quint16(3));
    QCOMPARE(m.activeWheelFfb().strength, 0.9f);
}

// The destructor writes out the profiles and the config, whether or not a save was asked for. Both
// edits here are made through pointers, so the manager gets no notice of them.
void TstProfileManager::exitRewritesEveryProfile()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "A"));
    writeProfile(env, makeProfile("b1", "B"));
    {
        ProfileManager m;
        m.activeProfileMutable()->name = QStringLiteral("Changed");
        m.profile("b1")->autoStartEnabled = true;
        // With the file gone, finding it again after the block proves that the inactive profile
        // was written too and not skipped as already on disk.
        QFile::remove(env.profilesDir() + "/b1.json");
    }
    QCOMPARE(readObject(env.profilesDir() + "/a1.json").value("name").toString(), QStringLiteral("Changed"));
    QCOMPARE(readObject(env.profilesDir() + "/b1.json").value("autoStartEnabled").toBool(), true);
    QCOMPARE(readObject(env.profilesDir() + "/config.json").value("lastActiveProfileId").toString(), QStringLiteral("a1"));
}

// Top speed snaps to steps of 5 within 10 to 150, acceleration to steps of 5 within 5 to 100,
// braking to steps of 10 within 10 to 200. So a top speed of 12 gives 10 and 13 gives 15, and a
// brake value of 15, halfway between two steps, goes up to 20.
void TstProfileManager::snapHudSpeeds_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("brake");
    QTest::addColumn<int>("topOut");
    QTest::addColumn<int>("accelOut");
    QTest::addColumn<int>("brakeOut");
    QTest::newRow("low ends") << 12 << 0 << 14 << 10 << 5 << 10;
    QTest::newRow("round up") << 13 << 8 << 15 << 15 << 10 << 20;
    QTest::newRow("round down") << 152 << 7 << 194 << 150 << 5 << 190;
    // The nearest steps would be 155, 105 and 210, all beyond the upper ends, so the results are
    // held at 150, 100 and 200.
    QTest::newRow("high ends") << 153 << 103 << 205 << 150 << 100 << 200;
    QTest::newRow("brake 195") << 60 << 30 << 195 << 60 << 30 << 200;
    // The extremes must end at the nearest bound. Adding half a step to INT_MAX before limiting it
    // would overflow, so the order of limiting and rounding matters.
    QTest::newRow("int limits") << INT_MIN << INT_MAX << INT_MIN << 10 << 100 << 10;
}

void TstProfileManager::snapHudSpeeds()
{
    QFETCH(int, top);
    QFETCH(int, accel);
    QFETCH(int, brake);
    ReceiverSettings s;
    s.hudTopKmh = top;
    s.hudAccelKmhS = accel;
    s.hudBrakeKmhS = brake;
    s.snapHudSpeeds();
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH.
    QTEST(s.hudTopKmh, "topOut");
    QTEST(s.hudAccelKmhS, "accelOut");
    QTEST(s.hudBrakeKmhS, "brakeOut");
}

// Activates one profile of each type and returns to the car, so the saved config holds an entry
// for both types and the car as last active. That text is then compared with the stored reference
// copy.
void TstProfileManager::configGolden()
{
    TempEnvironment env;
    writeProfile(env, kivotest::defaultCarProfile());
    writeProfile(env, kivotest::helicopterProfile());
    ProfileManager m;
    const QString car = kivotest::defaultCarProfile().id;
    const QString heli = kivotest::helicopterProfile().id;
    QCOMPARE(m.activeProfileId(), car);
    QCOMPARE(m.activateProfileForVehicleType("rc_helicopter", QString()), heli);
    QVERIFY(m.setActiveProfile(car));
    QString difference;
    QVERIFY2(kivotest::matchesGolden(readAll(env.profilesDir() + "/config.json"), "config.json", &difference),
             qPrintable(difference));
}

void TstProfileManager::writeFailureKeepsOldFile()
{
    TempEnvironment env;
    const QString path = env.path() + "/profiles/x.json";
    const QByteArray old = kivotest::indentedJson(kivotest::defaultCarProfile().toJson());
    QVERIFY(writeJsonFile(path, old)); // creates the folder
    QCOMPARE(readAll(path), old);

    // This text has to be longer than the 1024 bytes allowed below; a shorter one would fit, and
    // the write would succeed.
    const QByteArray bigger = kivotest::indentedJson(kivotest::devicesProfile().toJson());
    {
        kivotest::FileSizeLimit full(1024); // the disk fills up part way through
        // Without a limit in force the next check would say nothing about a full disk, so the test
        // stops here if the limit could not be set.
        QVERIFY(full.isActive());
        QVERIFY(!writeJsonFile(path, bigger));
    }
    // The old content is whole because new bytes go to a temporary file first and replace the
    // target only at the end. Writing into the target itself would have left it cut at the limit.
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(env.path() + "/profiles").entryList(QDir::Files), QStringList{"x.json"}); // no temporary left

    // A folder that cannot be made, and a file name taken by a folder.
    writeBytes(env.path() + "/plain", "x");
    // "plain" is an ordinary file, so no folder can be created beneath it.
    QVERIFY(!writeJsonFile(env.path() + "/plain/sub/y.json", old));
    QDir().mkpath(env.path() + "/profiles/dir.json");
    QVERIFY(!writeJsonFile(env.path() + "/profiles/dir.json", old));

    // A last ordinary write shows that the failures before it left nothing behind that blocks
    // later saves.
    QVERIFY(writeJsonFile(path, bigger));
    QCOMPARE(readAll(path), bigger);
}

// A failed save has to reach the user as an error signal, and the change has to stay in memory so
// that a later save can still store it.
void TstProfileManager::saveFailureIsReported()
{
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "Alpha"));
    ProfileManager m;
    const QString file = env.profilesDir() + "/a1.json";
    const QByteArray before = readAll(file);
    SignalLog log(&m);
    {
        // 64 bytes is less than one profile takes. The block ends before the files are compared,
        // so the limit no longer applies when the final save is tried.
        kivotest::FileSizeLimit full(64);
        QVERIFY(!m.saveActiveProfile());
        QVERIFY(!m.setActiveWheelFfb(WheelFfbSettings{}));
        // Renaming returns true although the save fails: the result tells of the change in memory,
        // and the error signal tells of the disk.
        QVERIFY(m.renameProfile("a1", "Beta")); // the change stays in memory
    }
    // Saving and setting the wheel feedback give one error each, both with the old name. The third
    // error already says "Beta", so the name is changed before the save is tried, and the list and
    // active signals follow it.
    QCOMPARE(log.events, (QStringList{"error:Failed to save profile: Alpha", "error:Failed to save profile: Alpha",
                                      "error:Failed to save profile: Beta", "list", "active:a1"}));
    QCOMPARE(readAll(file), before);
    QCOMPARE(m.activeProfileName(), QStringLiteral("Beta"));
    QVERIFY(m.saveActiveProfile());
    QCOMPARE(readObject(file).value("name").toString(), QStringLiteral("Beta"));
}

void TstProfileManager::failedRenameIsReported()
{
    // Everything is written and synced, and only putting it in place fails:
    // the save must still say so, and the old file must stay as it was.
    TempEnvironment env;
    writeProfile(env, makeProfile("a1", "Alpha"));
    ProfileManager m;
    const QString file = env.profilesDir() + "/a1.json";
    const QByteArray before = readAll(file);
    SignalLog log(&m);
    {
        FailingRename failing;
        // Calls the writer directly, so no manager is involved and no signal is sent. That is why
        // three failed writes give only two errors in the list below.
        QVERIFY(!writeJsonFile(file, "{}"));
        QVERIFY(!m.saveActiveProfile());
        QVERIFY(m.renameProfile("a1", "Beta")); // the change stays in memory
    }
    QCOMPARE(log.events, (QStringList{"error:Failed to save profile: Alpha", "error:Failed to save profile: Beta",
                                      "list", "active:a1"}));
    QCOMPARE(readAll(file), before);
    // QSaveFile names its temporary file after the target plus a dot and some random letters, so
    // searching for "a1.json." finds a leftover but not a1.json itself.
    const QStringList files = QDir(env.profilesDir()).entryList(QDir::Files);
    QVERIFY2(files.filter(QStringLiteral("a1.json.")).isEmpty(), qPrintable(files.join(' '))); // no temporary left
    QVERIFY(m.saveActiveProfile());
    QCOMPARE(readObject(file).value("name").toString(), QStringLiteral("Beta"));
}

void TstProfileManager::profileIdsAreCheckedAtLoad_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("loaded");
    // Any id that can name its own file is taken as it stands.
    QTest::newRow("uuid") << "0b6f5c1e-3d2a-4c8e-9f10-aa0000000001" << true;
    // The braces and capitals must be kept: the test looks the profile up by exactly this text, so
    // turning it into the plain lower-case form would fail.
    QTest::newRow("braced upper-case uuid") << "{0B6F5C1E-3D2A-4C8E-9F10-AA0000000001}" << true;
    QTest::newRow("letters digits dash underscore") << "Car_01-b" << true;
    QTest::newRow("dot inside") << "my.profile" << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("space") << "a b" << true;
    // The literal is split because a hex escape takes as many hex digits as follow it, and the "f"
    // of "file" would be read as part of the escape.
    QTest::newRow("non ascii") << QString::fromUtf8("pr\xc3\xb8""file") << true;
    QTest::newRow("cyrillic") << QString::fromUtf8("\xd0\x9c\xd0\xb0\xd1\x88\xd0\xb8\xd0\xbd\xd0\xb0") << true;
    // The extension is added to the whole id, giving "config.json.json", which does not clash with
    // the configuration file.
    QTest::newRow("the configuration file's whole name") << "config.json" << true;
    // A file name holds 255 bytes, ".json" included.
    QTest::newRow("250 bytes") << QString(250, 'a') << true;
    // 251 bytes plus the 5 of ".json" make 256, one more than a file name can hold.
    QTest::newRow("251 bytes") << QString(251, 'a') << false;
    // The limit counts UTF-8 bytes, not letters: 125 letters of two bytes are 250 bytes and fit,
    // 126 are 252 and do not.
    QTest::newRow("250 bytes of two-byte letters") << QString(125, QChar(0x0436)) << true;
    QTest::newRow("252 bytes of two-byte letters") << QString(126, QChar(0x0436)) << false;
    // What cannot name a file of its own in the folder.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("parent folder") << "../x" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("absolute") << "/x" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    // Built from a QChar because a plain literal starting with a zero byte would be taken as an
    // empty string, which is a different row.
    QTest::newRow("nul") << QString(QChar(0)) + "a" << false;
    QTest::newRow("delete") << "a\x7f" << false;
    QTest::newRow("c1 control") << QString("a") + QChar(0x85) << false;
    // These names would make the profile's file the same as the manager's own config or preset
    // file. Case is ignored because many file systems treat "CoNfIg.json" and "config.json" as one
    // file.
    QTest::newRow("config") << "config" << false;
    QTest::newRow("config any case") << "CoNfIg" << false;
    QTest::newRow("esc presets") << "ESC_PRESETS" << false;
    QTest::newRow("user presets") << "user_presets" << false;
}

// The profile is stored as odd.json, so ids that could not be file names can be put on disk too.
// The profile "good" keeps the manager from adding a default one, which would upset the counts.
void TstProfileManager::profileIdsAreCheckedAtLoad()
{
    QFETCH(QString, id);
    QFETCH(bool, loaded);
    TempEnvironment env;
    writeProfile(env, makeProfile("good", "Good"));
    writeProfile(env, makeProfile(id, "Odd"), "odd.json");
    writeBytes(env.profilesDir() + "/config.json", R"({"lastActiveProfileId":"good"})");
    // Kept for the comparison after exit, when the manager has rewritten its own files.
    const QByteArray oddBytes = readAll(env.profilesDir() + "/odd.json");
    // A file without an id is no profile at all and is passed over quietly;
    // one whose id is refused is named, so the user can find it.
    if (!loaded && !id.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, "ProfileManager: skipping odd.json: its id cannot name a profile file");
    {
        ProfileManager m;
        QCOMPARE(m.profiles().size(), loaded ? 2 : 1);
        QCOMPARE(m.profile(id) != nullptr, loaded);
    }
    // Skipped files stay, and nothing is written outside or over the folder's other files.
    QCOMPARE(readAll(env.profilesDir() + "/odd.json"), oddBytes);
    QVERIFY(!QFile::exists(env.profilesDir() + "/../x.json"));
    // Reads the config after exit, to show that no profile was written over it.
    QVERIFY(readObject(env.profilesDir() + "/config.json").contains("lastActiveProfileId"));
    // The exit rewrite saves an accepted profile under its id, next to the odd.json it was read
    // from.
    if (loaded)
        QCOMPARE(readObject(env.profilesDir() + '/' + id + ".json").value("id").toString(), id);
}

void TstProfileManager::badInput_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // "<dir>" makes a folder of that name
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("movedTo");

    // A valid profile used by several rows. Under a wrong extension or a backup name it can be
    // passed over only because of its file name.
    const QByteArray profile = kivotest::indentedJson(makeProfile("other", "Other").toJson());
    // Converts the text to the exact column types, which Qt Test insists on. Rows that expect
    // neither a warning nor a moved file leave the last two arguments out.
    auto row = [](const char *name, const char *file, const QByteArray &content, bool loaded,
                  const QString &warning = QString(), const QString &movedTo = QString()) {
        QTest::newRow(name) << QString::fromLatin1(file) << content << loaded << warning << movedTo;
    };
    row("truncated", "cut.json", profile.left(profile.size() / 2), false);
    row("empty", "empty.json", QByteArray(), false);
    row("array", "array.json", "[1,2,3]", false);
    row("string", "string.json", "\"profile\"", false);
    row("null", "null.json", "null", false);
    // NaN and Infinity are not JSON, so the whole file is refused although its id and name are
    // fine. Numbers that are merely too large are handled field by field, as in the "huge numbers"
    // row.
    row("nan literal", "nan.json", R"({"id":"n1","name":"N","wheelFfb":{"strength":NaN}})", false);
    row("infinity literal", "inf.json", R"({"id":"n1","name":"N","wheelFfb":{"strength":Infinity}})", false);
    // The length is given because the first byte is zero; without it the array would be empty.
    row("binary", "bin.json", QByteArray("\x00\xff\xfe{\x01", 5), false);
    // 5000 levels is deeper than Qt's JSON parser accepts, so this ends as a parse error and not
    // in endless recursion.
    row("deep nesting", "deep.json", QByteArray(5000, '[') + QByteArray(5000, ']'), false);
    row("no id", "noid.json", R"({"name":"N"})", false);
    row("empty name", "noname.json", R"({"id":"n1","name":""})", false);
    row("folder named json", "dir.json", "<dir>", false);
    row("wrong extension", "profile.txt", profile, false);
    row("backup name", "other.json.bak", profile, false);
    row("huge numbers", "huge.json",
        R"({"id":"h1","name":"H","axisSettings":{"wheelRotationDeg":1e308,"Steering":{"deadzone":-1e308,"curve":99999999999}},"ledSettings":{"ledCount":1e20,"globalColor":{"r":-1e10}},"wheelFfb":{"strength":1e39}})",
        true);
    // Each section has the wrong JSON type while id and name are good. The profile must load, with
    // damaged sections falling back to their defaults.
    row("wrong types", "types.json",
        R"({"id":"t1","name":"T","axisSettings":"x","buttonMappings":{"a":1},"deviceConnections":[1],"ledSettings":7,"telemetryDashboard":"1RSS","telemetrySensors":{"id":"x"},"helicopterConfig":[],"receiverSettings":null,"wheelFfb":"strong"})",
        true);
    // A preset file that is not an object is moved aside under a ".bad" name, so that a later
    // preset save does not overwrite what the user had in it.
    row("esc presets not json", "esc_presets.json", "{\"version\":1,\"presets\":[", false,
        "ProfileManager: esc_presets.json is not a JSON object; moved it to esc_presets.json.bad", "esc_presets.json.bad");
    row("esc presets empty", "esc_presets.json", QByteArray(), false,
        "ProfileManager: esc_presets.json is not a JSON object; moved it to esc_presets.json.bad", "esc_presets.json.bad");
    row("user presets array", "user_presets.json", "[]", false,
        "ProfileManager: user_presets.json is not a JSON object; moved it to user_presets.json.bad", "user_presets.json.bad");
    // This one is an object, so it stays where it is; the wrong value under "presets" just counts
    // as having none.
    row("presets of wrong shape", "user_presets.json", R"({"presets":{"id":"x"}})", false);
    // A damaged config is ignored without a warning, and the active profile is then chosen as if
    // nothing had been remembered.
    row("config not json", "config.json", "{{{", false);
    row("config wrong types", "config.json", R"({"lastActiveProfileId":5,"lastActiveByType":[1]})", false);
}

// Whatever lies beside it, "good" must load and some profile must be active. The expected count is
// 1, or 2 when the row's own file is accepted.
void TstProfileManager::badInput()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    QFETCH(QString, warning);
    QFETCH(QString, movedTo);

    TempEnvironment env;
    writeProfile(env, makeProfile("good", "Good"));
    const QString path = env.profilesDir() + '/' + fileName;
    if (content == "<dir>")
        QVERIFY(QDir().mkpath(path));
    else
        writeBytes(path, content);
    // Has to come before the manager is built, since the warning is printed during loading. It
    // also makes the test fail if the message does not appear.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    {
        ProfileManager m;
        QCOMPARE(m.profiles().size(), loaded ? 2 : 1);
        QVERIFY(m.profile("good"));
        QVERIFY(m.activeProfile());
        QVERIFY(m.escPresets().isEmpty());
        QVERIFY(m.userPresets("controls").isEmpty());
        for (const Profile &p : m.profiles()) {
            // Whatever was read is sound enough to write back and read again.
            QCOMPARE(Profile::fromJson(p.toJson()), p);
            // The value 1e39 is finite as a double but too large for a float, where it would
            // become infinity.
            QVERIFY(std::isfinite(p.wheelFfb.strength));
            QVERIFY(std::isfinite(p.axisSettings.axes[0].deadzone));
        }
        // Applies to the "huge numbers" row alone. A rotation of 1e308 must come out as 900, a
        // dead zone of -1e308 as 0, an LED count of 1e20 as 8 and a strength of 1e39 as 0.35.
        if (m.profile("h1")) {
            QCOMPARE(m.profile("h1")->axisSettings.wheelRotationDeg, 900);
            QCOMPARE(m.profile("h1")->axisSettings.axes[0].deadzone, 0.0f);
            QCOMPARE(m.profile("h1")->ledSettings.ledCount, 8);
            QCOMPARE(m.profile("h1")->wheelFfb.strength, 0.35f);
        }
        if (m.profile("t1"))
            QCOMPARE(m.profile("t1")->helicopterConfig, HelicopterConfig{});
    }
    // A moved file must keep its bytes under the new name, and a refused one must be left as it
    // was. config.json is left out because the manager rewrites it on exit, and a folder has no
    // bytes to compare.
    if (!movedTo.isEmpty()) {
        QVERIFY(!QFile::exists(path));
        QCOMPARE(readAll(env.profilesDir() + '/' + movedTo), content);
    } else if (!loaded && content != "<dir>" && fileName != "config.json") {
        QCOMPARE(readAll(path), content); // left on disk as it was
    }
}

// Kills a process in the middle of saving and expects a complete document every time. The file
// stays in place between rounds, so from the second round on the child replaces an existing file.
void TstProfileManager::killDuringSaveLeavesWholeFile()
{
    TempEnvironment env;
    const QString path = env.path() + "/profiles/victim.json";
    QByteArrayList seen;
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        // Starts from the current environment so that the child finds its libraries and settings
        // as this process does, and adds the one variable that makes its constructor enter the
        // save loop.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KIVO_SAVE_LOOP", path);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(5000));
        // Output arrives once the first save is complete, so from here on the target must exist
        // and be whole.
        QVERIFY(child.waitForReadyRead(15000));
        QCOMPARE(child.readAllStandardOutput(), QByteArray("ready\n"));
        // The delay is in microseconds and grows from 0 in the first round to 17500 in the eighth.
        QThread::usleep(round * 2500); // land the kill at different points of a save
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        // A normal exit would mean that the child failed a save or ran out its time, and the round
        // would then prove nothing about a kill.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QByteArray bytes = readAll(path);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // A file cut short would fail here, since its closing braces would be missing.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(doc.isObject());
        const Profile p = Profile::fromJson(doc.object());
        // Together with the count below, this shows that the file is one of the child's two
        // documents and not an empty object that happens to parse.
        QVERIFY(p.name == QStringLiteral("Vehicle 1") || p.name == QStringLiteral("Vehicle 2"));
        QVERIFY(p.buttonMappings.mappings.size() >= 12);
    }
    // Killed saves may leave a temporary beside the file; the loader ignores
    // it because its name does not end in ".json".
    for (const QString &name : QDir(env.path() + "/profiles").entryList(QDir::Files))
        QVERIFY2(name == QStringLiteral("victim.json") || !name.endsWith(QStringLiteral(".json")), qPrintable(name));
}

// Creates a QCoreApplication and then the test object, so no display is needed. The moc output is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstProfileManager)
#include "tst_profilemanager.moc"
