#pragma once

#include "core/crsftelemetry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace velarc {

// The car receiver over the radio: CRSF parameter frames to the receiver,
// sent through the transmitter while the system transmits. It finds the
// receiver by pinging, reads its parameters into a value and a text table,
// and carries out queued writes, or one direct write when no receiver has
// been found. Its owner hands it the transmitter's frames and state.
class ReceiverElrsLink : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Searching = 1, Reading = 2, Ready = 3 };
    Q_ENUM(State)

    // What the link asks of the system it runs in.
    struct Hooks
    {
        std::function<bool()> isRunning;
        std::function<bool()> isConfigModeActive;
        std::function<bool()> isCarLinked;
        std::function<qint64(const QByteArray &)> write; // to the transmitter
    };

    // Test seam; the defaults are the link's real timing.
    struct Timing
    {
        QList<int> pingDelaysMs{1500, 3000, 5000, 8000}; // after ping 1..4; 3000 from the 5th on
        int lastPingDelayMs = 3000;
        int replyMs = 1500;
        int livenessTickMs = 1000;
        int silenceMs = 5000;
    };

    static constexpr int MaxPings = 5;
    static constexpr int MaxResends = 3;
    // A receiver that keeps announcing more chunks is cut off after this many.
    static constexpr int MaxChunks = 32;

    ReceiverElrsLink(Hooks hooks, QObject *parent);
    ~ReceiverElrsLink() override;

    void setTiming(const Timing &timing);

    State state() const { return m_state; }
    int paramCount() const { return m_paramCount; }
    bool isLegacy() const { return m_legacy; }
    bool gaveUp() const { return m_gaveUp; }
    QString firmware() const { return m_firmware; }
    int retryIntervalMs() const { return m_retryMs; }
    void setRetryIntervalMs(int ms) { m_retryMs = ms; }
    bool isBusy() const { return m_busy; }

    int value(quint8 param) const { return m_values.value(param, -1); }
    bool hasValue(quint8 param) const { return m_values.contains(param); }
    QString valueText(quint8 param) const { return m_texts.value(param); }

    void startSearch();
    void noteLinkAlive();
    void queueRead(quint8 param);
    void queueWrite(quint8 param, quint8 value);
    bool directWrite(quint8 param, quint8 value);
    void reset(bool gaveUp);

    // Events of the system, wired by the owner.
    void onCrsfFrame(quint8 frameType, const QByteArray &payload);
    void onRunningChanged(bool running);
    void onLinkStatistics(const velarc::LinkStatistics &stats);
    void onCarLinkChanged(bool linked);

signals:
    void stateChanged();
    void valueChanged(quint8 param);
    void directWriteDone(quint8 param, bool ok, int value);
    void idle();

private:
    enum Kind { Ping = 0, Read = 1, Write = 2 };
    struct Operation
    {
        Kind kind = Ping;
        quint8 param = 0;
        quint8 arg = 0; // chunk for a read, value for a write
        int resends = 0;
    };

    void setState(State s);
    void sendPing();
    void send(const Operation &op);
    void pumpQueue();
    void readAll();
    void onPingTimer();
    void onRetryTimer();
    void onReplyTimeout();
    void onLivenessTimer();
    void onDeviceInfo(const QByteArray &data);
    void onParameterChunk(const QByteArray &data);
    void finishEntry(quint8 param, bool parse);
    void parseEntry(quint8 param, const QByteArray &entry);
    bool running() const { return m_hooks.isRunning && m_hooks.isRunning(); }
    bool configuring() const { return m_hooks.isConfigModeActive && m_hooks.isConfigModeActive(); }
    bool carLinked() const { return m_hooks.isCarLinked && m_hooks.isCarLinked(); }

    Hooks m_hooks;
    Timing m_timing;
    State m_state = Idle;
    bool m_gaveUp = false;
    int m_pings = 0;
    int m_retryMs = 60000;
    QElapsedTimer m_alive;
    QList<Operation> m_queue;
    Operation m_current;
    bool m_busy = false;
    bool m_direct = false;
    int m_chunks = 0; // chunks of the entry in flight received so far
    QByteArray m_buffer;
    QString m_firmware;
    int m_paramCount = 0;
    bool m_legacy = false;
    QMap<quint8, int> m_values;
    QMap<quint8, QString> m_texts;
    QTimer *m_pingTimer = nullptr;
    QTimer *m_replyTimer = nullptr;
    QTimer *m_livenessTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
};

} // namespace velarc
