/*
 * Builds the navigation rail and keeps its sliding plate, badges and width in step with m_current
 * and m_collapsed. A click on a page button leaves as navigate(i); the selection changes once
 * setCurrentIndex is called, which lights the button and sends the plate there through
 * moveHighlight. The hamburger is handled here: setCollapsed animates or sets the width, and both
 * ways end in completeWidthChange. The plate stands outside the layout, so eventFilter places it
 * again when the button column is resized or laid out.
 */
#include "kivoui/sidebar.h"

#include "kivoui/brandlogo.h"
#include "kivoui/dot.h"
#include "kivoui/hamburger.h"
#include "kivoui/highlight.h"
#include "kivoui/navbutton.h"
#include "kivoui/shellmotion.h"
#include "kivoui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kivo {

namespace {

// The second control point is level with the end point, so the motion slows to a stop at its
// target; callers choose how it starts.
QEasingCurve bezier(double x1, double y1)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

Sidebar::Sidebar(const QString &version, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(kExpandedWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *brandArea = new QWidget(this);
    auto *brandLayout = new QVBoxLayout(brandArea);
    brandLayout->setContentsMargins(20, 22, 20, 18);
    brandLayout->setSpacing(4);
    m_logo = new QLabel(brandArea);
    m_logo->setPixmap(brandLogo(150, false));
    m_mark = new QLabel(brandArea);
    m_mark->setPixmap(brandLogo(36, true));
    m_mark->setAlignment(Qt::AlignCenter);
    m_mark->hide();
    m_brand = new QLabel(QStringLiteral("KIVO"), brandArea);
    m_brand->setFont(uiFont(12, 500));
    m_brand->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 2px;").arg(colorName(theme::inkMuted)));
    brandLayout->addWidget(m_logo);
    brandLayout->addWidget(m_mark);
    brandLayout->addWidget(m_brand);
    column->addWidget(brandArea);

    m_nav = new QWidget(this);
    auto *navLayout = new QVBoxLayout(m_nav);
    navLayout->setContentsMargins(10, 6, 10, 6);
    navLayout->setSpacing(2);
    // The plate shares its parent with the buttons, so their geometry() fits it unchanged. It
    // stays out of the layout, which would give it a row of its own.
    m_highlight = new Highlight(m_nav);
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString texts[] = {tr("Dashboard"), tr("Motion System"), tr("Velarc"), tr("Race control")};
    // i is both the position in texts and the index sent by navigate, so another title needs a
    // higher bound, and reordering changes the index the owner receives.
    for (int i = 0; i < 4; ++i) {
        auto *item = new NavButton(texts[i], NavButton::Dot, m_nav);
        connect(item, &QAbstractButton::clicked, this, [this, i] { emit navigate(i); });
        navLayout->addWidget(item);
        m_items.append(item);
    }
    m_nav->installEventFilter(this);
    column->addWidget(m_nav);
    column->addStretch(1);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(10, 10, 10, 10);
    footerLayout->setSpacing(6);
    const bool dark = isDarkTheme();
    m_theme = new NavButton(dark ? tr("Light mode") : tr("Dark mode"), dark ? NavButton::Sun : NavButton::Moon,
                            footer);
    m_theme->setToolTip(dark ? tr("Switch to the light theme") : tr("Switch to the dark theme"));
    connect(m_theme, &QAbstractButton::clicked, this, &Sidebar::themeToggleRequested);
    m_info = new NavButton(tr("Info"), NavButton::Info, footer);
    connect(m_info, &QAbstractButton::clicked, this, &Sidebar::infoRequested);
    footerLayout->addWidget(m_theme);
    footerLayout->addWidget(m_info);

    auto *card = new QFrame(footer);
    card->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border-radius: 12px; }").arg(colorName(theme::background)));
    auto *cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(10);
    m_hamburger = new Hamburger(card);
    m_hamburger->setFixedSize(28, 28);
    m_hamburger->setCursor(Qt::PointingHandCursor);
    m_hamburger->setAttribute(Qt::WA_Hover);
    m_hamburger->setToolTip(tr("Collapse / expand the sidebar"));
    connect(m_hamburger, &QAbstractButton::clicked, this, [this] { setCollapsed(!m_collapsed, true); });
    m_version = new QLabel(version, card);
    m_version->setFont(monoFont(12, 400));
    // QLabel derives from QFrame, so the card's QFrame rule reaches this label too; its own
    // transparent background overrides that.
    m_version->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colorName(theme::inkMuted)));
    cardLayout->addWidget(m_hamburger);
    cardLayout->addWidget(m_version, 1);
    footerLayout->addWidget(card);
    column->addWidget(footer);

    m_highlightAnimation = new QVariantAnimation(this);
    m_highlightAnimation->setEasingCurve(bezier(0.2, 0.8));
    connect(m_highlightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_highlight->setGeometry(v.toRect()); });

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setEasingCurve(bezier(0.2, 0.7));
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setFixedWidth(v.toInt()); });
    connect(m_widthAnimation, &QVariantAnimation::finished, this, &Sidebar::completeWidthChange);

    m_current = 0;
    for (int i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setActive(i == 0);
    m_info->setActive(false);
    moveHighlight(false);
}

QList<NavButton *> Sidebar::allItems() const
{
    QList<NavButton *> all = m_items;
    all << m_info << m_theme;
    return all;
}

bool Sidebar::isHighlightSliding() const
{
    return m_highlightAnimation->state() == QAbstractAnimation::Running;
}

bool Sidebar::isWidthAnimating() const
{
    return m_widthAnimation->state() == QAbstractAnimation::Running;
}

// Puts the plate around the current button, g pixels beyond it on each side: were g 2, a button at
// (10, 6) sized 200 by 40 would get a plate at (8, 4) sized 204 by 44. An index without a button
// hides the plate.
void Sidebar::moveHighlight(bool animate)
{
    if (m_current < 0 || m_current >= m_items.size()) {
        m_highlightAnimation->stop();
        m_highlight->hide();
        return;
    }
    const int g = Highlight::kMargin;
    const QRect target = m_items.at(m_current)->geometry().adjusted(-g, -g, g, g);
    // A plate that is not on screen yet (hidden, or the rail not shown) is
    // placed, not slid in from wherever it was.
    const bool wasHidden = !m_highlight->isVisible();
    m_highlight->show();
    m_highlight->lower();
    if (animate && !wasHidden && shellAnimationsEnabled()) {
        // Starting from the plate's present geometry lets an interrupted slide turn to the new
        // button without a jump.
        m_highlightAnimation->stop();
        m_highlightAnimation->setDuration(kSlideMs);
        m_highlightAnimation->setStartValue(m_highlight->geometry());
        m_highlightAnimation->setEndValue(target);
        m_highlightAnimation->start();
        return;
    }
    m_highlightAnimation->stop();
    m_highlight->setGeometry(target);
}

// Emits no signal, so a navigate handler can call it without a loop. Index -1 lights Info and
// hides the plate; 4 lights nothing, since Info answers to negative values only.
void Sidebar::setCurrentIndex(int index, bool animate)
{
    m_current = index;
    for (int i = 0; i < m_items.size(); ++i) {
        m_items.at(i)->setActive(i == index);
        m_items.at(i)->update();
    }
    m_info->setActive(index < 0);
    m_info->update();
    moveHighlight(animate);
}

void Sidebar::setBadge(int index, bool on)
{
    if (index < 0 || index >= m_items.size())
        return;
    kivo::Dot *badge = m_items.at(index)->badge();
    // The state is stored on the badge because a collapsed rail hides it; completeWidthChange
    // reads the property to show it again on expanding.
    badge->setProperty("on", on);
    badge->setPulse(on, kBadgePulseMs);
    badge->setVisible(on && !m_collapsed);
}

// Collapsing hides texts and badges before the width shrinks, while expanding leaves them to
// completeWidthChange, so they are not squeezed into a narrow rail.
void Sidebar::setCollapsed(bool collapsed, bool animate)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    if (collapsed) {
        m_logo->hide();
        m_brand->hide();
        m_version->hide();
        for (NavButton *item : allItems()) {
            item->setCollapsed(true);
            item->badge()->hide();
            item->update();
        }
    }
    m_mark->setVisible(collapsed);
    // Stopping before the end emits no finished(), so reversing midway does not complete the
    // abandoned change. The new one starts at the width reached, say 150 on the way from 236 to
    // 76.
    m_widthAnimation->stop();
    const int target = collapsed ? kCollapsedWidth : kExpandedWidth;
    if (animate && shellAnimationsEnabled()) {
        m_widthAnimation->setDuration(kWidthMs);
        m_widthAnimation->setStartValue(width());
        m_widthAnimation->setEndValue(target);
        m_widthAnimation->start();
        return;
    }
    setFixedWidth(target);
    // Without an animation the signal is raised by hand, so both paths complete in the same slot.
    emit m_widthAnimation->finished();
}

void Sidebar::completeWidthChange()
{
    if (!m_collapsed) {
        m_logo->show();
        m_brand->show();
        m_version->show();
        for (NavButton *item : allItems()) {
            item->setCollapsed(false);
            // A badge that setBadge has not touched lacks the property, which reads as false and
            // keeps it hidden.
            item->badge()->setVisible(item->badge()->property("on").toBool());
            item->update();
        }
    }
    moveHighlight(false);
}

// A width change reaches m_nav as resizes, so the plate follows the buttons during the animation.
// Placing it also cuts short a slide in progress.
bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_nav && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        moveHighlight(false);
    return QFrame::eventFilter(watched, event);
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::border, 1));
    QColor fill = theme::surface;
    fill.setAlphaF(0.72f);
    p.setBrush(fill);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the straight borders
    // inside the widget and on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

} // namespace kivo
