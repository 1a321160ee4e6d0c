/*
 * Declares a dialog whose widgets, working record and axis-detection state all live in one object.
 * The caller hands a record in through setHelicopterConfig and takes the edited one back as a copy
 * from helicopterConfig, so an edit reaches the caller only when it asks. One set of detection
 * fields serves every chooser, which leaves room for a single sweep at a time.
 */
#pragma once

#include "core/helicopterconfig.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace velarc {

class InputDevice;
class VelarcController;

// "Channel Mapping & Calibration": which device axis drives each flight
// control (by hand or detected from a sweep), and each control's captured
// limits, reversal, deadzone and sensitivity. Edits a private copy of the
// record and polls the helicopter devices itself.
class HelicopterConfigDialog : public QDialog
{
    Q_OBJECT
public:
    // The values double as indexes into m_rows and m_blocks, so they must stay consecutive from
    // zero with RoleCount last; a role added before RoleCount enlarges both arrays.
    enum Role { Roll = 0, Pitch, Throttle, Rudder, RoleCount };
    static constexpr int PollMs = 33;
    // Counted in polls rather than in time: 90 × 33 ms is 2.97 s, so a change to PollMs also
    // changes how long a sweep lasts.
    static constexpr int DetectTicks = 90;          // about 3 s of polls
    static constexpr float DetectMinRange = 0.4f;   // a fifth of the full travel
    static constexpr int AxisItems = 8;

    struct MappingRow
    {
        QLabel *deviceLine = nullptr;
        QComboBox *axis = nullptr;
        QPushButton *detect = nullptr;
        QProgressBar *bar = nullptr;
    };
    struct CalibrationBlock
    {
        QProgressBar *input = nullptr;
        QPushButton *setMin = nullptr;
        QPushButton *setCenter = nullptr;
        QPushButton *setMax = nullptr;
        QLabel *min = nullptr;
        QLabel *center = nullptr;
        QLabel *max = nullptr;
        QCheckBox *reverse = nullptr;
        QSlider *deadzone = nullptr;
        QLabel *deadzoneLabel = nullptr;
        QSlider *sensitivity = nullptr;
        QLabel *sensitivityLabel = nullptr;
    };

    HelicopterConfigDialog(VelarcController *controller, QWidget *parent = nullptr);

    void setHelicopterConfig(const HelicopterConfig &config);
    HelicopterConfig helicopterConfig() const { return m_config; }

    // The index is not checked. It must lie in 0..RoleCount-1, since a negative role turns into a
    // huge size_t and reads outside the array.
    const MappingRow &mappingRow(int role) const { return m_rows[size_t(role)]; }
    const CalibrationBlock &calibrationBlock(int channel) const { return m_blocks[size_t(channel)]; }
    QCheckBox *twoPedalsBox() const { return m_twoPedals; }
    QLabel *firstPedalCaption() const { return m_firstPedalCaption; }
    QWidget *rightPedalRow() const { return m_rightRow; }
    QComboBox *rightPedalBox() const { return m_rightPedal; }
    QPushButton *rightPedalDetect() const { return m_rightDetect; }
    QTimer *pollTimer() const { return m_poll; }
    bool isDetecting() const { return m_detectChooser != nullptr; }
    QComboBox *detectingChooser() const { return m_detectChooser; }

    // The live value of a role from the edited mapping, -1..1.
    float liveValue(int role) const;

public slots:
    void onPollTick();
    void onDetectAxis(int fn);

private:
    QWidget *buildMappingTab();
    QWidget *buildCalibrationTab();
    QWidget *buildCalibrationBlock(int channel, const QString &title, bool withCenter);
    InputDevice *deviceFor(int role) const;
    AxisConfig &calibrationFor(int channel);
    int *axisFieldFor(int role);
    void startDetection(QComboBox *chooser, InputDevice *device, QLabel *status);
    void finishDetection();
    // The pointer to member lets the caller choose which float of AxisConfig is meant, so one
    // method can serve several limits.
    void capture(int channel, float AxisConfig::*field, QLabel *label);
    void updatePedalRows();

    // The dialog does not own the controller. QPointer turns null when the controller is
    // destroyed, so test it before each use.
    QPointer<VelarcController> m_controller;
    HelicopterConfig m_config;
    QTimer *m_poll = nullptr;
    std::array<MappingRow, RoleCount> m_rows{};
    std::array<CalibrationBlock, RoleCount> m_blocks{};
    QCheckBox *m_twoPedals = nullptr;
    QLabel *m_firstPedalCaption = nullptr;
    QWidget *m_rightRow = nullptr;
    QComboBox *m_rightPedal = nullptr;
    QPushButton *m_rightDetect = nullptr;

    // Doubles as the running flag: isDetecting() is true exactly while this is not null.
    QComboBox *m_detectChooser = nullptr;
    // Turns null by itself if the device object is destroyed in the middle of a sweep.
    QPointer<InputDevice> m_detectDevice;
    QLabel *m_detectLabel = nullptr;
    int m_countdown = 0;
    std::array<float, AxisItems> m_low{};
    std::array<float, AxisItems> m_high{};
};

} // namespace velarc
