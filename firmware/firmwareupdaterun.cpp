/*
 * Drives a firmware update as a state machine. start() picks the release address and the first
 * check by kind; from there the poll timer repeats commands, looks for the drive and ends waits
 * that take too long, while network replies arrive through get(). setState() renews m_generation,
 * and replies and questions begun under an older value are dropped. A run ends through
 * failUpdate() or finishUpdate(), which stop the timer before they signal. The word tables give
 * the texts for steps, failures and outcomes, left untranslated until a Wording function is
 * applied.
 */
#include "firmware/firmwareupdaterun.h"

#include "core/velarccontroller.h"
#include "firmware/releaselocations.h"
#include "firmware/socreleaseversion.h"
#include "firmware/uf2drive.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace velarc {

FirmwareUpdateRun::FirmwareUpdateRun(VelarcController *controller, int kind, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_kind(qBound(0, kind, 3))
    , m_pollTimer(new QTimer(this))
    , m_network(new QNetworkAccessManager(this))
{
    // The timer only runs between startWait() and stopWait(), or until a step stops it.
    connect(m_pollTimer, &QTimer::timeout, this, &FirmwareUpdateRun::onPollTimer);
}

FirmwareUpdateRun::~FirmwareUpdateRun()
{
    // Makes each pending reply stale first, so a finished signal raised during the teardown
    // returns before it runs a step.
    ++m_generation;
    m_pollTimer->stop();
    if (m_inReply > 0) {
        // Deleted from a step that a reply's finished signal runs (an owner
        // gone during a question): that reply may not go while it signals.
        // Its transfers end once the signal is over; nothing reaches us.
        m_network->setParent(nullptr);
        m_network->deleteLater();
    } else {
        // Abort transfers while this object is whole: an aborted reply
        // reports finished, and no step may run from here on.
        delete m_network;
    }
    m_network = nullptr;
}

void FirmwareUpdateRun::setKind(int kind)
{
    // The kind decides which port the commands go to, so it must not change in the middle of a
    // run.
    if (!isRunning())
        m_kind = qBound(0, kind, 3);
}

bool FirmwareUpdateRun::isRunning() const
{
    return m_state != Idle && m_state != Done && m_state != Failed;
}

void FirmwareUpdateRun::setState(State state)
{
    m_state = state;
    // Counts up even when the same state is entered again. A request must therefore be made after
    // the setState() it belongs to: one made at generation 5 is dropped once the state change
    // makes it 6.
    ++m_generation;
}

void FirmwareUpdateRun::report(Step step, int value, const QString &text)
{
    // A report changes neither state nor generation, so requests under way stay valid.
    emit stepReached(step, value, text);
}

FirmwareUpdateRun::Answer FirmwareUpdateRun::ask(const Question &question)
{
    // With nobody to ask, the run goes ahead as if the answer were yes.
    if (!m_asker)
        return Answer::Yes;
    // A question may run a nested event loop: the run can end, or its owner
    // go, before the answer comes.
    const QPointer<FirmwareUpdateRun> alive(this);
    const quint64 asked = m_generation;
    const bool yes = m_asker(question);
    // alive is tested first, since m_generation may not be read once the object is gone. After
    // Dropped the caller must return without touching any member.
    if (!alive || asked != m_generation)
        return Answer::Dropped;
    return yes ? Answer::Yes : Answer::No;
}

void FirmwareUpdateRun::start()
{
    // What an earlier run left behind must not show up in this one.
    m_reconnecting = false;
    m_currentVersion.clear();
    m_latestVersion.clear();
    // Read at each start, so changed settings take effect with the next run.
    const ReleaseLocations locations = ReleaseLocations::fromSettings();
    // Both SoC kinds share one release address; they part only in the switch below.
    m_releaseBase = m_kind == Receiver      ? locations.receiver
                    : m_kind == Transmitter ? locations.transmitter
                                            : locations.transmitterSoc;
    switch (m_kind) {
    case Receiver:
    case Transmitter: startVersionCheck(); break;
    case TransmitterSoc: startSocVersionCheck(); break;
    default: startOtaCheck(); break;
    }
}

void FirmwareUpdateRun::failUpdate(Failure failure, const QString &text)
{
    // State and timer are settled before the signal, so a slot already sees the run as ended. The
    // slot may also delete this object, so nothing follows the signal here, and callers should
    // return right away.
    setState(Failed);
    stopWait();
    emit failed(failure, text);
}

void FirmwareUpdateRun::finishUpdate(Outcome outcome, const QString &version)
{
    setState(Done);
    stopWait();
    emit finished(outcome, version);
}

void FirmwareUpdateRun::startWait()
{
    // The tick limits count from here; the time they allow is the number of ticks times pollMs.
    m_ticks = 0;
    m_pollTimer->start(m_timing.pollMs);
}

void FirmwareUpdateRun::stopWait()
{
    m_pollTimer->stop();
    // Otherwise the ticks of the next wait would still go to reconnectAndVerify().
    m_reconnecting = false;
}

QNetworkReply *FirmwareUpdateRun::get(const QString &file, void (FirmwareUpdateRun::*onReply)(QNetworkReply *))
{
    // The two texts are joined as they stand, with no slash put between them. The reply belongs to
    // m_network and is disposed of by the handler below, so a caller may watch it but not delete
    // it.
    QNetworkReply *reply = m_network->get(QNetworkRequest(QUrl(m_releaseBase + file)));
    const quint64 asked = m_generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, asked, onReply] {
        // Comes before the generation test so that a dropped reply is cleaned up too.
        reply->deleteLater();
        if (asked != m_generation)
            return;
        const QPointer<FirmwareUpdateRun> alive(this);
        // Tells the destructor that it runs inside a reply's signal. It is a counter because a
        // question's nested event loop can let a second reply finish inside the first.
        ++m_inReply;
        (this->*onReply)(reply);
        // The step may have deleted this object, and the counter with it.
        if (alive)
            --m_inReply;
    });
    return reply;
}

bool FirmwareUpdateRun::devicePortOpen() const
{
    // Only the receiver has a port of its own; the other kinds are all reached through the
    // transmitter's.
    return m_kind == Receiver ? m_controller->isReceiverConnected() : m_controller->isSerialConnected();
}

void FirmwareUpdateRun::writeDevice(const QByteArray &command)
{
    // Commands are passed without the line end, which is added here.
    if (m_kind == Receiver)
        m_controller->receiverWrite(command + '\n');
    else
        m_controller->serialWrite(command + '\n');
}

void FirmwareUpdateRun::writeTransmitter(const QByteArray &command)
{
    // The SOC commands go this way regardless of the kind.
    m_controller->serialWrite(command + '\n');
}

void FirmwareUpdateRun::onPollTimer()
{
    // Handled before the count, so m_ticks is not advanced here and none of the limits below
    // applies while reconnecting.
    if (m_reconnecting) {
        reconnectAndVerify();
        return;
    }
    ++m_ticks;
    switch (m_state) {
    case CheckingVersion:
    case VerifyingVersion:
        if (m_ticks >= VersionTickLimit) {
            failUpdate(Failure::NoVersion);
            return;
        }
        // A command the device missed, for instance while it was starting, is sent again. The
        // limit is tested first, so the last tick fails instead of asking once more.
        if (m_ticks % ResendEveryTicks == 0)
            writeDevice("VER");
        break;
    case WaitingForDrive:
        // Looked for before the limit is tested, so a drive that shows up on the very last tick is
        // still used.
        if (!findUf2Drive().isEmpty()) {
            // Stopped before copying so that no further tick can find the drive and start a second
            // copy.
            m_pollTimer->stop();
            report(Step::DriveFound);
            copyFirmwareToDrive();
            return;
        }
        if (m_ticks >= DriveTickLimit) {
            failUpdate(Failure::NoDrive);
            return;
        }
        // Whole seconds, rounded down: with a pollMs of 500, tick 5 reports 2.
        report(Step::DriveWait, m_ticks * m_timing.pollMs / 1000);
        break;
    case WaitingForReboot: tickWaitingForReboot(); break;
    case SocCheckingVersion:
    case SocVerifyingVersion:
    case OtaChecking:
        if (m_ticks >= SocTickLimit) {
            failUpdate(Failure::SocUnreachable);
            return;
        }
        // One wait serves three states, and the state picks the question to repeat.
        if (m_ticks % ResendEveryTicks == 0)
            writeTransmitter(m_state == OtaChecking ? "SOC_OTA_CHECK" : "SOC_VER");
        break;
    case SocAutoUpdating:
    case OtaUpdating:
        if (m_ticks >= SocTickLimit) {
            failUpdate(Failure::TooLong);
            return;
        }
        // The update itself is not requested again here. Only the OTA update is asked for its
        // status; the other one is just waited for.
        if (m_state == OtaUpdating && m_ticks % OtaStatusEveryTicks == 0)
            writeTransmitter("SOC_OTA_STATUS");
        break;
    default: break;
    }
}

// ---- words ----------------------------------------------------------------

const char *FirmwareUpdateRun::words(Step step)
{
    // QT_TRANSLATE_NOOP only marks the text for translation and yields the plain literal, so
    // whoever translates it must use the same context. A %1 is filled in later, with a version or
    // with the seconds waited.
    switch (step) {
    case Step::AskingVersion: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Checking current version...");
    case Step::VersionRead:
    case Step::SocVersionRead: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Current version: %1");
    case Step::FetchingRelease:
    case Step::OtaChecking: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Checking for updates...");
    case Step::Downloading: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Downloading update...");
    case Step::EnteringBootloader: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Preparing device for update...");
    case Step::WaitingForDrive: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Waiting for device...");
    case Step::DriveWait: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Preparing device for update... (%1s)");
    case Step::DriveFound: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Device ready");
    case Step::Copying: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Installing update...");
    case Step::WaitingForReboot:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Update applied. Device restarting...");
    case Step::DriveStillMounted: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Installing update, please wait...");
    case Step::Restarting: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Device restarting...");
    case Step::PortFound: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Device found. Starting up...");
    case Step::Verifying:
    case Step::SocVerifying: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Verifying update...");
    case Step::SocUpdating: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Downloading and installing update...");
    // A step without words gives null, not an empty text as in the two tables below, so test the
    // result before using it.
    default: return nullptr;
    }
}

const char *FirmwareUpdateRun::words(Failure failure)
{
    switch (failure) {
    case Failure::NotConnected: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "%1 is not connected.");
    case Failure::TransmitterNotConnected:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Transmitter is not connected.\nPlease connect the ORN Transmitter first.");
    case Failure::NoVersion:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Could not reach the %1.\nMake sure it is connected.");
    case Failure::CheckFailed:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Could not check for updates.\nPlease check your internet connection.");
    case Failure::DownloadFailed:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Could not download the update.\nPlease check your internet connection.");
    case Failure::SaveFailed: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Could not save the update file.");
    case Failure::NoDrive:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Could not connect to device for update.\nPlease "
                                                           "disconnect and reconnect, then try again.");
    case Failure::NoRestart:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Device is taking longer than expected to restart.\nThe update may have "
                                 "completed. Please reconnect and check.");
    case Failure::NoReconnect:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Could not reconnect to verify the update.\nPlease reconnect and check manually.");
    case Failure::NotApplied:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Update may not have been applied.\nPlease try again.");
    case Failure::SocUnreachable:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Could not reach the device.\nMake sure the transmitter is connected.");
    case Failure::TooLong:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "The update is taking too long.\nPlease try again.");
    case Failure::SocUnverified:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate",
                                 "Update could not be verified.\nPlease restart the device and try again.");
    case Failure::OtaCheckFailed: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Could not check for updates.");
    case Failure::OtaStartFailed: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Could not start the update.");
    case Failure::OtaFailed: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "The update failed.");
    // These two bring their own text, which failureMessage() returns before it looks here.
    case Failure::Copy:
    case Failure::DeviceText: break;
    }
    return "";
}

const char *FirmwareUpdateRun::words(Outcome outcome)
{
    switch (outcome) {
    case Outcome::UpToDate: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Already up to date.\nVersion: %1");
    case Outcome::Declined:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Update canceled. You can check again anytime.");
    case Outcome::Updated: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Updated successfully!\nVersion: %1");
    case Outcome::UpdatedOther:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Updated successfully.\nVersion: %1");
    case Outcome::InstalledRestarting:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Update installed. The transmitter is restarting...");
    case Outcome::InstalledRestartLater:
        return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "Update installed.\nRestart the transmitter to apply it.");
    }
    return "";
}

QString FirmwareUpdateRun::failureMessage(Failure failure, const QString &text, const QString &deviceLabel,
                                          Wording wording)
{
    // The text of these failures is shown as it came, without translation.
    if (failure == Failure::Copy || failure == Failure::DeviceText)
        return text;
    const QString message = wording(words(failure));
    // Only these two texts contain %1. A new failure text that names the device has to be added to
    // this condition, or the marker stays visible. It is filled after translation, so a
    // translation can place it freely.
    return failure == Failure::NotConnected || failure == Failure::NoVersion ? message.arg(deviceLabel) : message;
}

QString FirmwareUpdateRun::outcomeMessage(Outcome outcome, const QString &version, Wording wording)
{
    const QString message = wording(words(outcome));
    // QString::arg() prints a warning when there is no marker to replace, as in the text for
    // Declined.
    return message.contains(QLatin1String("%1")) ? message.arg(version) : message;
}

const char *FirmwareUpdateRun::deviceLabelWords(int kind)
{
    switch (kind) {
    case Receiver: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "ORN Receiver");
    case Transmitter: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "ORN Transmitter");
    case TransmitterSoc: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "ORN Transmitter Software");
    default: return QT_TRANSLATE_NOOP("velarc::FirmwareUpdate", "ORN Transmitter Software (V2)");
    }
}

bool FirmwareUpdateRun::isNotInstalled(int kind, const QString &version)
{
    // An empty version says "not installed" for the V2 kind alone; for the others it does not.
    if (kind == TransmitterSocV2 && version.isEmpty())
        return true;
    // Relies on the order of the kinds, with the SoC ones last: a receiver or transmitter
    // reporting the same text still counts as installed.
    return kind >= TransmitterSoc && version == SocUnknownVersion;
}

} // namespace velarc
