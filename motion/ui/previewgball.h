#pragma once

#include <QWidget>

namespace velarc {

// The push the driver feels in the motion preview: a ball pushed by the
// lateral and longitudinal G, with a heave bar beside it.
class PreviewGBall : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewGBall(QWidget *parent = nullptr);

    void setLateralG(float g) { m_latG = g; }
    void setLongitudinalG(float g) { m_lonG = g; }
    void setHeave(float value) { m_heave = value; }
    void setLive(bool live) { m_live = live; }
    float lateralG() const { return m_latG; }
    float longitudinalG() const { return m_lonG; }
    float heave() const { return m_heave; }
    bool isLive() const { return m_live; }
    QString captionValue() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_latG = 0;
    float m_lonG = 0;
    float m_heave = 0;
    bool m_live = false;
};

} // namespace velarc
