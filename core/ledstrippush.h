#pragma once

#include "core/ledsettings.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

namespace velarc {

// The receiver's LED strip: holds the live strip settings, turns them into
// the command lines, pushes them over the receiver's USB console and waits
// for its confirmation, and runs the timed step sequence views follow. It
// reaches the receiver only through the two functions its owner gives it.
class LedStripPush : public QObject
{
    Q_OBJECT
public:
    static constexpr int CommitTimeoutMs = 10000;
    static constexpr int StepIntervalMs = 100;
    static constexpr int StepTicks = 10;
    static constexpr int MaxCount = 100;
    static constexpr int MaxZones = 8;

    struct Receiver
    {
        std::function<bool()> isConnected;
        std::function<void(const QByteArray &)> write;
        // Connects a handler to every line the receiver sends; the push
        // hooks in only while it waits for the confirmation.
        std::function<QMetaObject::Connection(std::function<void(const QString &)>)> connectLines;
    };

    LedStripPush(Receiver receiver, QObject *parent);

    const LedSettings &settings() const { return m_settings; }
    // Takes the settings without telling anyone (a profile load).
    void setSettings(const LedSettings &settings) { m_settings = settings; }
    // Says the settings changed and, when they ask for it, starts the step sequence.
    void announceSettings();
    // The LED power button: flips the strip's power.
    void togglePower();

    QStringList buildCommands() const;
    bool push();
    bool isPushPending() const { return m_pushPending; }
    void finishPush(bool success, const QString &message);
    void setTimings(int commitTimeoutMs, int stepIntervalMs);

    // One byte per colour on the wire: red 3 bits, green 3 bits, blue 2 bits.
    static int colorByte(const RgbColor &color);
    // The push state names the API reports; "unknown" outside 0..9.
    static QString pushStateName(int state);

    // One step of the sequence.
    void onStepTimer();

signals:
    void settingsChanged();
    void pushStarted();
    void pushFinished(bool success, const QString &message);

private:
    void onCommitTimeout();

    Receiver m_receiver;
    LedSettings m_settings;
    QTimer *m_stepTimer = nullptr;
    QTimer *m_commitTimer = nullptr;
    bool m_pushPending = false;
    QMetaObject::Connection m_replyHook;
    int m_stepCount = 0;
    int m_commitTimeoutMs = CommitTimeoutMs;
    int m_stepIntervalMs = StepIntervalMs;
};

} // namespace velarc
