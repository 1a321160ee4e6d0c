/*
 * Places items from left to right and wraps them onto new lines. Measuring and placing share
 * doLayout, so the height promised by heightForWidth matches what setGeometry uses at the same
 * width. Two free helpers judge whether an item counts and how high it must be.
 */
#include "kivoui/flowlayout.h"

#include <QWidget>

#include <algorithm>

namespace kivo {

bool layoutItemVisible(const QLayoutItem *item)
{
    if (!item)
        return false;
    // isHidden, not isVisible: widgets in a window not yet shown are invisible but still have to
    // be measured.
    if (QWidget *w = item->widget())
        return !w->isHidden();
    // An empty nested layout still takes part; an empty spacer does not.
    return !item->isEmpty() || const_cast<QLayoutItem *>(item)->layout() != nullptr;
}

int layoutItemHeight(const QLayoutItem *item, int width)
{
    const int minimum = item->minimumSize().height();
    if (item->hasHeightForWidth())
        return std::max(minimum, item->heightForWidth(width));
    return std::max(minimum, item->sizeHint().height());
}

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_hSpacing(horizontalSpacing)
    , m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; deleting a widget's item leaves the widget alone.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // Qt walks a layout until it gets null, so a bad index must not assert.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

// Asks for everything on one line: widths 50 and 30 with spacing 8 give 88.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (!layoutItemVisible(item))
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + m_hSpacing;
        height = std::max(height, hint.height());
    }
    // Takes off the spacing after the last item; with no items that would go below 0.
    return QSize(std::max(0, width - m_hSpacing), height);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (!layoutItemVisible(item))
            continue;
        const QSize hint = item->sizeHint();
        // right() is x + width - 1, hence the + 1: an item ending exactly at the edge still fits.
        // An item wider than the line stays on it if the line is empty, as wrapping would not
        // help.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        lineHeight = std::max(lineHeight, hint.height());
        x += hint.width() + m_hSpacing;
    }
    // Measured from the top of rect, with both margins included.
    return y + lineHeight + m.bottom() - rect.y();
}

} // namespace kivo
