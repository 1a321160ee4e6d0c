#pragma once

#include <QPushButton>

namespace velarc {

// The Motion System page's "Run test" button: a push button that fills from
// the left with the progress of the run the page started.
class MotionRunButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MotionRunButton(const QString &text, QWidget *parent = nullptr);

    // 0 = none, 1 = complete; repaints.
    void setProgress(double progress);
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
};

} // namespace velarc
