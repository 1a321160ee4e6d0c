#pragma once

#include <QPushButton>

namespace kivo {

class Dot;

// The large start/stop transmission button; a white dot pulses while transmitting.
class TxButton : public QPushButton
{
    Q_OBJECT
public:
    enum State { Locked = 0, Go = 1, Stop = 2 };

    static constexpr int kDotPulseMs = 1200;

    explicit TxButton(QWidget *parent = nullptr);

    void setState(State state);
    State state() const { return m_state; }
    Dot *dot() const { return m_dot; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeDot();

    State m_state = Locked;
    Dot *m_dot;
};

} // namespace kivo
