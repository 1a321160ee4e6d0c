/*
 * Builds the form that edits a copy of the dashboard settings and saves it on request. The
 * constructor fills the widgets from that copy; from then on the widgets hold the edits, and the
 * copy stays as it was until onAccept() reads them back. Changing the unit converts the number in
 * the spin box at once, whereas the stored top speed is km/h whatever unit is shown.
 */
#include "app/dashboardsettingsdialog.h"

#include "kivoui/dialogchrome.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace velarc {

DashboardSettingsDialog::DashboardSettingsDialog(const DashboardSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_showMph(settings.useMph)
{
    setWindowTitle(tr("Dashboard Settings"));
    setMinimumWidth(360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *form = new QFormLayout;
    form->setSpacing(12);
    layout->addLayout(form);

    m_units = new QComboBox(this);
    m_units->setObjectName(QStringLiteral("unitsCombo"));
    m_units->addItem(tr("km/h"));
    // The order of the items matters: onUnitChanged() and onAccept() take index 1 to mean mph.
    m_units->addItem(tr("mph"));
    // Selected before the signal is connected, so this first choice does not call onUnitChanged()
    // while m_topSpeed is still null.
    m_units->setCurrentIndex(m_settings.useMph ? 1 : 0);
    connect(m_units, &QComboBox::currentIndexChanged, this, &DashboardSettingsDialog::onUnitChanged);
    form->addRow(tr("Units"), m_units);

    auto *topRow = new QHBoxLayout;
    m_topSpeed = new QSpinBox(this);
    m_topSpeed->setObjectName(QStringLiteral("topSpeedSpin"));
    // The limits apply to the number shown, in either unit: 999 entered as mph is stored as 1608
    // km/h.
    m_topSpeed->setRange(MinTopSpeed, MaxTopSpeed);
    // The spin box clamps a stored value outside its range.
    m_topSpeed->setValue(m_showMph ? DashboardSettings::kmhToMph(m_settings.topSpeedKmh) : m_settings.topSpeedKmh);
    m_topSpeedUnit = new QLabel(unitName(m_showMph), this);
    m_topSpeedUnit->setObjectName(QStringLiteral("topSpeedUnit"));
    topRow->addWidget(m_topSpeed, 1);
    topRow->addWidget(m_topSpeedUnit);
    form->addRow(tr("Top speed"), topRow);

    m_accel = addSliderRow(form, tr("Acceleration"), MinAccel, MaxAccel, m_settings.accel, &m_accelValue);
    m_accel->setObjectName(QStringLiteral("accelSlider"));
    m_decel = addSliderRow(form, tr("Deceleration"), MinDecel, MaxDecel, m_settings.decel, &m_decelValue);
    m_decel->setObjectName(QStringLiteral("decelSlider"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *save = new QPushButton(tr("Save"), this);
    save->setProperty("primary", true);
    save->setObjectName(QStringLiteral("ok"));
    connect(save, &QPushButton::clicked, this, &DashboardSettingsDialog::onAccept);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    kivo::applyDialogChrome(this, QString());
}

// Adds a labelled slider with its number beside it to the form, returns the slider and hands the
// number's label back through valueLabel, which must not be null. Both widgets are children of the
// dialog.
QSlider *DashboardSettingsDialog::addSliderRow(QFormLayout *form, const QString &label, int min, int max, int value,
                                               QLabel **valueLabel)
{
    auto *row = new QHBoxLayout;
    auto *slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(min, max);
    slider->setValue(value);
    // Read back from the slider, which has clamped value to min..max, so the label matches the
    // handle even for a stored value out of range.
    auto *number = new QLabel(QString::number(slider->value()), this);
    number->setStyleSheet(QStringLiteral("color: #0F1720; min-width: 32px;"));
    // With number as the context object, the connection ends when the label is destroyed and the
    // lambda cannot use a dangling pointer.
    connect(slider, &QSlider::valueChanged, number, [number](int v) { number->setText(QString::number(v)); });
    row->addWidget(slider, 1);
    row->addWidget(number);
    form->addRow(label, row);
    *valueLabel = number;
    return slider;
}

QString DashboardSettingsDialog::unitName(bool mph) const
{
    return mph ? tr("mph") : tr("km/h");
}

void DashboardSettingsDialog::onUnitChanged(int index)
{
    const bool mph = index == 1;
    // m_showMph tells which unit the spin box's number is in; without this check a repeated call
    // would convert the same number twice.
    if (mph == m_showMph)
        return;
    const int v = m_topSpeed->value();
    m_topSpeed->setValue(mph ? DashboardSettings::kmhToMph(v) : DashboardSettings::mphToKmh(v));
    m_topSpeedUnit->setText(unitName(mph));
    m_showMph = mph;
}

// Copies the widgets into m_settings, turning mph back into km/h (75 becomes 121), and saves
// before accept() closes the dialog, so a caller that sees Accepted finds the same values in
// settings() and in the store.
void DashboardSettingsDialog::onAccept()
{
    m_settings.useMph = m_units->currentIndex() == 1;
    const int top = m_topSpeed->value();
    m_settings.topSpeedKmh = m_settings.useMph ? DashboardSettings::mphToKmh(top) : top;
    m_settings.accel = m_accel->value();
    m_settings.decel = m_decel->value();
    m_settings.save();
    accept();
}

} // namespace velarc
