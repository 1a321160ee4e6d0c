#pragma once

#include <QAbstractButton>

namespace kivo {

class Dot;

// One item of the sidebar: a glyph, a label and an optional pulsing badge.
class NavButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum Icon : int { Dot = 0, Info = 1, Moon = 2, Sun = 3 };

    static constexpr int kHeight = 40;

    NavButton(const QString &text, Icon glyph, QWidget *parent = nullptr);

    // The sidebar sets these and repaints the item.
    void setActive(bool active) { m_active = active; }
    void setCollapsed(bool collapsed) { m_collapsed = collapsed; }
    void setGlyph(Icon glyph) { m_glyph = glyph; }
    bool isActive() const { return m_active; }
    bool isCollapsed() const { return m_collapsed; }
    Icon glyph() const { return m_glyph; }
    bool isHovered() const { return m_hovered; }
    kivo::Dot *badge() const { return m_badge; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_active = false;
    bool m_hovered = false;
    bool m_collapsed = false; // the label is not painted
    Icon m_glyph = Dot;
    kivo::Dot *m_badge;
};

} // namespace kivo
