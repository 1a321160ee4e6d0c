/*
 * Declares a height-for-width layout that owns its items and derives the column count from the
 * width on each pass.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace kivo {

// Equal columns whose number follows the width.
class ResponsiveGrid : public QLayout
{
public:
    // A column gets narrower than minimumColumnWidth only when not even one fits.
    ResponsiveGrid(int minimumColumnWidth, int spacing, QWidget *parent = nullptr);
    ~ResponsiveGrid() override;

    void setMaxColumns(int columns);
    int maxColumns() const { return m_maxColumns; }
    // Columns used at a width.
    int columnsFor(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Returns the height used; with testOnly no item is moved.
    int doLayout(const QRect &rect, bool testOnly) const;

    QList<QLayoutItem *> m_items;
    int m_minColumnWidth;
    int m_spacing;
    // Zero means no cap, so the width alone decides.
    int m_maxColumns = 0;
};

} // namespace kivo
