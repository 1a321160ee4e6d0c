/*
 * Timers and an application-wide event filter open one dialog at a time, note its first paint,
 * close it after a fixed time and move on. next() logs the request and runs the opener,
 * eventFilter() stamps paint and hide into the newest log entry, closeShown() asks for the close,
 * and finishIfDone() schedules next() once the opener has returned and the window is hidden.
 * report() sets these times against the transmitter's frame times, so both must come from
 * SimClock.
 */
#include "dialogcycle.h"

#include "app/mainwindow.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kivobench {

namespace {

using kivotest::SimClock;

// Frames that reach the transmitter this long after a phase ended still
// carry its delay.
constexpr auto Tail = std::chrono::milliseconds(40);
// An opening lasts until the chrome's fade-in has ended.
constexpr auto FadeIn = std::chrono::milliseconds(180);
// The p99 goal while dialogs open and close.
constexpr double SlowMs = 12.0;

double ms(SimClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The longest interval between two frames that overlaps [from, to].
double longestInterval(const QList<kivotest::SimRcFrame> &frames, SimClock::time_point from,
                       SimClock::time_point to)
{
    // Relies on frames being in ascending time order. Intervals count whole, not cut to the
    // window: with frames at 95, 102, 125 and 141 ms and a window of 100 to 130, the result is 23,
    // and the last interval of 16 is still compared because it starts inside. Fewer than two
    // frames give 0.
    double worst = 0.0;
    for (int i = 1; i < frames.size(); ++i) {
        if (frames[i].at < from)
            continue;
        if (frames[i - 1].at > to)
            break;
        worst = std::max(worst, ms(frames[i].at - frames[i - 1].at));
    }
    return worst;
}

} // namespace

DialogCycle::DialogCycle(MainWindow *window)
    : m_window(window)
{
    MainWindow *w = window;
    // Log entries hold an index into this list, so its order must stay fixed once a run has begun.
    // The names are what KIVO_CYCLE_ONLY matches and report() prints.
    m_openers = {
        {"axis", [w] { w->onConfigureAxes(); }},
        {"drive", [w] { w->onConfigureEsc(); }},
        {"buttons", [w] { w->onConfigureButtons(); }},
        {"led", [w] { w->onConfigureLed(); }},
        {"ffb", [w] { w->onConfigureWheelFfb(); }},
        {"motion-output", [w] { w->onConfigureMotionOutput(); }},
        {"motion-cal", [w] { w->onMotionCalibration(); }},
        {"ffb-preview", [w] { w->onOpenFfbMotionPreview(); }},
        {"onboarding", [w] { w->onOpenOnboarding(); }},
        {"receiver", [w] { w->onConfigureReceiver(); }},
        {"transmission", [w] { w->onConfigureTransmission(false); }},
        {"rf-settings", [w] { w->onConfigureTransmission(true); }},
        {"fw-receiver", [w] { w->onUpdateReceiverFirmware(); }},
        {"fw-receiver-v4", [w] { w->onUpdateReceiverV4Firmware(); }},
        {"fw-transmitter", [w] { w->onUpdateTransmitterFirmware(); }},
        {"fw-soc", [w] { w->onUpdateTransmitterSocFirmware(); }},
        {"fw-soc-v2", [w] { w->onUpdateTransmitterSocFirmwareV2(); }},
        {"web-status", [w] { w->onWebStatusClicked(); }},
        {"input-help", [w] { w->onInputMonitorInfoClicked(); }},
    };
}

DialogCycle::~DialogCycle()
{
    stop();
}

void DialogCycle::start()
{
    if (m_running)
        return;
    m_running = true;
    // Installed on the application, the filter also sees dialogs that are created later.
    qApp->installEventFilter(this);
    QTimer::singleShot(PauseMs, this, &DialogCycle::next);
}

void DialogCycle::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // The filter goes first, so the hide of this last dialog is not recorded: its closed time
    // stays unset and report() leaves its closing gap out.
    qApp->removeEventFilter(this);
    if (m_shown)
        closeShown();
}

void DialogCycle::next()
{
    if (!m_running)
        return;
    // m_current starts at -1, so the first opening is index 0.
    m_current = (m_current + 1) % int(m_openers.size());
    // KIVO_CYCLE_ONLY=axis,led narrows the run to those dialogs, for profiling.
    const QStringList only = qEnvironmentVariable("KIVO_CYCLE_ONLY").split(u',', Qt::SkipEmptyParts);
    // One full lap at most: when no name matches, the index ends where it began and the run goes
    // through all dialogs as if unfiltered.
    for (int tries = 0; !only.isEmpty() && tries < int(m_openers.size())
                        && !only.contains(QLatin1String(m_openers[std::size_t(m_current)].name));
         ++tries)
        m_current = (m_current + 1) % int(m_openers.size());
    // The entry must exist before the opener runs, because eventFilter() writes to the last one.
    // The open time therefore includes the wait for the event loop.
    m_log.push_back({m_current, SimClock::now(), {}, {}, {}});
    m_returned = false;
    m_gone = false;
    m_shown = nullptr;
    ++m_openings;
    if (qEnvironmentVariableIsSet("KIVO_CYCLE_TRACE"))
        std::fprintf(stderr, "open %s\n", m_openers[std::size_t(m_current)].name);
    // A modal opener returns only once its dialog is closed again.
    const int index = m_current;
    QTimer::singleShot(0, this, [this, index] {
        m_openers[std::size_t(index)].open();
        m_returned = true;
        finishIfDone();
    });
}

bool DialogCycle::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is active for PauseMs before the first entry exists, and back() needs one.
    if (m_log.empty() || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    Opening &now = m_log.back();
    // While m_shown is set, later paints do not move the stamp.
    if (event->type() == QEvent::Paint && !m_shown && widget->isWindow() && widget != m_window) {
        const Qt::WindowType type = widget->windowType();
        // A tooltip or popup would otherwise be taken for the dialog and closed in its place.
        if (type == Qt::ToolTip || type == Qt::Popup)
            return false;
        now.painted = SimClock::now();
        m_shown = widget;
        QTimer::singleShot(ShownMs, this, &DialogCycle::closeShown);
    } else if (event->type() == QEvent::Hide && widget == m_shown && now.closed == SimClock::time_point()) {
        now.closed = SimClock::now();
        m_gone = true;
        // Deleted on close by some openers: not touched again.
        m_shown = nullptr;
        QTimer::singleShot(0, this, &DialogCycle::finishIfDone);
    }
    return false;
}

void DialogCycle::closeShown()
{
    if (!m_shown || m_log.empty())
        return;
    // Stamped before the call, since reject() hides the dialog, and so enters eventFilter(),
    // before it returns.
    m_log.back().closeAsked = SimClock::now();
    const QPointer<QWidget> shown(m_shown);
    if (auto *dialog = qobject_cast<QDialog *>(shown.data()))
        dialog->reject();
    else
        shown->close();
}

void DialogCycle::finishIfDone()
{
    // Either condition can be met last: a modal opener returns after the hide, a non-modal one
    // before it. Clearing both flags keeps a second call for the same opening from scheduling
    // next() again.
    if (!m_returned || !m_gone)
        return;
    m_returned = false;
    m_gone = false;
    QTimer::singleShot(PauseMs, this, &DialogCycle::next);
}

void DialogCycle::report(const QList<kivotest::SimRcFrame> &frames) const
{
    std::printf("dialogs opened %d; per dialog the slowest of its openings:\n", m_openings);
    std::printf("  %-15s %6s %12s %14s %14s\n", "dialog", "rounds", "open ms", "gap opening", "gap closing");
    for (int k = 0; k < int(m_openers.size()); ++k) {
        int rounds = 0;
        double open = 0, gapOpen = 0, gapClose = 0;
        for (const Opening &o : m_log) {
            // A default time_point marks a step that did not happen. The three maxima are taken
            // separately, so one row can mix figures from different rounds.
            if (o.opener != k || o.painted == SimClock::time_point())
                continue;
            ++rounds;
            open = std::max(open, ms(o.painted - o.asked));
            // This window ends 220 ms after the first paint: 180 for the fade and 40 for the tail.
            gapOpen = std::max(gapOpen, longestInterval(frames, o.asked, o.painted + FadeIn + Tail));
            if (o.closed != SimClock::time_point())
                gapClose = std::max(gapClose, longestInterval(frames, o.closeAsked, o.closed + Tail));
        }
        if (rounds == 0)
            std::printf("  %-15s %6d %12s\n", m_openers[std::size_t(k)].name, 0, "never shown");
        else
            std::printf("  %-15s %6d %12.1f %14.1f %14.1f\n", m_openers[std::size_t(k)].name, rounds, open,
                        gapOpen, gapClose);
    }
    // Where the intervals that decide the p99 fall, by the phase their end lies in.
    const char *phases[] = {"opening", "fading in", "shown", "closing", "between"};
    int over[5] = {};
    std::size_t at = 0;
    for (int i = 1; i < frames.size(); ++i) {
        if (ms(frames[i].at - frames[i - 1].at) <= SlowMs)
            continue;
        const SimClock::time_point end = frames[i].at;
        // Frame ends and request times both ascend, so one forward pass finds the last opening
        // asked for by this end.
        while (at + 1 < m_log.size() && m_log[at + 1].asked <= end)
            ++at;
        // Stays at "between" before the first request and after a close and its tail. With asked
        // 1000, painted 1060, closeAsked 1460 and closed 1470, an end at 1030 is opening, 1100
        // fading in (until 1240), 1300 shown, 1500 closing (until 1510) and 1550 between.
        int phase = 4;
        if (at < m_log.size() && m_log[at].asked <= end) {
            const Opening &o = m_log[at];
            const SimClock::time_point never;
            if (o.painted == never || end < o.painted)
                phase = 0;
            else if (end < o.painted + FadeIn)
                phase = 1;
            else if (o.closeAsked == never || end < o.closeAsked)
                phase = 2;
            else if (o.closed == never || end < o.closed + Tail)
                phase = 3;
        }
        ++over[phase];
    }
    std::printf("intervals over %.0f ms by phase:", SlowMs);
    for (int p = 0; p < 5; ++p)
        std::printf(" %s %d%s", phases[p], over[p], p < 4 ? "," : "\n");
}

} // namespace kivobench
