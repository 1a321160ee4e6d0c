#pragma once

#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace kivo {

// A short message bubble that rises at the bottom of its window and fades
// out after a while. One per window, found by its object name "kivoToast".
class Toast : public QWidget
{
public:
    static constexpr int kShowMs = 350;
    static constexpr int kFadeMs = 250;
    static constexpr int kHideDelayMs = 1800;
    static constexpr int kBottomGap = 28;

    explicit Toast(QWidget *window);

    void showMessage(const QString &text);

    QString text() const { return m_text; }
    double progress() const { return m_progress; }
    // Test seam: how long a message stays before it fades.
    void setHideDelay(int ms) { m_hideDelay = ms; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setProgress(double progress);
    void startHide();

    QString m_text;
    double m_progress = 0.0;
    QVariantAnimation *m_animation;
    QTimer *m_hideTimer;
    int m_hideDelay = kHideDelayMs;
};

// Shows text in the toast of widget's window; nothing for a null widget.
void showToast(QWidget *widget, const QString &text);

} // namespace kivo
