/*
 * Builds a form whose controls act straight on the controller's MotionTelemetrySender and whose
 * status line polls it. Finished host edits and port changes go through applyTarget(), the
 * checkable button through onEnableToggled(), which sends the target before switching the stream.
 * refreshStatus() runs from a timer and after a toggle, so the line also follows changes made
 * elsewhere. The sender is looked up afresh in each slot, and a null one leaves the form usable
 * but without effect.
 */
#include "motion/ui/motionoutputdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "motion/motiontelemetrysender.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace velarc {

namespace {

// Sets no colour and ends in a semicolon, so refreshStatus() can append a colour rule to it.
const QString kStatusStyle = QStringLiteral("font-family: 'Geist Mono'; font-size: 9pt;");

// Null when there is no controller, or when the controller has no sender; callers test the result
// before using it.
MotionTelemetrySender *senderOf(VelarcController *controller)
{
    return controller ? controller->motionTelemetrySender() : nullptr;
}

} // namespace

MotionOutputDialog::MotionOutputDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Motion Rig Output"));
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto *intro = new kivo::WrapLabel(
        tr("Streams the car's motion telemetry (lateral G, yaw) as DiRT Rally-format UDP. In "
           "SimHub, FlyPT Mover or SimTools, select \"DiRT Rally\" as the game and your motion "
           "rig will be driven by the real car."),
        this);
    layout->addWidget(intro);

    MotionTelemetrySender *sender = senderOf(m_controller);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Target IP"), this));
    m_host = new QLineEdit(sender ? sender->host() : QStringLiteral("127.0.0.1"), this);
    m_host->setObjectName(QStringLiteral("targetHost"));
    m_host->setPlaceholderText(QStringLiteral("127.0.0.1"));
    m_host->setToolTip(tr("IP of the PC running the motion software (127.0.0.1 = this PC)"));
    row->addWidget(m_host, 1);
    row->addWidget(new QLabel(tr("Port"), this));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("targetPort"));
    m_port->setRange(1024, 65535);
    m_port->setValue(sender ? sender->port() : MotionTelemetrySender::DefaultPort);
    m_port->setToolTip(tr("20777 is the port motion software listens on for DiRT Rally"));
    row->addWidget(m_port);
    layout->addLayout(row);

    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setCheckable(true);
    kivo::setPropertyAndRepolish(m_start, "danger", false);
    kivo::setPropertyAndRepolish(m_start, "primary", true);
    // Nothing is connected to toggled() yet, so the label has to be set by hand on the next line.
    m_start->setChecked(sender && sender->isEnabled());
    updateButtonText(m_start->isChecked());
    layout->addWidget(m_start);

    m_status = new kivo::WrapLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    // The host text is anyone's on the WebSocket API: never taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(kStatusStyle);
    layout->addWidget(m_status);

    auto *warning = new kivo::WrapLabel(tr("Motion platforms move — clear the area around the rig and start with low "
                                           "intensity in your motion software."),
                                        this);
    warning->setStyleSheet(QStringLiteral("color: #D98A00; font-size: 9pt;"));
    layout->addWidget(warning);

    auto *close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);

    kivo::applyDialogChrome(this, QString());
    // The layout is asked for again after the chrome is applied instead of reusing the local
    // pointer. SetMinimumSize stops the window from shrinking below what its contents need.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);

    // Connected only now, after the fields hold the sender's values; connected earlier, filling in
    // the port or the checked state would have called back into the sender. The host is applied on
    // Return or loss of focus, the port on each accepted change.
    connect(m_host, &QLineEdit::editingFinished, this, &MotionOutputDialog::applyTarget);
    connect(m_port, &QSpinBox::valueChanged, this, &MotionOutputDialog::applyTarget);
    connect(m_start, &QPushButton::toggled, this, &MotionOutputDialog::onEnableToggled);
    m_timer = new QTimer(this);
    m_timer->setInterval(RefreshMs);
    connect(m_timer, &QTimer::timeout, this, &MotionOutputDialog::refreshStatus);
    m_timer->start();
    refreshStatus();
}

void MotionOutputDialog::updateButtonText(bool on)
{
    m_start->setText(on ? tr("Streaming — click to stop") : tr("Start motion output"));
}

void MotionOutputDialog::applyTarget()
{
    MotionTelemetrySender *sender = senderOf(m_controller);
    if (!sender)
        return;
    QString host = m_host->text().trimmed();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    sender->setTarget(host, quint16(m_port->value()));
}

void MotionOutputDialog::onEnableToggled(bool on)
{
    MotionTelemetrySender *sender = senderOf(m_controller);
    if (!sender)
        return;
    // The target goes first so that the stream starts towards the address now in the form, even if
    // the host edit was never finished.
    if (on)
        applyTarget();
    sender->setEnabled(on);
    updateButtonText(on);
    refreshStatus();
}

void MotionOutputDialog::refreshStatus()
{
    MotionTelemetrySender *sender = senderOf(m_controller);
    if (!sender) {
        m_status->setText(tr("Not available."));
        return;
    }
    if (!sender->isEnabled()) {
        m_status->setText(tr("Output stopped."));
        m_status->setStyleSheet(kStatusStyle + QStringLiteral(" color: #5B6675;"));
        return;
    }
    // A negative age means no telemetry has arrived yet. Up to LiveAgeMs the feed counts as live,
    // so 999 is live and 1000 reads "lost 1 s ago"; the whole-second division therefore never
    // shows 0.
    const qint64 age = sender->telemetryAgeMs();
    QString state;
    QString colour = QStringLiteral("#D98A00");
    if (age < 0) {
        state = tr("waiting for car telemetry (start a transmission) — output at rest");
    } else if (age > LiveAgeMs) {
        state = tr("car telemetry lost %1 s ago — output at rest").arg(age / 1000);
    } else {
        state = tr("car telemetry live");
        colour = QStringLiteral("#12A66A");
    }
    // The four strings go into one arg() call, which replaces the markers in a single pass. A host
    // text containing "%3" is shown as it is and cannot swallow the packet count.
    m_status->setText(tr("Streaming to %1:%2 — %3 packets sent · %4")
                          .arg(sender->host(), QString::number(sender->port()),
                               QString::number(sender->packetsSent()), state));
    m_status->setStyleSheet(kStatusStyle + QStringLiteral(" color: %1;").arg(colour));
}

} // namespace velarc
