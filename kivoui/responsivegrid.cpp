/*
 * Arranges the visible items row by row in equal columns, as many as fit the width. One routine,
 * doLayout, both measures and places: heightForWidth runs it dry, and setGeometry runs it for
 * real, so the two agree on rows and heights. Hidden items take no cell.
 */
#include "kivoui/responsivegrid.h"

#include "kivoui/flowlayout.h"

#include <algorithm>
#include <cmath>

namespace kivo {

ResponsiveGrid::ResponsiveGrid(int minimumColumnWidth, int spacing, QWidget *parent)
    : QLayout(parent)
    , m_minColumnWidth(minimumColumnWidth)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ResponsiveGrid::~ResponsiveGrid()
{
    // The layout owns its items, and takeAt returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ResponsiveGrid::setMaxColumns(int columns)
{
    m_maxColumns = columns;
    invalidate();
}

int ResponsiveGrid::columnsFor(int width) const
{
    // n columns need only n - 1 gaps, hence the spacing added to the width. With a minimum of 240
    // and spacing 16, width 496 gives 512 / 256 = 2 columns and width 495 gives 1. Narrower widths
    // still get one.
    int columns = std::max(1, (width + m_spacing) / (m_minColumnWidth + m_spacing));
    if (m_maxColumns > 0 && m_maxColumns < columns)
        columns = m_maxColumns;
    return columns;
}

void ResponsiveGrid::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int ResponsiveGrid::count() const
{
    return int(m_items.size());
}

QLayoutItem *ResponsiveGrid::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *ResponsiveGrid::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations ResponsiveGrid::expandingDirections() const
{
    return Qt::Horizontal;
}

bool ResponsiveGrid::hasHeightForWidth() const
{
    return true;
}

int ResponsiveGrid::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void ResponsiveGrid::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize ResponsiveGrid::sizeHint() const
{
    const int n = std::clamp(int(m_items.size()), 1, 2);
    // For two items this is exactly the width at which columnsFor yields two columns.
    const int width = n * m_minColumnWidth + m_spacing;
    return QSize(width, heightForWidth(width));
}

QSize ResponsiveGrid::minimumSize() const
{
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (layoutItemVisible(item))
            height = std::max(height, item->minimumSize().height());
    }
    // The height covers just the tallest single item; the height of all rows comes from
    // heightForWidth.
    return QSize(std::min(m_minColumnWidth, 240), height);
}

int ResponsiveGrid::doLayout(const QRect &rect, bool testOnly) const
{
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : m_items) {
        if (layoutItemVisible(item))
            visible.append(item);
    }
    if (visible.isEmpty())
        return 0;
    const int columns = columnsFor(rect.width());
    const double columnWidth = double(rect.width() - (columns - 1) * m_spacing) / columns;
    // Rounded down, so heights are measured at a width no larger than the one an item receives.
    const int itemWidth = int(columnWidth);
    int y = rect.y();
    for (qsizetype start = 0; start < visible.size(); start += columns) {
        const qsizetype end = std::min<qsizetype>(start + columns, visible.size());
        int rowHeight = 0;
        for (qsizetype k = start; k < end; ++k)
            rowHeight = std::max(rowHeight, layoutItemHeight(visible.at(k), itemWidth));
        if (!testOnly) {
            for (qsizetype k = start; k < end; ++k) {
                const int i = int(k - start);
                // Both edges are rounded from the exact position, so errors do not add up. Width
                // 400 with 3 columns and spacing 10 gives 0..127, 137..263 and 273..400, ending
                // flush with the right edge.
                const int left = rect.x() + int(std::lround((m_spacing + columnWidth) * i));
                const int right = rect.x() + int(std::lround((m_spacing + columnWidth) * i + columnWidth));
                visible.at(k)->setGeometry(QRect(left, y, right - left, rowHeight));
            }
        }
        y += rowHeight + m_spacing;
    }
    // Takes off the gap added after the last row: rows of 30 and 40 with spacing 10 bring y to 90,
    // and the result is 80.
    return y - m_spacing - rect.y();
}

} // namespace kivo
