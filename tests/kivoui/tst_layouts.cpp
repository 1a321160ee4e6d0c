/*
 * Checks the placement sums of FlowLayout, ResponsiveGrid and WrapRow in plain pixels. Boxes with
 * known size hints go into a layout, setGeometry places them without any window being shown, and
 * the resulting rectangles are compared with sums done by hand. The same widths are also put to
 * the query methods, such as heightForWidth, columnsFor and isStackedAt, because a parent layout
 * reserves room by their answers and these must agree with the later placement. The last test puts
 * a wrap row inside a box layout to see that the height reaches the parent.
 */
#include "kittest.h"

#include "kivoui/flowlayout.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/wraprow.h"

#include <QHBoxLayout>
#include <QtTest>

namespace {

// A widget with a fixed size hint.
class Box : public QWidget
{
public:
    Box(int w, int h, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_hint(w, h)
    {
    }
    // A bare QWidget without a layout has no valid size hint, so the layouts would have nothing to
    // place by.
    QSize sizeHint() const override { return m_hint; }
    // A zero minimum keeps the box from setting a limit of its own, so the minimum sizes seen
    // below come from the layouts.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

private:
    QSize m_hint;
};

} // namespace

// Flow, responsive grid and wrap row placement and height-for-width.
class TestLayouts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }

    void flowWraps()
    {
        QWidget host;
        // The horizontal gap is 8 and the vertical gap 12; they differ so that a mix-up of the two
        // shows in the sums.
        auto *flow = new kivo::FlowLayout(&host, 8, 12);
        auto *a = new Box(60, 20);
        auto *b = new Box(30, 20);
        auto *c = new Box(30, 24);
        flow->addWidget(a);
        flow->addWidget(b);
        flow->addWidget(c);
        // A layout set on a window takes the style's margins unless it sets its own. The positions
        // below hold only with none.
        QCOMPARE(flow->contentsMargins(), QMargins());
        QCOMPARE(flow->heightForWidth(100), 20 + 12 + 24);
        flow->setGeometry(QRect(0, 0, 100, 56));
        QCOMPARE(a->geometry(), QRect(0, 0, 60, 20));
        QCOMPARE(b->geometry(), QRect(68, 0, 30, 20));
        QCOMPARE(c->geometry(), QRect(0, 32, 30, 24));
        // 136 px is exactly 60 + 8 + 30 + 8 + 30: a line that fits to the pixel does not wrap, and
        // it is as tall as its tallest box.
        QCOMPARE(flow->heightForWidth(136), 24); // all on one line
        QCOMPARE(flow->sizeHint(), QSize(60 + 8 + 30 + 8 + 30, 24));
        QCOMPARE(flow->expandingDirections(), Qt::Orientations());
    }

    void flowWideItemStandsAlone()
    {
        QWidget host;
        auto *flow = new kivo::FlowLayout(&host, 8, 10);
        auto *a = new Box(30, 20);
        auto *wide = new Box(300, 20);
        flow->addWidget(a);
        flow->addWidget(wide);
        flow->setGeometry(QRect(0, 0, 100, 50));
        // It moves to its own line at 20 + 10 = 30 and keeps its 300 px, although the layout is
        // only 100 px wide.
        QCOMPARE(wide->geometry(), QRect(0, 30, 300, 20));

        // Without a parent widget the layout cannot hand its box to anyone, so the host owns the
        // box and the test deletes the layout.
        auto *first = new kivo::FlowLayout(nullptr, 8, 10);
        first->addWidget(new Box(300, 20, &host));
        QCOMPARE(first->heightForWidth(100), 20); // first on its line: not wrapped
        delete first;
    }

    void hiddenItemsTakeNoPlace()
    {
        QWidget host;
        auto *flow = new kivo::FlowLayout(&host, 8, 10);
        auto *a = new Box(30, 20);
        auto *hidden = new Box(30, 20);
        auto *c = new Box(30, 20);
        flow->addWidget(a);
        flow->addWidget(hidden);
        flow->addWidget(c);
        // The host is never shown, so none of the boxes is visible. What takes this one out of the
        // row is the explicit hide.
        hidden->hide();
        flow->setGeometry(QRect(0, 0, 200, 20));
        // 30 + 8: the hidden box takes neither its width nor a second gap, yet it still counts as
        // an item below.
        QCOMPARE(c->x(), 38);
        QCOMPARE(flow->count(), 3);
        QCOMPARE(flow->sizeHint().width(), 68);

        // An empty nested layout still takes its place and spacing; an empty spacer does not.
        auto *flow2 = new kivo::FlowLayout(nullptr, 8, 10);
        auto *d = new Box(30, 20, &host);
        flow2->addItem(new QHBoxLayout);
        flow2->addItem(new QSpacerItem(0, 0));
        flow2->addWidget(d);
        flow2->setGeometry(QRect(0, 0, 200, 20));
        // The empty layout adds 0 px and one gap of 8, the spacer nothing. Were the spacer counted
        // as well, the box would stand at 16.
        QCOMPARE(d->x(), 8);
        delete flow2;
    }

    void itemAccess()
    {
        kivo::FlowLayout flow(nullptr, 8, 8);
        kivo::ResponsiveGrid grid(100, 8);
        kivo::WrapRow wrap(16);
        // All three go through the plain QLayout interface, where an index out of range must give
        // null, as code that walks a layout relies on it to stop.
        for (QLayout *layout : std::initializer_list<QLayout *>{&flow, &grid, &wrap}) {
            layout->addItem(new QSpacerItem(1, 1));
            layout->addItem(new QSpacerItem(2, 2));
            QCOMPARE(layout->count(), 2);
            QVERIFY(layout->itemAt(-1) == nullptr);
            QVERIFY(layout->itemAt(2) == nullptr);
            QVERIFY(layout->takeAt(5) == nullptr);
            // takeAt gives the item back to the caller, who has to delete it.
            QLayoutItem *last = layout->takeAt(1);
            QVERIFY(last);
            delete last;
            QVERIFY(layout->itemAt(1) == nullptr);
            QCOMPARE(layout->count(), 1);
            QVERIFY(layout->hasHeightForWidth());
        }
        QCOMPARE(grid.expandingDirections(), Qt::Horizontal);
        QCOMPARE(wrap.expandingDirections(), Qt::Horizontal);
    }

    void gridColumns_data()
    {
        // The counts follow (width + spacing) / (minWidth + spacing), rounded down, at least 1 and
        // at most maxColumns, where 0 sets no limit. For 535 this is 551 / 276, just under 2, and
        // for 536 it is 552 / 276, exactly 2.
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("535 one column") << 260 << 16 << 0 << 535 << 1;
        QTest::newRow("536 two columns") << 260 << 16 << 0 << 536 << 2;
        QTest::newRow("narrow still one") << 260 << 16 << 0 << 100 << 1;
        QTest::newRow("limit of 8") << 68 << 8 << 8 << 2000 << 8;
        QTest::newRow("under the limit") << 68 << 8 << 8 << 300 << 4;
        QTest::newRow("no limit") << 68 << 8 << 0 << 2000 << 26;
    }
    void gridColumns()
    {
        QFETCH(int, minWidth);
        QFETCH(int, spacing);
        QFETCH(int, maxColumns);
        QFETCH(int, width);
        QFETCH(int, columns);
        kivo::ResponsiveGrid grid(minWidth, spacing);
        grid.setMaxColumns(maxColumns);
        QCOMPARE(grid.columnsFor(width), columns);

        // And the placement agrees: the second item starts a row or sits beside the first.
        QWidget host;
        auto *layout = new kivo::ResponsiveGrid(minWidth, spacing, &host);
        layout->setMaxColumns(maxColumns);
        auto *a = new Box(10, 30);
        auto *b = new Box(10, 30);
        layout->addWidget(a);
        layout->addWidget(b);
        layout->setGeometry(QRect(0, 0, width, 200));
        // The first box is 30 px tall, so the second has a y above 0 only when it starts a new
        // row.
        QCOMPARE(b->y() > 0, columns == 1);
    }

    void gridRowsAreEquallyTallAndMeetTheEdges()
    {
        QWidget host;
        auto *grid = new kivo::ResponsiveGrid(100, 10, &host);
        auto *a = new Box(10, 30);
        auto *b = new Box(10, 50);
        auto *c = new Box(10, 40);
        auto *d = new Box(10, 20);
        for (QWidget *w : {a, b, c, d})
            grid->addWidget(w);
        // 335 px: 3 columns of 105 px.
        QCOMPARE(grid->heightForWidth(335), 50 + 10 + 20);
        grid->setGeometry(QRect(5, 7, 335, 80));
        // The box is stretched from its hint of 10 x 30 to the full column and row.
        QCOMPARE(a->geometry(), QRect(5, 7, 105, 50));
        QCOMPARE(b->geometry(), QRect(5 + 115, 7, 105, 50));
        QCOMPARE(c->geometry(), QRect(5 + 230, 7, 105, 50));
        // QRect::right() is the last pixel inside, one less than x + width.
        QCOMPARE(c->geometry().right() + 1, 5 + 335);
        QCOMPARE(d->geometry(), QRect(5, 7 + 60, 105, 20));

        // Fractional columns round so that the last one ends on the edge.
        grid->setGeometry(QRect(0, 0, 331, 80)); // 3 columns of 103.67 px
        QCOMPARE(a->x(), 0);
        QCOMPARE(c->geometry().right() + 1, 331);
        // The second column starts at 103.67 + 10 = 113.67, rounded to 114.
        QCOMPARE(b->x(), 114);

        d->hide();
        // With the fourth box hidden the second row goes, and its gap with it.
        QCOMPARE(grid->heightForWidth(335), 50);
        // The hint is two columns of minimum width. At 210 px the rows are 50 and 40 tall, so the
        // height is 100.
        QCOMPARE(grid->sizeHint(), QSize(2 * 100 + 10, grid->heightForWidth(210)));
        QCOMPARE(grid->minimumSize().width(), 100);
        kivo::ResponsiveGrid wideColumns(380, 16);
        // A column minimum of 380 does not become the minimum of the layout, which reports 240
        // here and 100 for the grid above.
        QCOMPARE(wideColumns.minimumSize().width(), 240);
        QCOMPARE(kivo::ResponsiveGrid(100, 10).heightForWidth(500), 0);
    }

    void wrapRowThresholds_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("835 stacks") << 835 << true << 835 << 835;
        // The row needs 520 + 16 + 300 = 836 px. The 820 px left beside the gap are shared 2 to 1,
        // 546 and the remaining 274. The second box ends below its 300, so the minimum widths
        // decide only when to stack, not how wide a box gets.
        QTest::newRow("836 row") << 836 << false << 546 << 274;
        QTest::newRow("1216 row") << 1216 << false << 800 << 400;
    }
    void wrapRowThresholds()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        QFETCH(int, first);
        QFETCH(int, second);
        QWidget host;
        auto *wrap = new kivo::WrapRow(16, &host);
        auto *wide = new Box(10, 100);
        auto *narrow = new Box(10, 60);
        wrap->addWidget(wide, 2, 520);
        wrap->addWidget(narrow, 1, 300);
        QCOMPARE(wide->parentWidget(), &host);
        QCOMPARE(wrap->isStackedAt(width), stacked);
        QCOMPARE(wrap->heightForWidth(width), stacked ? 100 + 16 + 60 : 100);
        wrap->setGeometry(QRect(0, 0, width, 300));
        QCOMPARE(wide->width(), first);
        QCOMPARE(narrow->width(), second);
        if (stacked) {
            QCOMPARE(narrow->pos(), QPoint(0, 116));
        } else {
            QCOMPARE(narrow->pos(), QPoint(first + 16, 0));
            QCOMPARE(narrow->height(), 60); // a widget keeps its own height at the top of the row
        }
        // One gap more than the 836 px at which the row stops stacking.
        QCOMPARE(wrap->sizeHint().width(), 520 + 16 + 300 + 16);
    }

    void wrapRowNestedLayoutFillsRowHeight()
    {
        QWidget host;
        auto *wrap = new kivo::WrapRow(10, &host);
        auto *tall = new Box(10, 120);
        auto *column = new QHBoxLayout;
        auto *inner = new Box(10, 30);
        column->addWidget(inner);
        wrap->addWidget(tall, 1, 0);
        wrap->addLayout(column, 1, 0);
        wrap->setGeometry(QRect(0, 0, 210, 200));
        // The nested layout is as tall as the row, which takes 120 from its tallest item and not
        // the 200 px on offer.
        QCOMPARE(column->geometry(), QRect(110, 0, 100, 120));
        QCOMPARE(inner->parentWidget(), &host);
    }

    void wrapRowStandardAddWidget()
    {
        QWidget host;
        auto *wrap = new kivo::WrapRow(10, &host);
        auto *a = new Box(10, 20);
        auto *b = new Box(10, 20);
        // The qualified call picks the base class version, which passes the item to addItem
        // without a stretch or a minimum.
        wrap->QLayout::addWidget(a);
        wrap->QLayout::addWidget(b);
        // Stretch 1 and minimum 0 each: never stacks, halves of the width.
        QVERIFY(!wrap->isStackedAt(10));
        wrap->setGeometry(QRect(0, 0, 210, 20));
        QCOMPARE(a->geometry(), QRect(0, 0, 100, 20));
        QCOMPARE(b->geometry(), QRect(110, 0, 100, 20));
        b->hide();
        wrap->setGeometry(QRect(0, 0, 210, 20));
        // A hidden widget gives up its share and the gap, so the other one gets all 210 px.
        QCOMPARE(a->width(), 210);
        QCOMPARE(wrap->count(), 2);
    }

    // In a page: a box layout gives the wrap row the height its width needs.
    void heightForWidthReachesParent()
    {
        QWidget page;
        auto *v = new QVBoxLayout(&page);
        v->setContentsMargins(0, 0, 0, 0);
        // The row has no parent yet when the boxes go in; addLayout below gives them to the page.
        auto *wrap = new kivo::WrapRow(16);
        wrap->addWidget(new Box(10, 100), 2, 520);
        wrap->addWidget(new Box(10, 60), 1, 300);
        v->addLayout(wrap);
        // 1000 px is above the limit of 836, so the height is that of the taller box. At 600 px
        // the two are stacked: 100 + 16 + 60 = 176.
        QCOMPARE(v->heightForWidth(1000), 100);
        QCOMPARE(v->heightForWidth(600), 176);
    }
};

QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
