/*
 * Keeps the listed controls disabled, dimmed and labelled with a fixed tooltip. apply searches
 * once below the root, holds each match and installs one shared event filter on them; the filter
 * then calls hold again whenever the enabled state or tooltip changes. Widgets created after apply
 * are not covered.
 */
#include "app/unbuiltcontrols.h"

#include "app/placeholderpage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace velarc {

QStringList UnbuiltControls::objectNames()
{
    return {
        // The RC-car page: the setup guide.
        QStringLiteral("setupGuideRow"),
    };
}

QString UnbuiltControls::tooltip()
{
    return QCoreApplication::translate("velarc::PlaceholderPage", PlaceholderPage::Text);
}

UnbuiltControls::UnbuiltControls(QWidget *root)
    : QObject(root)
{
}

UnbuiltControls *UnbuiltControls::apply(QWidget *root)
{
    auto *guard = new UnbuiltControls(root);
    for (const QString &name : objectNames()) {
        for (QWidget *w : root->findChildren<QWidget *>(name)) {
            hold(w);
            w->installEventFilter(guard);
        }
    }
    return guard;
}

void UnbuiltControls::hold(QWidget *widget)
{
    // Kit widgets such as the pills paint the same when disabled: dim them.
    if (!widget->graphicsEffect()) {
        // An effect already present is kept, so repeated calls do not stack or replace effects.
        auto *dim = new QGraphicsOpacityEffect(widget);
        dim->setOpacity(DimmedOpacity);
        widget->setGraphicsEffect(dim);
    }
    if (widget->isEnabled())
        widget->setEnabled(false);
    // setToolTip sends ToolTipChange, which leads back here through the filter; without this test
    // the calls would recurse without end.
    if (widget->toolTip() != tooltip())
        widget->setToolTip(tooltip());
}

bool UnbuiltControls::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ToolTipChange) {
        if (auto *w = qobject_cast<QWidget *>(watched))
            hold(w);
    }
    // The event is passed on, so the widget still handles its own change.
    return QObject::eventFilter(watched, event);
}

} // namespace velarc
