/*
 * Lets the user edit the arm switch of a private record and checks it before closing. Each widget
 * writes its own field of m_config as it changes, and setHelicopterConfig loads the widgets with
 * their signals blocked. The constructor sets only the enabled state from the default record, not
 * the channel or pulse values, so call setHelicopterConfig before showing the dialog. Edits stay
 * in m_config after Cancel too, so the result code decides whether the record should be used.
 */
#include "heli/helicopterelrsdialog.h"

#include "heli/armchannelcheck.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velarc {

namespace {

const char *const MutedColour = "#5B6675";

} // namespace

HelicopterElrsDialog::HelicopterElrsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Arming & Safety"));
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto *intro = new kivo::WrapLabel(
        tr("Configure the channels your ExpressLRS/CRSF receiver expects. ELRS 3.x treats the "
           "arm channel as a motor safety switch: it must be above 1500 µs to run the motor."),
        this);
    intro->setStyleSheet(QStringLiteral("color:%1;font-size:9pt;").arg(QLatin1String(MutedColour)));
    layout->addWidget(intro);

    auto *group = new QGroupBox(tr("Arm Switch"), this);
    auto *grid = new QGridLayout(group);
    grid->setSpacing(8);
    grid->setColumnStretch(1, 1);
    m_enable = new QCheckBox(tr("Enable arm channel"), group);
    grid->addWidget(m_enable, 0, 0, 1, 2);
    m_channel = new QComboBox(group);
    // Labels count from one and the stored data from zero, so CH5 carries 4 and CH16 carries 15.
    // Lookups go through the data, which keeps the record independent of row order.
    for (int n = 5; n <= 16; ++n)
        m_channel->addItem(tr("CH%1").arg(n), n - 1);
    grid->addWidget(new QLabel(tr("Channel"), group), 1, 0);
    grid->addWidget(m_channel, 1, 1);
    m_on = new QSpinBox(group);
    // The range also limits what a loaded record can display: a stored 2200 appears as 2100.
    m_on->setRange(MinUs, MaxUs);
    m_on->setSingleStep(1);
    grid->addWidget(new QLabel(tr("Armed value (µs)"), group), 2, 0);
    grid->addWidget(m_on, 2, 1);
    m_off = new QSpinBox(group);
    m_off->setRange(MinUs, MaxUs);
    m_off->setSingleStep(1);
    grid->addWidget(new QLabel(tr("Safe value (µs)"), group), 3, 0);
    grid->addWidget(m_off, 3, 1);
    auto *note = new kivo::WrapLabel(
        tr("Armed must be > 1500 µs (e.g. 2012). Safe ≤ 1500 µs (e.g. 988). Arm/disarm from the "
           "Transmission card while flying."),
        group);
    note->setStyleSheet(QStringLiteral("color:%1;font-size:8pt;font-style:italic;").arg(QLatin1String(MutedColour)));
    grid->addWidget(note, 4, 0, 1, 2);
    layout->addWidget(group);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The three-argument arg fills every occurrence of a marker, so one colour can serve several
    // properties: %1 is both background and border, %2 both the text and the primary button's
    // fill.
    buttons->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %1;border-radius:6px;"
                                          "padding:6px 14px;}QPushButton:hover{border-color:%3;}"
                                          // OK keeps the primary look of the dialog chrome.
                                          "QPushButton[primary=\"true\"]{background:%2;color:#FFFFFF;border-color:%2;}")
                               .arg(QStringLiteral("#E6EAF0"), QStringLiteral("#0F1720"), QStringLiteral("#0F1720")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The connections come after the widgets are set up. Setting the range lifts a new spin box
    // from 0 to 900, and filling the list selects its first row; connected earlier, both changes
    // would have overwritten the record's defaults.
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) {
        m_config.fly.arm.enabled = on;
        setEditorsEnabled(on);
    });
    connect(m_channel, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_config.fly.arm.channel = m_channel->itemData(index).toInt();
    });
    connect(m_on, &QSpinBox::valueChanged, this, [this](int v) { m_config.fly.arm.onUs = v; });
    connect(m_off, &QSpinBox::valueChanged, this, [this](int v) { m_config.fly.arm.offUs = v; });

    setEditorsEnabled(m_config.fly.arm.enabled);
    kivo::applyDialogChrome(this, QString());
}

// Leaves out the enable box itself, since otherwise switching the arm channel off could not be
// reversed.
void HelicopterElrsDialog::setEditorsEnabled(bool on)
{
    m_channel->setEnabled(on);
    m_on->setEnabled(on);
    m_off->setEnabled(on);
}

void HelicopterElrsDialog::setHelicopterConfig(const HelicopterConfig &config)
{
    m_config = config;
    // Refers to the member copy, not the argument. The blockers below matter for this too: a slot
    // that ran during loading would change the very values still being read.
    const HeliArmSwitch &arm = m_config.fly.arm;
    {
        const QSignalBlocker b(m_enable);
        m_enable->setChecked(arm.enabled);
    }
    {
        const QSignalBlocker b(m_channel);
        // When the stored channel is not in the list, findData returns -1 and the first row is
        // shown, while the record keeps its number.
        const int i = m_channel->findData(arm.channel);
        m_channel->setCurrentIndex(i >= 0 ? i : 0);
    }
    {
        const QSignalBlocker b(m_on);
        m_on->setValue(arm.onUs);
    }
    {
        const QSignalBlocker b(m_off);
        m_off->setValue(arm.offUs);
    }
    // Needed because the blocked checkbox did not emit toggled, which normally updates the
    // editors.
    setEditorsEnabled(arm.enabled);
}

void HelicopterElrsDialog::accept()
{
    const HeliArmSwitch &arm = m_config.fly.arm;
    // Tests the value in the record rather than the box. A value equal to the limit passes, and a
    // disabled arm switch skips the test because its safe value is then not in use.
    if (arm.enabled && arm.offUs > ArmSafeLimitUs) {
        QMessageBox::warning(this, windowTitle(), tr("Safe value must be 1500 µs or lower, or the motor stays armed."));
        return;
    }
    // Runs only once the safe value has passed, so the user is not asked about a shared channel
    // for settings that would be refused anyway. Zero counts as a clash and a negative result as
    // none; declining keeps the dialog open.
    const int clash = armChannelClash(m_config, false);
    if (clash >= 0 && !confirmArmChannelClash(this, windowTitle(), clash))
        return;
    QDialog::accept();
}

} // namespace velarc
