#pragma once

// The harness's dialog run: opens and closes every dialog of the main
// window's openers in turn while the stream runs, and tells how long each
// opening kept the GUI thread from the tick.

#include "sim/simtransmitter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class MainWindow;
class QWidget;

namespace kivobench {

class DialogCycle : public QObject
{
    Q_OBJECT
public:
    // How long a dialog stays up after its first paint, and the pause before
    // the next one is asked for.
    static constexpr int ShownMs = 400;
    static constexpr int PauseMs = 150;

    explicit DialogCycle(MainWindow *window);
    ~DialogCycle() override;

    void start();
    void stop();
    // One line per dialog: its slowest opening (request to first paint) and
    // the longest frame interval the transmitter saw while it opened and
    // while it closed, over every round.
    void report(const QList<kivotest::SimRcFrame> &frames) const;
    int openings() const { return m_openings; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Opener
    {
        const char *name;
        std::function<void()> open;
    };
    struct Opening
    {
        int opener = 0;
        kivotest::SimClock::time_point asked, painted, closeAsked, closed;
    };

    void next();
    void closeShown();
    void finishIfDone();

    MainWindow *m_window;
    std::vector<Opener> m_openers;
    std::vector<Opening> m_log;
    int m_current = -1;
    int m_openings = 0;
    bool m_running = false;
    bool m_returned = false;
    bool m_gone = false;
    QWidget *m_shown = nullptr;
};

} // namespace kivobench
