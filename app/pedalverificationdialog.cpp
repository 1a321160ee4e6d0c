/*
 * Shows the live throttle, brake and clutch in a modal dialog so the user can check that each
 * pedal drives its own axis. The constructor builds one row per pedal and stores its bar and tag
 * under the index at which the poll later reads the matching controller value. From then on a
 * repeating timer drives the display: each timeout converts the three values to percentages and
 * reveals a tag once a pedal is far enough down. The buttons only end the dialog as accepted or
 * rejected.
 */
#include "app/pedalverificationdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// Maps -1..1 linearly onto 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1. Input beyond the range is
// clamped, so 1.2 still gives 1 and the bars never get a percentage outside their 0 to 100 range.
double fractionFor(float value)
{
    return std::clamp((double(value) + 1.0) * 0.5, 0.0, 1.0);
}

} // namespace

PedalVerificationDialog::PedalVerificationDialog(VelarcController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_timer(new QTimer(this))
{
    setWindowTitle(tr("Verify pedals before transmitting"));
    setMinimumWidth(420);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *instructions = new kivo::WrapLabel(tr("Press each pedal once and make sure the right bar lights up.")
                                                 + QStringLiteral("<br>")
                                                 + tr("Do not continue if a pedal triggers the wrong axis."),
                                             this);
    instructions->setObjectName(QStringLiteral("pedalInstructions"));
    // The two sentences are translated apart and joined by an HTML line break, which works only
    // when the label reads its text as rich text.
    instructions->setTextFormat(Qt::RichText);
    instructions->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt;"));
    layout->addWidget(instructions);

    // The order must match the Pedal enum and the values array in onPollTimer. Bars, tags and
    // moved flags are all found by this index, so swapping two rows here alone would show one
    // pedal's travel under another's name.
    const struct
    {
        QString name;
        const char *tone;
    } rows[] = {{tr("Throttle"), "green"}, {tr("Brake"), "red"}, {tr("Clutch"), "blue"}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto *row = new QWidget(this);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto *header = new QHBoxLayout;
        auto *name = new QLabel(rows[i].name, row);
        name->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: bold;"));
        header->addWidget(name);
        auto *tag = new QLabel(tr("moved"), row);
        tag->setStyleSheet(QStringLiteral("color: #12A66A; font-size: 8pt; letter-spacing: 1px;"));
        // Stays hidden until onPollTimer sees the pedal pass MovedFraction.
        tag->hide();
        header->addWidget(tag);
        header->addStretch(1);
        rowLayout->addLayout(header);
        auto *bar = new QProgressBar(row);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setProperty("tone", QString::fromLatin1(rows[i].tone));
        rowLayout->addWidget(bar);
        layout->addWidget(row);
        m_bars[i] = bar;
        m_tags[i] = tag;
    }

    m_confirm = new QCheckBox(tr("I confirm the pedals are working as I expect."), this);
    m_confirm->setStyleSheet(
        QStringLiteral("QCheckBox { padding: 12px 14px; background: #F7F9FB; border-radius: 12px; }"));
    connect(m_confirm, &QCheckBox::toggled, this, &PedalVerificationDialog::onConfirmToggled);
    layout->addWidget(m_confirm);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_start = new QPushButton(tr("Start Transmission"), this);
    m_start->setObjectName(QStringLiteral("startTransmissionButton"));
    // Matches the box, which starts unticked. toggled fires only on a change, so onConfirmToggled
    // would not set this first state.
    m_start->setEnabled(false);
    kivo::setPropertyAndRepolish(m_start, "danger", false);
    kivo::setPropertyAndRepolish(m_start, "primary", true);
    connect(m_start, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_start);
    layout->addLayout(buttons);

    connect(m_timer, &QTimer::timeout, this, &PedalVerificationDialog::onPollTimer);
    // The first poll comes one interval later; until then the bars keep the 0 set above.
    m_timer->start(PollIntervalMs);

    kivo::applyDialogChrome(this, QString());
}

// Same mapping and rounding as the poll uses: -0.5 gives 25, 0 gives 50 and 0.5 gives 75.
int PedalVerificationDialog::percentFor(float value)
{
    return int(std::lround(fractionFor(value) * 100.0));
}

void PedalVerificationDialog::onPollTimer()
{
    // Without a controller the bars stay at 0 and no tag appears. The controller is not owned and
    // has to outlive the polling.
    if (!m_controller)
        return;
    const float values[] = {m_controller->throttle(), m_controller->brake(), m_controller->clutch()};
    for (std::size_t i = 0; i < 3; ++i) {
        const double f = fractionFor(values[i]);
        const int percent = int(std::lround(f * 100.0));
        m_bars[i]->setValue(percent);
        // The text is not drawn, since the constructor turned it off; the format only changes what
        // the bar returns from text().
        m_bars[i]->setFormat(QStringLiteral("%1%").arg(percent));
        // Latches: a pedal that is released again keeps its tag. The unrounded fraction must
        // exceed the limit, so with 0.1 a value of -0.9 (0.05) does not count and -0.7 (0.15)
        // does.
        if (!m_moved[i] && f > MovedFraction) {
            m_moved[i] = true;
            m_tags[i]->show();
        }
    }
}

// Works both ways: unticking the box disables the button again. The moved flags are not consulted.
void PedalVerificationDialog::onConfirmToggled(bool checked)
{
    m_start->setEnabled(checked);
}

} // namespace velarc
