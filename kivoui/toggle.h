#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace kivo {

// A 34 x 20 switch with a sliding knob; toggled(bool) and clicked() are its signals.
class Toggle : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kKnobMs = 220;

    explicit Toggle(QWidget *parent = nullptr);

    double knobPosition() const { return m_knob; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateKnob();

    double m_knob = 0.0;
    QVariantAnimation *m_animation;
};

} // namespace kivo
