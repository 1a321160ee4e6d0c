#pragma once

#include <QWidget>

namespace velarc {

// The steering wheel of the motion preview: its angle, the force the car
// asks for as an arc over the top, and the force the wheel base gets.
class PreviewWheel : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewWheel(QWidget *parent = nullptr);

    void setAngle(float degrees) { m_angle = degrees; }
    void setForce(float value) { m_force = value; }
    void setForceAtWheel(float value) { m_forceAtWheel = value; }
    void setForceActive(bool active) { m_forceActive = active; }

    float angle() const { return m_angle; }
    float force() const { return m_force; }
    float forceAtWheel() const { return m_forceAtWheel; }
    bool isForceActive() const { return m_forceActive; }
    QString captionValue() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_angle = 0;
    float m_force = 0;
    float m_forceAtWheel = 0;
    bool m_forceActive = false;
};

} // namespace velarc
