// The flow of kinds 0 and 1: version check, download, "DFU", the copy onto
// the boot drive, the wait for the restart and the read-back.

#include "firmware/ui/firmwareupdatedialog.h"

#include "core/velarccontroller.h"
#include "firmware/firmwareversionline.h"
#include "firmware/uf2drive.h"
#include "firmware/uf2image.h"

#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>


namespace velarc {

// The receiver and the transmitter have separate connections in the controller. The answer is
// asked for again after the restart, when the port has to be reopened.
bool FirmwareUpdateDialog::devicePortOpen() const
{
    return m_kind == Receiver ? m_controller->isReceiverConnected() : m_controller->isSerialConnected();
}

// Adds the line end that closes a command, so callers pass the bare word.
void FirmwareUpdateDialog::writeDevice(const QByteArray &command)
{
    if (m_kind == Receiver)
        m_controller->receiverWrite(command + '\n');
    else
        m_controller->serialWrite(command + '\n');
}

// Starts the chain CheckingVersion, DownloadingVersion, DownloadingFirmware, EnteringDfu,
// WaitingForDrive, CopyingFirmware, WaitingForReboot, VerifyingVersion. Each step sets its state
// and leaves the next one to a device line, a reply or a timer.
void FirmwareUpdateDialog::startVersionCheck()
{
    m_state = CheckingVersion;
    m_status->setText(tr("Checking current version..."));
    setProgress(5);
    if (!devicePortOpen()) {
        failUpdate(tr("%1 is not connected.").arg(deviceLabel(m_kind)));
        return;
    }
    writeDevice("VER");
    startWait();
}

// The answer to "VER" is read at both ends of the flow: first as the current version, after the
// restart as the proof. Lines in other states, or without a version in them, are ignored.
void FirmwareUpdateDialog::onLineReceived(const QString &line)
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
    m_currentVersion = version;
    m_detail->setText(tr("Current version: %1").arg(m_currentVersion));
    setProgress(10);
    // Once the state has moved on, a second version line can't start another download.
    m_state = DownloadingVersion;
    m_status->setText(tr("Checking for updates..."));
    setProgress(15);
    QNetworkReply *reply = get(m_releaseBase + QLatin1String("VERSION.md"));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionReply(reply); });
}

QString FirmwareUpdateDialog::updateAvailableText() const
{
    return tr("A new version is available.\n\nCurrent: %1\nLatest:  %2\n\nDo you want to update now?")
        .arg(m_currentVersion, m_latestVersion);
}

void FirmwareUpdateDialog::onVersionReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (m_closing)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        failUpdate(tr("Could not check for updates.\nPlease check your internet connection."));
        return;
    }
    m_latestVersion = QString::fromUtf8(reply->readAll()).trimmed();
    m_detail->setText(tr("Current: %1\nLatest:  %2").arg(m_currentVersion, m_latestVersion));
    setProgress(20);
    // Only equal texts count as up to date; a release that differs is offered, whether newer or
    // older.
    if (m_currentVersion.trimmed() == m_latestVersion) {
        finishUpdate(tr("Already up to date.\nVersion: %1").arg(m_currentVersion));
        return;
    }
    m_status->setText(tr("New update available! %1 → %2").arg(m_currentVersion, m_latestVersion));
    const State asked = m_state;
    const bool yes = askYesNo(tr("Update Available"), updateAvailableText());
    // The run may have ended while the question was open.
    if (m_closing || m_state != asked)
        return;
    if (yes)
        downloadFirmware();
    else
        finishUpdate(tr("Update canceled. You can check again anytime."));
}

void FirmwareUpdateDialog::downloadFirmware()
{
    m_state = DownloadingFirmware;
    m_status->setText(tr("Downloading update..."));
    setProgress(25);
    QNetworkReply *reply = get(m_releaseBase + QLatin1String("firmware.uf2"));
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // Qt reports a total of -1 when the size is unknown, and 0 would divide by zero. Half of
        // the file gives 25 + 12 = 37, as the integer division cuts 12.5; the whole file gives 50.
        if (total >= 1 && m_state == DownloadingFirmware)
            setProgress(25 + int(25 * received / total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFirmwareDownloaded(reply); });
}

void FirmwareUpdateDialog::onFirmwareDownloaded(QNetworkReply *reply)
{
    reply->deleteLater();
    if (m_closing)
        return;
    // The image is held in memory and checked there, so a refused body never becomes a file.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Nothing reaches the board unless the body is a whole UF2 image for it:
    // an error page or a cut transfer would otherwise be copied onto the drive.
    if (reply->error() != QNetworkReply::NoError || !Uf2Image::isValid(body)) {
        failUpdate(tr("Could not download the update.\nPlease check your internet connection."));
        return;
    }
    m_localFirmwarePath = m_tempDir.filePath(QStringLiteral("firmware.uf2"));
    QFile file(m_localFirmwarePath);
    if (!m_tempDir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failUpdate(tr("Could not save the update file."));
        return;
    }
    file.write(body);
    // Closing flushes the data, which must be complete on disk before copyFirmwareToDrive() reads
    // the file by its path.
    file.close();
    setProgress(50);
    enterBootloader();
}

void FirmwareUpdateDialog::enterBootloader()
{
    m_state = EnteringDfu;
    m_status->setText(tr("Preparing device for update..."));
    setProgress(55);
    const QString portName = m_kind == Receiver ? m_controller->receiverPortName() : m_controller->serialPortName();
    // Has to come before "DFU": the command makes the port go away, and reconnectAndVerify() needs
    // its name afterwards. The list of ports is taken while the device is still among them.
    m_port.remember(portName, m_controller->availableSerialPorts());
    writeDevice("DFU");
    // The pause gives the command time to leave before the port is closed; closing at once could
    // cut it off.
    QTimer::singleShot(m_timing.dfuCloseMs, this, [this] {
        if (m_kind == Receiver)
            m_controller->disconnectReceiver();
        else
            m_controller->disconnectTransmitter();
        m_state = WaitingForDrive;
        m_status->setText(tr("Waiting for device..."));
        setProgress(60);
        startWait();
    });
}

void FirmwareUpdateDialog::copyFirmwareToDrive()
{
    m_state = CopyingFirmware;
    m_status->setText(tr("Installing update..."));
    setProgress(70);
    // The helper returns an empty string on success and otherwise the message to show.
    const QString failure = copyImageToUf2Drive(m_localFirmwarePath);
    if (!failure.isEmpty()) {
        failUpdate(failure);
        return;
    }
    setProgress(85);
    m_state = WaitingForReboot;
    m_status->setText(tr("Update applied. Device restarting..."));
    setProgress(90);
    startWait();
}

// Makes one attempt per call and counts it. A closed port is not yet a failure, since the device
// may still be starting; the attempts end at ReconnectTickLimit.
void FirmwareUpdateDialog::reconnectAndVerify()
{
    ++m_ticks;
    if (!devicePortOpen()) {
        if (m_kind == Receiver)
            m_controller->connectReceiver(m_port.name, BaudRate);
        else
            m_controller->connectTransmitter(m_port.name, BaudRate);
    }
    if (!devicePortOpen()) {
        // Tested only after a failed attempt, so a port that opens on the last tick still counts.
        if (m_ticks >= ReconnectTickLimit) {
            m_pollTimer->stop();
            m_reconnecting = false;
            failUpdate(tr("Could not reconnect to verify the update.\nPlease reconnect and check manually."));
        }
        return;
    }
    m_pollTimer->stop();
    m_reconnecting = false;
    m_state = VerifyingVersion;
    m_status->setText(tr("Verifying update..."));
    writeDevice("VER");
    startWait();
}

// With 1.1 on the device and 1.2 released, reading 1.2 is a success, 1.1 means that nothing
// changed and fails, and a third version such as 1.3 still passes as an update.
void FirmwareUpdateDialog::onVerifiedVersion(const QString &version)
{
    m_pollTimer->stop();
    const QString v = version.trimmed();
    if (v == m_latestVersion.trimmed())
        finishUpdate(tr("Updated successfully!\nVersion: %1").arg(v));
    else if (v == m_currentVersion)
        failUpdate(tr("Update may not have been applied.\nPlease try again."));
    else
        finishUpdate(tr("Updated successfully.\nVersion: %1").arg(v));
}

} // namespace velarc
