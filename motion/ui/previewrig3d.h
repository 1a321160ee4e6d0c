#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <vector>

namespace velarc {

// A small 3DOF rig drawn in 3-D with plain 2-D painting: its own projection
// and a painter's-algorithm depth sort, so it renders anywhere QPainter does
// (also offscreen, where no GL context exists). The plate follows the four
// actuator positions; the steering wheel turns with the wheel angle.
class PreviewRig3D : public QWidget
{
    Q_OBJECT
public:
    static constexpr double ViewYaw = -0.5;   // rad
    static constexpr double ViewTilt = 0.38;  // rad
    static constexpr double RestHeight = 0.75;
    static constexpr double StrokeHalf = 0.3;
    static constexpr double WheelRadius = 0.32;

    struct Vec3
    {
        double x = 0, y = 0, z = 0;
    };
    struct PlatePose
    {
        double height = 0; // zp
        double pitch = 0;  // rad, nose up positive
        double roll = 0;   // rad, left side up positive
    };
    struct Projected
    {
        QPointF screen;
        double depth = 0; // larger is farther
    };

    explicit PreviewRig3D(QWidget *parent = nullptr);

    void setActuators(const std::array<float, 4> &values) { m_actuators = values; }
    void setWheelAngle(float degrees) { m_wheelAngle = degrees; }
    void setPitch(float degrees) { m_pitch = degrees; }
    void setRoll(float degrees) { m_roll = degrees; }
    void setHeave(float value) { m_heave = value; }
    void setLive(bool live) { m_live = live; }

    std::array<float, 4> actuators() const { return m_actuators; }
    bool isLive() const { return m_live; }
    double scale() const { return m_scale; }
    QString captionValue() const;

    // The geometry, public so its maths can be checked without pixels.
    static double scaleFor(const QSizeF &size);
    static PlatePose platePose(const std::array<float, 4> &actuators);
    static Vec3 plateToWorld(const Vec3 &local, const PlatePose &pose);
    static Projected project(const Vec3 &world, double scale, const QPointF &centre);
    // The plate-local point at angle t (rad) on the steering wheel rim.
    static Vec3 wheelPoint(double t);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Face
    {
        std::array<Projected, 4> corners;
        QColor fill;
        double depth = 0;
    };
    void addBox(const Vec3 &lo, const Vec3 &hi, const QColor &colour, const PlatePose &pose);
    void drawFaces(QPainter &p);
    Projected toScreen(const Vec3 &world) const;

    std::array<float, 4> m_actuators{};
    float m_wheelAngle = 0;
    float m_pitch = 0;
    float m_roll = 0;
    float m_heave = 0;
    bool m_live = false;

    double m_scale = 60;
    QPointF m_centre;
    std::vector<Face> m_faces; // reused between paints
};

} // namespace velarc
