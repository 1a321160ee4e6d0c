#pragma once

#include "sim/simparamentry.h"
#include "sim/simtransmitter.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <mutex>

namespace kivotest {

// The car receiver at CRSF address 0xC8, behind SimTransmitter's frame
// responder: it answers pings with DEVICE_INFO, parameter reads with its
// entries cut into chunks, and parameter writes with the written entry. Its
// command parameters run scripted steps. Install it with attach(); its
// answers run on the transmitter's thread, so everything is locked.
class SimCarReceiver
{
public:
    struct Write
    {
        int param = 0;
        int value = 0;
    };

    // A V4 receiver ("ORN4") with count parameters, or an older one ("ORN1").
    explicit SimCarReceiver(bool v4 = true, int count = 21);

    void attach(SimTransmitter &tx);

    void setFirmware(int major, int minor, int patch);
    void setAnswersPings(bool on);
    void setSerial(const QByteArray &fourChars);
    void setSilent(bool silent); // answers nothing at all
    void setChunkSize(int bytes); // entry bytes per chunk
    void setEndlessChunks(int param); // always one more chunk for that parameter; -1 none
    // A write the receiver takes but stores this value instead; -1: the written one.
    void setStoredInstead(int param, int value);
    void setRefused(int param, bool refused); // keeps its old value
    // What a command answers on start (1), poll (6) and confirm (4): status and info.
    void setCommandScript(int param, int startStatus, const QString &startText, int doneStatus,
                          const QString &doneText);
    void setInfo(int param, const QString &text);

    int value(int param) const;
    QList<Write> writes() const;
    QList<int> reads() const; // parameter of every chunk-0 read
    int pings() const;

    QList<QByteArray> respond(const SimFrame &frame);

private:
    void buildTable();
    QByteArray entryFrame(int param, int chunk) const;

    mutable std::mutex m_mutex;
    bool m_v4 = true;
    int m_count = 21;
    QByteArray m_serial;
    int m_major = 4, m_minor = 5, m_patch = 3;
    bool m_answersPings = true;
    bool m_silent = false;
    int m_chunkSize = 24;
    int m_endless = -1;
    QMap<int, SimParamEntry> m_params;
    QMap<int, int> m_storedInstead;
    QMap<int, bool> m_refused;
    struct Script
    {
        int startStatus = 0;
        QString startText;
        int doneStatus = 0;
        QString doneText;
    };
    QMap<int, Script> m_scripts;
    QList<Write> m_writes;
    QList<int> m_reads;
    int m_pings = 0;
};

} // namespace kivotest
