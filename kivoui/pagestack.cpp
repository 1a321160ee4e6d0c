/*
 * Switches pages at once and then animates only the new page, by fading an opacity effect and
 * moving the page up to its rest position. One animation object serves all switches. The page and
 * effect are held in QPointers, so deleting either during a run leaves null and not a dangling
 * pointer.
 */
#include "kivoui/pagestack.h"

#include "kivoui/shellmotion.h"
#include "kivoui/theme.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <cmath>

namespace kivo {

PageStack::PageStack(QWidget *parent)
    : QStackedWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(kitEasing());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
}

bool PageStack::isTransitionRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void PageStack::setCurrentIndexAnimated(int index)
{
    if (index == currentIndex())
        return;
    // Puts the previous page back at rest first; otherwise it would keep its effect and offset.
    finishTransition();
    setCurrentIndex(index);
    QWidget *page = currentWidget();
    if (!page || !shellAnimationsEnabled())
        return;

    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    m_page = page;
    m_effect = effect;
    m_rest = page->pos();

    // Without this, each switch would add another pair of connections to the shared animation.
    disconnect(m_animation, nullptr, this, nullptr);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (!m_page)
            return;
        const double v = value.toDouble();
        if (m_effect)
            m_effect->setOpacity(v);
        // At v = 0.25 the offset is 7.5, rounded to 8 px below rest.
        m_page->move(m_rest.x(), m_rest.y() + int(std::lround((1.0 - v) * kRisePx)));
    });
    connect(m_animation, &QVariantAnimation::finished, this, &PageStack::finishTransition);
    m_animation->setDuration(kTransitionMs);
    // The animation reports its first value only on its first frame; start
    // from where that value puts the page.
    page->move(m_rest.x(), m_rest.y() + kRisePx);
    m_animation->start();
}

void PageStack::finishTransition()
{
    m_animation->stop();
    if (m_page) {
        // Clearing the effect also deletes it, as the widget owns it.
        m_page->setGraphicsEffect(nullptr);
        m_page->move(m_rest);
    }
    m_page = nullptr;
    m_effect = nullptr;
}

} // namespace kivo
