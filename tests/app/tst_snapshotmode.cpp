// Snapshot mode as the whole-program check: the built program photographs
// itself on a seeded profile, in both themes, and every image is checked.

#include "app/snapshotplan.h"
#include "core/profile.h"
#include "sim/programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

using kivotest::ProgramRun;

// This has to be a macro: QSKIP returns from the function it stands in, and inside a helper it
// would leave only the helper. The do-while makes it a single statement.
#define SKIP_WITHOUT_RUNS()                                                                                  \
    do {                                                                                                     \
        if (m_runs.empty())                                                                                  \
            QSKIP("unshare --net is not permitted here: the built program is not run");                     \
    } while (false)

namespace {

// The position in this list is the number in the name, and the page table test indexes it by
// place. An entry that moves needs its number changed too.
const QStringList PageFiles = {
    "00-dashboard.png",      "01-vehicles.png",     "02-rc-car.png",   "03-rc-heli.png",
    "04-motion-chooser.png", "05-motion-panel.png", "06-race-control.png", "07-info.png",
};
// Counts as a page image in the size and likeness checks, because it shows the whole window.
const QString SidebarFile = QStringLiteral("08-sidebar-collapsed.png");

// The order gives the file numbers: "axis" is first and gets 09, "msgbox" is the 23rd and gets 31.
const QStringList DialogNames = {
    "axis",        "drive",          "buttons",      "led",           "transmission", "ffb",
    "motion-output", "radio-cal",    "pedal-verify", "onboarding",    "fw-receiver",  "fw-receiver-v4",
    "fw-soc-v2",   "web-status",     "profiles",     "disclaimer",    "heli-config",  "heli-fly",
    "heli-curves", "heli-arming",    "dash-settings", "motion-web",   "msgbox",
};
// Quit times in milliseconds from the moment the run is scheduled. The schedule test compares both
// with quitMs, so a changed timetable fails there as well as in the timed runs.
constexpr int PagesOnlyMs = 12900;
constexpr int WithDialogsMs = 42800;
// Start-up before the run, on a loaded machine.
constexpr int SlackMs = 20000;
// The shutdown after the quit, and the lag of the first paint's log line.
constexpr int ShutdownSlackMs = 5000;

// Has to agree with the "1280x800" passed to the light run. InitialSize is what the window must
// keep when no size is given or the given one is ignored.
const QSize GivenSize(1280, 800);
const QSize InitialSize(1440, 900);
// Both widths are in pixels and include the two border columns, the way railWidth counts them.
constexpr int CollapsedRailWidth = 76;
constexpr int ExpandedRailWidth = 236;

// Names the files a run must leave, sorted so that the list can be compared directly with a sorted
// folder listing: 9 without the dialogs, 32 with them.
QStringList expectedFiles(bool dialogs)
{
    QStringList files = PageFiles;
    files << SidebarFile;
    if (dialogs) {
        // The number is padded to two digits, so i = 0 gives "09-dlg-axis.png" and text order
        // stays the same as number order.
        for (int i = 0; i < DialogNames.size(); ++i)
            files << QStringLiteral("%1-dlg-%2.png").arg(9 + i, 2, 10, QLatin1Char('0')).arg(DialogNames[i]);
    }
    files.sort();
    return files;
}

// Creates the missing parent folders first. A file that cannot be opened or a short write gives
// false; the file is closed when f goes out of scope.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A car profile with pinned sensors and a receiver that reported a GPS, and
// the Configure card open, in the layout the program reads at start.
bool seed(const QString &xdgRoot)
{
    velarc::Profile car;
    car.id = QStringLiteral("snapshot-car");
    car.name = QStringLiteral("Track car");
    // A fixed time keeps the seeded profile the same in every run.
    car.createdAt = car.modifiedAt = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
    car.telemetryDashboard = {QStringLiteral("1RSS"), QStringLiteral("RQly"), QStringLiteral("GSpd")};
    car.receiverCaps.gps = true;
    car.receiverCaps.imu = true;
    car.receiverCaps.firmware = QStringLiteral("4.3.0");
    const QString profiles = xdgRoot + QStringLiteral("/data/Tessaro/Tessaro KIVO/profiles/");
    // The profile is named both as the last active one overall and as the last active one of its
    // vehicle type, and both entries must match the id used for the file name.
    const QJsonObject config{{"version", 1},
                             {"lastActiveProfileId", car.id},
                             {"lastActiveByType", QJsonObject{{velarc::Profile::VehicleRcCar, car.id}}}};
    if (!writeFile(profiles + car.id + QStringLiteral(".json"), QJsonDocument(car.toJson()).toJson())
        || !writeFile(profiles + QStringLiteral("config.json"), QJsonDocument(config).toJson()))
        return false;
    // An explicit path with the INI format keeps the setting inside the run's own folder instead
    // of the settings of whoever runs the test.
    QSettings settings(xdgRoot + QStringLiteral("/config/Tessaro/Tessaro KIVO.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("ui/carConfigureOpen"), true);
    // Forces the write now, before the program starts, and lets status() report a failure to
    // write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Weighted brightness from 0 for black to 1 for white; a mid grey of 128 gives about 0.50. Alpha
// plays no part.
double lightness(QRgb c)
{
    return (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0;
}

// The most common colour of the image, on a coarse grid: the background.
QRgb dominantColour(const QImage &image)
{
    // A dialog's image has a see-through shadow margin around its frame.
    std::map<QRgb, int> counts;
    // Every fourth pixel both ways is enough for a background: a 1280x800 image gives 320 x 200 =
    // 64000 samples.
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            // Only opaque pixels count. The mask drops alpha and the low four bits of each
            // channel, so near shades share one entry: 1A1C23 is counted as 101020. The result can
            // therefore be slightly darker than the real colour, by less than 0.06 in lightness.
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) == 255)
                ++counts[c & 0xF0F0F0];
        }
    }
    // Without an opaque sample there is no largest entry to dereference below.
    if (counts.empty())
        return 0;
    // On a tie the first entry wins, which is the lowest colour value because the map is ordered.
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

// The rail's outer width from its two border lines, on a row through its
// empty middle: the first sharp change from the window margin is the left
// border, the next one the right border.
int railWidth(const QImage &shot)
{
    // 45 percent of the height, so row 360 of 800 and row 405 of 900.
    const int y = shot.height() * 45 / 100;
    // Compares a pixel with its left neighbour, so x must be at least 1. A step of more than 8 in
    // one channel counts, which lets faint shading pass.
    const auto edge = [&](int x) {
        const QRgb a = shot.pixel(x - 1, y);
        const QRgb b = shot.pixel(x, y);
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))})
               > 8;
    };
    int left = 1;
    while (left < shot.width() && !edge(left))
        ++left;
    // Starts 8 pixels further on, so the inner side of the left border is not taken for the right
    // one.
    int right = left + 8;
    while (right < shot.width() && !edge(right))
        ++right;
    // Both border columns are included: left 12 and right 87 give 76. The loops stop at the image
    // width, so a missing border gives a wrong number and no read outside the image.
    return right - left + 1;
}

// True when all pixels equal the first one, alpha included. It leaves at the first difference, so
// only a really flat image is read to the end.
bool flat(const QImage &image)
{
    // Needs an image that is not null; the caller checks that first.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb is valid only for 32-bit formats, which is why image() converts
        // what it loads.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

// One start of the program and what the tests later read about it. The signal handlers keep a
// plain pointer to it, so it lives on the heap and must not move.
struct Run
{
    QString name;
    // Where the images are expected, which for a run with an empty folder setting is its working
    // directory.
    QString folder;
    bool dialogs = false;
    bool dark = false;
    int endMs = 0;
    // Declared before program, so on destruction the program object goes first and the folder it
    // used is removed after it.
    QTemporaryDir xdg;
    std::unique_ptr<ProgramRun> program;
    QElapsedTimer clock;
    QDateTime startedAt;
    // -1 means not seen yet, here and for the exit. Both are counted from the launch, so they
    // include the start-up.
    qint64 firstPaintAfterMs = -1;
    qint64 exitedAfterMs = -1;
};

} // namespace

// All programs are started and waited for once, in initTestCase, and the later slots only read
// their images, output and exit state. Without permission to run them m_runs stays empty: the
// slots that need a run skip themselves, and those for the names, sizes and schedule still work.
class TestSnapshotMode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void theWindowSizeReadsTwoPositiveNumbers_data();
    void theWindowSizeReadsTwoPositiveNumbers();
    void fileNamesJoinTheFolderAsAPath_data();
    void fileNamesJoinTheFolderAsAPath();
    void thePagesAreNumberedByTheirPlaceNotTheirIndex();
    void theScheduleKeepsItsTimesAndNeverOverlaps();

    void eachRunQuitsOnTimeWithZero_data();
    void eachRunQuitsOnTimeWithZero();
    void exactlyTheTablesFilesAppear_data();
    void exactlyTheTablesFilesAppear();
    void pageImagesHaveTheWindowsSize_data();
    void pageImagesHaveTheWindowsSize();
    void noImageIsOneFlatColourAndNoTwoPagesAlike_data();
    void noImageIsOneFlatColourAndNoTwoPagesAlike();
    void theCollapsedImageShowsTheNarrowRail_data();
    void theCollapsedImageShowsTheNarrowRail();
    void backgroundsFollowTheTheme_data();
    void backgroundsFollowTheTheme();
    void nothingIsReportedFromPaintingOrTheStylesheet_data();
    void nothingIsReportedFromPaintingOrTheStylesheet();
    void anEmptyFolderWritesIntoTheWorkingDirectory();
    void anUnwritableFolderFailsSilently();

private:
    // Which runs get a row: all of them, those that can write images, or those that also
    // photograph the dialogs.
    enum Rows { AllRuns, RunsWithImages, RunsWithDialogs };
    void addRunRows(Rows rows);
    Run &run(const QString &name);
    QImage image(const QString &runName, const QString &file);

    // The command each program is started through; no value means that the runs cannot be made
    // here.
    std::optional<QStringList> m_namespace;
    std::vector<std::unique_ptr<Run>> m_runs;
    QTemporaryDir m_scratch;
    // Lets the empty folder test tell a file this test caused at the filesystem root from one that
    // was there before.
    bool m_rootFileExisted = false;
};

void TestSnapshotMode::initTestCase()
{
    m_namespace = ProgramRun::namespaceCommand();
    // The table tests still run; the program's are skipped one by one.
    if (!m_namespace)
        return;
    // Has to be read before the first program starts.
    m_rootFileExisted = QFile::exists(QStringLiteral("/00-dashboard.png"));

    // Images go to a folder set by the build and not to m_scratch, so they are still there to look
    // at after the test.
    const QString out = QStringLiteral(KIVO_SNAPSHOT_OUT);
    QVERIFY(m_scratch.isValid());
    // A regular file where the folder's parent should be: nothing can be made there.
    const QString blocker = m_scratch.filePath(QStringLiteral("not-a-folder"));
    // Exactly one byte, which the last test uses to see that the file was left alone.
    QVERIFY(writeFile(blocker, "x"));
    // A desktop-sized screen: on the offscreen default of 800 x 600 a
    // dialog's first size (two thirds of the screen at most) squeezes it.
    const QString screen = m_scratch.filePath(QStringLiteral("screen.json"));
    const QJsonObject screenConfig{
        {"screens", QJsonArray{QJsonObject{{"name", "Snapshot"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                           {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}}}}};
    QVERIFY(writeFile(screen, QJsonDocument(screenConfig).toJson()));

    // folder is passed to the program as it stands. workingDir is set only for the run whose
    // folder is empty, and an empty size means that the variable is not set at all.
    struct Plan
    {
        const char *name;
        QString folder;
        QString workingDir;
        bool dark;
        bool dialogs;
        QString size;
    };
    // The runs differ in several settings at once, so four starts cover both themes, runs with and
    // without dialogs, and a given, a missing and a malformed size.
    const QList<Plan> plans = {
        {"light", out + QStringLiteral("/light"), QString(), false, true, QStringLiteral("1280x800")},
        {"dark", out + QStringLiteral("/dark"), QString(), true, true, QString()},
        // Upper-case X: ignored, so the window keeps its first size.
        {"empty", QString(), out + QStringLiteral("/empty"), false, false, QStringLiteral("1000X700")},
        {"unwritable", blocker + QStringLiteral("/shots"), QString(), true, false, QString()},
    };
    for (const Plan &plan : plans) {
        auto r = std::make_unique<Run>();
        QVERIFY(r->xdg.isValid());
        // Every run has its own profile folder. They are alive at the same time and each writes
        // its profile back at the end.
        QVERIFY(seed(r->xdg.path()));
        r->name = QString::fromLatin1(plan.name);
        r->dialogs = plan.dialogs;
        r->dark = plan.dark;
        r->endMs = plan.dialogs ? WithDialogsMs : PagesOnlyMs;
        r->folder = plan.workingDir.isEmpty() ? plan.folder : plan.workingDir;
        // Images from an earlier test run would make the file checks pass or fail wrongly, so the
        // folder is emptied first. The unwritable one lies outside the output folder and is left
        // uncreated on purpose.
        if (!plan.workingDir.isEmpty() || plan.folder.startsWith(out)) {
            QDir(r->folder).removeRecursively();
            QVERIFY(QDir().mkpath(r->folder));
        }
        r->program = std::make_unique<ProgramRun>(QStringLiteral(KIVO_PROGRAM_PATH), r->xdg.path());
        QProcess &p = r->program->process();
        // Starts from the environment the process already has, so that what ProgramRun prepared is
        // kept.
        QProcessEnvironment env = p.processEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
        // Inserted even when it is empty: the empty run needs the variable present without a
        // value.
        env.insert(QStringLiteral("ORNKIVO_SNAPSHOT_DIR"), plan.folder);
        env.insert(QStringLiteral("ORNKIVO_THEME"), plan.dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // Both may be inherited from the shell that started the test, and for the dialogs mere
        // presence counts. They are removed and then set only where the plan asks for it.
        env.remove(QStringLiteral("ORNKIVO_SNAPSHOT_DIALOGS"));
        env.remove(QStringLiteral("ORNKIVO_SNAPSHOT_SIZE"));
        // Set is enough, whatever the value: the dark run sets it empty.
        if (plan.dialogs)
            env.insert(QStringLiteral("ORNKIVO_SNAPSHOT_DIALOGS"), plan.dark ? QString() : QStringLiteral("1"));
        if (!plan.size.isEmpty())
            env.insert(QStringLiteral("ORNKIVO_SNAPSHOT_SIZE"), plan.size);
        // The environment is a copy, so it has to be handed back, and before the start.
        p.setProcessEnvironment(env);
        if (!plan.workingDir.isEmpty())
            p.setWorkingDirectory(plan.workingDir);
        // r is moved into m_runs further down. The Run itself stays where it is, so this pointer
        // remains good for the handlers.
        Run *raw = r.get();
        connect(&p, &QProcess::finished, this, [raw] { raw->exitedAfterMs = raw->clock.elapsed(); });
        // The run is scheduled just before the window's first paint.
        connect(&p, &QProcess::readyRead, this, [raw] {
            // Searches all the output so far, because the line may arrive in pieces, and keeps
            // only the first time it is found.
            if (raw->firstPaintAfterMs < 0 && raw->program->output().contains(QLatin1String("Startup: first paint")))
                raw->firstPaintAfterMs = raw->clock.elapsed();
        });
        // The clock measures the durations; the calendar time beside it is there to be compared
        // with file times.
        r->clock.start();
        r->startedAt = QDateTime::currentDateTime();
        QVERIFY(r->program->start(*m_namespace));
        m_runs.push_back(std::move(r));
    }
    // The runs go side by side; the longest takes about 43 s.
    for (const auto &r : m_runs)
        QTRY_VERIFY2_WITH_TIMEOUT(r->exitedAfterMs >= 0, qPrintable(r->name), WithDialogsMs + 2 * SlackMs);
    for (const auto &r : m_runs)
        r->program->waitForExit(5000);
}

void TestSnapshotMode::cleanupTestCase()
{
    // Drops the programs and their profile folders while m_scratch, which holds their screen file,
    // still exists.
    m_runs.clear();
}

// An unknown name ends the whole test program through qFatal, so tests that use it call
// SKIP_WITHOUT_RUNS first.
Run &TestSnapshotMode::run(const QString &name)
{
    for (const auto &r : m_runs) {
        if (r->name == name)
            return *r;
    }
    qFatal("no run %s", qPrintable(name));
}

// A missing or unreadable file gives a null image, and the conversion leaves it null. Its size is
// then not a valid one, so size checks fail without a separate test.
QImage TestSnapshotMode::image(const QString &runName, const QString &file)
{
    return QImage(QDir(run(runName).folder).filePath(file)).convertToFormat(QImage::Format_ARGB32);
}

void TestSnapshotMode::addRunRows(Rows rows)
{
    QTest::addColumn<QString>("name");
    // A placeholder row makes the test function run once, so that it is reported as skipped with
    // the reason.
    if (m_runs.empty())
        QTest::newRow("not run") << QString();
    for (const auto &r : m_runs) {
        const bool images = r->name != QLatin1String("unwritable");
        if (rows == AllRuns || (rows == RunsWithImages && images) || (rows == RunsWithDialogs && r->dialogs))
            QTest::newRow(qPrintable(r->name)) << r->name;
    }
}

void TestSnapshotMode::theWindowSizeReadsTwoPositiveNumbers_data()
{
    QTest::addColumn<QString>("value");
    // An invalid QSize stands for text that must be refused.
    QTest::addColumn<QSize>("size");
    QTest::newRow("1440x900") << "1440x900" << QSize(1440, 900);
    QTest::newRow("1x1") << "1x1" << QSize(1, 1);
    QTest::newRow("upper-case X") << "1440X900" << QSize();
    QTest::newRow("zero width") << "0x900" << QSize();
    // The minus sign belongs to the second number here, and a height below 1 is refused like a
    // zero width.
    QTest::newRow("negative height") << "1440x-900" << QSize();
    QTest::newRow("three parts") << "1x2x3" << QSize();
    QTest::newRow("no height") << "1440x" << QSize();
    QTest::newRow("no x") << "1440" << QSize();
    QTest::newRow("words") << "widexhigh" << QSize();
    QTest::newRow("empty") << "" << QSize();
    // Each part must fit an int: 99999999999 is far beyond 2147483647.
    QTest::newRow("too large") << "99999999999x900" << QSize();
}

void TestSnapshotMode::theWindowSizeReadsTwoPositiveNumbers()
{
    QFETCH(QString, value);
    QFETCH(QSize, size);
    const std::optional<QSize> parsed = velarc::snapshot::parseWindowSize(value);
    // A default QSize is invalid, so this compares being accepted with being expected to be. The
    // values are compared only when there are some.
    QCOMPARE(parsed.has_value(), size.isValid());
    if (parsed)
        QCOMPARE(*parsed, size);
}

void TestSnapshotMode::fileNamesJoinTheFolderAsAPath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("sidebar");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("folder") << "/tmp/shots" << "/tmp/shots/02-rc-car.png" << "/tmp/shots/08-sidebar-collapsed.png"
                            << "/tmp/shots/09-dlg-axis.png";
    QTest::newRow("relative") << "out/a" << "out/a/02-rc-car.png" << "out/a/08-sidebar-collapsed.png"
                              << "out/a/09-dlg-axis.png";
    // Not "/02-rc-car.png" at the filesystem root.
    QTest::newRow("empty") << "" << "./02-rc-car.png" << "./08-sidebar-collapsed.png" << "./09-dlg-axis.png";
}

void TestSnapshotMode::fileNamesJoinTheFolderAsAPath()
{
    QFETCH(QString, dir);
    QFETCH(QString, page);
    QFETCH(QString, sidebar);
    QFETCH(QString, dialog);
    // The number is padded to two digits, so place 2 becomes "02" and dialog 9 becomes "09".
    QCOMPARE(velarc::snapshot::pageFile(dir, 2, QStringLiteral("rc-car")), page);
    QCOMPARE(velarc::snapshot::sidebarFile(dir), sidebar);
    QCOMPARE(velarc::snapshot::dialogFile(dir, 9, QStringLiteral("axis")), dialog);
}

void TestSnapshotMode::thePagesAreNumberedByTheirPlaceNotTheirIndex()
{
    // A swapped entry would still give nine distinct images under the right
    // names, each showing the wrong page.
    const std::pair<int, const char *> table[] = {{0, "dashboard"},      {3, "vehicles"},     {1, "rc-car"},
                                                  {4, "rc-heli"},        {5, "motion-chooser"}, {6, "motion-panel"},
                                                  {7, "race-control"},   {2, "info"}};
    // The lengths are compared first, so that the loop cannot index past the end of Pages.
    QCOMPARE(velarc::snapshot::Pages.size(), std::size(table));
    // k is the place in the tour and pageIndex the page in the window. For k = 1 that is page 3,
    // named vehicles, saved as "s/01-vehicles.png"; page 2, info, comes last as 07.
    for (std::size_t k = 0; k < std::size(table); ++k) {
        QCOMPARE(velarc::snapshot::Pages[k].pageIndex, table[k].first);
        QCOMPARE(QString::fromLatin1(velarc::snapshot::Pages[k].name), QString::fromLatin1(table[k].second));
        QCOMPARE(velarc::snapshot::pageFile(QStringLiteral("s"), int(k), QString::fromLatin1(table[k].second)),
                 QStringLiteral("s/") + PageFiles[int(k)]);
    }
}

void TestSnapshotMode::theScheduleKeepsItsTimesAndNeverOverlaps()
{
    namespace s = velarc::snapshot;
    // Every event of a run with the dialogs, in time order.
    QList<int> events;
    // Each page gives two events, showing it and grabbing it after the delay that lets it settle.
    for (int k = 0; k < int(s::Pages.size()); ++k)
        events << s::pageShowMs(k) << s::pageShowMs(k) + s::GrabDelayMs;
    QCOMPARE(s::pageShowMs(0), 800);
    // Seven steps from 800 to 9900 make 1300 ms for each page.
    QCOMPARE(s::pageShowMs(7), 9900);
    QCOMPARE(s::SidebarMs, s::pageShowMs(7) + 1300);
    events << s::SidebarMs << s::SidebarMs + s::GrabDelayMs;
    // The sidebar step is at 9900 + 1300 = 11200, which leaves a grab delay of 900 ms.
    QCOMPARE(s::SidebarMs + s::GrabDelayMs, 12100);
    QCOMPARE(s::dialogShowMs(0), 12500);
    // The number of the last dialog, which ties the count in the plan to the highest file number
    // expected here.
    QCOMPARE(s::FirstDialogNumber + s::DialogCount - 1, 31);
    for (int i = 0; i < s::DialogCount; ++i)
        events << s::dialogShowMs(i) << s::dialogShowMs(i) + s::GrabDelayMs;
    QCOMPARE(s::quitMs(0), PagesOnlyMs);
    QCOMPARE(s::quitMs(s::DialogCount), WithDialogsMs);
    events << s::quitMs(s::DialogCount);
    // A gap of at least 400 ms also proves that the times rise. The first page is grabbed at 1700
    // and the second shown at 2100, which is just enough.
    for (int e = 1; e < events.size(); ++e)
        QVERIFY2(events[e] - events[e - 1] >= 400, qPrintable(QStringLiteral("%1 then %2").arg(events[e - 1]).arg(events[e])));
}

void TestSnapshotMode::eachRunQuitsOnTimeWithZero_data()
{
    addRunRows(AllRuns);
}

void TestSnapshotMode::eachRunQuitsOnTimeWithZero()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    Run &r = run(name);
    QProcess &p = r.program->process();
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(r.program->output()));
    const QString times = QStringLiteral("first paint %1 ms, exit %2 ms").arg(r.firstPaintAfterMs).arg(r.exitedAfterMs);
    qInfo("%s: %s", qPrintable(name), qPrintable(times));
    QVERIFY2(r.firstPaintAfterMs >= 0, qPrintable(times));
    // The lower limit is loose, since the clock started before the run was scheduled. The upper
    // one counts from the first paint: with a paint at 2000 ms, a dialog run must end before 2000
    // + 42800 + 5000 = 49800 ms.
    QVERIFY2(r.exitedAfterMs >= r.endMs, qPrintable(times));
    QVERIFY2(r.exitedAfterMs - r.firstPaintAfterMs < r.endMs + ShutdownSlackMs, qPrintable(times));
    QVERIFY2(r.program->output().contains(QStringLiteral("WebSocketServer: listening on port")),
             qPrintable(r.program->output()));
    // Through the normal shutdown, which writes the profiles back last.
    const QFileInfo profile(r.xdg.filePath(QStringLiteral("data/Tessaro/Tessaro KIVO/profiles/snapshot-car.json")));
    // The seeded file is older than startedAt, so a time this late can only come from a write near
    // the end of the run.
    QVERIFY(profile.lastModified() >= r.startedAt.addMSecs(r.endMs));
}

void TestSnapshotMode::exactlyTheTablesFilesAppear_data()
{
    addRunRows(RunsWithDialogs);
}

void TestSnapshotMode::exactlyTheTablesFilesAppear()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    const Run &r = run(name);
    // Hidden files are listed too, so a stray temporary file also fails the comparison.
    QStringList files = QDir(r.folder).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, expectedFiles(true));
}

void TestSnapshotMode::pageImagesHaveTheWindowsSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("given size") << "light" << GivenSize;
    QTest::newRow("first size") << "dark" << InitialSize;
    // This run was given 1000X700; the size it must show is the first one, not 1000x700.
    QTest::newRow("malformed size") << "empty" << InitialSize;
}

void TestSnapshotMode::pageImagesHaveTheWindowsSize()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    QFETCH(QSize, size);
    // Dialog images are left out, as they have sizes of their own.
    for (const QString &file : PageFiles + QStringList{SidebarFile})
        QCOMPARE(image(name, file).size(), size);
}

void TestSnapshotMode::noImageIsOneFlatColourAndNoTwoPagesAlike_data()
{
    addRunRows(RunsWithImages);
}

void TestSnapshotMode::noImageIsOneFlatColourAndNoTwoPagesAlike()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    // Holds the page images seen so far, and each new one is compared with all of them. For nine
    // images that makes 36 comparisons.
    QList<QImage> pages;
    for (const QString &file : expectedFiles(run(name).dialogs)) {
        const QImage shot = image(name, file);
        // 0 bytes: the program could not write it (a full disk, say).
        QVERIFY2(!shot.isNull(), qPrintable(QStringLiteral("%1 (%2 bytes)").arg(file).arg(
                                     QFileInfo(QDir(run(name).folder).filePath(file)).size())));
        QVERIFY2(!flat(shot), qPrintable(file));
        // Dialogs are checked for being flat but not for being alike.
        if (!file.contains(QLatin1String("-dlg-"))) {
            for (const QImage &other : pages)
                QVERIFY2(shot != other, qPrintable(file));
            pages << shot;
        }
    }
}

void TestSnapshotMode::theCollapsedImageShowsTheNarrowRail_data()
{
    addRunRows(RunsWithImages);
}

void TestSnapshotMode::theCollapsedImageShowsTheNarrowRail()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    QCOMPARE(railWidth(image(name, SidebarFile)), CollapsedRailWidth);
    // The same measurement on an ordinary page shows that the rail was wide before it was
    // collapsed, and that railWidth can tell the two apart.
    QCOMPARE(railWidth(image(name, QStringLiteral("02-rc-car.png"))), ExpandedRailWidth);
}

void TestSnapshotMode::backgroundsFollowTheTheme_data()
{
    addRunRows(RunsWithImages);
}

void TestSnapshotMode::backgroundsFollowTheTheme()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    const Run &r = run(name);
    for (const QString &file : expectedFiles(r.dialogs)) {
        // The limits leave a gap between 0.35 and 0.65, so a middling background fails in either
        // theme. Pure white is counted as F0F0F0 and still reaches 0.94.
        const double l = lightness(dominantColour(image(name, file)));
        if (r.dark)
            QVERIFY2(l < 0.35, qPrintable(QStringLiteral("%1: %2").arg(file).arg(l)));
        else
            QVERIFY2(l > 0.65, qPrintable(QStringLiteral("%1: %2").arg(file).arg(l)));
    }
}

void TestSnapshotMode::nothingIsReportedFromPaintingOrTheStylesheet_data()
{
    addRunRows(AllRuns);
}

void TestSnapshotMode::nothingIsReportedFromPaintingOrTheStylesheet()
{
    SKIP_WITHOUT_RUNS();
    QFETCH(QString, name);
    const QString output = run(name).program->output();
    // The first letter is left out of "ecursive repaint" because the search is case-sensitive and
    // the word may begin with either case.
    for (const char *sign : {"QPainter", "Could not parse", "ecursive repaint", "QWidget::repaint"})
        QVERIFY2(!output.contains(QLatin1String(sign)), qPrintable(output));
}

void TestSnapshotMode::anEmptyFolderWritesIntoTheWorkingDirectory()
{
    SKIP_WITHOUT_RUNS();
    Run &r = run(QStringLiteral("empty"));
    QStringList files = QDir(r.folder).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    // The complete list is expected in the working directory, without the dialogs.
    QCOMPARE(files, expectedFiles(false));
    if (!m_rootFileExisted)
        QVERIFY(!QFile::exists(QStringLiteral("/00-dashboard.png")));
}

void TestSnapshotMode::anUnwritableFolderFailsSilently()
{
    SKIP_WITHOUT_RUNS();
    const Run &r = run(QStringLiteral("unwritable"));
    // The folder must not have appeared. That this run still ended normally with exit code 0 is
    // checked together with the others.
    QVERIFY(!QFileInfo::exists(r.folder));
    QCOMPARE(QFileInfo(m_scratch.filePath(QStringLiteral("not-a-folder"))).size(), 1);
}

QTEST_MAIN(TestSnapshotMode)
#include "tst_snapshotmode.moc"
