#pragma once

#include <QWidget>

namespace velarc {

// The processed flight controls as they are sent: the cyclic as a dot in a
// round stick field, the collective as a bar and the yaw as an angle. Holds
// four numbers and paints them.
class HeliControlGaugeWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FieldSize = 180;    // px, the stick field's square
    static constexpr int StickTravel = 75;   // px from the centre at full deflection
    static constexpr int GaugeWidth = 376;   // px of field, bar and value blocks
    static constexpr int FixedHeight = 210;

    explicit HeliControlGaugeWidget(QWidget *parent = nullptr);

    float roll() const { return m_roll; }
    float pitch() const { return m_pitch; }
    float yaw() const { return m_yaw; }
    float collective() const { return m_collective; }

    // Where the painting puts the stick field and the dot's centre.
    QRectF stickField() const;
    QPointF stickDot() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setRoll(float v);
    void setPitch(float v);
    void setYaw(float v);
    void setCollective(float v);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void store(float &field, float v, float lo, float hi);
    void drawValueBlock(QPainter &p, qreal x, qreal y, const QString &caption, const QString &value);

    float m_roll = 0.0f;
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    float m_collective = 0.0f;
};

} // namespace velarc
