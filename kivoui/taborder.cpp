#include "kivoui/taborder.h"

#include <QList>
#include <QWidget>

namespace kivo {

namespace {

bool tabbable(const QWidget *w)
{
    return w->focusPolicy() & Qt::TabFocus;
}

} // namespace

void startTabChainAt(QWidget *first)
{
    QWidget *window = first ? first->window() : nullptr;
    if (!window || window == first)
        return;
    QList<QWidget *> moving;
    for (QWidget *w = first; w != window; w = w->nextInFocusChain()) {
        // A compound widget's inner part (a spin box's line edit) moves with it.
        if (tabbable(w) && (moving.isEmpty() || !moving.last()->isAncestorOf(w)))
            moving << w;
    }
    // setTabOrder() moves only widgets that take focus: the window does for
    // as long as they are put right behind it.
    const Qt::FocusPolicy policy = window->focusPolicy();
    window->setFocusPolicy(Qt::TabFocus);
    QWidget *previous = window;
    for (QWidget *w : std::as_const(moving)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    window->setFocusPolicy(policy);
}

} // namespace kivo
