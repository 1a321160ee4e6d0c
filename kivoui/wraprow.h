#pragma once

#include <QLayout>
#include <QList>

namespace kivo {

// A few entries side by side with proportional widths, stacked vertically
// once the width no longer holds their minimum widths.
class WrapRow : public QLayout
{
public:
    explicit WrapRow(int spacing, QWidget *parent = nullptr);
    ~WrapRow() override;

    void addWidget(QWidget *widget, int stretch, int minimumWidth);
    void addLayout(QLayout *layout, int stretch, int minimumWidth);
    using QLayout::addWidget;

    // Whether the entries stack at a width.
    bool isStackedAt(int width) const;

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
    struct Entry
    {
        QLayoutItem *item;
        int stretch;
        int minimumWidth;
    };

    QList<Entry> visibleEntries() const;
    int doLayout(const QRect &rect, bool testOnly) const;

    QList<Entry> m_entries;
    int m_spacing;
};

} // namespace kivo
