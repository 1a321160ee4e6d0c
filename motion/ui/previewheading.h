#pragma once

#include <QWidget>

namespace velarc {

// The car's heading in the motion preview, as a car seen from above.
class PreviewHeading : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewHeading(QWidget *parent = nullptr);

    void setHeading(float degrees) { m_heading = degrees; }
    void setLive(bool live) { m_live = live; }
    float heading() const { return m_heading; }
    bool isLive() const { return m_live; }
    QString captionValue() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_heading = 0;
    bool m_live = false;
};

} // namespace velarc
