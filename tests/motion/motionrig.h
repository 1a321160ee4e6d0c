#pragma once

#include "motion/motionsystemcontroller.h"
#include "sim/simmotionboard.h"
#include "sim/tempenvironment.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace kivotest {

// Deadlines here are generous: they cost nothing when things go right, and a
// loaded machine can stall the event loop for a second or more.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
    return true;
}

// A controller wired to a simulated board in a private settings folder. The
// watchdog and the map retry are stretched so a slow machine never trips
// them by accident; tests that want them shorten them again.
struct MotionRig
{
    // Declared before the controller: its destructor still reports into them.
    QStringList errors;
    QStringList statuses;
    qint64 fakeNow = 0;
    TempEnvironment env;
    SimMotionBoard board;
    velarc::MotionSystemController ctrl;

    MotionRig()
    {
        auto t = ctrl.timing();
        t.watchdogMs = 60000;
        t.mapRetryMs = 60000;
        ctrl.setTiming(t);
        QObject::connect(&ctrl, &velarc::MotionSystemController::errorOccurred, &ctrl,
                         [this](const QString &m) { errors << m; });
        QObject::connect(&ctrl, &velarc::MotionSystemController::statusLine, &ctrl,
                         [this](const QString &m) { statuses << m; });
    }

    void useFakeClock()
    {
        auto t = ctrl.timing();
        t.nowMs = [this] { return fakeNow; };
        ctrl.setTiming(t);
    }

    // Pattern ticks only when the test calls tick().
    void manualTicks()
    {
        auto t = ctrl.timing();
        t.testTickMs = 3600 * 1000;
        ctrl.setTiming(t);
    }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            ctrl.onTestTick();
    }

    QTimer *timer(const char *name) { return ctrl.findChild<QTimer *>(QLatin1String(name)); }

    // Connect, send the first heartbeat and wait for the handshake to settle.
    bool connectAndGreet()
    {
        if (!ctrl.connectPort(board.portPath()))
            return explain("connect");
        board.sendHeartbeat();
        if (!board.waitForCommand('Q'))
            return explain("no 'Q' after the heartbeat");
        return sync() || explain("sync");
    }

    // Says in the test log which step of the handshake failed and why.
    bool explain(const char *step) const
    {
        qWarning().noquote() << "MotionRig:" << step << "failed; port" << board.portPath() << "errors"
                             << errors << "statuses" << statuses << "board got" << board.commands()
                             << board.rawReceived().toHex();
        return false;
    }

    // The board answers frames in order, so once a marker line sent now has
    // come through, every earlier answer has been handled.
    bool sync()
    {
        const QString marker = QStringLiteral("#sync%1").arg(++syncCount);
        board.sendLine(marker.toLatin1());
        const bool seen = waitUntil([&] { return statuses.contains(marker); });
        statuses.removeAll(marker);
        return seen;
    }
    int syncCount = 0;

    // Once the board's lines have all been handled (sync) and everything the
    // controller wrote meanwhile has left its port and reached the board,
    // what has not arrived was not sent: check "nothing more" after this.
    bool settle()
    {
        if (ctrl.isConnected() && !sync())
            return explain("sync");
        return drain();
    }

    // Everything the controller has written so far reaches the board; also
    // for a closed port, which has nothing left to write.
    bool drain()
    {
        auto *port = ctrl.findChild<QSerialPort *>();
        if (port && port->isOpen() && !waitUntil([port] { return port->bytesToWrite() == 0; }))
            return explain("the port still has bytes to write");
        return board.readEverything() || explain("reading the board's side");
    }

    bool hasStatus(const QString &text, int timeoutMs = 10000)
    {
        return waitUntil([&] { return statuses.contains(text); }, timeoutMs);
    }

    QList<std::array<int, 6>> positionFrames() const
    {
        QList<std::array<int, 6>> out;
        for (const auto &f : board.framesOf('6')) {
            std::array<int, 6> v{};
            for (int k = 0; k < 6; ++k)
                v[size_t(k)] = f.u16(2 * k);
            out.append(v);
        }
        return out;
    }
};

} // namespace kivotest
