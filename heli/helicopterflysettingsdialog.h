/*
 * Declares a dialog that is used in three steps: pass a record to setHelicopterConfig, run the
 * dialog, and take the result from helicopterConfig() if it was accepted.
 */
#pragma once

#include "core/helicopterconfig.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QSlider;

namespace velarc {

// "Fly Settings": collective range, stick expo, dual rates and throttle
// safety. Edits a private copy of the record.
class HelicopterFlySettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // The values index m_sliders and m_labels, so SliderCount must stay last to size both arrays.
    enum Slider { Idle = 0, Max, ExpoRoll, ExpoPitch, ExpoRudder, Beginner, Sport, ThreeD, Ramp, SliderCount };

    explicit HelicopterFlySettingsDialog(QWidget *parent = nullptr);

    void setHelicopterConfig(const HelicopterConfig &config);
    // Returns a copy that includes edits made before a Cancel, so check the dialog result first.
    HelicopterConfig helicopterConfig() const { return m_config; }

    QSlider *slider(Slider which) const { return m_sliders[which]; }
    QLabel *valueLabel(Slider which) const { return m_labels[which]; }
    QCheckBox *dualRatesBox() const { return m_dualRates; }
    QComboBox *modeBox() const { return m_mode; }
    QCheckBox *armAtIdleBox() const { return m_armAtIdle; }
    QCheckBox *softStartBox() const { return m_softStart; }

private:
    void addSliderRow(QGridLayout *grid, int row, const QString &caption, Slider which);
    // field picks the member of the record that the slider writes; the slider must already exist
    // in m_sliders.
    void bindPercent(Slider which, int lo, int hi, float *(*field)(HelicopterConfig &));
    void bindInt(Slider which, int lo, int hi, int *(*field)(HelicopterConfig &), const QString &format);
    void setRatesEnabled(bool on);

    HelicopterConfig m_config;
    QSlider *m_sliders[SliderCount] = {};
    QLabel *m_labels[SliderCount] = {};
    QCheckBox *m_dualRates = nullptr;
    QComboBox *m_mode = nullptr;
    QCheckBox *m_armAtIdle = nullptr;
    QCheckBox *m_softStart = nullptr;
};

} // namespace velarc
