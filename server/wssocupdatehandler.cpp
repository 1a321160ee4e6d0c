/*
 * Drives an external updater program and translates its JSON output for the app. Check, start,
 * cancel and reboot run it synchronously, with a time limit, and answer from its output. A
 * successful start also begins polling: a timer launches a status process beside the event loop,
 * and its result is pushed as progress until a final state or the poll limit ends the update. At
 * most one status process is current, held in m_statusProcess, and a null pointer there means that
 * none is awaited.
 */
#include "server/wssocupdatehandler.h"

#include "core/velarccontroller.h"
#include "server/wsvalues.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

namespace velarc {

using namespace wsvalues;

namespace {

const QString NotAvailable = QStringLiteral("Updater is not available on this device");
const QString Unexpected = QStringLiteral("Unexpected updater response");
const QString TimedOut = QStringLiteral("Updater timed out");

// Has the same "ok" and "error" fields that callers read from the updater's own output, so they
// need no separate path for a process that did not run.
QJsonObject failed(const QString &error)
{
    return {{"ok", false}, {"error", error}};
}

// An empty state is not final: a poll that timed out or gave unreadable output carries no state,
// so polling goes on until the limit.
bool isFinalState(const QString &state)
{
    return state == QLatin1String("success") || state == QLatin1String("failed")
        || state == QLatin1String("cancelled") || state == QLatin1String("idle");
}

} // namespace

WsSocUpdateHandler::WsSocUpdateHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_pollTimer(new QTimer(this))
    , m_statusKillTimer(new QTimer(this))
{
    m_pollTimer->setInterval(m_timing.pollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &WsSocUpdateHandler::onPollTimer);
    m_statusKillTimer->setSingleShot(true);
    connect(m_statusKillTimer, &QTimer::timeout, this, [this] {
        if (m_statusProcess) {
            // Set before the kill, since onStatusFinished reads it to report a timeout instead of
            // parsing whatever output there was.
            m_statusTimedOut = true;
            m_statusProcess->kill(); // finished follows
        }
    });
}

// Disconnecting first keeps onStatusFinished from running on a half-destroyed object. The wait
// lets the killed process end before it is deleted as a child of this handler.
WsSocUpdateHandler::~WsSocUpdateHandler()
{
    m_statusKillTimer->stop();
    if (m_statusProcess) {
        m_statusProcess->disconnect(this);
        m_statusProcess->kill();
        m_statusProcess->waitForFinished(m_timing.killWaitMs);
    }
}

QStringList WsSocUpdateHandler::supportedEvents() const
{
    return {QStringLiteral("soc_update_check"), QStringLiteral("soc_update_start"),
            QStringLiteral("soc_update_cancel"), QStringLiteral("soc_update_reboot")};
}

void WsSocUpdateHandler::setUpdater(const QString &program, const QString &script)
{
    m_program = program;
    m_script = script;
}

void WsSocUpdateHandler::setTiming(const Timing &timing)
{
    m_timing = timing;
    // The poll interval alone has to be passed on; the other times are read from m_timing at each
    // use.
    m_pollTimer->setInterval(timing.pollMs);
}

QJsonObject WsSocUpdateHandler::handle(const QString &event, const QJsonObject &)
{
    const bool known = supportedEvents().contains(event);
    if (!known)
        return unhandledEvent(event, QStringLiteral("SOC update"));
    // The updater blocks this thread for seconds, and an update takes the
    // transmitter off the radio link: neither while the car is driven.
    if (controller() && controller()->isRunning())
        return failure(event, QStringLiteral("Stop transmission first"));

    if (event == QLatin1String("soc_update_check")) {
        const QJsonObject r = runUpdater(QStringLiteral("check"), m_timing.longMs);
        // False for the updater's own refusal and for a process that failed, timed out or printed
        // something unreadable; "error" then holds the reason if there is one.
        if (!r.value(QLatin1String("ok")).toBool()) {
            const QJsonValue error = r.value(QLatin1String("error"));
            return failure(event, error.isString() ? error.toString() : QStringLiteral("Could not check for updates"));
        }
        return {{"event", event},
                {"success", true},
                {"currentVersion", r.value(QLatin1String("current_version")).toString()},
                {"latestVersion", r.value(QLatin1String("latest_version")).toString()},
                {"updateAvailable", r.value(QLatin1String("update_available")).toBool()},
                {"notes", r.value(QLatin1String("notes")).toString()}};
    }
    if (event == QLatin1String("soc_update_start")) {
        if (m_updateRunning)
            return failure(event, QStringLiteral("An update is already in progress"));
        const QJsonObject r = runUpdater(QStringLiteral("start"), m_timing.longMs);
        if (!r.value(QLatin1String("ok")).toBool()) {
            // The updater's "message" comes first, then "error", which is where the texts from
            // failed arrive, and last a fixed text.
            QString message = r.value(QLatin1String("message")).toString();
            if (message.isEmpty())
                message = r.value(QLatin1String("error")).toString();
            if (message.isEmpty())
                message = QStringLiteral("Could not start the update");
            return failure(event, message);
        }
        // Set only once the updater has accepted the start, so a refused one can be tried again at
        // once. The count restarts with it, giving each update the full poll limit.
        m_updateRunning = true;
        m_pollCount = 0;
        m_pollTimer->start(m_timing.pollMs);
        return {{"event", event}, {"success", true}, {"latestVersion", r.value(QLatin1String("target_version")).toString()}};
    }
    // Just cancel and reboot can get this far, because unknown events were turned away at the top.
    // Cancel leaves m_updateRunning set; a later status poll that reads a final state clears it.
    const bool cancel = event == QLatin1String("soc_update_cancel");
    const QJsonObject r = runUpdater(cancel ? QStringLiteral("cancel") : QStringLiteral("reboot"), m_timing.shortMs);
    return {{"event", event},
            {"success", r.value(QLatin1String("ok")).toBool()},
            {"message", r.value(QLatin1String("message")).toString()}};
}

QJsonObject WsSocUpdateHandler::parseResult(const QByteArray &output)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return failed(Unexpected);
    return doc.object();
}

// Runs one command to its end and blocks the calling thread meanwhile, for up to startMs plus
// timeoutMs, and killWaitMs more if the process has to be killed. The exit code is not used: the
// result rests on the output.
QJsonObject WsSocUpdateHandler::runUpdater(const QString &command, int timeoutMs)
{
    // The command word is one argument of its own: no shell sees it.
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({m_script, command});
    // Error output is dropped, so warnings can't mix with the JSON on standard output.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(m_timing.startMs)) {
        process.kill();
        process.waitForFinished(m_timing.killWaitMs);
        return failed(NotAvailable);
    }
    // Gives the updater end of input, so it can't sit waiting for something to be typed.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(m_timing.killWaitMs);
        return failed(TimedOut);
    }
    return parseResult(process.readAllStandardOutput());
}

void WsSocUpdateHandler::onPollTimer()
{
    // Counts timer ticks, not finished polls, so a status process that hangs still brings the
    // update closer to its limit.
    ++m_pollCount;
    // The status poll runs beside the event loop, one at a time: the
    // transmit tick, the filters and the heartbeats keep running meanwhile.
    if (m_statusProcess) {
        if (m_pollCount > PollLimit)
            endPolling();
        return;
    }
    m_statusProcess = new QProcess(this);
    m_statusProcess->setProgram(m_program);
    m_statusProcess->setArguments({m_script, QStringLiteral("status")});
    m_statusProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(m_statusProcess, &QProcess::finished, this, &WsSocUpdateHandler::onStatusFinished);
    connect(m_statusProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess emits no finished signal when the program can't be started, so this case is led
        // to the same slot by hand. Other errors are left to finished, which would otherwise be
        // handled twice.
        if (error == QProcess::FailedToStart)
            onStatusFinished();
    });
    m_statusTimedOut = false;
    m_statusKillTimer->start(m_timing.shortMs);
    m_statusProcess->start(QIODevice::ReadWrite);
    // Tested again because a start that fails at once can run onStatusFinished inside start(),
    // which clears the pointer.
    if (m_statusProcess)
        m_statusProcess->closeWriteChannel();
}

void WsSocUpdateHandler::onStatusFinished()
{
    QProcess *process = m_statusProcess;
    if (!process)
        return;
    // Cleared before anything else, so a second call for the same process returns above and the
    // next tick may start a new one.
    m_statusProcess = nullptr;
    m_statusKillTimer->stop();
    process->disconnect(this);
    QJsonObject result;
    // A killed process reports a crash, not a failed start, so a timeout falls through to the
    // second test.
    if (process->error() == QProcess::FailedToStart)
        result = failed(NotAvailable);
    else if (m_statusTimedOut)
        result = failed(TimedOut);
    else
        result = parseResult(process->readAllStandardOutput());
    // Deleted later because this slot may be running inside one of the process's own signals.
    process->deleteLater();
    if (!m_updateRunning)
        return;
    pushProgress(result);
    const QString state = result.value(QLatin1String("state")).toString();
    // The final state is tested before the limit, so an update that ends on the very last poll is
    // reported with its real result and not as timed out.
    if (isFinalState(state)) {
        m_updateRunning = false;
        m_pollTimer->stop();
    } else if (m_pollCount > PollLimit) {
        endPolling();
    }
}

void WsSocUpdateHandler::endPolling()
{
    killStatusProcess();
    // The update is marked as ended before the push, so whoever reacts to it by starting again is
    // not told that one is in progress.
    m_updateRunning = false;
    m_pollTimer->stop();
    emit pushEvent(QStringLiteral("event_soc_update_progress"),
                   QJsonObject{{"state", "failed"}, {"message", "The update timed out"}, {"progress", 0}});
}

void WsSocUpdateHandler::killStatusProcess()
{
    m_statusKillTimer->stop();
    QProcess *process = m_statusProcess;
    if (!process)
        return;
    // Letting go of the pointer and the connections first means that the end of this process no
    // longer reaches onStatusFinished and gives no late progress push.
    m_statusProcess = nullptr;
    process->disconnect(this);
    // No wait here: the process goes once it has ended.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

void WsSocUpdateHandler::pushProgress(const QJsonObject &result)
{
    const QJsonValue state = result.value(QLatin1String("state"));
    // A percent of 42.7 becomes 42 and a missing one 0. The bounds keep the value within int,
    // since converting a larger double would be undefined.
    QJsonObject d{{"state", state.isString() ? state.toString() : QStringLiteral("idle")},
                  {"progress", int(qBound(-1e9, result.value(QLatin1String("percent")).toDouble(), 1e9))},
                  {"message", result.value(QLatin1String("message")).toString()}};
    if (result.contains(QLatin1String("target_version")))
        d.insert(QLatin1String("latestVersion"), result.value(QLatin1String("target_version")).toString());
    emit pushEvent(QStringLiteral("event_soc_update_progress"), d);
}

} // namespace velarc
