/*
 * Declares a rail whose look follows from a selected index and a collapsed flag. The owner answers
 * clicks through setCurrentIndex, whereas the collapse button acts inside the rail and sends no
 * signal of the rail's own. The getters expose child widgets that still belong to the rail through
 * Qt's parent ownership.
 */
#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QVariantAnimation;

namespace kivo {

class Hamburger;
class Highlight;
class NavButton;

// The navigation rail on the left of the main window. It only reports clicks;
// the owner switches pages and calls setCurrentIndex.
class Sidebar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 236;
    static constexpr int kCollapsedWidth = 76;
    static constexpr int kSlideMs = 360;
    static constexpr int kWidthMs = 300;
    static constexpr int kBadgePulseMs = 1200;

    explicit Sidebar(const QString &version, QWidget *parent = nullptr);

    // A negative index marks the Info item.
    void setCurrentIndex(int index, bool animate = true);
    void setCollapsed(bool collapsed, bool animate = true);
    void setBadge(int index, bool on);

    int currentIndex() const { return m_current; }
    bool isCollapsed() const { return m_collapsed; }
    // The page buttons alone, in the order of the navigate index; Info and the theme button have
    // getters of their own.
    QList<NavButton *> items() const { return m_items; }
    NavButton *infoItem() const { return m_info; }
    NavButton *themeItem() const { return m_theme; }
    Highlight *highlight() const { return m_highlight; }
    Hamburger *collapseButton() const { return m_hamburger; }
    QLabel *logoLabel() const { return m_logo; }
    QLabel *markLabel() const { return m_mark; }
    QLabel *brandLabel() const { return m_brand; }
    QLabel *versionLabel() const { return m_version; }
    bool isHighlightSliding() const;
    bool isWidthAnimating() const;

signals:
    void navigate(int index);
    void infoRequested();
    void themeToggleRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void moveHighlight(bool animate);
    void completeWidthChange();
    QList<NavButton *> allItems() const;

    QList<NavButton *> m_items;
    NavButton *m_info = nullptr;
    NavButton *m_theme = nullptr;
    QWidget *m_nav = nullptr;
    Highlight *m_highlight = nullptr;
    QLabel *m_logo = nullptr;
    QLabel *m_mark = nullptr;
    QLabel *m_brand = nullptr;
    QLabel *m_version = nullptr;
    Hamburger *m_hamburger = nullptr;
    // Kept as given, even when no page button has this index; moveHighlight checks the range
    // before using it.
    int m_current = 0;
    // Flips at the start of a width change, so during the animation it tells the state being
    // approached, not the width on screen.
    bool m_collapsed = false;
    QVariantAnimation *m_highlightAnimation = nullptr;
    QVariantAnimation *m_widthAnimation = nullptr;
};

} // namespace kivo
