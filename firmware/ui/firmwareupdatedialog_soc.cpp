// Kinds 2 and 3: the transmitter's SoC updates itself; the desktop asks,
// starts and follows it over the transmitter port.

#include "firmware/ui/firmwareupdatedialog.h"

#include "core/velarccontroller.h"
#include "firmware/socreleaseversion.h"

#include <QJsonDocument>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace velarc {

// Opens the chain SocCheckingVersion, SocDownloadingVersion, SocAutoUpdating, SocVerifyingVersion.
// This step only asks; the answer comes back as a line to onSocLine().
void FirmwareUpdateDialog::startSocVersionCheck()
{
    m_state = SocCheckingVersion;
    m_status->setText(tr("Checking current version..."));
    setProgress(5);
    if (!m_controller->isSerialConnected()) {
        failUpdate(tr("Transmitter is not connected.\nPlease connect the ORN Transmitter first."));
        return;
    }
    writeTransmitter("SOC_VER");
    startWait();
}

// Reads one line from the transmitter. An error ends the flow whatever the state. A version line
// answers both the first question and the final check, so m_state tells which one it is; progress
// and completion count only during SocAutoUpdating.
void FirmwareUpdateDialog::onSocLine(const QString &raw)
{
    const SocReply soc = readSocReply(raw);
    if (soc.kind == SocReply::Error) {
        m_pollTimer->stop();
        failUpdate(soc.value);
        return;
    }
    if (soc.kind == SocReply::Version) {
        const QString &v = soc.value;
        if (m_state == SocCheckingVersion) {
            m_pollTimer->stop();
            m_currentVersion = v;
            // Only the label says "Not installed". m_currentVersion keeps the device's own text,
            // because socVerifyOutcome() later compares against it.
            m_detail->setText(tr("Current version: %1").arg(v == SocUnknownVersion ? tr("Not installed") : v));
            setProgress(10);
            // Leaving SocCheckingVersion here means that a repeated version line can't start a
            // second download.
            m_state = SocDownloadingVersion;
            m_status->setText(tr("Checking for updates..."));
            setProgress(15);
            QNetworkReply *reply = get(m_releaseBase + QLatin1String("VERSION.md"));
            // With the dialog as the context object, Qt drops the connection when the dialog is
            // destroyed, so the lambda can't run on a dead one.
            connect(reply, &QNetworkReply::finished, this, [this, reply] { onSocVersionReply(reply); });
        } else if (m_state == SocVerifyingVersion) {
            m_pollTimer->stop();
            // The version read back is weighed against both the wanted and the previous one.
            // Latest and Changed both end as a success and differ only in wording; any other
            // outcome is a failure.
            const SocVerifyOutcome outcome = socVerifyOutcome(v, m_latestVersion, m_currentVersion);
            if (outcome == SocVerifyOutcome::Latest)
                finishUpdate(tr("Updated successfully!\nVersion: %1").arg(v));
            else if (outcome == SocVerifyOutcome::Changed)
                finishUpdate(tr("Updated successfully.\nVersion: %1").arg(v));
            else
                failUpdate(tr("Update could not be verified.\nPlease restart the device and try again."));
        }
        return;
    }
    // Late progress or completion lines from an update that has already ended stop here.
    if (m_state != SocAutoUpdating)
        return;
    if (soc.kind == SocReply::Progress) {
        m_pollTimer->stop();
        // Ticks and timer start afresh with each progress line, so the wait is counted from the
        // last sign of life and not from the start of the update.
        m_ticks = 0;
        m_status->setText(soc.value);
        // The progress line gives no percentage to use, so the bar goes from 50 to 65, 80 and at
        // most 90.
        setProgress(qMin(m_progress->value() + 15, 90));
        m_pollTimer->start(m_timing.pollMs);
    } else if (soc.kind == SocReply::Done) {
        m_pollTimer->stop();
        setProgress(95);
        // Set before SOC_VER is written, so that the answer is taken as the verification.
        m_state = SocVerifyingVersion;
        m_status->setText(tr("Verifying update..."));
        setProgress(96);
        writeTransmitter("SOC_VER");
        startWait();
    }
}

// Compares the published version with the device's, asks, and then hands the update over to the
// device. Every way out but the last ends the flow or drops it.
void FirmwareUpdateDialog::onSocVersionReply(QNetworkReply *reply)
{
    // The reply has to be freed by its receiver, but not directly inside its own signal. Doing it
    // first covers all the early returns below.
    reply->deleteLater();
    if (m_closing)
        return;
    const QString checkFailed = tr("Could not check for updates.\nPlease check your internet connection.");
    if (reply->error() != QNetworkReply::NoError) {
        failUpdate(checkFailed);
        return;
    }
    // Trimming removes the line end of the file, which would otherwise make equal versions differ
    // in the comparison below.
    m_latestVersion = QString::fromUtf8(reply->readAll()).trimmed();
    // The version goes out inside one command line: a release text with a
    // line break or another control character would add commands of its own.
    if (!isSendableSocVersion(m_latestVersion)) {
        failUpdate(checkFailed);
        return;
    }
    m_detail->setText(tr("Current: %1\nLatest:  %2").arg(m_currentVersion, m_latestVersion));
    setProgress(20);
    // A plain text comparison: a release that differs in any way, even an older one, is offered as
    // an update.
    if (m_currentVersion == m_latestVersion) {
        finishUpdate(tr("Already up to date.\nVersion: %1").arg(m_currentVersion));
        return;
    }
    m_status->setText(tr("New update available! %1 → %2").arg(m_currentVersion, m_latestVersion));
    // askYesNo() lets events through while it waits. If the flow has moved on or the dialog is
    // closing by then, the answer belongs to a question that no longer stands and is dropped.
    const State asked = m_state;
    const bool yes = askYesNo(tr("Update Available"), updateAvailableText());
    if (m_closing || m_state != asked)
        return;
    if (!yes) {
        finishUpdate(tr("Update canceled. You can check again anytime."));
        return;
    }
    m_state = SocAutoUpdating;
    m_status->setText(tr("Downloading and installing update..."));
    setProgress(50);
    // For release 1.4.2 the device receives "SOC_UPDATE_AUTO:1.4.2" and a line end, and fetches
    // the image itself.
    m_controller->serialWrite(QByteArrayLiteral("SOC_UPDATE_AUTO:") + m_latestVersion.toUtf8() + '\n');
    startWait();
}

// ---- kind 3 -------------------------------------------------------------

bool FirmwareUpdateDialog::parseJsonReply(const QString &line, const QString &command, QJsonObject *out)
{
    // A reply has the form SOC_OTA_START:{"ok":true}. The colon is part of the prefix, so a longer
    // command name with the same beginning doesn't match.
    const QString trimmed = line.trimmed();
    const QString prefix = command + QLatin1Char(':');
    if (!trimmed.startsWith(prefix))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.mid(prefix.size()).trimmed().toUtf8(), &error);
    // Broken JSON, or valid JSON that is not an object, counts as no reply, and *out stays as it
    // was.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    // A null out is allowed, for a caller that only wants to know whether the line is a reply to
    // the command.
    if (out)
        *out = doc.object();
    return true;
}

// Here the device does the comparing: its SOC_OTA_CHECK reply brings both versions, so no release
// file is downloaded by the desktop.
void FirmwareUpdateDialog::startOtaCheck()
{
    m_state = OtaChecking;
    m_status->setText(tr("Checking for updates..."));
    setProgress(5);
    if (!m_controller->isSerialConnected()) {
        failUpdate(tr("Transmitter is not connected.\nPlease connect the ORN Transmitter first."));
        return;
    }
    writeTransmitter("SOC_OTA_CHECK");
    startWait();
}

// Sorts a line by the command it answers. The state is tested inside each branch, so a reply that
// comes at the wrong moment is recognised and then ignored.
void FirmwareUpdateDialog::onSocOtaLine(const QString &line)
{
    QJsonObject reply;
    if (parseJsonReply(line, QStringLiteral("SOC_OTA_CHECK"), &reply)) {
        if (m_state == OtaChecking)
            onOtaCheckReply(reply);
    } else if (parseJsonReply(line, QStringLiteral("SOC_OTA_START"), &reply)) {
        // A successful start needs no action, as the SOC_OTA_STATUS lines carry on from there. A
        // reply without "ok" reads as false and counts as a refusal.
        if (m_state == OtaUpdating && !reply.value(QLatin1String("ok")).toBool()) {
            QString message = reply.value(QLatin1String("message")).toString();
            if (!reply.contains(QLatin1String("message")))
                message = reply.contains(QLatin1String("error")) ? reply.value(QLatin1String("error")).toString()
                                                                   : tr("Could not start the update.");
            failUpdate(message);
        }
    } else if (parseJsonReply(line, QStringLiteral("SOC_OTA_STATUS"), &reply)) {
        if (m_state == OtaUpdating)
            onOtaStatusReply(reply);
    }
}

void FirmwareUpdateDialog::onOtaCheckReply(const QJsonObject &reply)
{
    m_pollTimer->stop();
    if (!reply.value(QLatin1String("ok")).toBool()) {
        failUpdate(reply.contains(QLatin1String("error")) ? reply.value(QLatin1String("error")).toString()
                                                           : tr("Could not check for updates."));
        return;
    }
    m_currentVersion = reply.value(QLatin1String("current_version")).toString();
    m_latestVersion = reply.value(QLatin1String("latest_version")).toString();
    const QString shown =
        m_currentVersion.isEmpty() || m_currentVersion == SocUnknownVersion ? tr("Not installed") : m_currentVersion;
    m_detail->setText(tr("Current: %1\nLatest:  %2").arg(shown, m_latestVersion));
    setProgress(10);
    // The device's own flag decides; the two version texts are only for display.
    if (!reply.value(QLatin1String("update_available")).toBool()) {
        finishUpdate(tr("Already up to date.\nVersion: %1").arg(shown));
        return;
    }
    QString text = tr("A new version is available.\n\nCurrent: %1\nLatest:  %2").arg(shown, m_latestVersion);
    const QString notes = reply.value(QLatin1String("notes")).toString();
    if (!notes.isEmpty())
        text += tr("\n\nWhat's new:\n%1").arg(notes);
    text += tr("\n\nDo you want to update now?");
    const State asked = m_state;
    const bool yes = askYesNo(tr("Update Available"), text);
    if (m_closing || m_state != asked)
        return;
    if (!yes) {
        finishUpdate(tr("Update canceled. You can check again anytime."));
        return;
    }
    // The state changes before the button becomes Cancel and before the command goes out, so both
    // a click and the first status line meet OtaUpdating.
    m_state = OtaUpdating;
    m_status->setText(tr("Starting update..."));
    setProgress(0);
    m_startButton->setText(tr("Cancel"));
    m_startButton->setEnabled(true);
    writeTransmitter("SOC_OTA_START");
    startWait();
}

// "success", "failed" and "cancelled" are the three ends; any other state is treated as progress.
void FirmwareUpdateDialog::onOtaStatusReply(const QJsonObject &reply)
{
    const QString state = reply.value(QLatin1String("state")).toString();
    const QString message = reply.value(QLatin1String("message")).toString();
    if (state == QLatin1String("success")) {
        setProgress(100);
        m_pollTimer->stop();
        // Set before the question: status lines still arrive while the box is open, and outside
        // OtaUpdating onSocOtaLine() drops them. Otherwise a repeated "success" would open a
        // second box.
        m_state = Done;
        const bool restart = askYesNo(tr("Update Installed"),
                                      tr("The update was installed successfully.\n\nThe transmitter must restart "
                                         "to boot the new firmware. Restart now?"));
        if (m_closing)
            return;
        if (restart) {
            writeTransmitter("SOC_OTA_REBOOT");
            finishUpdate(tr("Update installed. The transmitter is restarting..."));
        } else {
            finishUpdate(tr("Update installed.\nRestart the transmitter to apply it."));
        }
    } else if (state == QLatin1String("failed")) {
        failUpdate(message.isEmpty() ? tr("The update failed.") : message);
    } else if (state == QLatin1String("cancelled")) {
        m_pollTimer->stop();
        // Back to Idle rather than to an end state, so the button can start a new check in the
        // same dialog.
        m_state = Idle;
        m_status->setText(tr("Update cancelled."));
        m_detail->clear();
        m_startButton->setText(tr("Check for Updates"));
        m_startButton->setEnabled(true);
    } else {
        const int percent = reply.value(QLatin1String("percent")).toInt();
        // A missing "percent" reads as 0 and leaves the bar where it is.
        if (percent > 0)
            setProgress(percent);
        m_status->setText(state == QLatin1String("installing") ? tr("Installing update…")
                                                               : tr("Downloading update…"));
    }
}

// Only asks for the cancel. The state stays OtaUpdating until the device reports "cancelled",
// because the update may still succeed or fail first.
void FirmwareUpdateDialog::cancelOta()
{
    m_status->setText(tr("Cancelling update..."));
    m_startButton->setEnabled(false);
    writeTransmitter("SOC_OTA_CANCEL");
}

} // namespace velarc
