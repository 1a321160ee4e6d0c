#pragma once

// What snapshot mode photographs, when, and under which file names. The run
// itself is MainWindow::captureSnapshots; this holds the fixed tables.

#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace velarc::snapshot {

// Environment: the folder (its presence starts the run), the optional
// window size ("1440x900") and whether the dialogs are photographed too.
inline constexpr const char *DirVariable = "ORNKIVO_SNAPSHOT_DIR";
inline constexpr const char *SizeVariable = "ORNKIVO_SNAPSHOT_SIZE";
inline constexpr const char *DialogsVariable = "ORNKIVO_SNAPSHOT_DIALOGS";

struct PageShot
{
    int pageIndex;
    const char *name;
};

// In file order; the numbers are positions here, not page indexes.
inline constexpr std::array<PageShot, 8> Pages = {{
    {0, "dashboard"},
    {3, "vehicles"},
    {1, "rc-car"},
    {4, "rc-heli"},
    {5, "motion-chooser"},
    {6, "motion-panel"},
    {7, "race-control"},
    {2, "info"},
}};

// The dialog steps: numbered from FirstDialogNumber, in the order of the
// main window's table.
inline constexpr int DialogCount = 23;
inline constexpr int SidebarNumber = 8;
inline constexpr int FirstDialogNumber = 9;

// Milliseconds from the start of the run. Every step is at least 400 ms
// from the next, so none overlaps another.
inline constexpr int FirstPageMs = 800;
inline constexpr int PageStepMs = 1300;
inline constexpr int GrabDelayMs = 900;
inline constexpr int SidebarMs = 11200;
inline constexpr int FirstDialogMs = 12500;
inline constexpr int DialogStepMs = 1300;
inline constexpr int QuitAfterLastStepMs = 400;

constexpr int pageShowMs(int k) { return FirstPageMs + PageStepMs * k; }
constexpr int dialogShowMs(int i) { return FirstDialogMs + DialogStepMs * i; }
// 12.9 s without dialogs, 42.8 s with all 23.
constexpr int quitMs(int dialogSteps) { return FirstDialogMs + DialogStepMs * dialogSteps + QuitAfterLastStepMs; }

// Joined as a path, so an empty folder means the working directory rather
// than the filesystem root.
QString pageFile(const QString &dir, int number, const QString &name);
QString sidebarFile(const QString &dir);
QString dialogFile(const QString &dir, int number, const QString &name);

// Two positive decimal integers around a lower-case 'x'; anything else
// ("1440X900", "0x900", "1x2x3", "") gives nothing.
std::optional<QSize> parseWindowSize(const QString &value);

} // namespace velarc::snapshot
