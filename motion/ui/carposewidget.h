#pragma once

#include <QWidget>

namespace velarc {

// The car, side on and facing right, in the pose a calibration step asks
// for: a positive angle lifts the front about the rear wheel. Drawn green
// once the calibration is done.
class CarPoseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CarPoseWidget(QWidget *parent = nullptr);

    void setPoseAngle(double degrees);
    void setDone(bool done);
    double poseAngle() const { return m_angle; }
    bool isDone() const { return m_done; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_angle = 0;
    bool m_done = false;
};

} // namespace velarc
