#pragma once

// "Drive Settings": the ESC mode and endpoints with their presets, steering
// endpoints and trim, and the car's throttle safety, deceleration, pit limiter
// and reverse options. Edits a copy of the axis settings; the opener stores it
// on Accept. The steering endpoints act on the controller at once and go back
// to those it had when the dialog was built unless the dialog is accepted;
// preset changes go to the preset store at once.

#include "core/axissettings.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QSlider;
class QSpinBox;

namespace velarc {

class CrsfRangePreview;
class ProfileManager;
class SteeringRangePreview;
class VelarcController;

class EscConfigDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int CrsfMax = 2047;
    static constexpr int TrimCenter = 1024;
    static constexpr int TrimRange = 512;
    static constexpr int DetectPollMs = 33;
    static constexpr int DetectTimeoutMs = 5000;
    static constexpr int ButtonCount = 128;

    explicit EscConfigDialog(VelarcController *controller, QWidget *parent = nullptr);
    ~EscConfigDialog() override;

    void setAxisSettings(const AxisSettings &settings);
    AxisSettings axisSettings() const { return m_settings; }

    void done(int result) override;

    // Test seam: how long a reverse button detection waits for a press.
    void setDetectTimeoutMs(int ms) { m_detectTimeoutMs = ms; }
    bool isDetecting() const { return m_detectTimer != nullptr; }

    // "center 1030  (+6)"
    static QString trimReadout(int center);

signals:
    void radioCalibrationRequested();

private slots:
    void onEscModeChanged(int modeIndex);
    void onSmoothDecelChanged(bool checked);
    void onDecelRateChanged(int value);
    void onNeutralSliderChanged(int value);
    void onForwardSliderChanged(int value);
    void onReverseSliderChanged(int value);
    void onSteeringLeftSliderChanged(int value);
    void onSteeringCenterSliderChanged(int value);
    void onSteeringRightSliderChanged(int value);
    void onSteeringTrimChanged(int trim);
    void onPitLimiterChanged(bool checked);
    void onPitLimiterSliderChanged(int value);
    void onReverseEnabledChanged(bool checked);
    void onReverseButtonChanged(int value);
    void onReverseMaxChanged(int value);
    void onDetectReverseButton();
    void onResetToDefaults();
    void onApply();
    void onSavePreset();
    void onDeletePreset();
    void onEscPresetsChanged();
    void onRadioCalibration();

private:
    struct CrsfRow
    {
        QSlider *slider = nullptr;
        QSpinBox *spin = nullptr;
        QLabel *value = nullptr;
    };

    void buildUi();
    void buildTabs();
    QWidget *addTabPage(const QString &title);
    void buildThrottleTab(QWidget *page);
    void buildSteeringTab(QWidget *page);
    void buildCarTab(QWidget *page);
    CrsfRow addCrsfRow(QBoxLayout *into, const QString &text, int value);
    void refreshEscModeList();
    void updatePresetButtons();
    void setEscRowsEnabled(bool enabled);
    // Sets the three ESC rows without running their slots, and the preview.
    void showEscValues();
    void showSteeringValues();
    void pushSteering();
    void writeThroughPreset();
    void endDetection();
    ProfileManager *presets() const;
    static void setRowSilently(const CrsfRow &row, int value);
    static bool isCustomMode(int escMode) { return escMode != AxisSettings::EscModeStandard; }

    VelarcController *m_controller = nullptr;
    AxisSettings m_settings;
    // Filled only at the end of the constructor: the area polishes its
    // content at once, and the chrome's moves of the dialog's widgets would
    // polish all of it again.
    QScrollArea *m_scroll = nullptr;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_scrollContent = nullptr;
    int m_savedLeft = 0;
    int m_savedCenter = 1024;
    int m_savedRight = 2047;
    bool m_trimGuard = false;
    int m_detectTimeoutMs = DetectTimeoutMs;
    int m_detectRun = 0;

    QComboBox *m_escModeList = nullptr;
    CrsfRow m_neutral, m_forward, m_reverse;
    CrsfRangePreview *m_crsfPreview = nullptr;
    QSlider *m_trimSlider = nullptr;
    QLabel *m_trimReadout = nullptr;
    CrsfRow m_left, m_center, m_right;
    SteeringRangePreview *m_steeringPreview = nullptr;
    QCheckBox *m_softStartBox = nullptr;
    QSlider *m_rampSlider = nullptr;
    QLabel *m_rampLabel = nullptr;
    QSlider *m_floorSlider = nullptr;
    QLabel *m_floorLabel = nullptr;
    QCheckBox *m_stuckBox = nullptr;
    QCheckBox *m_spikeBox = nullptr;
    QCheckBox *m_smoothBox = nullptr;
    QSlider *m_decelSlider = nullptr;
    QLabel *m_decelLabel = nullptr;
    QCheckBox *m_pitBox = nullptr;
    QSlider *m_pitSlider = nullptr;
    QLabel *m_pitLabel = nullptr;
    QCheckBox *m_reverseBox = nullptr;
    QSpinBox *m_reverseButtonSpin = nullptr;
    QSpinBox *m_reverseMaxSpin = nullptr;
    QPushButton *m_detectButton = nullptr;
    QPushButton *m_savePresetButton = nullptr;
    QPushButton *m_deletePresetButton = nullptr;
    QFrame *m_crsfCard = nullptr;
    QFrame *m_steeringCard = nullptr;
    QPointer<QTimer> m_detectTimer;
};

} // namespace velarc
