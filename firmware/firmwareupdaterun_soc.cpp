// Kinds 2 and 3: the transmitter's SoC updates itself; the run asks,
// starts and follows it over the transmitter port.

#include "firmware/firmwareupdaterun.h"

#include "core/velarccontroller.h"
#include "firmware/socreleaseversion.h"

#include <QJsonDocument>
#include <QTimer>

namespace velarc {

namespace {

// The text under the first of keys that the reply holds (even an empty
// one); false when it holds none of them.
bool replyText(const QJsonObject &reply, std::initializer_list<const char *> keys, QString *text)
{
    // Order decides: with "message" before "error", a reply of {"message":"","error":"busy"} gives
    // the empty message and true. A value that is not a string also comes out as empty text.
    for (const char *key : keys) {
        if (reply.contains(QLatin1String(key))) {
            *text = reply.value(QLatin1String(key)).toString();
            return true;
        }
    }
    return false;
}

} // namespace

// ---- kind 2 ---------------------------------------------------------------

void FirmwareUpdateRun::startSocVersionCheck()
{
    setState(SocCheckingVersion);
    report(Step::AskingVersion);
    // The state is set first, so this failure ends a run that has already begun and reported its
    // first step.
    if (!m_controller->isSerialConnected()) {
        failUpdate(Failure::TransmitterNotConnected);
        return;
    }
    writeTransmitter("SOC_VER");
    startWait();
}

// Errors are handled before any state is looked at. Version lines count in the two states that
// asked for one, progress and done lines only while the SoC updates itself; the rest are dropped.
void FirmwareUpdateRun::onSocLine(const QString &raw)
{
    const SocReply soc = readSocReply(raw);
    if (soc.kind == SocReply::Error) {
        failUpdate(Failure::DeviceText, soc.value);
        return;
    }
    if (soc.kind == SocReply::Version) {
        const QString &v = soc.value;
        if (m_state == SocCheckingVersion) {
            // The reply ends the wait for the SoC; the release download that follows is not timed
            // by these ticks.
            m_pollTimer->stop();
            m_currentVersion = v;
            report(Step::SocVersionRead);
            // The state must change before the request goes out, because a reply that comes back
            // to another generation is dropped.
            setState(SocDownloadingVersion);
            report(Step::FetchingRelease);
            get(QStringLiteral("VERSION.md"), &FirmwareUpdateRun::onVersionReply);
        } else if (m_state == SocVerifyingVersion) {
            m_pollTimer->stop();
            // m_currentVersion still holds the version read before the update, so the outcome can
            // tell a changed SoC from one that did not move.
            switch (socVerifyOutcome(v, m_latestVersion, m_currentVersion)) {
            case SocVerifyOutcome::Latest: finishUpdate(Outcome::Updated, v); break;
            case SocVerifyOutcome::Changed: finishUpdate(Outcome::UpdatedOther, v); break;
            case SocVerifyOutcome::Unverified: failUpdate(Failure::SocUnverified); break;
            }
        }
        return;
    }
    if (m_state != SocAutoUpdating)
        return;
    if (soc.kind == SocReply::Progress) {
        // The limit counts the time since the last progress line.
        m_pollTimer->stop();
        report(Step::SocProgress, 0, soc.value);
        startWait();
    } else if (soc.kind == SocReply::Done) {
        m_pollTimer->stop();
        // Set before "SOC_VER" is sent, so the answer is taken as the read-back and not as a first
        // version check. A repeated done line then finds another state and is ignored.
        setState(SocVerifyingVersion);
        report(Step::SocInstalled);
        writeTransmitter("SOC_VER");
        report(Step::SocVerifying);
        startWait();
    }
}

void FirmwareUpdateRun::startSocAutoUpdate()
{
    setState(SocAutoUpdating);
    // With a release of "1.4.2" the line sent is "SOC_UPDATE_AUTO:1.4.2". The text has passed
    // isSendableSocVersion in onVersionReply, the only way here.
    writeTransmitter(QByteArrayLiteral("SOC_UPDATE_AUTO:") + m_latestVersion.toUtf8());
    report(Step::SocUpdating);
    startWait();
}

// ---- kind 3 ---------------------------------------------------------------

bool FirmwareUpdateRun::parseJsonReply(const QString &line, const QString &command, QJsonObject *out)
{
    const QString trimmed = line.trimmed();
    const QString prefix = command + QLatin1Char(':');
    // The colon is part of the match, so a longer command that merely starts with the same letters
    // is not taken for this one.
    if (!trimmed.startsWith(prefix))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.mid(prefix.size()).trimmed().toUtf8(), &error);
    // Valid JSON that is an array is refused too. On every false return the caller's object is
    // left as it was.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    if (out)
        *out = doc.object();
    return true;
}

void FirmwareUpdateRun::startOtaCheck()
{
    setState(OtaChecking);
    report(Step::OtaChecking);
    if (!m_controller->isSerialConnected()) {
        failUpdate(Failure::TransmitterNotConnected);
        return;
    }
    writeTransmitter("SOC_OTA_CHECK");
    startWait();
}

// Each reply counts only in the state that waits for it, so a late check reply cannot disturb an
// update under way, and a status line after the end does nothing.
void FirmwareUpdateRun::onSocOtaLine(const QString &line)
{
    QJsonObject reply;
    if (parseJsonReply(line, QStringLiteral("SOC_OTA_CHECK"), &reply)) {
        if (m_state == OtaChecking)
            onOtaCheckReply(reply);
    } else if (parseJsonReply(line, QStringLiteral("SOC_OTA_START"), &reply)) {
        QString text;
        // An accepted start needs no action, since onOtaCheckReply has already moved to
        // OtaUpdating. A reply without "ok" reads as false and is treated as a refusal.
        if (m_state != OtaUpdating || reply.value(QLatin1String("ok")).toBool())
            return;
        if (replyText(reply, {"message", "error"}, &text))
            failUpdate(Failure::DeviceText, text);
        else
            failUpdate(Failure::OtaStartFailed);
    } else if (parseJsonReply(line, QStringLiteral("SOC_OTA_STATUS"), &reply)) {
        if (m_state == OtaUpdating)
            onOtaStatusReply(reply);
    }
}

void FirmwareUpdateRun::onOtaCheckReply(const QJsonObject &reply)
{
    // Stopped before the question below: the user may take long to answer, and ticks in that time
    // would count toward the limit.
    m_pollTimer->stop();
    if (!reply.value(QLatin1String("ok")).toBool()) {
        QString text;
        if (replyText(reply, {"error"}, &text))
            failUpdate(Failure::DeviceText, text);
        else
            failUpdate(Failure::OtaCheckFailed);
        return;
    }
    m_currentVersion = reply.value(QLatin1String("current_version")).toString();
    m_latestVersion = reply.value(QLatin1String("latest_version")).toString();
    report(Step::OtaCheckRead);
    // The SoC itself decides whether there is an update; the two version texts are not compared
    // here. A reply without this key ends as up to date.
    if (!reply.value(QLatin1String("update_available")).toBool()) {
        finishUpdate(Outcome::UpToDate, m_currentVersion);
        return;
    }
    // Dropped means the run moved to another generation while the question was open, so nothing
    // here may touch its state any more.
    switch (ask({Question::UpdateAvailable, reply.value(QLatin1String("notes")).toString()})) {
    case Answer::Dropped: return;
    case Answer::No: finishUpdate(Outcome::Declined, QString()); return;
    case Answer::Yes: break;
    }
    // Must come before "SOC_OTA_START" is sent, as start and status replies are ignored in any
    // other state.
    setState(OtaUpdating);
    report(Step::OtaStarted);
    writeTransmitter("SOC_OTA_START");
    // Replies do not restart the count: the whole update has one limit.
    startWait();
}

void FirmwareUpdateRun::onOtaStatusReply(const QJsonObject &reply)
{
    const QString state = reply.value(QLatin1String("state")).toString();
    const QString message = reply.value(QLatin1String("message")).toString();
    if (state == QLatin1String("success")) {
        report(Step::OtaInstalled);
        m_pollTimer->stop();
        // Leaving OtaUpdating before asking keeps a repeated "success" line from asking a second
        // time while the first question is open.
        setState(Done);
        switch (ask({Question::RestartAfterInstall, QString()})) {
        case Answer::Dropped: return;
        case Answer::Yes:
            // The restart is sent only on Yes; on No the run still ends well, with the installed
            // update waiting for a later restart.
            writeTransmitter("SOC_OTA_REBOOT");
            finishUpdate(Outcome::InstalledRestarting, QString());
            return;
        case Answer::No: finishUpdate(Outcome::InstalledRestartLater, QString()); return;
        }
    } else if (state == QLatin1String("failed")) {
        if (message.isEmpty())
            failUpdate(Failure::OtaFailed);
        else
            failUpdate(Failure::DeviceText, message);
    } else if (state == QLatin1String("cancelled")) {
        // A cancelled update is neither finished nor failed: the run goes back to Idle and the
        // views learn of it from the step alone.
        m_pollTimer->stop();
        setState(Idle);
        report(Step::OtaCancelled);
    } else {
        // Any other state text, even an empty one, counts as downloading.
        // {"state":"installing","percent":40} reports OtaInstalling with 40; a missing percent
        // gives 0. The wait is left running on purpose, so progress does not extend the limit.
        report(state == QLatin1String("installing") ? Step::OtaInstalling : Step::OtaDownloading,
               reply.value(QLatin1String("percent")).toInt());
    }
}

// Nothing changes here but the line sent: the run stays in its state and the ticks go on. If
// "success" arrives before "cancelled", the run still ends as installed.
void FirmwareUpdateRun::cancelOta()
{
    writeTransmitter("SOC_OTA_CANCEL");
}

} // namespace velarc
