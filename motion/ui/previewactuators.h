#pragma once

#include <QWidget>

#include <array>

namespace velarc {

// The four actuators FL, FR, RL, RR of the motion preview as bars, 50 % at
// rest; a bar beyond ±0.9 turns red.
class PreviewActuators : public QWidget
{
    Q_OBJECT
public:
    static constexpr float NearEndStop = 0.9f;

    explicit PreviewActuators(QWidget *parent = nullptr);

    void setActuators(const std::array<float, 4> &values) { m_values = values; }
    void setLive(bool live) { m_live = live; }
    std::array<float, 4> actuators() const { return m_values; }
    bool isLive() const { return m_live; }
    // Fill fraction of a value, 0..1.
    static double fillFraction(float value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<float, 4> m_values{};
    bool m_live = false;
};

} // namespace velarc
