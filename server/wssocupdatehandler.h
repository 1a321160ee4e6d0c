#pragma once

// The API's SoC software update: each request runs the external updater
// script once and passes its JSON answer on; while an update runs, its
// status is polled every second and pushed as "event_soc_update_progress".

#include "server/wshandler.h"

#include <QJsonObject>

class QProcess;
class QTimer;

namespace velarc {

class WsSocUpdateHandler : public WsHandler
{
    Q_OBJECT
public:
    static inline const QString DefaultProgram = QStringLiteral("python3");
    static inline const QString DefaultScript = QStringLiteral("/opt/tessaro/update/updater.py");
    static constexpr int PollLimit = 300;

    // Waits of one updater run. Tests shorten them; the defaults are the real ones.
    struct Timing
    {
        int startMs = 3000;    // for the process to start
        int longMs = 20000;    // "check" and "start"
        int shortMs = 10000;   // "cancel", "reboot" and "status"
        int killWaitMs = 1000; // for a killed process to end
        int pollMs = 1000;     // between status polls
    };

    WsSocUpdateHandler(VelarcController *controller, QObject *parent = nullptr);
    ~WsSocUpdateHandler() override;

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    // Test seams: the interpreter and the script it runs, and the waits.
    void setUpdater(const QString &program, const QString &script);
    void setTiming(const Timing &timing);

    bool isUpdateRunning() const { return m_updateRunning; }
    int pollCount() const { return m_pollCount; }

    // Runs the updater with one command word and waits for its answer.
    QJsonObject runUpdater(const QString &command, int timeoutMs);

private:
    void onPollTimer();
    void onStatusFinished();
    void killStatusProcess();
    void pushProgress(const QJsonObject &result);
    void endPolling();
    static QJsonObject parseResult(const QByteArray &output);

    QString m_program = DefaultProgram;
    QString m_script = DefaultScript;
    Timing m_timing;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_statusKillTimer = nullptr;
    QProcess *m_statusProcess = nullptr; // the one status poll under way
    bool m_statusTimedOut = false;
    int m_pollCount = 0;
    bool m_updateRunning = false;
};

} // namespace velarc
