// Loading and saving a profiles folder of 100 realistic profiles. Load and
// save are reported apart: every save syncs the file to disk, and a save on
// the GUI thread (a settings change while transmitting) blocks for that sync.

#include "profiles/profilejson.h"
#include "profiles/profilemanager.h"
#include "profiles/sampleprofiles.h"
#include "sim/tempenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int ProfileCount = 100;

struct Folder
{
    kivotest::TempEnvironment env;
    QList<QByteArray> documents;
    qint64 totalBytes = 0;

    Folder()
    {
        QDir().mkpath(env.profilesDir());
        for (int i = 0; i < ProfileCount; ++i) {
            const velarc::Profile p = kivotest::realisticProfile(i);
            const QByteArray doc = kivotest::indentedJson(p.toJson());
            QFile f(env.profilesDir() + '/' + p.id + ".json");
            f.open(QIODevice::WriteOnly);
            f.write(doc);
            documents.append(doc);
            totalBytes += doc.size();
        }
    }
};

Folder &folder()
{
    static Folder f;
    return f;
}

// The manager's start-up: both preset files, then every profile file.
void BM_LoadProfiles100(benchmark::State &state)
{
    Folder &f = folder();
    for (auto _ : state) {
        auto m = std::make_unique<velarc::ProfileManager>();
        benchmark::DoNotOptimize(m->activeProfile());
        state.PauseTiming();
        m.reset(); // the exit rewrite is measured apart, below
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(f.totalBytes);
}

// Parsing alone, without the file system.
void BM_ParseProfiles100(benchmark::State &state)
{
    Folder &f = folder();
    for (auto _ : state) {
        for (const QByteArray &doc : f.documents)
            benchmark::DoNotOptimize(velarc::Profile::fromJson(QJsonDocument::fromJson(doc).object()));
    }
}

// Serialising and writing every profile, as the exit rewrite does.
void BM_SaveProfiles100(benchmark::State &state)
{
    Folder &f = folder();
    const QString dir = f.env.profilesDir();
    QList<velarc::Profile> profiles;
    for (int i = 0; i < ProfileCount; ++i)
        profiles.append(kivotest::realisticProfile(i));
    for (auto _ : state) {
        for (const velarc::Profile &p : profiles) {
            const bool ok = velarc::writeJsonFile(dir + '/' + p.id + ".json", kivotest::indentedJson(p.toJson()));
            benchmark::DoNotOptimize(ok);
        }
    }
}

// Serialising alone: what a save costs before it touches the disk.
void BM_SerializeProfiles100(benchmark::State &state)
{
    QList<velarc::Profile> profiles;
    for (int i = 0; i < ProfileCount; ++i)
        profiles.append(kivotest::realisticProfile(i));
    for (auto _ : state) {
        for (const velarc::Profile &p : profiles)
            benchmark::DoNotOptimize(kivotest::indentedJson(p.toJson()));
    }
}

// One save of the active profile, the pause a settings change causes on
// the GUI thread; the slowest and the 99th percentile beside the mean.
void BM_SaveActiveProfile(benchmark::State &state)
{
    folder();
    velarc::ProfileManager m;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(m.saveActiveProfile());
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
        state.counters["max_ms"] = ms.back();
        state.counters["over_2ms"] = double(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 2.0; }));
    }
}

BENCHMARK(BM_LoadProfiles100)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ParseProfiles100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProfiles100)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SerializeProfiles100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveActiveProfile)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
