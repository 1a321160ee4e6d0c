#pragma once

// The API's firmware updates: the older receiver and the transmitter's MCU
// board by a UF2 copy onto their boot drive, the transmitter's first SoC by
// its self-update, with every step pushed as "event_firmware_progress".
// Runs the flows of the firmware dialog through a run of its own, which
// shares nothing with the dialog's.

#include "firmware/firmwareupdaterun.h"
#include "server/wshandler.h"

namespace velarc {

class WsFirmwareHandler : public WsHandler
{
    Q_OBJECT
public:
    // The run's states as the API numbers them: the same up to the SoC's,
    // then its two ends (the API has no second-generation SoC).
    enum State {
        Idle = FirmwareUpdateRun::Idle,
        CheckingVersion, DownloadingVersion, DownloadingFirmware, EnteringDfu, WaitingForDrive, CopyingFirmware,
        WaitingForReboot, VerifyingVersion, SocCheckingVersion, SocDownloadingVersion, SocAutoUpdating,
        SocVerifyingVersion,
        Done,
        Failed,
    };
    using Timing = FirmwareUpdateRun::Timing;

    WsFirmwareHandler(VelarcController *controller, QObject *parent = nullptr);
    ~WsFirmwareHandler() override;

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    void setTiming(const Timing &timing) { m_run->setTiming(timing); }
    State state() const;
    int kind() const { return m_run->kind(); }

    static int deviceKindFromName(const QString &word);
    static QString deviceLabel(int kind);
    static QString stageWord(int state);

private:
    QJsonObject startAction(const QString &event, const QJsonObject &data);
    QJsonObject firmwareStatus(const QString &event) const;
    static QJsonObject appVersion(const QString &event);

    void push(const QString &stage, const QString &message, int progress);
    void finishUpdate(const QString &message);
    void failUpdate(const QString &message);

    // The device's lines: version lines from either port, whatever the kind,
    // and SoC lines only while a SoC run waits for them.
    void onVersionLine(const QString &line);
    void onSocLine(const QString &line);
    // What the run reports, as pushes.
    void onRunStep(FirmwareUpdateRun::Step step, int value, const QString &text);

    FirmwareUpdateRun *m_run = nullptr;
};

} // namespace velarc
