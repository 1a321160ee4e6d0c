/*
 * Declares the object that holds the parameter list and the state of the walk that fills it. Text
 * lines and extended CRSF frames enter through the slots, progress and results leave through
 * signals, and callers read the list through const accessors.
 */
#pragma once

#include "link/elrsparameter.h"

#include <QHash>
#include <QObject>
#include <QVector>

// A forward declaration is enough here because the class holds QTimer by pointer.
class QTimer;

namespace velarc {

class CrsfProtocol;

// Learns the transmitter module's ELRS parameter tree through the bridge's
// text walk and writes entries with CRSF parameter-write frames. Both only
// while the transmitter is in configuration mode. Every byte goes out
// through the parent's invokable serialWrite(QByteArray).
class ElrsParameterManager : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Pinging = 1, WalkingFields = 2, Ready = 3, Aborted = 4 };
    Q_ENUM(State)

    static constexpr int WalkTimeoutMs = 90000;
    static constexpr int ProgressTotal = 8;
    static constexpr int RepeatWrite1Ms = 60;
    static constexpr int RepeatWrite2Ms = 120;

    ElrsParameterManager(CrsfProtocol *protocol, QObject *parent);

    State state() const { return m_state; }
    // Hands out a reference to the live member, not a copy, so what a caller sees through it
    // follows later changes to the list.
    const QVector<ElrsParameter> &parameters() const { return m_params; }
    // Covers the two states in which a walk is under way; Idle, Ready and Aborted all answer
    // false.
    bool isDiscovering() const { return m_state == Pinging || m_state == WalkingFields; }
    const ElrsParameter *parameter(const QString &name) const;
    bool isConfigModeActive() const { return m_configMode; }

    void startDiscovery();
    void abortDiscovery();
    void setConfigModeActive(bool active);
    bool setParameterByIndex(const QString &name, int index);
    void writeParamRaw(quint8 fieldId, int value);

    // Test seam: the walk's silence time-out.
    void setWalkTimeoutMs(int ms) { m_walkTimeoutMs = ms; }

    static QString stateName(int state);

public slots:
    void onTransmitterLine(const QString &line);
    void onExtendedFrame(quint8 type, quint8 dest, quint8 origin, const QByteArray &payload);
    void onWalkTimeout();
    void onRequestTimeout();

signals:
    void discoveryStarted();
    void discoveryProgress(int done, int total);
    void discoveryComplete();
    void discoveryAborted();
    void parameterUpdated(const QString &name);
    void error(const QString &message);

private:
    void setState(State s);
    void clearList();
    void handleFieldLine(const QString &rest);
    void decodeHexPayload(int id, const QString &payload);
    void decodeEntry(int id, quint8 parentId, quint8 type, const QByteArray &body);
    bool sendToParent(const QByteArray &bytes);
    void stopTimersAndRequests();

    CrsfProtocol *m_protocol = nullptr;
    State m_state = Idle;
    bool m_configMode = false;
    QVector<ElrsParameter> m_params;
    QHash<QString, int> m_index;
    int m_fieldsSeen = 0;
    // A per-object value that starts at 90000 ms, so setWalkTimeoutMs() can shorten it for one
    // object while the constant stays as it is.
    int m_walkTimeoutMs = WalkTimeoutMs;
    QTimer *m_walkTimer = nullptr;
    QTimer *m_requestTimer = nullptr;
};

} // namespace velarc
