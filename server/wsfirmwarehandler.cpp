/*
 * Drives one firmware update run for the API's clients and translates its states, steps and
 * endings into JSON. A start request passes the checks in startAction(); from then on the run's
 * signals lead. Steps go through the ApiSteps table, the endings through finishUpdate() and
 * failUpdate(), and both ways meet in push(). Lines from the devices travel the other way, from
 * the controller's signals into the run. State, kind and versions live in the run, so status
 * replies and pushes read the same source.
 */
#include "server/wsfirmwarehandler.h"

#include "core/appversion.h"
#include "core/velarccontroller.h"

#include <QJsonObject>

namespace velarc {

namespace {

// Indexed by WsFirmwareHandler::State in stageWord(), so the words must stand in the order of that
// enum. A state added in the middle needs its word at the same place, or every later state is
// reported under a wrong word.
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

using Step = FirmwareUpdateRun::Step;

// state() casts the run's number straight to State, which holds only while both enums count alike
// up to this value. A state added to or removed from this handler's list alone shifts the number
// and stops the build.
static_assert(int(WsFirmwareHandler::SocVerifyingVersion) == int(FirmwareUpdateRun::SocVerifyingVersion));

// How the API reports a step of a run: its progress (-1: the step's value)
// and its own words where they are not the run's.
struct ApiStep
{
    Step step;
    int progress;
    const char *message;
};
// Rows are found by step, so their order is free, but a step may have only one row. The fixed
// numbers are marks on the way to 100, which is left to finishUpdate(): the UF2 route stops at 97,
// the SoC route at 96.
const ApiStep ApiSteps[] = {
    {Step::AskingVersion, 5, nullptr},
    {Step::VersionRead, 10, nullptr},
    {Step::SocVersionRead, 10, nullptr},
    {Step::FetchingRelease, 15, nullptr},
    {Step::ReleaseRead, 20, "Current: %1, Latest: %2"},
    {Step::UpdateAvailable, 22, "New update available: %1 → %2"},
    {Step::Downloading, 25, nullptr},
    {Step::DownloadProgress, -1, "Downloading update... %1%"},
    {Step::Downloaded, 50, "Download complete."},
    {Step::EnteringBootloader, 55, nullptr},
    {Step::WaitingForDrive, 60, nullptr},
    {Step::DriveWait, 60, nullptr},
    {Step::DriveFound, 65, nullptr},
    {Step::Copying, 70, nullptr},
    {Step::Copied, 85, "Update installed."},
    {Step::WaitingForReboot, 90, nullptr},
    {Step::DriveStillMounted, 90, nullptr},
    {Step::Restarting, 90, nullptr},
    {Step::PortFound, 93, nullptr},
    {Step::Reconnecting, 95, "Reconnecting..."},
    {Step::Verifying, 97, nullptr},
    {Step::SocUpdating, 50, nullptr},
    {Step::SocProgress, 50, nullptr},
    {Step::SocInstalled, 95, "Verifying..."},
    {Step::SocVerifying, 96, nullptr},
};

// The API's messages are the run's words on one line, untranslated.
QString oneLine(const char *english)
{
    // Also passed to outcomeMessage() and failureMessage(), as the function that turns their
    // English words into the final text.
    return QString::fromUtf8(english).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QJsonObject refusal(const QString &event, const QString &message)
{
    return {{"event", event}, {"success", false}, {"message", message}};
}

} // namespace

// The run is a child of the handler and is deleted with it. Its kind is Receiver until the first
// start request sets another.
WsFirmwareHandler::WsFirmwareHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_run(new FirmwareUpdateRun(controller, FirmwareUpdateRun::Receiver, this))
{
    // No asker: the API asks no questions, a differing release is installed.
    connect(m_run, &FirmwareUpdateRun::stepReached, this, &WsFirmwareHandler::onRunStep);
    connect(m_run, &FirmwareUpdateRun::finished, this,
            [this](FirmwareUpdateRun::Outcome outcome, const QString &version) {
                finishUpdate(FirmwareUpdateRun::outcomeMessage(outcome, version, oneLine));
            });
    connect(m_run, &FirmwareUpdateRun::failed, this, [this](FirmwareUpdateRun::Failure failure, const QString &text) {
        failUpdate(FirmwareUpdateRun::failureMessage(failure, text, deviceLabel(kind()), oneLine));
    });
    // Without a controller no device lines arrive, and startAction() then refuses each start as
    // not connected.
    if (controller) {
        connect(controller, &VelarcController::receiverDataReceived, this, &WsFirmwareHandler::onVersionLine);
        connect(controller, &VelarcController::transmitterLineReceived, this, &WsFirmwareHandler::onVersionLine);
        // A transmitter line goes to both slots. Qt calls them in the order they were connected,
        // so the run sees it as a version line first and as a SoC line second.
        connect(controller, &VelarcController::transmitterLineReceived, this, &WsFirmwareHandler::onSocLine);
    }
}

WsFirmwareHandler::~WsFirmwareHandler() = default;

WsFirmwareHandler::State WsFirmwareHandler::state() const
{
    // The two ends are mapped by name because their numbers lie beyond the range that the
    // assertion above ties together.
    switch (m_run->state()) {
    case FirmwareUpdateRun::Done: return Done;
    case FirmwareUpdateRun::Failed: return Failed;
    case FirmwareUpdateRun::OtaChecking:
    case FirmwareUpdateRun::OtaUpdating: return Idle; // never started here
    default: return State(m_run->state());
    }
}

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
    // Case does not matter: "SOC" and "Software" both give 2. A word that matches none gives 0,
    // the receiver.
    const QString w = word.toLower();
    if (w == QLatin1String("soc") || w == QLatin1String("software"))
        return 2;
    if (w == QLatin1String("transmitter"))
        return 1;
    return 0;
}

QString WsFirmwareHandler::deviceLabel(int kind)
{
    // Kinds other than 0 and 2 take the label of 1, so a kind such as 7 is not passed on to the
    // run's label lookup.
    return QString::fromLatin1(FirmwareUpdateRun::deviceLabelWords(kind == 0 || kind == 2 ? kind : 1));
}

QString WsFirmwareHandler::stageWord(int state)
{
    // Keeps the index inside StageWords; a number outside the enum gives a null string.
    if (state < 0 || state > Failed)
        return QString();
    return QString::fromLatin1(StageWords[state]);
}

QJsonObject WsFirmwareHandler::startAction(const QString &event, const QJsonObject &data)
{
    // A "device" that is not a JSON string reads as empty and is refused as missing.
    const QString device = data.value(QLatin1String("device")).toString();
    if (device.isEmpty())
        return refusal(event, QStringLiteral("Missing 'device' parameter (receiver|transmitter|soc)"));
    // Has to come before setKind(), which would otherwise change the device under a run in
    // progress, and with it the label on that run's pushes.
    if (m_run->isRunning())
        return refusal(event, QStringLiteral("Firmware operation already in progress"));
    // The connection test and the label below read kind(), so it is set before them.
    m_run->setKind(deviceKindFromName(device));
    VelarcController *c = controller();
    // Kinds 1 and 2 share the transmitter's serial connection; only the receiver has one of its
    // own. A null controller counts as not open, so the code after the refusal can use c.
    const bool open = c && (kind() == 0 ? c->isReceiverConnected() : c->isSerialConnected());
    if (!open)
        return refusal(event, QStringLiteral("Device not connected: %1").arg(deviceLabel(kind())));
    // "DFU" and "SOC_UPDATE_AUTO:" take the device off the radio link: never
    // while the car is being driven.
    if (c->isRunning())
        return refusal(event, QStringLiteral("Stop transmission first"));

    // Success in the reply means only that the run was started. Its outcome comes later, as a
    // "done" or "error" push.
    m_run->start();
    return {{"event", event}, {"success", true}};
}

QJsonObject WsFirmwareHandler::firmwareStatus(const QString &event) const
{
    QJsonObject d{{"state", stageWord(state())}, {"device", deviceLabel(kind())}};
    // A version that the run does not know yet is left out rather than sent as an empty string,
    // here and in push().
    if (!m_run->currentVersion().isEmpty())
        d.insert(QLatin1String("currentVersion"), m_run->currentVersion());
    if (!m_run->latestVersion().isEmpty())
        d.insert(QLatin1String("remoteVersion"), m_run->latestVersion());
    return {{"event", event}, {"data", d}};
}

QJsonObject WsFirmwareHandler::appVersion(const QString &event)
{
    const QString version = applicationVersion();
    const QStringList parts = version.split(QLatin1Char('.'));
    // value() gives an empty string past the end of the list and toInt() gives 0 for text that is
    // no number, so "2.5" is reported as 2, 5 and 0.
    return {{"event", event},
            {"data", QJsonObject{{"version", version},
                                 {"versionMajor", parts.value(0).toInt()},
                                 {"versionMinor", parts.value(1).toInt()},
                                 {"versionPatch", parts.value(2).toInt()}}}};
}

void WsFirmwareHandler::push(const QString &stage, const QString &message, int progress)
{
    QJsonObject d{{"device", deviceLabel(kind())}, {"state", stage}, {"message", message}, {"progress", progress}};
    if (!m_run->currentVersion().isEmpty())
        d.insert(QLatin1String("currentVersion"), m_run->currentVersion());
    if (!m_run->latestVersion().isEmpty())
        d.insert(QLatin1String("remoteVersion"), m_run->latestVersion());
    emit pushEvent(QStringLiteral("event_firmware_progress"), d);
}

void WsFirmwareHandler::finishUpdate(const QString &message)
{
    // The stage is written out instead of taken from state(), so it does not depend on whether the
    // run has already changed its state when it signals the end.
    push(QStringLiteral("done"), message, 100);
}

void WsFirmwareHandler::failUpdate(const QString &message)
{
    push(QStringLiteral("error"), message, 0);
}

void WsFirmwareHandler::onVersionLine(const QString &line)
{
    m_run->onVersionLine(line);
}

void WsFirmwareHandler::onSocLine(const QString &line)
{
    // Unlike the dialog, "SOC_UPDATE_ERROR:" ends nothing once a run is over.
    const State s = state();
    // In SocDownloadingVersion and in the states of the UF2 route a line is dropped here.
    if (s == SocCheckingVersion || s == SocAutoUpdating || s == SocVerifyingVersion)
        m_run->onSocLine(line);
}

void WsFirmwareHandler::onRunStep(FirmwareUpdateRun::Step step, int value, const QString &text)
{
    const ApiStep *row = nullptr;
    for (const ApiStep &r : ApiSteps) {
        if (r.step == step)
            row = &r;
    }
    if (!row)
        return; // the second-generation SoC's steps: not run here
    const QString current = m_run->currentVersion();
    const QString latest = m_run->latestVersion();
    QString message = QString::fromUtf8(row->message ? row->message : FirmwareUpdateRun::words(step));
    // Fills the placeholders. A step whose text holds %1 needs a case here, or the client gets the
    // bare placeholder.
    switch (step) {
    case Step::VersionRead: message = message.arg(current); break;
    case Step::SocVersionRead:
        message = message.arg(FirmwareUpdateRun::isNotInstalled(kind(), current) ? QStringLiteral("Not installed")
                                                                                  : current);
        break;
    case Step::UpdateAvailable:
        if (kind() == FirmwareUpdateRun::TransmitterSoc)
            message = QStringLiteral("New version available: %1 → %2");
        // One arg() call fills both places in a single pass, so a percent sign inside the first
        // version cannot be taken for the second place.
        message = message.arg(current, latest);
        break;
    case Step::ReleaseRead: message = message.arg(current, latest); break;
    case Step::DownloadProgress:
    case Step::DriveWait: message = message.arg(value); break;
    // The text that comes with the step replaces the run's standing words.
    case Step::SocProgress: message = text; break;
    default: break;
    }
    // The reconnect step runs in the restart wait; its push already speaks
    // of the verification it leads to.
    const QString stage = step == Step::Reconnecting ? QStringLiteral("verifying_version") : stageWord(state());
    // DownloadProgress with value 40 pushes 40 as progress, while Copied pushes 85 whatever its
    // value.
    push(stage, message, row->progress < 0 ? value : row->progress);
}

} // namespace velarc
