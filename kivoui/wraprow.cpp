/*
 * Lays out entries in a row by stretch, or in a column when the width is too small for their
 * minimum widths. doLayout() serves both heightForWidth(), which only measures, and setGeometry(),
 * which also places the items, so the two agree on the arrangement. Hidden entries are filtered
 * out first by visibleEntries() and take neither width nor spacing.
 */
#include "kivoui/wraprow.h"

#include "kivoui/flowlayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace kivo {

WrapRow::WrapRow(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow()
{
    // The layout owns its items. Deleting a QWidgetItem leaves its widget alone, while a nested
    // layout is itself the item and goes with it.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::addWidget(QWidget *widget, int stretch, int minimumWidth)
{
    addChildWidget(widget);
    m_entries.append({new QWidgetItem(widget), stretch, minimumWidth});
    invalidate();
}

void WrapRow::addLayout(QLayout *layout, int stretch, int minimumWidth)
{
    addChildLayout(layout);
    m_entries.append({layout, stretch, minimumWidth});
    invalidate();
}

void WrapRow::addItem(QLayoutItem *item)
{
    // Entries from QLayout's own addWidget() arrive here. With a minimum width of 0 they add only
    // their gap to the width at which the row stacks.
    m_entries.append({item, 1, 0});
}

int WrapRow::count() const
{
    return int(m_entries.size());
}

QLayoutItem *WrapRow::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem *WrapRow::takeAt(int index)
{
    return index >= 0 && index < m_entries.size() ? m_entries.takeAt(index).item : nullptr;
}

Qt::Orientations WrapRow::expandingDirections() const
{
    return Qt::Horizontal;
}

bool WrapRow::hasHeightForWidth() const
{
    return true;
}

int WrapRow::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void WrapRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QList<WrapRow::Entry> WrapRow::visibleEntries() const
{
    QList<Entry> visible;
    for (const Entry &e : m_entries) {
        if (layoutItemVisible(e.item))
            visible.append(e);
    }
    return visible;
}

bool WrapRow::isStackedAt(int width) const
{
    const QList<Entry> visible = visibleEntries();
    if (visible.isEmpty())
        return false;
    // Minimum widths of 200 and 150 with a spacing of 10 need 360: at 359 the entries stack, at
    // 360 they stand side by side.
    int needed = int(visible.size() - 1) * m_spacing;
    for (const Entry &e : visible)
        needed += e.minimumWidth;
    return width < needed;
}

QSize WrapRow::sizeHint() const
{
    int width = 0;
    for (const Entry &e : visibleEntries())
        width += e.minimumWidth + m_spacing;
    return QSize(width, heightForWidth(width));
}

QSize WrapRow::minimumSize() const
{
    QSize size(0, 0);
    // The width is that of the widest entry, not the sum, because a narrow row can stack.
    for (const Entry &e : visibleEntries())
        size = size.expandedTo(e.item->minimumSize());
    return size;
}

int WrapRow::doLayout(const QRect &rect, bool testOnly) const
{
    const QList<Entry> visible = visibleEntries();
    if (visible.isEmpty())
        return 0;

    if (isStackedAt(rect.width())) {
        int y = rect.y();
        for (qsizetype k = 0; k < visible.size(); ++k) {
            const int h = layoutItemHeight(visible.at(k).item, rect.width());
            if (!testOnly)
                visible.at(k).item->setGeometry(QRect(rect.x(), y, rect.width(), h));
            y += h;
            // Gaps go between entries only, so the height ends at the last one.
            if (k + 1 < visible.size())
                y += m_spacing;
        }
        return y - rect.y();
    }

    const int available = rect.width() - int(visible.size() - 1) * m_spacing;
    int totalStretch = 0;
    for (const Entry &e : visible)
        totalStretch += e.stretch;
    // Avoids a division by zero when no visible entry has a stretch.
    totalStretch = std::max(1, totalStretch);

    QList<int> widths;
    int used = 0;
    for (qsizetype k = 0; k < visible.size(); ++k) {
        int w;
        if (k + 1 < visible.size()) {
            w = std::max(visible.at(k).minimumWidth, available * visible.at(k).stretch / totalStretch);
            used += w;
        } else {
            // The last entry takes the remainder, so rounding loses no pixels: 100 shared by three
            // equal stretches gives 33, 33 and 34.
            w = available - used;
        }
        widths.append(w);
    }

    int rowHeight = 0;
    for (qsizetype k = 0; k < visible.size(); ++k)
        rowHeight = std::max(rowHeight, layoutItemHeight(visible.at(k).item, widths.at(k)));

    if (!testOnly) {
        int x = rect.x();
        for (qsizetype k = 0; k < visible.size(); ++k) {
            QLayoutItem *item = visible.at(k).item;
            // A nested layout gets the full row height to share out among its own items; a widget
            // keeps its own height at the top of the row.
            const int h = item->layout() ? rowHeight : layoutItemHeight(item, widths.at(k));
            item->setGeometry(QRect(x, rect.y(), widths.at(k), h));
            x += widths.at(k) + m_spacing;
        }
    }
    return rowHeight;
}

} // namespace kivo
