#pragma once

#include "core/axissettings.h"
#include "core/deviceconnection.h"
#include "setup/axispeaktracker.h"

#include <QDialog>
#include <QList>
#include <QPair>

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace kivo {
class Meter;
class SliderRow;
class StepBuilder;
}

namespace velarc {

class InputDevice;
class PresetsPanel;
class VelarcController;

// "Axis Configuration": which raw device axis feeds each of the car's four
// inputs, the shifter's buttons and per-gear limits (Mapping page, applied to
// the controller at once), and each axis's shaping, calibration and steering
// angle with a live preview (Calibration page, held in a copy of the
// controller's AxisSettings that the opener hands back on Apply).
class AxisConfigDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PreviewIntervalMs = 33;
    static constexpr int DetectionPollMs = 33;
    static constexpr int AxisDetectionTimeoutMs = 3000;
    static constexpr int GearDetectionTimeoutMs = 5000;
    static constexpr int DetectedShownMs = 1500;
    // Device tabs and the hidden combo's item data.
    enum MappingDevice { WheelBaseDevice = 0, PedalsDevice = 1, ShifterDevice = 2 };

    // InSteps builds the Mapping page's Shifter tab and the Calibration
    // page's axis tabs one per turn of the event loop after the constructor, so that opening the dialog never
    // holds the GUI thread (and the 7 ms tick) for long; the dialog edits the
    // record loaded into it either way.
    enum class Build { AtOnce, InSteps };

    AxisConfigDialog(VelarcController *controller, QWidget *parent = nullptr, Build build = Build::AtOnce);
    ~AxisConfigDialog() override;

    bool isBuilt() const;
    // Builds whatever is still to come, now.
    void finishBuilding();

    void setAxisSettings(const AxisSettings &settings);
    AxisSettings axisSettings() const { return m_settings; }

    // The mapping and shifter mapping the Mapping page shows.
    AxisMapping editedMapping() const { return m_mapping; }
    ShifterMapping editedShifterMapping() const { return m_shifterMapping; }
    int mappingDevice() const;
    int detectingRole() const { return m_detectRole; }
    int detectingGear() const { return m_detectGear; }

    // Test seam: the axis and gear detection time-outs and how long
    // "Detected!" stays (defaults 3000, 5000 and 1500 ms).
    void setDetectionTimes(int axisTimeoutMs, int gearTimeoutMs, int detectedShownMs);

    // Raw axis name by index ("lX" ... "Slider1"), "Unknown" otherwise.
    static QString rawAxisName(int index);
    // The wheel presets of the preset combo, by English name; false for any
    // other name (including "Custom").
    static bool wheelPreset(const QString &name, AxisMapping *mapping);
    static QStringList wheelPresetNames();

signals:
    // The last step of a dialog built in steps is done.
    void built();

public slots:
    void onInvertChanged(int index, bool checked);
    void onDeadzoneChanged(int index, int value);
    void onMinOutputChanged(int index, int value);
    void onMaxOutputChanged(int index, int value);
    void onCurveChanged(int index, int curveIndex);
    void onExponentChanged(int index, int value);
    void onCalibrationEnabledChanged(int index, bool checked);
    void onCalibrateMin(int index);
    void onCalibrateMax(int index);
    void onCalibrateCenter(int index);

    void onInputUpdated();
    void onResetToDefaults();
    void onApply();
    void onAxisSettingsInfoClicked();

    void onDetectAxis(int logicalIndex);
    void onDetectAxisTimeout(int logicalIndex);
    void onResetAxisMapping();
    void onPresetComboChanged(int index);
    void onMappingDeviceChanged(int comboIndex);
    void onAxisInversionChanged(int logicalIndex, bool checked);
    void onCombinedPedalsChanged(bool checked);
    void onDetectShifterGear(int gearIndex);
    void onDetectShifterGearTimeout(int gearIndex);
    void onGearThrottleLimitEnabledChanged(bool checked);
    void onGearThrottleLimitChanged(int gearIndex, int percent);
    void onSetMaxThrottleClicked();
    void updateGearThrottleLimitLabels();

private:
    struct AxisWidgets
    {
        QCheckBox *invert = nullptr;
        QSlider *deadzone = nullptr;
        QLabel *deadzoneValue = nullptr;
        QSlider *minOutput = nullptr;
        QLabel *minOutputValue = nullptr;
        QSlider *maxOutput = nullptr;
        QLabel *maxOutputValue = nullptr;
        QComboBox *curve = nullptr;
        QSlider *exponent = nullptr;
        QLabel *exponentValue = nullptr;
        QCheckBox *calibration = nullptr;
        QLabel *minValue = nullptr;
        QLabel *maxValue = nullptr;
        QLabel *centerValue = nullptr;
        QPushButton *setMin = nullptr;
        QPushButton *setMax = nullptr;
        QPushButton *setCenter = nullptr;
        QProgressBar *rawBar = nullptr;
        QLabel *rawValue = nullptr;
        QProgressBar *outputBar = nullptr;
        QLabel *outputValue = nullptr;
    };
    struct MappingRow
    {
        QFrame *frame = nullptr;
        QLabel *chip = nullptr;
        kivo::Meter *meter = nullptr;
        QCheckBox *invert = nullptr;
        QPushButton *detect = nullptr;
        int shownGeneration = 0; // which "Detected!" a pending restore belongs to
    };
    struct GearRow
    {
        QLabel *chip = nullptr;
        QSpinBox *limit = nullptr;  // gears 1 to 7 only
        QLabel *crsfValue = nullptr;
        QPushButton *detect = nullptr;
        int shownGeneration = 0;
    };

    // Calibration page (and the frame).
    // A tab's content, scrolling when the dialog is shorter than it. The
    // content goes into its area only at the end of the constructor: the
    // area polishes it at once, and every later move of an ancestor into the
    // dialog would polish it all again.
    QScrollArea *scrollArea();
    QScrollArea *scrolled(QWidget *content);
    void attachScrolledContents();
    QWidget *createCalibrationPage();
    QWidget *createAxisTab(int index);
    void buildAxisTab(int index);
    // The controls of one axis tab show cfg; a value no control can show is
    // stored as the control shows it.
    void loadAxisWidgets(int index, const AxisConfig &cfg);
    QWidget *createSteeringAngleGroup();
    void refreshSteeringAngle();
    void updateSteeringLiveLine();
    void updateAxisPreview(int index);
    float liveInput(int role) const;
    void onAngleSliderChanged(int value);
    void onWheelSliderChanged(int value);

    // Mapping page.
    QWidget *createMappingPage();
    QFrame *createMappingRow(int role, const QString &name);
    void buildShifterTab(const AxisSettings &live);
    QFrame *createGearRow(int position, const AxisSettings &live, QWidget *parent);
    void refreshMappingWidgets();
    void refreshGearChips();
    void updateMappingMeters();
    void applyMapping();
    void markCustom();
    void selectPresetItem(const QString &presetName);
    InputDevice *deviceAt(int index) const;
    enum class ChipStyle { Neutral, Listening, Detected };
    static void setChipStyle(QLabel *chip, ChipStyle style);
    static QString buttonChipText(int button);
    void pollAxisDetection();
    void pollGearDetection();
    void endAxisDetection();   // back to idle, nothing applied
    void endGearDetection();
    // The one time-out both detections share, cleared of earlier connections.
    QTimer *detectionTimeout();
    // The ESC neutral the gear limits start from; fullForward gets their 100%.
    int gearLimitBase(int *fullForward) const;

    VelarcController *m_controller;
    AxisSettings m_settings;
    QTimer *m_previewTimer = nullptr;

    std::array<AxisWidgets, AxisSettings::AxisCount> m_axisWidgets{};
    QTabWidget *m_pages = nullptr;
    QTabWidget *m_axisTabs = nullptr;
    // The builder's key of the Shifter tab's step; the axis tabs' are their index.
    static constexpr int ShifterTabStep = 100;
    kivo::StepBuilder *m_steps = nullptr;
    bool m_constructed = false;
    QList<QPair<QScrollArea *, QWidget *>> m_unscrolled;
    PresetsPanel *m_presets = nullptr;

    kivo::SliderRow *m_angleRow = nullptr;
    kivo::SliderRow *m_wheelRow = nullptr;
    QLabel *m_angleSummary = nullptr;
    QLabel *m_wheelNow = nullptr;
    QList<QPair<int, QPushButton *>> m_angleChips;

    QComboBox *m_deviceCombo = nullptr;
    QComboBox *m_presetCombo = nullptr;
    QTabWidget *m_deviceTabs = nullptr;
    QScrollArea *m_shifterArea = nullptr;
    QCheckBox *m_combinedBox = nullptr;
    QCheckBox *m_gearLimitBox = nullptr;
    std::array<MappingRow, AxisMapping::InputCount> m_rows{};
    std::array<GearRow, ShifterMapping::PositionCount> m_gears{};

    AxisMapping m_mapping;
    ShifterMapping m_shifterMapping;

    // Detection. A detection reads the device it started on.
    int m_detectRole = -1;
    InputDevice *m_detectDevice = nullptr;
    AxisPeakTracker m_peaks;
    int m_detectGear = -1;
    QTimer *m_axisPoll = nullptr;
    QTimer *m_gearPoll = nullptr;
    QTimer *m_timeout = nullptr;
    int m_axisTimeoutMs = AxisDetectionTimeoutMs;
    int m_gearTimeoutMs = GearDetectionTimeoutMs;
    int m_detectedShownMs = DetectedShownMs;
};

} // namespace velarc
