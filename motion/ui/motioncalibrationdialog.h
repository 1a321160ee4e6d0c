#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace velarc {

class CarPoseWidget;
class ReceiverConfigManager;
class VelarcController;

// "FFB and motion calibration": a three-step wizard that teaches the car's
// receiver how it sits in the car (flat, front lifted) and zeroes its gyro.
// The receiver work is the receiver manager's; the dialog only sequences
// the steps, waits for the results and explains them.
class MotionCalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;
    static constexpr double LiftedDeg = 30.0;
    // The narrowest the body text gets inside the chrome, for its height.
    static constexpr int BodyMinWidth = 400;

    enum class MountingState { Idle, Reading, LevelRead, Saved, Failed };
    enum class GyroCalState { Idle, Running, Done, Failed };

    // What the dialog asks of the receiver, one call each. Built from the
    // controller's receiver manager; tests may supply their own.
    struct Receiver
    {
        std::function<bool(int step)> startMountingStep; // 0 flat, 1 front up
        std::function<bool()> startGyroCalibration;
        std::function<bool()> canDetectMounting;
        std::function<bool()> canCalibrateGyro;
        std::function<bool()> isUsbConnected;
        std::function<bool()> isElrsConnected;
        std::function<QString()> statusText;
        std::function<MountingState()> mountingState;
        std::function<QString()> mountingText;
        std::function<GyroCalState()> gyroCalState;
        std::function<QString()> gyroCalText;
        std::function<QString()> imuAxesText;
    };
    static Receiver receiverOf(ReceiverConfigManager *manager);

    // The controller must not be null.
    explicit MotionCalibrationDialog(VelarcController *controller, QWidget *parent = nullptr);
    MotionCalibrationDialog(const Receiver &receiver, QWidget *parent);

    int step() const { return m_step; }
    bool isWaiting() const { return m_waiting; }

public slots:
    // The receiver's results; wired to the manager's change signals.
    void onMountingChanged();
    void onGyroCalChanged();
    void refresh();

private:
    void build();
    void showStep(int n);
    void mainAction();
    void backAction();

    Receiver m_rx;
    int m_step = 0;
    bool m_waiting = false;
    QString m_error;
    QLabel *m_stepLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_bodyLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    CarPoseWidget *m_pose = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_main = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace velarc
