/*
 * Leads the user through five pages, from an introduction over two mounting readings and a gyro
 * calibration to a closing page. The main button sends the request of the current step and sets
 * m_waiting; the change handlers then move to the next page or bring up an error. All receiver
 * access goes through the callbacks in m_rx. showStep() sets what belongs to a page, while
 * refresh() derives the buttons and the status line from the current state and may run at any
 * time.
 */
#include "motion/ui/motioncalibrationdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "link/receiverconfigmanager.h"
#include "motion/ui/carposewidget.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velarc {

// receiverOf() casts the manager's numbers straight to the dialog's enums, so a shift on one side
// has to stop the build. Two values of each enum are compared here; keep the others in the same
// order by hand.
static_assert(int(MotionCalibrationDialog::MountingState::Failed) == ReceiverConfigManager::MountingState::Failed
              && int(MotionCalibrationDialog::MountingState::Saved) == ReceiverConfigManager::MountingState::Saved);
static_assert(int(MotionCalibrationDialog::GyroCalState::Failed) == ReceiverConfigManager::StepState::Failed
              && int(MotionCalibrationDialog::GyroCalState::Done) == ReceiverConfigManager::StepState::Done);

// Wraps the manager in callbacks that ask it afresh on each call, so the dialog keeps no copy of
// its state. Each callback holds its own QPointer, which turns null when the manager is deleted.
MotionCalibrationDialog::Receiver MotionCalibrationDialog::receiverOf(ReceiverConfigManager *manager)
{
    // Without a manager (or once it is gone) the receiver reads as not
    // reachable and no request is sent.
    const QPointer<ReceiverConfigManager> m(manager);
    Receiver r;
    r.startMountingStep = [m](int step) { return m && m->startMountingStep(step); };
    r.startGyroCalibration = [m] { return m && m->startGyroCalibration(); };
    r.canDetectMounting = [m] { return m && m->canDetectMounting(); };
    r.canCalibrateGyro = [m] { return m && m->canCalibrateGyro(); };
    r.isUsbConnected = [m] { return m && m->isUsbConnected(); };
    r.isElrsConnected = [m] { return m && m->isElrsConnected(); };
    r.statusText = [m] { return m ? m->statusText() : QString(); };
    // The manager's state numbers are the dialog's, in the same order.
    r.mountingState = [m] { return m ? MountingState(m->mountingState()) : MountingState::Idle; };
    r.mountingText = [m] { return m ? m->mountingText() : QString(); };
    r.gyroCalState = [m] { return m ? GyroCalState(m->gyroCalState()) : GyroCalState::Idle; };
    r.gyroCalText = [m] { return m ? m->gyroCalText() : QString(); };
    r.imuAxesText = [m] { return m ? m->imuAxesText() : QString(); };
    return r;
}

// The controller must not be null, since it is used in the initialiser list already; its manager
// may be. build() has to come before showStep(), which writes to the widgets.
MotionCalibrationDialog::MotionCalibrationDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_rx(receiverOf(controller->receiverConfigManager()))
{
    build();
    if (ReceiverConfigManager *manager = controller->receiverConfigManager()) {
        connect(manager, &ReceiverConfigManager::capsChanged, this, &MotionCalibrationDialog::refresh);
        connect(manager, &ReceiverConfigManager::stateChanged, this, &MotionCalibrationDialog::refresh);
        connect(manager, &ReceiverConfigManager::mountingChanged, this, &MotionCalibrationDialog::onMountingChanged);
        connect(manager, &ReceiverConfigManager::gyroCalChanged, this, &MotionCalibrationDialog::onGyroCalChanged);
    }
    showStep(0);
}

// Takes ready-made callbacks and connects no change signals. The timer still keeps the status line
// fresh, but a waiting step moves on only when onMountingChanged() or onGyroCalChanged() is
// called.
MotionCalibrationDialog::MotionCalibrationDialog(const Receiver &receiver, QWidget *parent)
    : QDialog(parent)
    , m_rx(receiver)
{
    build();
    showStep(0);
}

void MotionCalibrationDialog::build()
{
    setWindowTitle(tr("FFB and motion calibration"));
    setMinimumWidth(480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 22);
    layout->setSpacing(12);
    m_stepLabel = kivo::makeLabel(QString(), "muted", this);
    m_stepLabel->setObjectName(QStringLiteral("stepLabel"));
    layout->addWidget(m_stepLabel);
    m_titleLabel = new kivo::WrapLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(kivo::uiFont(20, 600));
    layout->addWidget(m_titleLabel);
    m_bodyLabel = new kivo::WrapLabel(this);
    m_bodyLabel->setObjectName(QStringLiteral("bodyLabel"));
    layout->addWidget(m_bodyLabel);
    m_pose = new CarPoseWidget(this);
    m_pose->setFixedHeight(130);
    layout->addWidget(m_pose);
    m_statusLabel = kivo::makeWrapLabel(QString(), "muted", this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Receiver texts are shown as they come, never as markup.
    m_statusLabel->setTextFormat(Qt::PlainText);
    // Keeps room for the status even when it is empty, as on the last page without axes text.
    m_statusLabel->setMinimumHeight(36);
    layout->addWidget(m_statusLabel);
    auto *buttons = new QHBoxLayout;
    m_back = kivo::makeButton(tr("Back"), false, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    buttons->addWidget(m_back);
    buttons->addStretch();
    m_main = kivo::makeButton(QString(), true, this);
    m_main->setObjectName(QStringLiteral("mainButton"));
    m_main->setMinimumWidth(170);
    buttons->addWidget(m_main);
    layout->addLayout(buttons);
    kivo::applyDialogChrome(this, tr("Teach the receiver how it sits in the car"));
    // A set minimum width stops the layout from guarding the height; the
    // step texts must never be cut.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);

    connect(m_main, &QPushButton::clicked, this, &MotionCalibrationDialog::mainAction);
    connect(m_back, &QPushButton::clicked, this, &MotionCalibrationDialog::backAction);
    m_timer = new QTimer(this);
    // Polls in addition to the signals, so a change in the connection that no signal reports still
    // reaches the buttons and the status.
    m_timer->setInterval(RefreshMs);
    connect(m_timer, &QTimer::timeout, this, &MotionCalibrationDialog::refresh);
    m_timer->start();
}

// Enters page n, which must be 0 to 4 as it indexes the table. Ends any wait, so a late report for
// the page just left is ignored. It leaves m_error alone: the button actions clear it before they
// act.
void MotionCalibrationDialog::showStep(int n)
{
    m_step = n;
    m_waiting = false;
    struct Text
    {
        const char *step, *title, *body, *button;
        double angle;
    };
    // The table is static and holds the untranslated literals. QT_TR_NOOP only marks them for the
    // translation tools; the tr() calls below look them up each time a page is shown.
    static const Text texts[5] = {
        {QT_TR_NOOP("Before you start"), QT_TR_NOOP("Calibrate force feedback and motion"),
         QT_TR_NOOP("Three quick steps with the car on a flat surface. The receiver learns which way is forward and "
                    "zeroes its gyro, so the wheel and the motion rig move the right way.\n\nDo it once per car, and "
                    "again if you move the receiver. Keep your hands off the wheel and pedals while you do it."),
         QT_TR_NOOP("Start"), 0},
        {QT_TR_NOOP("Step 1 of 3"), QT_TR_NOOP("Put the car flat"),
         QT_TR_NOOP("Set the car on a flat, level surface with all four wheels down. Let go of it, then press the "
                    "button and don't touch it for a moment."),
         QT_TR_NOOP("The car is flat"), 0},
        {QT_TR_NOOP("Step 2 of 3"), QT_TR_NOOP("Lift the front"),
         QT_TR_NOOP("Lift the FRONT of the car about 30° (rear wheels stay on the ground) and hold it steady. Press "
                    "the button while you hold it there."),
         QT_TR_NOOP("I'm holding it up"), LiftedDeg},
        {QT_TR_NOOP("Step 3 of 3"), QT_TR_NOOP("Put it back down"),
         QT_TR_NOOP("Set the car back down flat and let go. Press the button and keep the car still for a couple of "
                    "seconds."),
         QT_TR_NOOP("The car is still"), 0},
        {QT_TR_NOOP("Finished"), QT_TR_NOOP("All set"),
         QT_TR_NOOP("The receiver saved how it sits in the car and its gyro is calibrated. Force feedback and the "
                    "motion rig now follow the car the right way.\n\nCheck it in Extras → FFB and motion preview: "
                    "lift the front and the preview should pitch up."),
         QT_TR_NOOP("Done"), 0},
    };
    const Text &t = texts[n];
    m_stepLabel->setText(tr(t.step));
    m_titleLabel->setText(tr(t.title));
    m_bodyLabel->setText(tr(t.body));
    m_main->setText(tr(t.button));
    m_pose->setPoseAngle(t.angle);
    // Pages 1 to 3 leave the colour as it is: they are reached through page 0, which has reset it.
    if (n == 0)
        m_pose->setDone(false);
    else if (n == 4)
        m_pose->setDone(true);
    refresh();
    // Each step's text has its own length: fit the height to it, in the
    // fonts the stylesheet gives.
    ensurePolished();
    // The height is taken at BodyMinWidth, since a wider label needs no more lines and the text
    // still fits. It is set anew for each page, so a short text also gives height back.
    m_bodyLabel->setMinimumHeight(m_bodyLabel->heightForWidth(BodyMinWidth));
    adjustSize();
}

// Pages 0 and 4 act locally; the three between send a request and stay where they are until a
// handler reports the result. The old error is dropped first, so a retry starts with a clear
// status.
void MotionCalibrationDialog::mainAction()
{
    m_error.clear();
    if (m_step == 0) {
        showStep(1);
        return;
    }
    if (m_step == 4) {
        accept();
        return;
    }
    // Page 3 starts the gyro calibration. Page 1 asks for mounting step 0, the level reading, and
    // page 2 for mounting step 1, the lifted one.
    const bool sent = m_step == 3 ? m_rx.startGyroCalibration() : m_rx.startMountingStep(m_step == 1 ? 0 : 1);
    if (!sent)
        m_error = tr("Couldn't reach the receiver. Check that it's on and transmission is running, then try again.");
    // A request that could not be sent leaves the dialog not waiting, so the button stays usable
    // for another try as long as the receiver is reachable.
    m_waiting = sent;
    refresh();
}

// From a middle step this returns to the introduction and the readings are taken again. On the
// first and last page it closes the dialog with reject(), even after a finished calibration.
void MotionCalibrationDialog::backAction()
{
    m_error.clear();
    if (m_step >= 1 && m_step <= 3)
        showStep(0);
    else
        reject();
}

// Acts only while a mounting request of this dialog is pending, so reports that arrive at other
// times change nothing. Page 1 ends with LevelRead and page 2 with Saved. Each case checks its
// page too: a LevelRead repeated while page 2 waits must not show that page again and so end its
// wait.
void MotionCalibrationDialog::onMountingChanged()
{
    if (!m_waiting || (m_step != 1 && m_step != 2))
        return;
    switch (m_rx.mountingState()) {
    case MountingState::Reading:
        refresh();
        break;
    case MountingState::LevelRead:
        if (m_step == 1)
            showStep(2);
        break;
    case MountingState::Saved:
        if (m_step == 2)
            showStep(3);
        break;
    case MountingState::Failed: {
        // A failure on either page goes back to the level reading. The error is set after
        // showStep(), whose own refresh() ran without it, so a second refresh() is needed to show
        // it.
        const QString message = m_rx.mountingText();
        showStep(1);
        m_error = message;
        refresh();
        break;
    }
    case MountingState::Idle:
        break;
    }
}

// Unlike a mounting failure, a failed gyro run stays on its page, so the user can repeat it
// without doing the two mounting readings again.
void MotionCalibrationDialog::onGyroCalChanged()
{
    if (!m_waiting || m_step != 3)
        return;
    switch (m_rx.gyroCalState()) {
    case GyroCalState::Running:
        refresh();
        break;
    case GyroCalState::Done:
        showStep(4);
        break;
    case GyroCalState::Failed:
        m_waiting = false;
        m_error = m_rx.gyroCalText();
        refresh();
        break;
    case GyroCalState::Idle:
        break;
    }
}

// Picks the status by priority: the finished page, then a pending request, then a reachable
// receiver, then the reason it can't be reached. Both abilities are required on each page before
// the last, so the steps don't begin with a receiver that can't do them all. Errors live in
// m_error because this runs on each timer tick and would otherwise wipe them.
void MotionCalibrationDialog::refresh()
{
    const bool middle = m_step >= 1 && m_step <= 3;
    m_back->setText(middle ? tr("Start over") : tr("Close"));
    // Locked during a request, so the page can't be changed with this button while the receiver is
    // still working on it.
    m_back->setEnabled(!m_waiting);

    QString status;
    QString role = QStringLiteral("muted");
    bool mainEnabled = true;
    if (m_step == 4) {
        const QString axes = m_rx.imuAxesText();
        status = axes.isEmpty() ? QString() : tr("Mounting: %1").arg(axes);
    } else if (m_waiting) {
        status = m_step == 3 ? m_rx.gyroCalText() : m_rx.mountingText();
        mainEnabled = false;
    } else if (m_rx.canDetectMounting() && m_rx.canCalibrateGyro()) {
        if (!m_error.isEmpty()) {
            status = m_error;
            role = QStringLiteral("danger");
        } else {
            status = tr("Receiver connected · %1").arg(m_step == 0 ? m_rx.statusText() : QString());
        }
    } else {
        role = QStringLiteral("danger");
        mainEnabled = false;
        status = (m_rx.isUsbConnected() || m_rx.isElrsConnected())
                     ? tr("Waiting for the receiver to answer… (%1)").arg(m_rx.statusText())
                     : tr("The receiver isn't reachable. Start transmission so it answers over ELRS (or plug in the "
                          "J14 cable), with the car switched on.");
    }
    m_main->setEnabled(mainEnabled);
    m_statusLabel->setText(status);
    // Repolishing makes Qt work out the label's style again, so it is done only when the role
    // changes and not on each tick.
    if (m_statusLabel->property("role").toString() != role)
        kivo::setPropertyAndRepolish(m_statusLabel, "role", role);
}

} // namespace velarc
