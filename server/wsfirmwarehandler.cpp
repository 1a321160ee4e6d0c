#include "server/wsfirmwarehandler.h"

#include "core/appversion.h"
#include "core/velarccontroller.h"
#include "firmware/firmwareversionline.h"
#include "firmware/releaselocations.h"
#include "firmware/socreleaseversion.h"
#include "firmware/uf2drive.h"
#include "firmware/uf2image.h"

#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>


namespace velarc {

namespace {

const char *const StageWords[] = {
    "idle",
    "checking_version",
    "downloading_version",
    "downloading_firmware",
    "entering_dfu",
    "waiting_for_drive",
    "copying_firmware",
    "waiting_for_reboot",
    "verifying_version",
    "soc_checking_version",
    "soc_downloading_version",
    "soc_auto_updating",
    "soc_verifying_version",
    "done",
    "error",
};

const QString CheckFailed = QStringLiteral("Could not check for updates. Please check your internet connection.");
const QString DownloadFailed =
    QStringLiteral("Could not download the update. Please check your internet connection.");

QJsonObject refusal(const QString &event, const QString &message)
{
    return {{"event", event}, {"success", false}, {"message", message}};
}

} // namespace

WsFirmwareHandler::WsFirmwareHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_network(new QNetworkAccessManager(this))
    , m_pollTimer(new QTimer(this))
{
    connect(m_pollTimer, &QTimer::timeout, this, &WsFirmwareHandler::onPollTimer);
    if (controller) {
        connect(controller, &VelarcController::receiverDataReceived, this, &WsFirmwareHandler::onVersionLine);
        connect(controller, &VelarcController::transmitterLineReceived, this, &WsFirmwareHandler::onVersionLine);
        connect(controller, &VelarcController::transmitterLineReceived, this, &WsFirmwareHandler::onSocLine);
    }
}

WsFirmwareHandler::~WsFirmwareHandler() = default;

QStringList WsFirmwareHandler::supportedEvents() const
{
    return {QStringLiteral("action_check_firmware"), QStringLiteral("action_update_firmware"),
            QStringLiteral("get_firmware_status"), QStringLiteral("get_app_version")};
}

QJsonObject WsFirmwareHandler::handle(const QString &event, const QJsonObject &data)
{
    if (event == QLatin1String("action_check_firmware") || event == QLatin1String("action_update_firmware"))
        return startAction(event, data);
    if (event == QLatin1String("get_firmware_status"))
        return firmwareStatus(event);
    if (event == QLatin1String("get_app_version"))
        return appVersion(event);
    return unhandledEvent(event, QStringLiteral("firmware"));
}

int WsFirmwareHandler::deviceKindFromName(const QString &word)
{
    const QString w = word.toLower();
    if (w == QLatin1String("soc") || w == QLatin1String("software"))
        return 2;
    if (w == QLatin1String("transmitter"))
        return 1;
    return 0;
}

QString WsFirmwareHandler::deviceLabel(int kind)
{
    if (kind == 0)
        return QStringLiteral("ORN Receiver");
    if (kind == 2)
        return QStringLiteral("ORN Transmitter Software");
    return QStringLiteral("ORN Transmitter");
}

QString WsFirmwareHandler::stageWord(int state)
{
    if (state < 0 || state > Failed)
        return QString();
    return QString::fromLatin1(StageWords[state]);
}

QJsonObject WsFirmwareHandler::startAction(const QString &event, const QJsonObject &data)
{
    const QString device = data.value(QLatin1String("device")).toString();
    if (device.isEmpty())
        return refusal(event, QStringLiteral("Missing 'device' parameter (receiver|transmitter|soc)"));
    if (m_state != Idle && m_state != Done && m_state != Failed)
        return refusal(event, QStringLiteral("Firmware operation already in progress"));
    m_kind = deviceKindFromName(device);
    VelarcController *c = controller();
    const bool open = c && (m_kind == 0 ? c->isReceiverConnected() : c->isSerialConnected());
    if (!open)
        return refusal(event, QStringLiteral("Device not connected: %1").arg(deviceLabel(m_kind)));
    // "DFU" and "SOC_UPDATE_AUTO:" take the device off the radio link: never
    // while the car is being driven.
    if (c->isRunning())
        return refusal(event, QStringLiteral("Stop transmission first"));

    ++m_runId;
    m_currentVersion.clear();
    m_latestVersion.clear();
    m_reconnecting = false;
    const ReleaseLocations locations = ReleaseLocations::fromSettings();
    m_releaseBase = m_kind == 0 ? locations.receiver : m_kind == 1 ? locations.transmitter : locations.transmitterSoc;
    if (m_kind == 2)
        startSocVersionCheck();
    else
        startVersionCheck();
    return {{"event", event}, {"success", true}};
}

QJsonObject WsFirmwareHandler::firmwareStatus(const QString &event) const
{
    QJsonObject d{{"state", stageWord(m_state)}, {"device", deviceLabel(m_kind)}};
    if (!m_currentVersion.isEmpty())
        d.insert(QLatin1String("currentVersion"), m_currentVersion);
    if (!m_latestVersion.isEmpty())
        d.insert(QLatin1String("remoteVersion"), m_latestVersion);
    return {{"event", event}, {"data", d}};
}

QJsonObject WsFirmwareHandler::appVersion(const QString &event)
{
    const QString version = applicationVersion();
    const QStringList parts = version.split(QLatin1Char('.'));
    return {{"event", event},
            {"data", QJsonObject{{"version", version},
                                 {"versionMajor", parts.value(0).toInt()},
                                 {"versionMinor", parts.value(1).toInt()},
                                 {"versionPatch", parts.value(2).toInt()}}}};
}

void WsFirmwareHandler::push(const QString &stage, const QString &message, int progress)
{
    QJsonObject d{{"device", deviceLabel(m_kind)}, {"state", stage}, {"message", message}, {"progress", progress}};
    if (!m_currentVersion.isEmpty())
        d.insert(QLatin1String("currentVersion"), m_currentVersion);
    if (!m_latestVersion.isEmpty())
        d.insert(QLatin1String("remoteVersion"), m_latestVersion);
    emit pushEvent(QStringLiteral("event_firmware_progress"), d);
}

void WsFirmwareHandler::finishUpdate(const QString &message)
{
    m_state = Done;
    m_pollTimer->stop();
    m_reconnecting = false;
    push(QStringLiteral("done"), message, 100);
}

void WsFirmwareHandler::failUpdate(const QString &message)
{
    m_state = Failed;
    m_pollTimer->stop();
    m_reconnecting = false;
    push(QStringLiteral("error"), message, 0);
}

void WsFirmwareHandler::startWait()
{
    m_ticks = 0;
    m_pollTimer->start(m_timing.pollMs);
}

QNetworkReply *WsFirmwareHandler::get(const QString &file)
{
    return m_network->get(QNetworkRequest(QUrl(m_releaseBase + file)));
}

// ---- kinds 0 and 1 ------------------------------------------------------

bool WsFirmwareHandler::devicePortOpen() const
{
    return m_kind == 0 ? controller()->isReceiverConnected() : controller()->isSerialConnected();
}

void WsFirmwareHandler::writeDevice(const QByteArray &command)
{
    if (m_kind == 0)
        controller()->receiverWrite(command + '\n');
    else
        controller()->serialWrite(command + '\n');
}

void WsFirmwareHandler::startVersionCheck()
{
    m_state = CheckingVersion;
    push(QStringLiteral("checking_version"), QStringLiteral("Checking current version..."), 5);
    writeDevice("VER");
    startWait();
}

void WsFirmwareHandler::onVersionLine(const QString &line)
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
    push(QStringLiteral("checking_version"), QStringLiteral("Current version: %1").arg(m_currentVersion), 10);
    m_state = DownloadingVersion;
    push(QStringLiteral("downloading_version"), QStringLiteral("Checking for updates..."), 15);
    QNetworkReply *reply = get(QStringLiteral("VERSION.md"));
    const int run = m_runId;
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] {
        reply->deleteLater();
        if (run == m_runId && m_state == DownloadingVersion)
            onVersionReply(reply);
    });
}

void WsFirmwareHandler::onVersionReply(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        failUpdate(CheckFailed);
        return;
    }
    m_latestVersion = QString::fromUtf8(reply->readAll()).trimmed();
    const QString stage = QStringLiteral("downloading_version");
    push(stage, QStringLiteral("Current: %1, Latest: %2").arg(m_currentVersion, m_latestVersion), 20);
    if (m_currentVersion.trimmed() == m_latestVersion) {
        finishUpdate(QStringLiteral("Already up to date. Version: %1").arg(m_currentVersion));
        return;
    }
    push(stage, QStringLiteral("New update available: %1 → %2").arg(m_currentVersion, m_latestVersion), 22);
    downloadFirmware();
}

void WsFirmwareHandler::downloadFirmware()
{
    m_state = DownloadingFirmware;
    const QString stage = QStringLiteral("downloading_firmware");
    push(stage, QStringLiteral("Downloading update..."), 25);
    QNetworkReply *reply = get(QStringLiteral("firmware.uf2"));
    const int run = m_runId;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, stage, run](qint64 received, qint64 total) {
        if (total >= 1 && run == m_runId && m_state == DownloadingFirmware) {
            const int progress = 25 + int(25 * qBound<qint64>(0, received, total) / total);
            push(stage, QStringLiteral("Downloading update... %1%").arg(progress), progress);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] {
        reply->deleteLater();
        if (run == m_runId && m_state == DownloadingFirmware)
            onFirmwareDownloaded(reply);
    });
}

void WsFirmwareHandler::onFirmwareDownloaded(QNetworkReply *reply)
{
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Nothing reaches the board unless the body is a whole UF2 image for it:
    // an error page or a cut transfer would otherwise be copied onto the drive.
    if (reply->error() != QNetworkReply::NoError || !Uf2Image::isValid(body)) {
        failUpdate(DownloadFailed);
        return;
    }
    m_localFirmwarePath = m_tempDir.filePath(QStringLiteral("firmware.uf2"));
    QFile file(m_localFirmwarePath);
    if (!m_tempDir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(body) != body.size()) {
        failUpdate(QStringLiteral("Could not save the update file."));
        return;
    }
    file.close();
    push(QStringLiteral("downloading_firmware"), QStringLiteral("Download complete."), 50);
    enterBootloader();
}

void WsFirmwareHandler::enterBootloader()
{
    m_state = EnteringDfu;
    push(QStringLiteral("entering_dfu"), QStringLiteral("Preparing device for update..."), 55);
    const QString portName = m_kind == 0 ? controller()->receiverPortName() : controller()->serialPortName();
    m_port.remember(portName, controller()->availableSerialPorts());
    writeDevice("DFU");
    const int run = m_runId;
    QTimer::singleShot(m_timing.dfuCloseMs, this, [this, run] {
        if (run != m_runId || m_state != EnteringDfu)
            return;
        if (m_kind == 0)
            controller()->disconnectReceiver();
        else
            controller()->disconnectTransmitter();
        m_state = WaitingForDrive;
        push(QStringLiteral("waiting_for_drive"), QStringLiteral("Waiting for device..."), 60);
        startWait();
    });
}

void WsFirmwareHandler::copyFirmwareToDrive()
{
    m_state = CopyingFirmware;
    const QString stage = QStringLiteral("copying_firmware");
    push(stage, QStringLiteral("Installing update..."), 70);
    const QString failure = copyImageToUf2Drive(m_localFirmwarePath);
    if (!failure.isEmpty()) {
        failUpdate(failure);
        return;
    }
    push(stage, QStringLiteral("Update installed."), 85);
    m_state = WaitingForReboot;
    push(QStringLiteral("waiting_for_reboot"), QStringLiteral("Update applied. Device restarting..."), 90);
    startWait();
}

void WsFirmwareHandler::reconnectAndVerify()
{
    ++m_ticks;
    if (!devicePortOpen()) {
        if (m_kind == 0)
            controller()->connectReceiver(m_port.name, BaudRate);
        else
            controller()->connectTransmitter(m_port.name, BaudRate);
    }
    if (!devicePortOpen()) {
        if (m_ticks >= ReconnectTickLimit)
            failUpdate(QStringLiteral(
                "Could not reconnect to verify the update. Please reconnect and check manually."));
        return;
    }
    m_pollTimer->stop();
    m_reconnecting = false;
    m_state = VerifyingVersion;
    push(QStringLiteral("verifying_version"), QStringLiteral("Verifying update..."), 97);
    writeDevice("VER");
    startWait();
}

void WsFirmwareHandler::onVerifiedVersion(const QString &version)
{
    m_pollTimer->stop();
    const QString v = version.trimmed();
    if (v == m_latestVersion.trimmed())
        finishUpdate(QStringLiteral("Updated successfully! Version: %1").arg(v));
    else if (v == m_currentVersion)
        failUpdate(QStringLiteral("Update may not have been applied. Please try again."));
    else
        finishUpdate(QStringLiteral("Updated successfully. Version: %1").arg(v));
}

// ---- kind 2 -------------------------------------------------------------

void WsFirmwareHandler::startSocVersionCheck()
{
    m_state = SocCheckingVersion;
    push(QStringLiteral("soc_checking_version"), QStringLiteral("Checking current version..."), 5);
    controller()->serialWrite(QByteArrayLiteral("SOC_VER\n"));
    startWait();
}

void WsFirmwareHandler::onSocLine(const QString &raw)
{
    if (m_state != SocCheckingVersion && m_state != SocAutoUpdating && m_state != SocVerifyingVersion)
        return;
    const SocReply soc = readSocReply(raw);
    if (soc.kind == SocReply::Error) {
        failUpdate(soc.value);
        return;
    }
    if (soc.kind == SocReply::Version) {
        const QString &v = soc.value;
        if (m_state == SocCheckingVersion) {
            m_pollTimer->stop();
            m_currentVersion = v;
            push(QStringLiteral("soc_checking_version"),
                 QStringLiteral("Current version: %1").arg(v == SocUnknownVersion ? QStringLiteral("Not installed") : v), 10);
            m_state = SocDownloadingVersion;
            push(QStringLiteral("soc_downloading_version"), QStringLiteral("Checking for updates..."), 15);
            QNetworkReply *reply = get(QStringLiteral("VERSION.md"));
            const int run = m_runId;
            connect(reply, &QNetworkReply::finished, this, [this, reply, run] {
                reply->deleteLater();
                if (run == m_runId && m_state == SocDownloadingVersion)
                    onSocVersionReply(reply);
            });
        } else if (m_state == SocVerifyingVersion) {
            m_pollTimer->stop();
            const SocVerifyOutcome outcome = socVerifyOutcome(v, m_latestVersion, m_currentVersion);
            if (outcome == SocVerifyOutcome::Latest)
                finishUpdate(QStringLiteral("Updated successfully! Version: %1").arg(v));
            else if (outcome == SocVerifyOutcome::Changed)
                finishUpdate(QStringLiteral("Updated successfully. Version: %1").arg(v));
            else
                failUpdate(QStringLiteral("Update could not be verified. Please restart the device and try again."));
        }
        return;
    }
    if (m_state != SocAutoUpdating)
        return;
    if (soc.kind == SocReply::Progress) {
        m_pollTimer->stop();
        push(QStringLiteral("soc_auto_updating"), soc.value, 50);
        startWait();
    } else if (soc.kind == SocReply::Done) {
        m_pollTimer->stop();
        m_state = SocVerifyingVersion;
        push(QStringLiteral("soc_verifying_version"), QStringLiteral("Verifying..."), 95);
        controller()->serialWrite(QByteArrayLiteral("SOC_VER\n"));
        push(QStringLiteral("soc_verifying_version"), QStringLiteral("Verifying update..."), 96);
        startWait();
    }
}

void WsFirmwareHandler::onSocVersionReply(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        failUpdate(CheckFailed);
        return;
    }
    const QString latest = QString::fromUtf8(reply->readAll()).trimmed();
    // The version goes out inside one command line: a release text with a
    // line break or another control character would add commands of its own.
    if (!isSendableSocVersion(latest)) {
        failUpdate(CheckFailed);
        return;
    }
    m_latestVersion = latest;
    const QString stage = QStringLiteral("soc_downloading_version");
    push(stage, QStringLiteral("Current: %1, Latest: %2").arg(m_currentVersion, m_latestVersion), 20);
    if (m_currentVersion == m_latestVersion) {
        finishUpdate(QStringLiteral("Already up to date. Version: %1").arg(m_currentVersion));
        return;
    }
    push(stage, QStringLiteral("New version available: %1 → %2").arg(m_currentVersion, m_latestVersion), 22);
    m_state = SocAutoUpdating;
    controller()->serialWrite(QByteArrayLiteral("SOC_UPDATE_AUTO:") + m_latestVersion.toUtf8() + '\n');
    push(QStringLiteral("soc_auto_updating"), QStringLiteral("Downloading and installing update..."), 50);
    startWait();
}

// ---- waits ------------------------------------------------------------

void WsFirmwareHandler::onPollTimer()
{
    if (m_reconnecting) {
        reconnectAndVerify();
        return;
    }
    ++m_ticks;
    switch (m_state) {
    case CheckingVersion:
    case VerifyingVersion:
        if (m_ticks >= VersionTickLimit) {
            failUpdate(QStringLiteral("Could not reach the %1. Make sure it is connected.").arg(deviceLabel(m_kind)));
            return;
        }
        if (m_ticks % ResendEveryTicks == 0)
            writeDevice("VER");
        break;
    case WaitingForDrive:
        if (!findUf2Drive().isEmpty()) {
            m_pollTimer->stop();
            push(QStringLiteral("waiting_for_drive"), QStringLiteral("Device ready"), 65);
            copyFirmwareToDrive();
            return;
        }
        if (m_ticks >= DriveTickLimit) {
            failUpdate(QStringLiteral(
                "Could not connect to device for update. Please disconnect and reconnect, then try again."));
            return;
        }
        push(QStringLiteral("waiting_for_drive"),
             QStringLiteral("Preparing device for update... (%1s)").arg(m_ticks * m_timing.pollMs / 1000), 60);
        break;
    case WaitingForReboot: {
        const QString stage = QStringLiteral("waiting_for_reboot");
        if (!findUf2Drive().isEmpty()) {
            push(stage, QStringLiteral("Installing update, please wait..."), 90);
            m_ticks = 0;
            return;
        }
        if (m_port.findReturning(controller()->availableSerialPorts())) {
            m_pollTimer->stop();
            push(stage, QStringLiteral("Device found. Starting up..."), 93);
            const int run = m_runId;
            QTimer::singleShot(m_timing.portSettleMs, this, [this, run] {
                if (run != m_runId || m_state != WaitingForReboot)
                    return;
                // The state stays "waiting_for_reboot" until the port is open again.
                push(QStringLiteral("verifying_version"), QStringLiteral("Reconnecting..."), 95);
                m_reconnecting = true;
                startWait();
            });
            return;
        }
        push(stage, QStringLiteral("Device restarting..."), 90);
        if (m_ticks >= RebootTickLimit)
            failUpdate(QStringLiteral("Device is taking longer than expected to restart. The update may have "
                                      "completed. Please reconnect and check."));
        break;
    }
    case SocCheckingVersion:
    case SocVerifyingVersion:
        if (m_ticks >= SocTickLimit) {
            failUpdate(QStringLiteral("Could not reach the device. Make sure the transmitter is connected."));
            return;
        }
        if (m_ticks % ResendEveryTicks == 0)
            controller()->serialWrite(QByteArrayLiteral("SOC_VER\n"));
        break;
    case SocAutoUpdating:
        if (m_ticks >= SocTickLimit)
            failUpdate(QStringLiteral("The update is taking too long. Please try again."));
        break;
    default:
        break;
    }
}

} // namespace velarc
