/*
 * Shows a short message in a pill near the bottom of a window, then takes it away. showToast()
 * finds or creates the window's one toast; showMessage() sizes it, runs the progress up to 1 and
 * starts the timer that leads to startHide(). The progress value drives both opacity and position,
 * and each run starts from its current value, so a message arriving during a fade carries on
 * without a jump.
 */
#include "kivoui/toast.h"

#include "kivoui/softshadow.h"
#include "kivoui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace kivo {

Toast::Toast(QWidget *window)
    : QWidget(window)
    , m_animation(new QVariantAnimation(this))
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("kivoToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setEasingCurve(kitEasing());
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setProgress(v.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // This signal ends both directions; only a run down to 0 may hide the widget.
        if (m_progress <= 0.01)
            hide();
    });
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &Toast::startHide);
}

void Toast::showMessage(const QString &text)
{
    m_text = text;
    const double advance = QFontMetricsF(uiFont(13.5, 500)).horizontalAdvance(text);
    // The 56 px are the 12 px margins that paintEvent() leaves at each side plus 16 px of padding
    // at each end of the text. The font must match the one used there, or the text would not fit.
    resize(int(std::ceil(advance)) + 56, 64);
    show();
    raise();

    m_animation->stop();
    m_animation->setDuration(motionDuration(kShowMs));
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(1.0);
    if (m_animation->duration() > 0)
        m_animation->start();
    else
        setProgress(1.0);
    // Starting a running timer restarts it, so a new message gets the full delay.
    m_hideTimer->start(m_hideDelay);
}

void Toast::startHide()
{
    m_animation->stop();
    m_animation->setDuration(motionDuration(kFadeMs));
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(0.0);
    // With motion off the end state is set by hand, and the next message starts from 0 again.
    if (m_animation->duration() == 0) {
        m_progress = 0.0;
        hide();
        return;
    }
    m_animation->start();
}

void Toast::setProgress(double progress)
{
    m_progress = progress;
    if (QWidget *window = parentWidget()) {
        const int x = (window->width() - width()) / 2;
        // The toast rises 10 px as it appears: it sits 10 px low at progress 0, 5 px at 0.5 and in
        // place at 1.
        const int y = window->height() - height() - kBottomGap + int((1.0 - progress) * 10);
        move(x, y);
    }
    update();
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_progress);
    // The margins leave room for the shadow, most of it below. A height of 64 leaves a pill 40
    // high, with fully round ends of radius 20.
    const QRectF b = QRectF(rect()).adjusted(12, 6, -12, -18);
    QColor shade = theme::shadow;
    shade.setAlphaF(0.5f);
    drawSoftShadow(p, b, b.height() / 2, 10, 20, -10, shade);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::primary);
    p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
    p.setFont(uiFont(13.5, 500));
    p.setPen(theme::tooltipText);
    p.drawText(b, Qt::AlignCenter, m_text);
}

void showToast(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    Toast *toast = nullptr;
    // Looks at direct children only, which is where the constructor puts a toast. Reusing it means
    // a new message replaces the old one instead of covering it.
    for (QObject *child : window->children()) {
        if (child->isWidgetType() && child->objectName() == QLatin1String("kivoToast")) {
            toast = dynamic_cast<Toast *>(child);
            if (toast)
                break;
        }
    }
    if (!toast)
        toast = new Toast(window);
    toast->showMessage(text);
}

} // namespace kivo
