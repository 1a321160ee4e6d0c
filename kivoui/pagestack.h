#pragma once

#include <QPoint>
#include <QPointer>
#include <QStackedWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace kivo {

// The content area: a page switch fades the new page in while it rises 10 px.
class PageStack : public QStackedWidget
{
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 360;
    static constexpr int kRisePx = 10;

    explicit PageStack(QWidget *parent = nullptr);

    void setCurrentIndexAnimated(int index);

    bool isTransitionRunning() const;
    QWidget *animatedPage() const { return m_page.data(); }

private:
    void finishTransition();

    QVariantAnimation *m_animation;
    QPointer<QWidget> m_page;
    QPointer<QGraphicsOpacityEffect> m_effect;
    QPoint m_rest;
};

} // namespace kivo
