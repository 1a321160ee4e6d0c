// The dialog as a view of its run: the start button, the steps as the
// status line, the detail line and the bar show them, the two ends and the
// Yes/No questions.

#include "firmware/ui/firmwareupdatedialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace velarc {

namespace {

using Step = FirmwareUpdateRun::Step;

// Looks the run's shared English up under "velarc::FirmwareUpdate" rather than the dialog's own
// context, which tr() would use. outcomeMessage() and failureMessage() get this function as an
// argument, so their texts are looked up in the same place.
QString flowText(const char *english)
{
    return QCoreApplication::translate("velarc::FirmwareUpdate", english);
}

} // namespace

// Start, retry and cancel share this slot. The run's state decides which one a click means, not
// the button's caption: in OtaUpdating on a TransmitterSocV2 it cancels, otherwise it starts a
// run.
void FirmwareUpdateDialog::onStart()
{
    if (m_kind == TransmitterSocV2 && m_run->state() == OtaUpdating) {
        m_status->setText(tr("Cancelling update..."));
        // Disabled so that a second click can't ask for the cancel twice. The OtaCancelled step or
        // a failure enables the button again.
        m_startButton->setEnabled(false);
        m_run->cancelOta();
        return;
    }
    // The view is reset before start(), so that a step reported from inside that call would not be
    // wiped out again.
    m_startButton->setEnabled(false);
    m_detail->clear();
    m_progress->hide();
    m_instructionsCard->hide();
    if (m_receiverCard)
        m_receiverCard->hide();
    m_run->start();
}

// The run decides what counts as not installed for this kind; other version texts pass through
// unchanged.
QString FirmwareUpdateDialog::shownVersion(const QString &version) const
{
    return FirmwareUpdateRun::isNotInstalled(m_kind, version) ? tr("Not installed") : version;
}

void FirmwareUpdateDialog::onRunStep(FirmwareUpdateRun::Step step, int value, const QString &text)
{
    // Null for a step without shared words. Such a step words itself below with tr() or only moves
    // the bar, so the empty string is never shown.
    const char *words = FirmwareUpdateRun::words(step);
    const QString shared = words ? flowText(words) : QString();
    const QString current = m_run->currentVersion();
    const QString latest = m_run->latestVersion();
    switch (step) {
    case Step::AskingVersion:
    case Step::OtaChecking:
        m_status->setText(shared);
        setProgress(5);
        break;
    case Step::VersionRead:
    case Step::SocVersionRead:
        // The shared text is translated first and its placeholder filled afterwards, which leaves
        // a translation free to move the version within the sentence.
        m_detail->setText(shared.arg(shownVersion(current)));
        setProgress(10);
        break;
    case Step::FetchingRelease:
        m_status->setText(shared);
        setProgress(15);
        break;
    case Step::ReleaseRead:
        m_detail->setText(tr("Current: %1\nLatest:  %2").arg(current, latest));
        setProgress(20);
        break;
    case Step::OtaCheckRead:
        m_detail->setText(tr("Current: %1\nLatest:  %2").arg(shownVersion(current), latest));
        setProgress(10);
        break;
    case Step::UpdateAvailable: m_status->setText(tr("New update available! %1 → %2").arg(current, latest)); break;
    case Step::Downloading:
        m_status->setText(shared);
        setProgress(25);
        break;
    // The value goes to the bar unscaled. The run has to map its bytes itself, to land between the
    // 25 of Downloading and the 50 of Downloaded.
    case Step::DownloadProgress: setProgress(value); break;
    case Step::Downloaded: setProgress(50); break;
    case Step::SocUpdating:
        m_status->setText(shared);
        setProgress(50);
        break;
    case Step::EnteringBootloader:
        m_status->setText(shared);
        setProgress(55);
        break;
    case Step::WaitingForDrive:
        m_status->setText(shared);
        setProgress(60);
        break;
    // Here the value fills the placeholder in the text and leaves the bar alone.
    case Step::DriveWait: m_status->setText(shared.arg(value)); break;
    case Step::DriveFound: m_detail->setText(shared); break;
    case Step::Copying:
        m_status->setText(shared);
        setProgress(70);
        break;
    case Step::Copied: setProgress(85); break;
    case Step::WaitingForReboot:
        m_status->setText(shared);
        setProgress(90);
        break;
    case Step::DriveStillMounted:
    case Step::Restarting:
    case Step::PortFound:
    case Step::Verifying: m_status->setText(shared); break;
    case Step::Reconnecting:
        m_status->setText(tr("Reconnecting to %1...").arg(deviceLabel(m_kind)));
        setProgress(95);
        break;
    case Step::SocProgress:
        m_status->setText(text);
        // These reports bring a text but no percentage, so the bar moves by 15 each time: from 50
        // at SocUpdating to 65, 80, then 90, where it stays. The cap keeps room for the 95 of
        // SocInstalled.
        setProgress(qMin(m_progress->value() + 15, 90));
        break;
    case Step::SocInstalled: setProgress(95); break;
    case Step::SocVerifying:
        m_status->setText(shared);
        setProgress(96);
        break;
    case Step::OtaStarted:
        m_status->setText(tr("Starting update..."));
        // The check left the bar at 10; from here the device's own percentage drives it, starting
        // from zero.
        setProgress(0);
        m_startButton->setText(tr("Cancel"));
        m_startButton->setEnabled(true);
        break;
    case Step::OtaDownloading:
    case Step::OtaInstalling:
        // A report without a percentage leaves the bar where it is instead of throwing it back to
        // zero.
        if (value > 0)
            setProgress(value);
        m_status->setText(step == Step::OtaInstalling ? tr("Installing update…") : tr("Downloading update…"));
        break;
    case Step::OtaInstalled: setProgress(100); break;
    case Step::OtaCancelled:
        m_status->setText(tr("Update cancelled."));
        m_detail->clear();
        m_startButton->setText(tr("Check for Updates"));
        m_startButton->setEnabled(true);
        break;
    }
}

void FirmwareUpdateDialog::onRunFinished(FirmwareUpdateRun::Outcome outcome, const QString &version)
{
    // The second-generation SoC's version is shown as the check showed it.
    const QString v = m_kind == TransmitterSocV2 ? shownVersion(version) : version;
    finishUpdate(FirmwareUpdateRun::outcomeMessage(outcome, v, flowText));
}

void FirmwareUpdateDialog::onRunFailed(FirmwareUpdateRun::Failure failure, const QString &text)
{
    failUpdate(FirmwareUpdateRun::failureMessage(failure, text, deviceLabel(m_kind), flowText));
}

// Leaves the bar where the run stopped and turns the start button into Retry. show() is there
// because finishUpdate() hides that button.
void FirmwareUpdateDialog::failUpdate(const QString &message)
{
    m_status->setText(tr("Error: %1").arg(message));
    m_detail->setText(tr("Please close this dialog and try again."));
    m_startButton->setEnabled(true);
    m_startButton->setText(tr("Retry"));
    m_startButton->show();
}

// Ends the flow for good in this dialog: with the start button hidden, only closing is left.
void FirmwareUpdateDialog::finishUpdate(const QString &message)
{
    m_status->setText(message);
    setProgress(100);
    m_startButton->hide();
    m_closeButton->setText(tr("Done"));
}

// Shows the bar on every call because onStart() hides it; the first step with a value brings it
// back.
void FirmwareUpdateDialog::setProgress(int value)
{
    m_progress->show();
    m_progress->setValue(value);
}

// exec() runs an event loop of its own, so serial lines and timers go on while the box is open. An
// answer other than Yes, such as closing the box, counts as No.
bool FirmwareUpdateDialog::askYesNo(const FirmwareUpdateRun::Question &question)
{
    QString title;
    QString text;
    if (question.kind == FirmwareUpdateRun::Question::RestartAfterInstall) {
        title = tr("Update Installed");
        text = tr("The update was installed successfully.\n\nThe transmitter must restart to boot the new "
                  "firmware. Restart now?");
    } else if (m_kind == TransmitterSocV2) {
        title = tr("Update Available");
        // Both versions go into one arg() call, which fills the placeholders in a single pass: a
        // "%2" inside the first version would stay as text.
        text = tr("A new version is available.\n\nCurrent: %1\nLatest:  %2")
                   .arg(shownVersion(m_run->currentVersion()), m_run->latestVersion());
        if (!question.notes.isEmpty())
            text += tr("\n\nWhat's new:\n%1").arg(question.notes);
        text += tr("\n\nDo you want to update now?");
    } else {
        title = tr("Update Available");
        text = tr("A new version is available.\n\nCurrent: %1\nLatest:  %2\n\nDo you want to update now?")
                   .arg(m_run->currentVersion(), m_run->latestVersion());
    }
    // Versions and release notes come from the device and the release files:
    // shown as the characters they are, never as markup.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace velarc
