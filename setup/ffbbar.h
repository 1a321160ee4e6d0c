#pragma once

#include <QWidget>

namespace velarc {

// The live force level as a bar that fills from the middle: to the right
// for a positive level, to the left for a negative one.
class FfbBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MinimumHeight = 22;
    static constexpr int TrackHeight = 10;

    explicit FfbBar(QWidget *parent = nullptr);

    float level() const { return m_level; }

public slots:
    // Clamped to -1..1; repaints only when the level changed.
    void setLevel(float level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_level = 0.0f;
};

} // namespace velarc
