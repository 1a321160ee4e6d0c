// Snapshot mode: the window photographs its pages, the collapsed rail and,
// on request, its dialogs, from timers in the event loop, then quits.

#include "app/mainwindow.h"

#include "app/dashboardsettingsdialog.h"
#include "app/disclaimerdialog.h"
#include "app/onboardingwizard.h"
#include "app/pedalverificationdialog.h"
#include "app/snapshotplan.h"
#include "core/velarccontroller.h"
#include "firmware/ui/firmwareupdatedialog.h"
#include "firmware/ui/receiverv4updatedialog.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "kivoui/sidebar.h"
#include "link/ui/transmissionview.h"
#include "motion/ui/motionoutputdialog.h"
#include "motion/ui/motionwebdialog.h"
#include "profiles/ui/profilemanagerdialog.h"
#include "server/ui/webstatusdialog.h"
#include "setup/axisconfigdialog.h"
#include "setup/buttonconfigdialog.h"
#include "setup/escconfigdialog.h"
#include "setup/ledconfigdialog.h"
#include "setup/radiocalibrationdialog.h"
#include "setup/wheelffbdialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace snapshot = velarc::snapshot;

namespace {

// A plain address on a private LAN, as the phone would reach the panel.
constexpr const char *ExampleMotionWebUrl = "http://192.168.1.50:8090";

// One entry of the dialog tour. It holds a recipe instead of a dialog, so nothing is constructed
// until the entry's turn comes.
struct DialogShot
{
    // Becomes part of the picture's file name, so renaming an entry renames its picture.
    const char *name;
    // Builds and loads the dialog with the window as parent; nothing is ever
    // handed back. Empty for a dialog this version does not have: its number
    // and time stay, so the later files keep theirs.
    std::function<QDialog *()> build;
};

// A template because the helicopter dialogs are loaded through a method of the same name on their
// own classes. It returns the pointer it was given, so creating and loading fit in one expression.
template<typename Dialog>
Dialog *withHelicopterConfig(Dialog *dialog, velarc::VelarcController *c)
{
    dialog->setHelicopterConfig(c->helicopterConfig());
    return dialog;
}

// The order of this table fixes each dialog's number and its time in the run, so an entry inserted
// in the middle renumbers those after it. The lambdas copy the window and controller pointers, and
// both objects have to live until the last dialog is built.
std::vector<DialogShot> dialogShots(MainWindow *w)
{
    velarc::VelarcController *c = w->controller();
    return {
        {"axis",
         [w, c] {
             // Dialogs that edit settings are loaded with the controller's current values before
             // they are returned, so the picture shows those values.
             auto *d = new velarc::AxisConfigDialog(c, w);
             d->setAxisSettings(c->axisSettings());
             return d;
         }},
        {"drive",
         [w, c] {
             auto *d = new velarc::EscConfigDialog(c, w);
             d->setAxisSettings(c->axisSettings());
             return d;
         }},
        {"buttons",
         [w, c] {
             auto *d = new velarc::ButtonConfigDialog(c, w);
             d->setButtonMappings(c->buttonMappings());
             return d;
         }},
        {"led",
         [w, c] {
             auto *d = new velarc::LedConfigDialog(c, w);
             d->setLedSettings(c->ledSettings());
             return d;
         }},
        {"transmission", [w, c] { return new velarc::TransmissionView(c, w); }},
        {"ffb", [w, c] { return new velarc::WheelFfbDialog(c, w); }},
        {"motion-output", [w, c] { return new velarc::MotionOutputDialog(c, w); }},
        {"radio-cal", [w, c] { return new velarc::RadioCalibrationDialog(c, w); }},
        {"pedal-verify", [w, c] { return new velarc::PedalVerificationDialog(c, w); }},
        {"onboarding", [w, c] { return new velarc::OnboardingWizard(c, w); }},
        {"fw-receiver",
         [w, c] { return new velarc::FirmwareUpdateDialog(c, velarc::FirmwareUpdateDialog::Receiver, w); }},
        {"fw-receiver-v4", [w, c] { return new velarc::ReceiverV4UpdateDialog(c, w); }},
        {"fw-soc-v2",
         [w, c] { return new velarc::FirmwareUpdateDialog(c, velarc::FirmwareUpdateDialog::TransmitterSocV2, w); }},
        {"web-status", [w] { return w->createWebStatusDialog(); }},
        {"profiles", [w, c] { return new velarc::ProfileManagerDialog(c->profileManager(), w); }},
        {"disclaimer", [w] { return new velarc::DisclaimerDialog(w); }},
        {"heli-config", [w, c] { return withHelicopterConfig(new velarc::HelicopterConfigDialog(c, w), c); }},
        {"heli-fly", [w, c] { return withHelicopterConfig(new velarc::HelicopterFlySettingsDialog(w), c); }},
        {"heli-curves", [w, c] { return withHelicopterConfig(new velarc::HelicopterCurvesDialog(w), c); }},
        {"heli-arming", [w, c] { return withHelicopterConfig(new velarc::HelicopterElrsDialog(w), c); }},
        {"dash-settings", [w] { return new velarc::DashboardSettingsDialog(velarc::DashboardSettings(), w); }},
        {"motion-web", [w] { return new velarc::MotionWebDialog(QString::fromLatin1(ExampleMotionWebUrl), w); }},
        {"msgbox",
         [w] {
             // The texts are translated in the context of MainWindow, because a free function has
             // no tr of its own.
             return new QMessageBox(QMessageBox::Information, MainWindow::tr("About Input Monitor"),
                                    MainWindow::tr("View real-time input values from your connected devices."),
                                    QMessageBox::Ok, w);
         }},
    };
}

} // namespace

// Sets up the whole run as single-shot timers and returns at once; no picture exists yet at that
// point. The delays count from this call and not from the step before, so a slow step does not
// push back the later ones.
void MainWindow::captureSnapshots(const QString &dir)
{
    // Precise timers throughout: a coarse one may drift by 5 %, which at
    // these delays would let the steps run into each other.
    const auto at = [this](int ms, auto &&step) { QTimer::singleShot(ms, Qt::PreciseTimer, this, step); };

    // An empty folder is the working directory, which exists. Failures here
    // and in the saves are silent: the run still ends on time.
    if (!dir.isEmpty())
        QDir().mkpath(dir);

    // With the variable unset or not readable as a size, the window keeps the size it has.
    // Otherwise showNormal comes first, because a maximized or full-screen window does not simply
    // take on a new size.
    if (const std::optional<QSize> size = snapshot::parseWindowSize(qEnvironmentVariable(snapshot::SizeVariable))) {
        showNormal();
        resize(*size);
    }

    for (int k = 0; k < int(snapshot::Pages.size()); ++k) {
        const int page = snapshot::Pages[std::size_t(k)].pageIndex;
        at(snapshot::pageShowMs(k), [this, page] { showPage(page); });
        // The grab waits GrabDelayMs after showPage, which gives the animated page change time to
        // settle. The folder and index are captured by value, since this method has long returned
        // when the timer fires.
        at(snapshot::pageShowMs(k) + snapshot::GrabDelayMs, [this, dir, k] { captureSnapshotPage(dir, k); });
    }

    at(snapshot::SidebarMs, [this] {
        showPage(CarPage);
        m_sidebar->setCollapsed(true, false);
    });
    // The method called here also expands the rail again, so the collapsed state lasts for this
    // one picture.
    at(snapshot::SidebarMs + snapshot::GrabDelayMs, [this, dir] { captureSnapshotSidebar(dir); });

    // Counts the scheduled dialogs. It gives each one its number and time and also sets the moment
    // to quit; without dialogs it stays 0.
    int steps = 0;
    // The variable just has to be set; its value is not looked at.
    if (qEnvironmentVariableIsSet(snapshot::DialogsVariable)) {
        const std::vector<DialogShot> shots = dialogShots(this);
        Q_ASSERT(shots.size() == std::size_t(snapshot::DialogCount));
        for (const DialogShot &shot : shots) {
            // Numbers run on from FirstDialogNumber: the third entry has steps at 2 and gets
            // FirstDialogNumber + 2.
            const int number = snapshot::FirstDialogNumber + steps;
            const QString path = snapshot::dialogFile(dir, number, QString::fromLatin1(shot.name));
            // The recipe is copied into the lambda because the table is a local that is gone
            // before the timer fires.
            at(snapshot::dialogShowMs(steps), [this, build = shot.build, path] {
                if (!build)
                    return;
                QDialog *dialog = build();
                // The window is the dialog's parent and would keep it until the end; with this
                // attribute, the close after the grab deletes it.
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                // Returns at once, unlike exec, so the grab can be scheduled right below.
                dialog->show();
                // Turns null if the dialog is deleted during the delay, so the later step does not
                // touch a dead pointer.
                const QPointer<QDialog> guard(dialog);
                QTimer::singleShot(snapshot::GrabDelayMs, Qt::PreciseTimer, this,
                                   [this, guard, path] { captureSnapshotDialog(guard, path); });
            });
            // Counted while scheduling, so an entry with an empty recipe still uses up its number
            // and time.
            ++steps;
        }
    }

    QTimer::singleShot(snapshot::quitMs(steps), Qt::PreciseTimer, QCoreApplication::instance(),
                       &QCoreApplication::quit);
}

// The same number picks the entry in Pages and goes into the file name. A number outside the table
// saves nothing.
void MainWindow::captureSnapshotPage(const QString &dir, int number)
{
    if (number < 0 || number >= int(snapshot::Pages.size()))
        return;
    const QString name = QString::fromLatin1(snapshot::Pages[std::size_t(number)].name);
    // Renders the whole window, header and sidebar included, from its widgets instead of from the
    // screen.
    grab(rect()).save(snapshot::pageFile(dir, number, name));
}

void MainWindow::captureSnapshotSidebar(const QString &dir)
{
    grab(rect()).save(snapshot::sidebarFile(dir));
    // Restores the expanded rail for whatever is photographed afterwards.
    m_sidebar->setCollapsed(false, false);
}

void MainWindow::captureSnapshotDialog(QDialog *dialog, const QString &path)
{
    // Gone already if it closed itself.
    if (!dialog)
        return;
    // Photographs the dialog alone, without the window behind it.
    dialog->grab().save(path);
    dialog->close();
}
