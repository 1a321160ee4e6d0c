// The main window's openers of the setup dialogs: each dialog edits a copy of
// one record, and only an accepted dialog hands it to one controller setter.

#include "app/mainwindow.h"

#include "app/dashboardwidget.h"
#include "app/onboardingwizard.h"
#include "core/steeringmonitor.h"
#include "core/velarccontroller.h"
#include "firmware/ui/firmwareupdatedialog.h"
#include "firmware/ui/receiverv4updatedialog.h"
#include "kivoui/loopturn.h"
#include "kivoui/txbutton.h"
#include "link/ui/transmissionview.h"
#include "motion/ui/ffbmotionpreviewdialog.h"
#include "motion/ui/motioncalibrationdialog.h"
#include "motion/ui/motionoutputdialog.h"
#include "profiles/profilemanager.h"
#include "setup/axisconfigdialog.h"
#include "setup/buttonconfigdialog.h"
#include "setup/escconfigdialog.h"
#include "setup/ledconfigdialog.h"
#include "setup/radiocalibrationdialog.h"
#include "setup/radiocalibrationresult.h"
#include "setup/wheelffbdialog.h"

#include <QMessageBox>
#include <QScreen>

using velarc::VelarcController;

namespace {

// The tab it opens on is built in a stretch of its own, not in the show.
void runTransmissionView(velarc::TransmissionView &view)
{
    // The caller must have chosen the tab by now, as only the current one is built here. The event
    // loop gets a turn before and after the build, so that building and showing do not block the
    // window in one go.
    kivo::letTheLoopTurn();
    view.buildCurrentTab();
    kivo::letTheLoopTurn(&view);
    view.exec();
}

} // namespace

// Gives an empty id when there is no controller or no profile manager. Two empty ids compare
// equal, so profileUnchangedSince() then lets the edit through.
QString MainWindow::activeProfileId() const
{
    velarc::ProfileManager *pm = m_controller ? m_controller->profileManager() : nullptr;
    return pm ? pm->activeProfileId() : QString();
}

// Not a pure test: on a mismatch it also tells the user that nothing was saved. Call it only when
// there is an edit to save, or a cancelled dialog would raise the warning.
bool MainWindow::profileUnchangedSince(const QString &profileId)
{
    // The dialog ran in a nested event loop where the phone app may have
    // switched profiles: its copy belongs to the one it was opened on.
    if (activeProfileId() == profileId)
        return true;
    QMessageBox::warning(this, tr("Profile Changed"),
                         tr("The active profile changed while this dialog was open. Nothing was saved."));
    return false;
}

// The pattern shared with the button and LED dialogs: note the profile, fill the dialog with a
// copy, run it, and write back only if it was accepted and the profile is still the same.
void MainWindow::onConfigureAxes()
{
    if (!m_controller)
        return;
    // Must be read before the dialog opens, since it is the reference for the comparison
    // afterwards.
    const QString profileId = activeProfileId();
    // The Calibration page's tabs are built while the dialog is up.
    velarc::AxisConfigDialog dialog(m_controller, this, velarc::AxisConfigDialog::Build::InSteps);
    dialog.setAxisSettings(m_controller->axisSettings());
    kivo::letTheLoopTurn(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The result is copied out before the check, which may itself run a message box.
    const velarc::AxisSettings edited = dialog.axisSettings();
    if (profileUnchangedSince(profileId))
        m_controller->setAxisSettings(edited);
}

// Differs from the other editors because this dialog sends steering values to the controller while
// it is open. A profile switch therefore needs repair even after Cancel, so the ids are compared
// before the result is looked at.
void MainWindow::onConfigureEsc()
{
    if (!m_controller)
        return;
    const QString profileId = activeProfileId();
    velarc::EscConfigDialog dialog(m_controller, this);
    dialog.setAxisSettings(m_controller->axisSettings());
    // Capturing the local dialog by reference works because the connection ends when the dialog,
    // its sender, is destroyed at the end of this method.
    connect(&dialog, &velarc::EscConfigDialog::radioCalibrationRequested, this,
            [this, &dialog] { applyRadioCalibration(dialog); });
    kivo::letTheLoopTurn(&dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const velarc::AxisSettings edited = dialog.axisSettings();
    if (activeProfileId() != profileId) {
        // The live pushes and the restore on Cancel carried the other
        // profile's steering: put back the active profile's own.
        if (velarc::ProfileManager *pm = m_controller->profileManager()) {
            // Example: the dialog opened on a profile with centre 1500 and the phone switched to
            // one with 1520. Cancel restores 1500, so the 1520 of the now active profile is sent
            // again here.
            const velarc::AxisSettings own = pm->activeAxisSettings();
            m_controller->setSteeringEndpoints(own.steeringLeft, own.steeringCenter, own.steeringRight);
        }
        // Called for its message only, the ids being known to differ. After Cancel it is left out,
        // as the user did not expect anything to be saved.
        if (accepted)
            profileUnchangedSince(profileId);
        return;
    }
    if (accepted)
        m_controller->setAxisSettings(edited);
}

// Runs while the ESC dialog is still open beneath it. The results go into that dialog's fields,
// not into the profile; they are stored only if the user then accepts the ESC dialog.
void MainWindow::applyRadioCalibration(velarc::EscConfigDialog &escDialog)
{
    // The wizard's own serial traffic fails on purpose now and then: no boxes.
    m_suppressErrors = true;
    velarc::RadioCalibrationDialog wizard(m_controller, this);
    kivo::letTheLoopTurn(&wizard);
    const int result = wizard.exec();
    // Reset before the result is tested, so that the early return for a cancelled wizard cannot
    // leave error boxes switched off.
    m_suppressErrors = false;
    if (result != QDialog::Accepted)
        return;
    velarc::loadRadioCalibration(escDialog, wizard);
    // Each arg() fills the lowest placeholder left, so the six calls must stay in the order %1 to
    // %6.
    QMessageBox::information(this, tr("Calibration Applied"),
                             tr("Radio calibration values have been applied to the ESC settings.\n\n"
                                "Throttle: Max=%1 | Neutral=%2 | Reverse=%3\n"
                                "Steering: Left=%4 | Center=%5 | Right=%6\n\n"
                                "Click 'Apply' to save these settings to your profile.")
                                 .arg(wizard.throttleMax())
                                 .arg(wizard.throttleNeutral())
                                 .arg(wizard.throttleReverse())
                                 .arg(wizard.steeringLeft())
                                 .arg(wizard.steeringCenter())
                                 .arg(wizard.steeringRight()));
}

void MainWindow::onConfigureButtons()
{
    if (!m_controller)
        return;
    // Checked before the dialog is built, so without a wheel base no mapping is copied or changed.
    if (!m_controller->isWheelBaseConnected()) {
        QMessageBox::warning(this, tr("Wheel Base Required"),
                             tr("Please connect a wheel base before configuring buttons."));
        return;
    }
    const QString profileId = activeProfileId();
    velarc::ButtonConfigDialog dialog(m_controller, this);
    dialog.setButtonMappings(m_controller->buttonMappings());
    kivo::letTheLoopTurn(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const velarc::ButtonMappingSet edited = dialog.buttonMappings();
    if (profileUnchangedSince(profileId))
        m_controller->setButtonMappings(edited);
}

void MainWindow::onConfigureLed()
{
    if (!m_controller)
        return;
    const QString profileId = activeProfileId();
    velarc::LedConfigDialog dialog(m_controller, this);
    dialog.setLedSettings(m_controller->ledSettings());
    kivo::letTheLoopTurn(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const velarc::LedSettings edited = dialog.ledSettings();
    if (profileUnchangedSince(profileId))
        m_controller->setLedSettings(edited);
}

// The dialog's result is not used and nothing is written back here. The status is refreshed after
// either outcome, as the dialog had the controller at hand while it ran.
void MainWindow::onConfigureWheelFfb()
{
    if (!m_controller)
        return;
    velarc::WheelFfbDialog dialog(m_controller, this);
    kivo::letTheLoopTurn(&dialog);
    dialog.exec();
    updateFfbMotionStatus();
}

void MainWindow::onConfigureMotionOutput()
{
    if (!m_controller)
        return;
    velarc::MotionOutputDialog dialog(m_controller, this);
    kivo::letTheLoopTurn(&dialog);
    dialog.exec();
    updateFfbMotionStatus();
}

void MainWindow::onMotionCalibration()
{
    if (!m_controller)
        return;
    velarc::MotionCalibrationDialog dialog(m_controller, this);
    kivo::letTheLoopTurn(&dialog);
    dialog.exec();
}

void MainWindow::onOpenFfbMotionPreview()
{
    if (!m_controller)
        return;
    // Lives on the heap because show() returns at once; a local object would be destroyed when
    // this slot ends. It deletes itself on closing, and each click opens another one.
    auto *preview = new velarc::FfbMotionPreviewDialog(m_controller, this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    kivo::letTheLoopTurn(preview);
    preview->show();
}

void MainWindow::onOpenOnboarding()
{
    velarc::OnboardingWizard wizard(m_controller, this);
    // Both requests are served while the wizard is still inside exec(), so the axis dialog opens
    // in a further nested loop and control returns to the wizard when it closes.
    connect(&wizard, &velarc::OnboardingWizard::requestOpenAxisConfig, this, &MainWindow::onConfigureAxes);
    connect(&wizard, &velarc::OnboardingWizard::requestStartTransmission, this, &MainWindow::startFromSetupGuide);
    kivo::letTheLoopTurn(&wizard);
    wizard.exec();
}

void MainWindow::startFromSetupGuide()
{
    // Through the transmit button, so the pedal check still comes first; only
    // when it offers a start, never a stop.
    if (!m_txButton)
        return;
    // Brings the button up to date first, since the next line decides by its enabled flag and
    // state.
    updateUiState();
    if (m_txButton->isEnabled() && m_txButton->state() == kivo::TxButton::Go)
        m_txButton->click();
}

void MainWindow::onOpenDashboard()
{
    // Parentless on purpose: it stays open, and the program with it, when
    // the main window is closed behind it.
    auto *dashboard = new velarc::DashboardWidget(m_controller, nullptr);
    // No parent will free the widget, so it has to free itself on closing.
    dashboard->setAttribute(Qt::WA_DeleteOnClose);
    // Without a window manager full screen is only a hint: cover this
    // window's screen ourselves.
    if (QScreen *s = screen())
        dashboard->setGeometry(s->geometry());
    dashboard->showFullScreen();
    dashboard->setFocus(Qt::OtherFocusReason);
}

// Takes a dialog that the caller owns and runs it to its end with error boxes off. The flag is a
// plain bool shared with applyRadioCalibration() and does not count: whichever run ends first
// turns the boxes on again.
void MainWindow::runFirmwareDialog(QDialog &dialog)
{
    // The port drops and comes back during an update on purpose: no boxes.
    m_suppressErrors = true;
    kivo::letTheLoopTurn(&dialog);
    dialog.exec();
    m_suppressErrors = false;
}

// Uses m_controller unchecked. Callers put their null test to the left of the ||, which skips this
// call when there is no controller; keep that order.
bool MainWindow::transmitterPortOpen(const QString &title, const QString &text)
{
    if (m_controller->isSerialConnected())
        return true;
    QMessageBox::warning(this, title, text);
    return false;
}

// Asks for no open transmitter port, in line with its row in the firmware table, which is not
// marked as needing the transmitter.
void MainWindow::onUpdateReceiverFirmware()
{
    if (!m_controller)
        return;
    velarc::FirmwareUpdateDialog dialog(m_controller, velarc::FirmwareUpdateDialog::Receiver, this);
    runFirmwareDialog(dialog);
    // While boxes are suppressed onError() returns before its own updateUiState(), so the page
    // catches up here with what happened to the port.
    updateUiState();
}

void MainWindow::onUpdateReceiverV4Firmware()
{
    if (!m_controller)
        return;
    velarc::ReceiverV4UpdateDialog dialog(m_controller, this);
    runFirmwareDialog(dialog);
    updateUiState();
}

void MainWindow::onUpdateTransmitterFirmware()
{
    if (!m_controller
        || !transmitterPortOpen(tr("ORN Transmitter Required"),
                                tr("Please connect the ORN Transmitter before updating firmware.")))
        return;
    velarc::FirmwareUpdateDialog dialog(m_controller, velarc::FirmwareUpdateDialog::Transmitter, this);
    runFirmwareDialog(dialog);
    updateUiState();
}

void MainWindow::onUpdateTransmitterSocFirmware()
{
    if (!m_controller
        || !transmitterPortOpen(tr("ORN Transmitter SOC Update"),
                                tr("Please connect the ORN Transmitter first.\n"
                                   "The SOC update is performed over the USB serial connection.")))
        return;
    velarc::FirmwareUpdateDialog dialog(m_controller, velarc::FirmwareUpdateDialog::TransmitterSoc, this);
    runFirmwareDialog(dialog);
}

void MainWindow::onUpdateTransmitterSocFirmwareV2()
{
    if (!m_controller
        || !transmitterPortOpen(tr("ORN Transmitter SOC Update (V2)"),
                                tr("Please connect the ORN Transmitter first.\n"
                                   "The SOC update is performed over the USB serial connection.")))
        return;
    velarc::FirmwareUpdateDialog dialog(m_controller, velarc::FirmwareUpdateDialog::TransmitterSocV2, this);
    runFirmwareDialog(dialog);
}

void MainWindow::onConfigureReceiver()
{
    if (!m_controller)
        return;
    // The other tabs are built while the dialog is up.
    velarc::TransmissionView view(m_controller, this, {}, velarc::TransmissionView::Build::InSteps);
    // Has to come before runTransmissionView(), which builds whichever tab is current at that
    // moment.
    view.showReceiverTab();
    runTransmissionView(view);
}

// With rfSettings false no tab is chosen here, and the view opens on the one it starts with.
void MainWindow::onConfigureTransmission(bool rfSettings)
{
    if (!m_controller)
        return;
    velarc::TransmissionView view(m_controller, this, {}, velarc::TransmissionView::Build::InSteps);
    if (rfSettings)
        view.showRfSettingsTab();
    runTransmissionView(view);
}
