// Start-up harness: starts the built program ten times and prints the time
// from process start to the main window's first paint (as the program logs
// it), for the first (cold) run and the warm ones: median and maximum, and
// the split the program reports (application, theme, main window). Each run
// ends with SIGTERM. Runs in a network namespace of its own where that is
// permitted, on the offscreen platform, with private settings folders.
//
// Usage: harness_startup [runs]    (10 by default)
//
// A program to run by hand; not part of the test suite.

#include "sim/programrun.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    const auto ns = kivotest::ProgramRun::namespaceCommand();
    if (!ns) {
        std::fprintf(stderr, "unshare --net is not permitted here: not starting the program\n");
        return 1;
    }
    const QRegularExpression split(QStringLiteral("Startup: first paint after (\\d+) ms \\(application (\\d+) ms, "
                                                  "theme (\\d+) ms, main window (\\d+) ms\\)"));
    QList<qint64> outside;
    QList<QList<int>> inside;
    // One settings folder for all runs: the warm runs find what the first wrote.
    QTemporaryDir xdg;
    for (int i = 0; i < runs; ++i) {
        kivotest::ProgramRun run(QStringLiteral(KIVO_PROGRAM_PATH), xdg.path());
        if (!run.start(*ns) || !run.waitForOutput(QStringLiteral("Startup: first paint"), 60000)) {
            std::fprintf(stderr, "run %d: no first paint\n%s\n", i + 1, qPrintable(run.output()));
            return 1;
        }
        outside << run.lastWaitMs();
        const QRegularExpressionMatch m = split.match(run.output());
        inside << QList<int>{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
        run.sendSignal(SIGTERM);
        if (!run.waitForExit(30000) || run.process().exitCode() != 0)
            std::fprintf(stderr, "run %d: did not end cleanly\n", i + 1);
        std::printf("run %2d: %4lld ms to first paint (program: main to paint %d ms; application %d, theme %d, "
                    "main window %d)\n",
                    i + 1, outside.last(), inside.last()[0], inside.last()[1], inside.last()[2], inside.last()[3]);
    }
    QList<qint64> warm = outside.mid(1);
    std::sort(warm.begin(), warm.end());
    const qint64 median = warm.size() % 2 ? warm[warm.size() / 2] : (warm[warm.size() / 2 - 1] + warm[warm.size() / 2]) / 2;
    std::printf("\nprocess start to first paint: first %lld ms; warm (%lld runs) median %lld ms, max %lld ms\n",
                outside.first(), qint64(warm.size()), median, warm.last());
    return 0;
}
