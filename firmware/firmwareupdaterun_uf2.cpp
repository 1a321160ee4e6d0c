// Kinds 0 and 1: version check, download, "DFU", the copy onto the boot
// drive, the wait for the restart and the read-back. The release check is
// shared with kind 2.

#include "firmware/firmwareupdaterun.h"

#include "core/velarccontroller.h"
#include "firmware/firmwareversionline.h"
#include "firmware/socreleaseversion.h"
#include "firmware/uf2drive.h"
#include "firmware/uf2image.h"

#include <QFile>
#include <QNetworkReply>
#include <QTimer>

namespace velarc {

// Opens the flow of the two UF2 boards; the answer arrives in onVersionLine, which takes it only
// in the state set here.
void FirmwareUpdateRun::startVersionCheck()
{
    setState(CheckingVersion);
    report(Step::AskingVersion);
    if (!devicePortOpen()) {
        failUpdate(Failure::NotConnected);
        return;
    }
    writeDevice("VER");
    startWait();
}

// Serves both the first check and the read-back after the restart; the state tells them apart.
// Lines that hold no version leave the wait running.
void FirmwareUpdateRun::onVersionLine(const QString &line)
{
    if (m_state != CheckingVersion && m_state != VerifyingVersion)
        return;
    QString version;
    if (!readFirmwareVersionLine(line, &version))
        return;
    if (m_state == VerifyingVersion) {
        onVerifiedVersion(version);
        return;
    }
    m_pollTimer->stop();
    // Kept unchanged through the whole update, because onVerifiedVersion compares the restarted
    // board with it.
    m_currentVersion = version;
    report(Step::VersionRead);
    setState(DownloadingVersion);
    report(Step::FetchingRelease);
    get(QStringLiteral("VERSION.md"), &FirmwareUpdateRun::onVersionReply);
}

void FirmwareUpdateRun::onVersionReply(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        failUpdate(Failure::CheckFailed);
        return;
    }
    const QString latest = QString::fromUtf8(reply->readAll()).trimmed();
    // The SoC's version goes out inside one command line: a release text with
    // a line break or another control character would add commands of its own.
    if (m_kind == TransmitterSoc && !isSendableSocVersion(latest)) {
        failUpdate(Failure::CheckFailed);
        return;
    }
    m_latestVersion = latest;
    report(Step::ReleaseRead);
    // The test is plain text equality with no ordering: a board on "2.1.0" and a release of
    // "2.0.9" differ, so the older release is offered as an update.
    if (m_currentVersion.trimmed() == m_latestVersion) {
        finishUpdate(Outcome::UpToDate, m_currentVersion);
        return;
    }
    report(Step::UpdateAvailable);
    // The state does not change until an answer is in. On Dropped another generation owns the run,
    // so this one leaves without reporting an end.
    switch (ask({Question::UpdateAvailable, QString()})) {
    case Answer::Dropped: return;
    case Answer::No: finishUpdate(Outcome::Declined, QString()); return;
    case Answer::Yes: break;
    }
    if (m_kind == TransmitterSoc)
        startSocAutoUpdate();
    else
        downloadFirmware();
}

void FirmwareUpdateRun::downloadFirmware()
{
    setState(DownloadingFirmware);
    report(Step::Downloading);
    QNetworkReply *reply = get(QStringLiteral("firmware.uf2"), &FirmwareUpdateRun::onFirmwareDownloaded);
    // Taken after setState, so it names this download. Progress signals that arrive once the run
    // has moved on no longer match and are not reported.
    const quint64 asked = m_generation;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, asked](qint64 received, qint64 total) {
        // An unknown size comes as -1 and is skipped, which also rules out a division by zero. The
        // download fills the range 25 to 50: 300 of 400 bytes gives 25 + 18 = 43.
        if (total >= 1 && asked == m_generation)
            report(Step::DownloadProgress, 25 + int(25 * qBound<qint64>(0, received, total) / total));
    });
}

void FirmwareUpdateRun::onFirmwareDownloaded(QNetworkReply *reply)
{
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Nothing reaches the board unless the body is a whole UF2 image for it:
    // an error page or a cut transfer would otherwise be copied onto the drive.
    if (reply->error() != QNetworkReply::NoError || !Uf2Image::isValid(body)) {
        failUpdate(Failure::DownloadFailed);
        return;
    }
    m_localFirmwarePath = m_tempDir.filePath(QStringLiteral("firmware.uf2"));
    QFile file(m_localFirmwarePath);
    // A short write would leave a cut image to copy onto the board.
    if (!m_tempDir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(body) != body.size()) {
        failUpdate(Failure::SaveFailed);
        return;
    }
    // QFile buffers its writes, so the file is closed before the copy step opens it again by its
    // path.
    file.close();
    report(Step::Downloaded);
    enterBootloader();
}

void FirmwareUpdateRun::enterBootloader()
{
    setState(EnteringDfu);
    report(Step::EnteringBootloader);
    const QString portName = m_kind == Receiver ? m_controller->receiverPortName() : m_controller->serialPortName();
    // The name and the port list are recorded before "DFU" goes out, while the board's port is
    // still there; tickWaitingForReboot later looks for its return by them.
    m_port.remember(portName, m_controller->availableSerialPorts());
    writeDevice("DFU");
    const quint64 asked = m_generation;
    // The port stays open a moment so that the command can leave before the close. If the run ends
    // or changes state in that time, the port is left alone.
    QTimer::singleShot(m_timing.dfuCloseMs, this, [this, asked] {
        if (asked != m_generation)
            return;
        if (m_kind == Receiver)
            m_controller->disconnectReceiver();
        else
            m_controller->disconnectTransmitter();
        setState(WaitingForDrive);
        report(Step::WaitingForDrive);
        startWait();
    });
}

void FirmwareUpdateRun::copyFirmwareToDrive()
{
    setState(CopyingFirmware);
    report(Step::Copying);
    // An empty result means the copy went well; any other text is the reason, passed on to the
    // views as it is.
    const QString failure = copyImageToUf2Drive(m_localFirmwarePath);
    if (!failure.isEmpty()) {
        failUpdate(Failure::Copy, failure);
        return;
    }
    report(Step::Copied);
    setState(WaitingForReboot);
    report(Step::WaitingForReboot);
    startWait();
}

// One tick of the wait after the copy: first the drive must go, then the port must come back. A
// drive that is still mounted hides a port that is already there.
void FirmwareUpdateRun::tickWaitingForReboot()
{
    // The limit counts only the ticks without the drive.
    if (!findUf2Drive().isEmpty()) {
        report(Step::DriveStillMounted);
        m_ticks = 0;
        return;
    }
    if (m_port.findReturning(m_controller->availableSerialPorts())) {
        // Without this stop, later ticks would find the port again and each arm another single
        // shot; a settle time of 2000 ms spans about four ticks of 500 ms.
        m_pollTimer->stop();
        report(Step::PortFound);
        const quint64 asked = m_generation;
        QTimer::singleShot(m_timing.portSettleMs, this, [this, asked] {
            if (asked != m_generation)
                return;
            // The state stays WaitingForReboot until the port is open again.
            report(Step::Reconnecting);
            m_reconnecting = true;
            startWait();
        });
        return;
    }
    report(Step::Restarting);
    // Checked last, so a port that appears on the limit tick still counts. At 500 ms a tick, 41
    // ticks are about 20 seconds.
    if (m_ticks >= RebootTickLimit)
        failUpdate(Failure::NoRestart);
}

// Runs on each tick once m_reconnecting is set and counts its own ticks. Opening is tried again
// every time, as a port may be listed before it can be opened.
void FirmwareUpdateRun::reconnectAndVerify()
{
    ++m_ticks;
    if (!devicePortOpen()) {
        if (m_kind == Receiver)
            m_controller->connectReceiver(m_port.name, BaudRate);
        else
            m_controller->connectTransmitter(m_port.name, BaudRate);
    }
    // Asked again because the connect calls above return nothing that is used here. A failed try
    // just waits for the next tick until the eleventh gives up.
    if (!devicePortOpen()) {
        if (m_ticks >= ReconnectTickLimit)
            failUpdate(Failure::NoReconnect);
        return;
    }
    // The reconnect ticks must end before the wait for the version: another one here would find
    // the port open and send "VER" again.
    stopWait();
    setState(VerifyingVersion);
    report(Step::Verifying);
    writeDevice("VER");
    startWait();
}

// With "1.4" before and "1.5" released, "1.5" is Updated, "1.4" is NotApplied and "1.6" is
// UpdatedOther. The release is compared first, so a match with it settles the result.
void FirmwareUpdateRun::onVerifiedVersion(const QString &version)
{
    m_pollTimer->stop();
    const QString v = version.trimmed();
    if (v == m_latestVersion.trimmed())
        finishUpdate(Outcome::Updated, v);
    else if (v == m_currentVersion)
        failUpdate(Failure::NotApplied);
    else
        finishUpdate(Outcome::UpdatedOther, v);
}

} // namespace velarc
