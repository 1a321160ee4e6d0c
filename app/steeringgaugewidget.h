#pragma once

#include <QString>
#include <QWidget>

namespace velarc {

// The round steering gauge of the RC-car page: a ring, an arc from the top
// that grows left or right with the steering, the angle in degrees and a
// caption. It only paints, and repaints only when what it shows changes.
class SteeringGaugeWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DesignSize = 140;
    static constexpr int MinimumSide = 120;
    // Below this |value| no arc is drawn.
    static constexpr float ArcThreshold = 0.002f;

    explicit SteeringGaugeWidget(QWidget *parent = nullptr);

    float value() const { return m_value; }
    float degrees() const { return m_degrees; }
    bool hasDegrees() const { return m_hasDegrees; }
    // What the middle shows, without the degree sign.
    int shownNumber() const;
    // The arc's span in sixteenths of a degree (0 when none is drawn).
    int arcSpan() const;

    static int roundHalfAway(float x);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setValue(float value);
    void setValue(float value, float degrees);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_value = 0.0f;
    float m_degrees = 0.0f;
    bool m_hasDegrees = false;
    QString m_caption;
};

} // namespace velarc
