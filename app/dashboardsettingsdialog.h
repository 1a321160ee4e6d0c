/*
 * Declares the settings form and the limits of its inputs. The caller passes in the current
 * settings, runs the dialog and, once it is accepted, fetches the result with settings(); a
 * cancelled dialog still returns what was passed in. The widget accessors give direct access to
 * the controls.
 */
#pragma once

#include "app/dashboardsettings.h"

#include <QDialog>

class QComboBox;
class QFormLayout;
class QLabel;
class QSlider;
class QSpinBox;

namespace velarc {

// "Dashboard Settings": the units, top speed, acceleration and deceleration
// of the full-screen dashboard. Save writes them to the settings group
// "dashboard" before accepting; the caller then takes settings().
class DashboardSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // In the unit shown, km/h or mph; the slider limits below are km/h per second in both.
    static constexpr int MinTopSpeed = 10;
    static constexpr int MaxTopSpeed = 999;
    static constexpr int MinAccel = 5;
    static constexpr int MaxAccel = 150;
    static constexpr int MinDecel = 5;
    static constexpr int MaxDecel = 300;

    explicit DashboardSettingsDialog(const DashboardSettings &settings, QWidget *parent = nullptr);

    DashboardSettings settings() const { return m_settings; }

    // The widgets belong to the dialog: do not delete them or keep these pointers beyond its
    // lifetime.
    QComboBox *unitsCombo() const { return m_units; }
    QSpinBox *topSpeedSpin() const { return m_topSpeed; }
    QLabel *topSpeedUnitLabel() const { return m_topSpeedUnit; }
    QSlider *accelSlider() const { return m_accel; }
    QSlider *decelSlider() const { return m_decel; }
    QLabel *accelValueLabel() const { return m_accelValue; }
    QLabel *decelValueLabel() const { return m_decelValue; }

private slots:
    void onUnitChanged(int index);
    void onAccept();

private:
    QSlider *addSliderRow(QFormLayout *form, const QString &label, int min, int max, int value,
                          QLabel **valueLabel);
    QString unitName(bool mph) const;

    // Changed only by onAccept(), not while the user edits.
    DashboardSettings m_settings;
    // The unit of the number now in m_topSpeed, updated after each conversion.
    bool m_showMph = false;
    QComboBox *m_units = nullptr;
    QSpinBox *m_topSpeed = nullptr;
    QLabel *m_topSpeedUnit = nullptr;
    QSlider *m_accel = nullptr;
    QLabel *m_accelValue = nullptr;
    QSlider *m_decel = nullptr;
    QLabel *m_decelValue = nullptr;
};

} // namespace velarc
