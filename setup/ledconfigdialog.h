#pragma once

#include "core/ledsettings.h"

#include <QColor>
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;

namespace velarc {

class ColorWheelWidget;
class VelarcController;

// "Configure LED Strip": edits a working copy of the receiver's LED strip
// record (count, brightness, power, colours in global, per-LED or range
// mode). The opener loads the controller's record and stores the copy on
// acceptance; "Apply to Receiver (USB)" alone stores at once and pushes the
// strip to the receiver.
class LedConfigDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxLedCount = 300;
    static constexpr int MaxBrightness = 99;
    static constexpr int PowerButtonCount = 32;
    static constexpr int WheelSide = 200;

    LedConfigDialog(VelarcController *controller, QWidget *parent = nullptr);

    void setLedSettings(const LedSettings &settings);
    LedSettings ledSettings() const { return m_settings; }

    // The current colour of the wheel (what the swatch shows).
    QColor wheelColor() const;

private slots:
    void onLedCountChanged(int value);
    void onBrightnessChanged(int value);
    void onPowerToggled(bool checked);
    void onModeChanged(int index);
    void onColorWheelChanged(QColor color);
    void onPreviousLed();
    void onNextLed();
    void onActivePercentageChanged(int value);
    void onPowerButtonChanged(int index);
    void onTriggerConfig();
    void onApply();
    void onInfoClicked();
    void onAddZone();
    void onRemoveZone();
    void onZoneSelected(int row);
    void onZoneStartChanged(int value);
    void onZoneEndChanged(int value);
    void onLedPushFinished(bool success, const QString &message);

private:
    void buildFrame(); // the scroll area and the buttons below it
    void buildBody();  // the settings, into the scroll area
    bool hasSelectedZone() const;
    void rebuildZoneList();
    void selectZone(int row);
    void showCurrentLedColor();
    void showSelectedZoneColor();
    void showColor(const RgbColor &color);
    void updateColorPreview();
    void updateLedLabel();
    void updateGroupVisibility();
    void fitHeightToContent();

    VelarcController *m_controller;
    LedSettings m_settings;

    QSpinBox *m_ledCount = nullptr;
    QCheckBox *m_power = nullptr;
    QLabel *m_brightnessValue = nullptr;
    QSlider *m_brightness = nullptr;
    QLabel *m_activeValue = nullptr;
    QSlider *m_active = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_powerButton = nullptr;
    ColorWheelWidget *m_wheel = nullptr;
    QFrame *m_swatch = nullptr;
    QLabel *m_rgbLabel = nullptr;
    QGroupBox *m_ledGroup = nullptr;
    QPushButton *m_previousLed = nullptr;
    QLabel *m_ledLabel = nullptr;
    QPushButton *m_nextLed = nullptr;
    QGroupBox *m_zoneGroup = nullptr;
    QListWidget *m_zoneList = nullptr;
    QPushButton *m_addZone = nullptr;
    QPushButton *m_removeZone = nullptr;
    QSpinBox *m_zoneStart = nullptr;
    QSpinBox *m_zoneEnd = nullptr;
    QPushButton *m_applyToReceiver = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_chromed = false;
};

} // namespace velarc
