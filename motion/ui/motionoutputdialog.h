#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace velarc {

class VelarcController;

// "Motion Rig Output": points the motion telemetry sender at the PC running
// the motion software and switches the UDP stream. Every control acts at
// once; the sender keeps and saves the target and the on/off state.
class MotionOutputDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 500;
    static constexpr int LiveAgeMs = 999;

    explicit MotionOutputDialog(VelarcController *controller, QWidget *parent = nullptr);

public slots:
    void applyTarget();
    void onEnableToggled(bool on);
    void refreshStatus();

private:
    void updateButtonText(bool on);

    VelarcController *m_controller = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QPushButton *m_start = nullptr;
    QLabel *m_status = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace velarc
