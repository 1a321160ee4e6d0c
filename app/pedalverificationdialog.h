#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velarc {

class VelarcController;

// The check before transmission starts: live throttle, brake and clutch bars,
// a "moved" tag on each pedal once pressed, and a confirmation box that alone
// enables "Start Transmission". It starts nothing itself; the caller acts on
// the result.
class PedalVerificationDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 33;
    // Travel a pedal must pass, as a fraction, to count as moved.
    static constexpr double MovedFraction = 0.1;
    enum Pedal { Throttle = 0, Brake, Clutch };

    PedalVerificationDialog(VelarcController *controller, QWidget *parent = nullptr);

    QProgressBar *bar(int pedal) const { return m_bars[std::size_t(pedal)]; }
    QLabel *movedTag(int pedal) const { return m_tags[std::size_t(pedal)]; }
    bool hasMoved(int pedal) const { return m_moved[std::size_t(pedal)]; }
    QCheckBox *confirmBox() const { return m_confirm; }
    QPushButton *startButton() const { return m_start; }
    QTimer *pollTimer() const { return m_timer; }

    // Percent shown for a controller value in -1..1, clamped.
    static int percentFor(float value);

public slots:
    void onPollTimer();
    void onConfirmToggled(bool checked);

private:
    VelarcController *m_controller;
    QTimer *m_timer;
    std::array<QProgressBar *, 3> m_bars{};
    std::array<QLabel *, 3> m_tags{};
    std::array<bool, 3> m_moved{};
    QCheckBox *m_confirm = nullptr;
    QPushButton *m_start = nullptr;
};

} // namespace velarc
