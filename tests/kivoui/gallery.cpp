// Renders every kit widget in its states into PNG files, for looking at,
// and the small profile widgets built on it. Fails (exit 1) when an image is
// one flat colour or a shown widget cuts its text (see gallerychecks.h).
// Usage: kivo_gallery light|dark OUTPUT_FOLDER

#include "gallerychecks.h"

#include "core/velarccontroller.h"
#include "kivoui/components.h"
#include "kivoui/hamburger.h"
#include "kivoui/navbutton.h"
#include "kivoui/winbutton.h"
#include "sim/tileserver.h"
#include "profiles/ui/presetspanel.h"
#include "profiles/profilemanager.h"
#include "profiles/ui/profilemanagerdialog.h"
#include "core/inputdevice.h"
#include "platform/virtualgamecontrollers.h"
#include "setup/buttonconfigdialog.h"
#include "setup/escconfigdialog.h"
#include "setup/radiocalibrationdialog.h"
#include "sim/listedport.h"
#include "sim/simreceiverconsole.h"
#include "motion/ui/motionwebdialog.h"
#include "motion/motiontelemetrysender.h"
#include "motion/ui/carposewidget.h"
#include "motion/ui/ffbmotionpreviewdialog.h"
#include "motion/ui/motioncalibrationdialog.h"
#include "motion/ui/motionoutputdialog.h"
#include "motion/ui/motionrunbutton.h"
#include "motion/ui/motionsystemwidget.h"
#include "sim/simmotionboard.h"
#include "motion/ui/previewactuators.h"
#include "motion/ui/previewgball.h"
#include "motion/ui/previewheading.h"
#include "motion/ui/previewrig3d.h"
#include "motion/ui/previewwheel.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QPainterPath>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// The output folder. main() sets it before the first picture is taken, and save() puts it in front
// of each file name.
QString g_out;
// Counts problems instead of stopping at the first one, so a single run reports what is wrong in
// all the pictures. main() turns any count above zero into exit code 1.
int g_failures = 0;

void settle()
{
    // One pass can post new events, such as a layout request that leads to a resize and then a
    // repaint, so several passes are made. They don't wait for time to go by: a state that depends
    // on a timer or on a device needs one of the timed loops used further down.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A window-coloured board to put widgets on.
QWidget *board(int width)
{
    // The board has no parent, so the caller must delete it. Only the width is fixed; the height
    // is left open for fitHeight(), which works it out once the layout has been filled.
    auto *w = new QWidget;
    w->setAttribute(Qt::WA_StyledBackground);
    w->setAutoFillBackground(true);
    w->setFixedWidth(width);
    return w;
}

// Writes one image and fails the run on what a person would see wrong: an
// image of one flat colour, or text cut by any shown window's widgets; with
// checkHeights, also a widget its layout gave less height than it needs.
// (Not yet for every image: the button dialog's CRSF shot still squeezes a
// hint under its combo box.)
void save(const QPixmap &pixmap, const QString &name, bool checkHeights = false)
{
    // The name is used twice, as the file name in the output folder and as the prefix of the
    // messages, so a message on stderr leads straight to the picture it is about.
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    // A file that can't be written counts as a failure, but the checks below still run, because
    // they look at the pixmap and the live widgets and don't need the file.
    if (!pixmap.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
    }
    if (gallerycheck::isFlat(pixmap.toImage())) {
        std::fprintf(stderr, "%s: the image is one flat colour\n", qPrintable(name));
        ++g_failures;
    }
    // The text check covers the visible top-level windows, not only the widget in the picture. A
    // window left open by an earlier page would be checked again and reported under the wrong
    // name, which is why the pages hide or delete theirs when they are done.
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const gallerycheck::Overflow &o : gallerycheck::textOverflows(window)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(o.describe()));
            ++g_failures;
        }
        if (!checkHeights)
            continue;
        for (const gallerycheck::Squeeze &q : gallerycheck::squeezedWidgets(window)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(q.describe()));
            ++g_failures;
        }
    }
}

// Sizes a fixed-width board to the height its layout needs at that width
// (wrapping layouts need more than their one-line size hint).
void fitHeight(QWidget *w)
{
    // adjustSize() goes by the size hint. A layout that wraps depends on its width: at the board's
    // fixed width it may need several lines where the hint counts on one, so the height is asked
    // for again with the real width.
    w->adjustSize();
    if (QLayout *l = w->layout(); l && l->hasHeightForWidth())
        w->resize(w->width(), l->totalHeightForWidth(w->width()));
}

void snap(QWidget *w, const QString &name)
{
    // The size has to be settled before the window is shown and grabbed, otherwise the picture
    // would have the default height. The widget stays open and still belongs to the caller, so one
    // board can be taken several times in different states, as the motion page does.
    fitHeight(w);
    w->show();
    settle();
    save(w->grab(), name);
}

void hover(QWidget *w)
{
    // The enter event is delivered straight to the widget and the real pointer is left alone. No
    // leave event follows, so several widgets in one picture can look hovered at the same time.
    // The widget should be shown first, since its global position goes into the event.
    const QPointF p(4, 4);
    QEnterEvent e(p, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

void moveMouse(QWidget *w, const QPointF &p)
{
    // For widgets that work out from the position which of their parts is under the pointer, such
    // as one segment or one map button. An enter event alone, as sent by hover(), would not tell
    // them that. No button is held.
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QLabel *caption(const QString &text)
{
    return kivo::makeLabel(text, "caption");
}

void cards()
{
    QWidget *b = board(900);
    auto *grid = new QGridLayout(b);
    grid->setContentsMargins(40, 40, 40, 60);
    grid->setHorizontalSpacing(36);
    grid->setVerticalSpacing(44);
    // One row of the table below is one card. The name doubles as the card's title, so the picture
    // explains itself without a separate caption.
    struct Look { int elevation; bool clickable; bool hovered; bool dimmed; const char *name; };
    const Look looks[] = {
        {0, false, false, false, "Elevation 0"},
        {1, false, false, false, "Resting"},
        {2, false, false, false, "Raised"},
        {1, true, false, false, "Clickable"},
        {1, true, true, false, "Clickable, hovered"},
        {1, false, false, true, "Dimmed"},
    };
    int i = 0;
    // Cards to hover are only collected while the board is built. The enter event is sent after
    // the board has been shown and laid out, because hover() needs the card's final place on the
    // screen.
    QList<kivo::Card *> hovered;
    for (const Look &s : looks) {
        auto *card = new kivo::Card(b, s.elevation);
        card->setClickable(s.clickable);
        QLabel *subtitle = nullptr;
        card->bodyLayout()->addLayout(kivo::sectionHeader(QString::fromLatin1(s.name),
                                                          QStringLiteral("Card subtitle in muted text"),
                                                          nullptr, nullptr, &subtitle));
        card->bodyLayout()->addWidget(kivo::makeLabel(QStringLiteral("Body text of the card."), "body"));
        card->bodyLayout()->addWidget(kivo::makeHairline());
        auto *value = kivo::makeLabel(QStringLiteral("1 811"), "value");
        card->bodyLayout()->addWidget(value);
        card->setMinimumHeight(170);
        // Three cards to a row: the index divided by 3 gives the row and the remainder the column,
        // so the sixth card, index 5, lands in row 1, column 2.
        grid->addWidget(card, i / 3, i % 3);
        if (s.dimmed)
            card->setDimmed(true);
        if (s.hovered)
            hovered.append(card);
        ++i;
    }
    // Done by hand instead of with snap(), because the hover has to come between showing the board
    // and taking the picture. The second settle() lets the hovered look be painted.
    fitHeight(b);
    b->show();
    settle();
    for (kivo::Card *c : hovered)
        hover(c);
    settle();
    save(b->grab(), QStringLiteral("cards"));
    // The board owns the cards and labels on it, so this one delete ends the page and leaves no
    // window behind for the checks of the next picture.
    delete b;
}

void pills()
{
    QWidget *b = board(760);
    auto *v = new QVBoxLayout(b);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(14);
    // The tones and the names below are read with the same index, so both lists must keep the same
    // order, and the loop's limit of 5 must follow their length.
    const kivo::Tone tones[] = {kivo::Tone::Neutral, kivo::Tone::Info, kivo::Tone::Warning, kivo::Tone::Success,
                                kivo::Tone::Danger};
    const char *names[] = {"Neutral", "Info", "Warning", "Success", "Danger"};
    // Three heights, five tones, with and without the dot: 30 tag pills. A flow layout holds each
    // height's ten, so they may wrap within the board's 760 px.
    for (int height : {24, 26, 28}) {
        v->addWidget(caption(QStringLiteral("Tag pills, height %1, with and without dot").arg(height)));
        auto *row = new kivo::FlowLayout(nullptr, 8, 8);
        for (int t = 0; t < 5; ++t) {
            for (bool dot : {true, false}) {
                auto *p = new kivo::Pill(nullptr, kivo::Pill::Tag);
                p->setHeight(height);
                p->setTone(tones[t]);
                p->setDotVisible(dot);
                p->setText(QString::fromLatin1(names[t]));
                row->addWidget(p);
            }
        }
        v->addLayout(row);
    }
    v->addWidget(caption(QStringLiteral("Status pills: plain, no value, no dot, clickable hovered")));
    auto *status = new kivo::FlowLayout(nullptr, 14, 12);
    auto *s1 = new kivo::Pill(nullptr, kivo::Pill::Status);
    s1->setTone(kivo::Tone::Success);
    s1->setLabelValue(QStringLiteral("Transmitter"), QStringLiteral("Connected"));
    auto *s2 = new kivo::Pill(nullptr, kivo::Pill::Status);
    s2->setTone(kivo::Tone::Warning);
    // The value is left empty on purpose, to see that a pill with a label alone still looks right.
    s2->setLabelValue(QStringLiteral("Link quality"), QString());
    auto *s3 = new kivo::Pill(nullptr, kivo::Pill::Status);
    s3->setDotVisible(false);
    s3->setLabelValue(QStringLiteral("Rate"), QStringLiteral("143 Hz"));
    auto *s4 = new kivo::Pill(nullptr, kivo::Pill::Status);
    s4->setTone(kivo::Tone::Danger);
    // This pill is clickable, and it is the one hovered below, so the picture shows the hovered
    // look next to status pills that are not clickable.
    s4->setClickable(true);
    s4->setLabelValue(QStringLiteral("Receiver"), QStringLiteral("Missing"));
    for (auto *p : {s1, s2, s3, s4})
        status->addWidget(p);
    v->addLayout(status);
    v->addWidget(caption(QStringLiteral("Dots: 8, 12, 29, 30 and 52 px, ripple")));
    auto *dots = new QHBoxLayout;
    dots->setSpacing(18);
    for (int d : {8, 12, 29, 30, 52}) {
        auto *dot = new kivo::Dot(nullptr, d);
        dots->addWidget(dot);
    }
    auto *ripple = new kivo::Dot(nullptr, 52);
    ripple->setColor(kivo::theme::danger);
    ripple->setRipple(true);
    dots->addWidget(ripple);
    dots->addStretch();
    v->addLayout(dots);
    v->addWidget(caption(QStringLiteral("Monograms: danger, info, neutral, outline at 36, 40, 52, 56")));
    auto *monos = new QHBoxLayout;
    monos->setSpacing(12);
    const kivo::Monogram::Variant variants[] = {kivo::Monogram::Danger, kivo::Monogram::Info,
                                                kivo::Monogram::Neutral, kivo::Monogram::Outline};
    const int sizes[] = {36, 40, 52, 56};
    // Variant and size advance together, so the row shows four monograms, one per variant, and not
    // all sixteen combinations: danger at 36, info at 40, neutral at 52 and outline at 56.
    for (int k = 0; k < 4; ++k)
        monos->addWidget(new kivo::Monogram(QStringLiteral("TX"), variants[k], sizes[k]));
    monos->addStretch();
    v->addLayout(monos);
    // The pill rows wrap, so the height at 760 px can be more than the plain size hint;
    // fitHeight() asks the layout for it before the board is shown.
    fitHeight(b);
    b->show();
    settle();
    hover(s4);
    settle();
    save(b->grab(), QStringLiteral("pills"));
    delete b;
}

void toggles()
{
    QWidget *b = board(520);
    auto *grid = new QGridLayout(b);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);
    const char *labels[] = {"Off", "On", "Off, disabled", "On, disabled"};
    for (int i = 0; i < 4; ++i) {
        auto *t = new kivo::Toggle;
        // Follows the order of the labels: odd positions are on, and the last two are disabled.
        // Changing one of the three without the others would put a wrong caption under a toggle.
        t->setChecked(i == 1 || i == 3);
        t->setEnabled(i < 2);
        grid->addWidget(t, 0, i, Qt::AlignHCenter);
        grid->addWidget(caption(QString::fromLatin1(labels[i])), 1, i, Qt::AlignHCenter);
    }
    snap(b, QStringLiteral("toggles"));
    delete b;
}

void segmented()
{
    // The track is the window colour: it shows on a card, where it is used.
    QWidget *b = board(720);
    auto *outer = new QVBoxLayout(b);
    outer->setContentsMargins(24, 24, 24, 36);
    auto *card = new kivo::Card(b, 1);
    outer->addWidget(card);
    QBoxLayout *v = card->bodyLayout();
    v->setSpacing(12);
    v->addWidget(caption(QStringLiteral("First selected")));
    auto *s1 = new kivo::Segmented({QStringLiteral("Car"), QStringLiteral("Helicopter"), QStringLiteral("Motion")});
    v->addWidget(s1);
    v->addWidget(caption(QStringLiteral("Second selected, third hovered")));
    auto *s2 = new kivo::Segmented({QStringLiteral("Car"), QStringLiteral("Helicopter"), QStringLiteral("Motion")});
    s2->setCurrentIndex(1, false);
    v->addWidget(s2);
    v->addWidget(caption(QStringLiteral("Two lines, last item disabled")));
    // A line break in the text makes an item with two lines, a title and an explanation. The
    // control has to grow for it, which this row shows together with a single disabled item.
    auto *s3 = new kivo::Segmented({QStringLiteral("Normal\nFull range"), QStringLiteral("Sport\nFaster throttle"),
                                    QStringLiteral("Race\nUnlocked")});
    s3->setCurrentIndex(0, false);
    s3->setItemEnabled(2, false);
    v->addWidget(s3);
    v->addWidget(caption(QStringLiteral("Whole control disabled")));
    auto *s4 = new kivo::Segmented({QStringLiteral("Light"), QStringLiteral("Dark")});
    s4->setCurrentIndex(1, false);
    // The whole control is disabled after an item was selected, so the picture shows how a
    // selection looks when it can't be changed, unlike the row above where one item alone is off.
    s4->setEnabled(false);
    v->addWidget(s4);
    v->addWidget(caption(QStringLiteral("No items")));
    // An empty list is an edge case: the control has no segment to divide its width by or to mark
    // as selected, and it still has to be laid out and painted.
    v->addWidget(new kivo::Segmented({}));
    fitHeight(b);
    b->show();
    settle();
    // The rectangle of the third segment depends on the width the layout gave the control, so it
    // is asked for after the board has been shown. Asked for earlier, the move could land on
    // another segment.
    moveMouse(s2, s2->segmentRect(2).center());
    settle();
    save(b->grab(), QStringLiteral("segmented"));
    delete b;
}

void meters()
{
    QWidget *b = board(640);
    auto *outer = new QVBoxLayout(b);
    outer->setContentsMargins(24, 24, 24, 36);
    auto *card = new kivo::Card(b, 1);
    outer->addWidget(card);
    QBoxLayout *v = card->bodyLayout();
    v->setSpacing(10);
    // Adds a caption and a meter below it. The order of the flags is bipolar, centre mark,
    // enabled; the calls below are easy to misread, since most of them differ in a single true or
    // false.
    auto addMeter = [&](const QString &text, double value, bool bipolar, bool mark, bool enabled, QColor colour) {
        v->addWidget(caption(text));
        auto *m = new kivo::Meter(nullptr, colour);
        m->setBipolar(bipolar);
        if (mark)
            m->setCenterMark(true, kivo::theme::inkDisabled);
        m->setValue(value);
        m->setEnabled(enabled);
        v->addWidget(m);
    };
    addMeter(QStringLiteral("Empty"), 0, false, false, true, kivo::theme::primary);
    // Together with the next line this checks the two ends of the bar's small-value rule: a value
    // under half a pixel draws nothing, while 0.02 draws a bar that is at least as wide as it is
    // high and so keeps its rounded ends.
    addMeter(QStringLiteral("0.0005 (no bar: under half a pixel)"), 0.0005, false, false, true, kivo::theme::primary);
    addMeter(QStringLiteral("0.02 (at least as wide as high)"), 0.02, false, false, true, kivo::theme::primary);
    addMeter(QStringLiteral("0.35, accent"), 0.35, false, false, true, kivo::theme::accent);
    addMeter(QStringLiteral("Full, success"), 1.0, false, false, true, kivo::theme::success);
    addMeter(QStringLiteral("0.6 with centre mark"), 0.6, false, true, true, kivo::theme::primary);
    // In bipolar mode the value has a sign, so the two calls show one bar for each side of the
    // middle.
    addMeter(QStringLiteral("Bipolar -0.5"), -0.5, true, false, true, kivo::theme::accent);
    addMeter(QStringLiteral("Bipolar +0.8"), 0.8, true, false, true, kivo::theme::accent);
    addMeter(QStringLiteral("Disabled 0.7"), 0.7, false, false, false, kivo::theme::accent);

    v->addWidget(caption(QStringLiteral("Vertical meters: 0, 0.5 with marker 0.8, inset 4 radius 12, full, disabled")));
    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    // A negative marker stands for no marker, and an inset of 0 leaves both the inset and the
    // radius at the meter's own defaults. The radius argument therefore counts only together with
    // an inset: in addV(10, 0.5, 0.8, 0, 0, true) the marker is set and the shape is not touched.
    auto addV = [&](int width, double value, double marker, int inset, int radius, bool enabled) {
        auto *m = new kivo::VMeter(nullptr, width);
        m->setFixedHeight(120);
        m->setValue(value);
        if (marker >= 0)
            m->setMarker(marker, kivo::theme::danger);
        if (inset > 0) {
            m->setInset(inset);
            m->setRadius(radius);
        }
        m->setEnabled(enabled);
        row->addWidget(m);
    };
    addV(10, 0, -1, 0, 0, true);
    addV(10, 0.5, 0.8, 0, 0, true);
    addV(32, 0.6, -1, 4, 12, true);
    // A value of 5 % in a wide meter with a large radius: the fill would be lower than its own
    // rounding, which makes this the hardest case for the shape.
    addV(32, 0.05, -1, 4, 12, true);
    addV(14, 1.0, -1, 0, 0, true);
    addV(14, 0.7, -1, 0, 0, false);
    row->addStretch();
    v->addLayout(row);
    v->addWidget(caption(QStringLiteral("Spinner")));
    v->addWidget(new kivo::Spinner);
    snap(b, QStringLiteral("meters"));
    delete b;
}

void channels()
{
    QWidget *b = board(760);
    auto *v = new QVBoxLayout(b);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    v->addWidget(caption(QStringLiteral("Channel cells in a responsive grid (68 px columns, spacing 8, at most 8)")));
    auto *card = new kivo::Card(b, 1);
    auto *grid = new kivo::ResponsiveGrid(68, 8);
    // Twelve cells against at most eight columns force a second row. Eight columns of 68 px with
    // seven gaps of 8 px need 600 px, which the board's 760 px leave room for.
    grid->setMaxColumns(8);
    // Besides ordinary values the list holds -1 and two numbers just outside 1000 to 2000, namely
    // 988 and 2012, so the cells are also seen at and beyond the ends of that range.
    const int values[] = {-1, 1000, 1250, 1500, 1750, 2000, 988, 2012, 1500, -1, 1100, 1900};
    for (int i = 0; i < 12; ++i) {
        // Cells are numbered from 1 while the table is read from 0, so cell 7 shows values[6],
        // which is 988.
        auto *cell = new kivo::ChannelCell(i + 1);
        cell->setValue(values[i]);
        grid->addWidget(cell);
    }
    card->bodyLayout()->addLayout(grid);
    v->addWidget(card);
    snap(b, QStringLiteral("channels"));
    delete b;
}

kivo::DeviceRow *deviceRow(kivo::DeviceRow::State state, bool locked, int pick)
{
    // Makes one row and hands it over without a parent; adding it to a layout gives it one. With
    // locked set, the box gets a single entry and the pick is ignored. The state is set last, when
    // the box already has its selection.
    auto *row = new kivo::DeviceRow(QStringLiteral("WB"), QStringLiteral("Wheel base"),
                                    QStringLiteral("Steering and force feedback"));
    if (locked) {
        row->comboBox()->addItem(QStringLiteral("Simucube 2 Pro"));
        row->setSelectionLocked(true);
    } else {
        // The first entry asks for a choice and names no device, so a pick of 0 gives the row
        // where nothing has been chosen yet and a pick of 1 the row that is ready to connect.
        row->comboBox()->addItems({QStringLiteral("Choose the wheel base"), QStringLiteral("Simucube 2 Pro"),
                                   QStringLiteral("Fanatec DD1")});
        row->comboBox()->setCurrentIndex(pick);
    }
    row->setState(state);
    return row;
}

void rows()
{
    QWidget *b = board(900);
    auto *v = new QVBoxLayout(b);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(10);
    v->addWidget(caption(QStringLiteral("Device rows, wide: not ready, ready, connecting, connected")));
    v->addWidget(deviceRow(kivo::DeviceRow::NotConnected, false, 0));
    v->addWidget(deviceRow(kivo::DeviceRow::NotConnected, false, 1));
    v->addWidget(deviceRow(kivo::DeviceRow::Connecting, false, 1));
    v->addWidget(deviceRow(kivo::DeviceRow::Connected, true, 0));
    v->addWidget(caption(QStringLiteral("Device row, narrow (600 px), connected; without monogram")));
    auto *narrow = deviceRow(kivo::DeviceRow::Connected, true, 0);
    // The fixed width overrules the layout, which would stretch the row to the board's full width.
    // That brings out the narrow arrangement in the same picture as the wide one.
    narrow->setFixedWidth(600);
    v->addWidget(narrow);
    // An empty first text makes a row without a monogram. Its state is not set either, so it also
    // shows what a new row looks like.
    auto *plain = new kivo::DeviceRow(QString(), QStringLiteral("Pedals"), QStringLiteral("Throttle, brake, clutch"));
    plain->comboBox()->addItems({QStringLiteral("Choose the pedals"), QStringLiteral("Heusinkveld Sprint")});
    plain->setFixedWidth(600);
    v->addWidget(plain);

    v->addWidget(caption(QStringLiteral("List rows: plain, subtitle and trailing, hovered, disabled")));
    auto *list = new kivo::Card(b, 1);
    auto *r1 = new kivo::ListRow(QStringLiteral("Axis configuration"));
    auto *r2 = new kivo::ListRow(QStringLiteral("Drive settings"));
    // Far longer than the row is wide, so that the picture shows the text shortened at the right
    // edge and the trailing text still in its place.
    r2->setSubtitle(QStringLiteral("ESC endpoints, soft start, brake and reverse, with a very long explanation "
                                   "that has to be elided at the right edge of the row because it is too long"));
    r2->setTrailingText(QStringLiteral("1811 us"));
    auto *r3 = new kivo::ListRow(QStringLiteral("Button mapping"));
    r3->setTrailingText(QStringLiteral("12"));
    auto *r4 = new kivo::ListRow(QStringLiteral("Radio calibration"));
    r4->setSubtitle(QStringLiteral("Connect a transmitter first"));
    r4->setEnabled(false);
    for (auto *r : {r1, r2, r3, r4})
        list->bodyLayout()->addWidget(r);
    list->bodyLayout()->setSpacing(2);
    v->addWidget(list);

    v->addWidget(caption(QStringLiteral("Slider rows: plain and with a formatter")));
    auto *sliders = new kivo::Card(b, 1);
    auto *sl1 = new kivo::SliderRow(QStringLiteral("Deadzone"), 0, 100, 12);
    auto *sl2 = new kivo::SliderRow(QStringLiteral("Strength"), 0, 100, 65);
    // The formatter turns the number into the text shown beside the slider, here 65 into "65 %".
    // The first slider has none and shows its value without a unit.
    sl2->setFormatter([](int v) { return QStringLiteral("%1 %").arg(v); });
    auto *sl3 = new kivo::SliderRow(QStringLiteral("Disabled"), 0, 100, 30);
    sl3->setEnabled(false);
    for (auto *s : {sl1, sl2, sl3})
        sliders->bodyLayout()->addWidget(s);
    v->addWidget(sliders);
    fitHeight(b);
    b->show();
    settle();
    // Only the third list row is hovered, so it can be compared with the plain rows above it and
    // the disabled one below.
    hover(r3);
    settle();
    save(b->grab(), QStringLiteral("rows"));
    delete b;
}

void buttons()
{
    // Buttons, inputs and labels sit on cards, whose surface their fills are made for.
    QWidget *b = board(940);
    auto *outer = new QVBoxLayout(b);
    outer->setContentsMargins(20, 20, 20, 36);
    auto *card = new kivo::Card(b, 1);
    outer->addWidget(card);
    QBoxLayout *v = card->bodyLayout();
    v->setSpacing(12);

    v->addWidget(caption(QStringLiteral("Transmit button: locked, go, stop")));
    auto *tx = new QHBoxLayout;
    for (auto state : {kivo::TxButton::Locked, kivo::TxButton::Go, kivo::TxButton::Stop}) {
        // The minimum width gives all three states the same room, although their texts differ in
        // length.
        auto *t = new kivo::TxButton;
        t->setState(state);
        t->setMinimumWidth(260);
        tx->addWidget(t);
    }
    v->addLayout(tx);

    v->addWidget(caption(QStringLiteral("Busy button: idle, busy with text, busy with its own text")));
    auto *busy = new QHBoxLayout;
    auto *b1 = new kivo::BusyButton(QStringLiteral("Refresh ports"));
    auto *b2 = new kivo::BusyButton(QStringLiteral("Refresh ports"));
    // The busy text is given here, while b3 below is set busy without one and has to fall back on
    // its own. b1 stays idle for comparison.
    b2->setBusy(true, QStringLiteral("Scanning\u2026"));
    auto *b3 = new kivo::BusyButton(QStringLiteral("Refresh ports"));
    b3->setBusy(true);
    for (auto *x : {b1, b2, b3}) {
        x->setMinimumWidth(180);
        busy->addWidget(x);
    }
    busy->addStretch();
    v->addLayout(busy);

    v->addWidget(caption(QStringLiteral("Push buttons: standard, primary, primary checked, ghost, danger, "
                                        "danger checked, disabled")));
    auto *pb = new kivo::FlowLayout(nullptr, 10, 10);
    pb->addWidget(kivo::makeButton(QStringLiteral("Standard")));
    pb->addWidget(kivo::makeButton(QStringLiteral("Primary"), true));
    auto *checked = kivo::makeButton(QStringLiteral("Stop"), true);
    checked->setCheckable(true);
    checked->setChecked(true);
    pb->addWidget(checked);
    auto *ghost = kivo::makeButton(QStringLiteral("Ghost"));
    // The style sheet chooses the look by these dynamic properties. They are set before the button
    // is first shown, since a style sheet rule on a property isn't applied again by itself when
    // the property changes later; that would need a repolish.
    ghost->setProperty("ghost", true);
    pb->addWidget(ghost);
    auto *danger = kivo::makeButton(QStringLiteral("Delete"));
    danger->setProperty("danger", true);
    pb->addWidget(danger);
    auto *dangerOn = kivo::makeButton(QStringLiteral("Armed"));
    dangerOn->setProperty("danger", true);
    // A danger button that is also checked. It must be made checkable first, because setChecked()
    // does nothing on a button that is not checkable.
    dangerOn->setCheckable(true);
    dangerOn->setChecked(true);
    pb->addWidget(dangerOn);
    auto *disabled = kivo::makeButton(QStringLiteral("Disabled"), true);
    disabled->setEnabled(false);
    pb->addWidget(disabled);
    v->addLayout(pb);

    v->addWidget(caption(QStringLiteral("Small, link, back, big, round icon, visibility toggle (shown, hidden)")));
    auto *pb2 = new kivo::FlowLayout(nullptr, 10, 10);
    auto *small = kivo::makeButton(QStringLiteral("Small"));
    small->setProperty("small", true);
    pb2->addWidget(small);
    auto *link = kivo::makeButton(QStringLiteral("Open map"));
    link->setProperty("link", true);
    pb2->addWidget(link);
    auto *back = kivo::makeButton(QStringLiteral("\u2190 Back"));
    back->setProperty("back", true);
    pb2->addWidget(back);
    auto *big = kivo::makeButton(QStringLiteral("Big button"), true);
    big->setProperty("big", true);
    pb2->addWidget(big);
    // A button with an icon and no text. Its round shape comes from the property, and the icon
    // size is set here so that it doesn't follow the style's default.
    auto *round = new QPushButton;
    round->setProperty("iconRound", true);
    round->setIcon(kivo::dialogCloseIcon());
    round->setIconSize(QSize(12, 12));
    pb2->addWidget(round);
    // Two empty widgets for the visibility toggles to act on. They belong to the board, which
    // deletes them, but are in no layout, so they take up no room. One toggle starts with its
    // target shown, the other with it hidden.
    auto *target1 = new QWidget(b);
    auto *target2 = new QWidget(b);
    pb2->addWidget(kivo::makeVisibilityToggle(target1, true, QString()));
    pb2->addWidget(kivo::makeVisibilityToggle(target2, false, QString()));
    v->addLayout(pb2);

    v->addWidget(caption(QStringLiteral("Inputs: line edit, inset, combo (placeholder), spin box, disabled")));
    auto *inputs = new QHBoxLayout;
    auto *edit = new QLineEdit(QStringLiteral("Profile 1"));
    auto *inset = new QLineEdit;
    inset->setPlaceholderText(QStringLiteral("Search"));
    inset->setProperty("inset", true);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Choose the device"), QStringLiteral("Simucube")});
    // Marks the box as showing a prompt and not a choice, so that the style can draw the first
    // entry like placeholder text.
    combo->setProperty("placeholder", true);
    auto *spin = new QSpinBox;
    spin->setRange(0, 2000);
    spin->setValue(992);
    auto *off = new QComboBox;
    off->addItem(QStringLiteral("Disabled"));
    off->setEnabled(false);
    // The widgets have different classes, and a braced list in a range-based for needs one element
    // type, hence the casts to the common base class.
    for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(inset), static_cast<QWidget *>(combo),
                       static_cast<QWidget *>(spin), static_cast<QWidget *>(off)})
        inputs->addWidget(w);
    v->addLayout(inputs);

    v->addWidget(caption(QStringLiteral("Check boxes, radio buttons, slider, progress bars")));
    auto *checks = new QHBoxLayout;
    auto *c1 = new QCheckBox(QStringLiteral("Unchecked"));
    auto *c2 = new QCheckBox(QStringLiteral("Checked"));
    c2->setChecked(true);
    auto *c3 = new QCheckBox(QStringLiteral("Disabled"));
    c3->setChecked(true);
    c3->setEnabled(false);
    auto *r1 = new QRadioButton(QStringLiteral("Radio"));
    auto *r2 = new QRadioButton(QStringLiteral("Selected"));
    r2->setChecked(true);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setValue(40);
    for (QWidget *w : {static_cast<QWidget *>(c1), static_cast<QWidget *>(c2), static_cast<QWidget *>(c3),
                       static_cast<QWidget *>(r1), static_cast<QWidget *>(r2)})
        checks->addWidget(w);
    checks->addWidget(slider, 1);
    v->addLayout(checks);
    auto *bars = new QHBoxLayout;
    // The empty string stands for a bar without the property, which shows the default colour; the
    // test inside the loop leaves it unset.
    for (const char *tone : {"", "green", "red", "ink"}) {
        auto *bar = new QProgressBar;
        bar->setValue(60);
        if (*tone)
            bar->setProperty("tone", QString::fromLatin1(tone));
        bars->addWidget(bar);
    }
    auto *thin = new QProgressBar;
    thin->setValue(30);
    thin->setProperty("thin", true);
    bars->addWidget(thin);
    v->addLayout(bars);

    v->addWidget(caption(QStringLiteral("Label roles")));
    auto *roles = new kivo::FlowLayout(nullptr, 14, 8);
    // Each role name is both the text and the role of its label, so every sample in the picture
    // names itself. A role the style doesn't know would show up as an unstyled label.
    for (const char *role : {"title", "h1", "h2", "h3", "subline", "secondary", "body", "muted", "caption", "mono",
                             "monoInk", "value", "chip", "warning", "danger", "success"})
        roles->addWidget(kivo::makeLabel(QString::fromLatin1(role), role));
    v->addLayout(roles);
    snap(b, QStringLiteral("buttons"));
    delete b;
}

QWidget *pageWindow(const QString &title)
{
    // An ordinary-looking page that other pictures use as a backdrop for dialogs and toasts. It
    // has no parent, so the caller must delete it, and dialogs made as its children go with it.
    auto *w = new QWidget;
    w->setAttribute(Qt::WA_StyledBackground);
    w->setAutoFillBackground(true);
    w->resize(900, 560);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(32, 28, 32, 28);
    v->setSpacing(20);
    v->addWidget(kivo::makeLabel(title, "title"));
    auto *wrap = new kivo::WrapRow(16);
    auto *left = new kivo::Card(w, 1);
    left->bodyLayout()->addLayout(kivo::sectionHeader(QStringLiteral("Devices"),
                                                      QStringLiteral("Wheel base, pedals and shifter")));
    left->bodyLayout()->addWidget(new kivo::Meter(nullptr, kivo::theme::primary));
    left->bodyLayout()->addStretch();
    auto *right = new kivo::Card(w, 2);
    right->bodyLayout()->addLayout(kivo::sectionHeader(QStringLiteral("Link"), QStringLiteral("ELRS 2.4 GHz")));
    right->bodyLayout()->addStretch();
    // Both cards get the same minimum height, so that they line up although their contents differ.
    left->setMinimumHeight(300);
    right->setMinimumHeight(300);
    wrap->addWidget(left, 2, 520);
    wrap->addWidget(right, 1, 300);
    v->addLayout(wrap);
    v->addStretch();
    return w;
}

void toast()
{
    QWidget *w = pageWindow(QStringLiteral("Toast"));
    // The page is shown and settled before the toast appears, so that the toast is placed over a
    // finished layout of the final size.
    w->show();
    settle();
    kivo::showToast(w, QStringLiteral("Choose a device first"));
    settle();
    save(w->grab(), QStringLiteral("toast"));
    delete w;
}

// The page with the dialog drawn over its middle, and the dialog alone.
void saveDialogOverPage(QWidget *page, QWidget *dialog, const QString &name)
{
    // A dialog is a window of its own, so a grab of the page doesn't contain it. The two are
    // grabbed separately and put together here. Both windows must already be shown and settled by
    // the caller.
    QPixmap shot = page->grab();
    const QPixmap card = dialog->grab();
    {
        // The painter lives in its own block so that it has finished with the pixmap before save()
        // reads it. The dialog is centred by halving what is left over: a page 900 px wide and a
        // dialog of 460 px put the left edge at 220.
        QPainter p(&shot);
        p.drawPixmap((shot.width() - card.width()) / 2, (shot.height() - card.height()) / 2, card);
    }
    save(shot, name);
    // The dialog alone is saved too, which also puts it through the flat-colour check by itself;
    // over the page, the page's own content would hide an empty dialog from that check.
    save(card, name + QStringLiteral("-alone"));
}

void dialog()
{
    QWidget *w = pageWindow(QStringLiteral("Dialog over a page"));
    w->show();
    settle();

    // The dialog is a child of the page, so deleting the page at the end deletes it too. It is
    // opened with show() and not exec(), because exec() would wait for somebody to close it before
    // the picture could be taken.
    auto *d = new QDialog(w);
    d->setWindowTitle(QStringLiteral("Drive settings"));
    auto *v = new QVBoxLayout(d);
    v->setContentsMargins(24, 8, 24, 20);
    v->setSpacing(14);
    v->addWidget(kivo::makeLabel(QStringLiteral("ESC mode"), "h3"));
    v->addWidget(new kivo::Segmented({QStringLiteral("Forward / brake"), QStringLiteral("Forward / reverse")}));
    v->addWidget(new kivo::SliderRow(QStringLiteral("Soft start"), 0, 100, 40));
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    v->addWidget(box);
    d->setMinimumWidth(460);
    // Applied when the content is in place and before adjustSize(), so that whatever the chrome
    // adds is part of the final size.
    kivo::applyDialogChrome(d, QStringLiteral("Endpoints, soft start and braking of the car's ESC."));
    d->adjustSize();
    d->show();
    settle();

    saveDialogOverPage(w, d, QStringLiteral("dialog"));
    d->hide();
    settle();
    delete w;
}


// ---- Window shell ----------------------------------------------------------

// Paints a child widget, with the parents' backgrounds behind it, onto a
// pixmap of its own size (a translucent widget grabbed alone has no backdrop).
QPixmap grabOn(QWidget *backdrop, QWidget *child)
{
    // mapTo() turns the child's corner into the backdrop's coordinates, and it requires the
    // backdrop to be one of the child's parents. Grabbing the backdrop paints the parents first
    // and then the child over them, as on the screen.
    return backdrop->grab(QRect(child->mapTo(backdrop, QPoint(0, 0)), child->size()));
}

void ambient()
{
    // Grabbed at the size of a whole window, since this is the only picture in which nothing
    // covers the backdrop.
    auto *bg = new kivo::AmbientBackground;
    bg->resize(1200, 760);
    bg->show();
    settle();
    save(bg->grab(), QStringLiteral("ambient"));
    delete bg;
}

void sidebarStates()
{
    // The rail is translucent: show it on the backdrop it is made for.
    auto *bg = new kivo::AmbientBackground;
    bg->resize(560, 760);
    auto *rows = new QHBoxLayout(bg);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(24);
    // All three rails stand on one backdrop but are taken in two rounds: first the expanded and
    // the collapsed one with the third hidden, then the third with the others hidden.
    auto *expanded = new kivo::Sidebar(QStringLiteral("v1.0.0"), bg);
    auto *collapsed = new kivo::Sidebar(QStringLiteral("v1.0.0"), bg);
    auto *info = new kivo::Sidebar(QStringLiteral("v1.0.0"), bg);
    rows->addWidget(expanded);
    rows->addWidget(collapsed);
    rows->addWidget(info);
    rows->addStretch();
    bg->show();
    settle();
    expanded->setCurrentIndex(2, false);
    expanded->setBadge(1, true);
    expanded->setBadge(3, true);
    collapsed->setCurrentIndex(1, false);
    collapsed->setBadge(3, true);
    collapsed->setCollapsed(true, false);
    // With -1 no item of the rail is the current one, which leaves only the badge to look at.
    info->setCurrentIndex(-1, false);
    info->setBadge(0, true);
    info->hide();
    settle();
    // Hover one item and the collapse button of the expanded rail.
    hover(expanded->items().at(0));
    // Together with the item hovered before, this gives two hovered parts in one picture. A real
    // pointer could not do that, but the enter events sent here are not followed by a leave event.
    hover(expanded->collapseButton());
    settle();
    save(grabOn(bg, expanded), QStringLiteral("sidebar-expanded"));
    save(grabOn(bg, collapsed), QStringLiteral("sidebar-collapsed"));
    info->show();
    expanded->hide();
    collapsed->hide();
    // Hiding the other two makes the layout move the remaining rail to the left. This has to be
    // done before the grab, because grabOn() works out the rail's place at that moment.
    settle();
    save(grabOn(bg, info), QStringLiteral("sidebar-info"));
    delete bg;
}

void titleBars()
{
    auto *bg = new kivo::AmbientBackground;
    bg->resize(900, 200);
    bg->setWindowTitle(QStringLiteral("Tessaro KIVO"));
    auto *v = new QVBoxLayout(bg);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(24);
    // Three bars for the same window, one untouched and two with hovered buttons. They stand below
    // one another so that the glyphs can be compared in one picture.
    auto *plain = new kivo::TitleBar(bg, bg);
    auto *closeHot = new kivo::TitleBar(bg, bg);
    auto *maxHot = new kivo::TitleBar(bg, bg);
    v->addWidget(plain);
    v->addWidget(closeHot);
    v->addWidget(maxHot);
    v->addStretch();
    bg->show();
    settle();
    hover(closeHot->buttons().at(2));
    hover(maxHot->buttons().at(1));
    hover(maxHot->buttons().at(0));
    // Sets the middle button of one bar to its maximized look without maximizing the window, so
    // both looks of that button are in the picture.
    maxHot->buttons().at(1)->setMaximized(true);
    settle();
    // Three bars of 38 px and two gaps of 24 px make 162 px; 10 px more show the edge below the
    // last bar. The rest of the window is empty and is left out.
    save(bg->grab(QRect(0, 0, 900, 38 * 3 + 48 + 10)), QStringLiteral("titlebar"));
    // The glyphs four times as large, for checking them pixel by pixel.
    const QPixmap glyphs = bg->grab(QRect(900 - 3 * 46, 0, 3 * 46, 38 * 3 + 48));
    // The crop holds the three buttons of 46 px at the right edge, 138 by 162 px, and becomes 552
    // by 648. The fast transformation repeats pixels instead of blending them, so each original
    // pixel stays visible as a block of 4 by 4.
    save(glyphs.scaled(glyphs.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation),
         QStringLiteral("titlebar-buttons-4x"));
    delete bg;
}

void pageHeaders()
{
    auto *bg = new kivo::AmbientBackground;
    bg->resize(960, 300);
    auto *v = new QVBoxLayout(bg);
    v->setContentsMargins(24, 0, 24, 0);
    v->setSpacing(0);
    // One header with a title alone and one with a back text and two pills, so both ends of the
    // header's range are seen together, divided by a hairline.
    auto *plain = new kivo::PageHeader;
    plain->setTitle(QStringLiteral("Dashboard"));
    auto *withBack = new kivo::PageHeader;
    withBack->setTitle(QStringLiteral("Motion panel"));
    withBack->setBackText(QStringLiteral("Motion System"));
    auto *p1 = new kivo::Pill(nullptr, kivo::Pill::Status);
    p1->setTone(kivo::Tone::Success);
    p1->setLabelValue(QStringLiteral("Transmitter"), QStringLiteral("Connected"));
    auto *p2 = new kivo::Pill(nullptr, kivo::Pill::Status);
    p2->setTone(kivo::Tone::Warning);
    p2->setLabelValue(QStringLiteral("Receiver"), QStringLiteral("No link"));
    withBack->trailingLayout()->addWidget(p1);
    withBack->trailingLayout()->addWidget(p2);
    v->addWidget(plain);
    v->addWidget(kivo::makeHairline());
    v->addWidget(withBack);
    v->addStretch();
    bg->show();
    settle();
    save(bg->grab(), QStringLiteral("pageheader"));
    delete bg;
}

// The whole window: backdrop, title bar, rail, header and a page.
void shell()
{
    auto *bg = new kivo::AmbientBackground;
    bg->setWindowTitle(QStringLiteral("Tessaro KIVO"));
    bg->resize(1280, 800);
    auto *outer = new QVBoxLayout(bg);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new kivo::TitleBar(bg, bg));
    auto *body = new QHBoxLayout;
    // The title bar above spans the full width, so the window's outer layout has no margins. The
    // space around the rail and the page is added here instead.
    body->setContentsMargins(14, 0, 24, 14);
    body->setSpacing(22);
    auto *rail = new kivo::Sidebar(QStringLiteral("v1.0.0"), bg);
    rail->setCurrentIndex(2, false);
    rail->setBadge(1, true);
    body->addWidget(rail);
    auto *content = new QVBoxLayout;
    content->setSpacing(0);
    auto *header = new kivo::PageHeader;
    header->setTitle(QStringLiteral("Velarc"));
    auto *pill = new kivo::Pill(nullptr, kivo::Pill::Status);
    pill->setTone(kivo::Tone::Success);
    pill->setLabelValue(QStringLiteral("Transmitter"), QStringLiteral("Connected"));
    header->trailingLayout()->addWidget(pill);
    content->addWidget(header);
    auto *stack = new kivo::PageStack;
    auto *page = new QWidget;
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(16);
    auto *left = new kivo::Card(page, 1);
    left->bodyLayout()->addLayout(
        kivo::sectionHeader(QStringLiteral("Devices"), QStringLiteral("Wheel base, pedals and shifter")));
    left->bodyLayout()->addWidget(new kivo::Meter(nullptr, kivo::theme::primary));
    left->bodyLayout()->addStretch();
    auto *right = new kivo::Card(page, 1);
    right->bodyLayout()->addLayout(kivo::sectionHeader(QStringLiteral("Link"), QStringLiteral("ELRS 2.4 GHz")));
    right->bodyLayout()->addStretch();
    // The stretch factors 3 and 2 divide the page's width between the two cards, and the layout of
    // the whole window gives the page all the height left under the header.
    pageLayout->addWidget(left, 3);
    pageLayout->addWidget(right, 2);
    stack->addWidget(page);
    content->addWidget(stack, 1);
    body->addLayout(content, 1);
    outer->addLayout(body, 1);
    bg->show();
    settle();
    save(bg->grab(), QStringLiteral("shell"));
    delete bg;
}

// ---- Map ---------------------------------------------------------------------

// Map-like tiles drawn in world coordinates so streets continue across tiles.
QByteArray mapTile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // World pixels double with each zoom level, so lengths meant for zoom 16 are multiplied by
    // this: 1 at zoom 16, 0.5 at 15 and 2 at 17. A street 7 px wide is 3.5 px wide one level
    // further out.
    const double scale = std::pow(2.0, z - 16); // streets sized for zoom 16
    // Moves the origin so that the code below can draw in world pixels, while the image keeps only
    // the 256 by 256 part that belongs to this tile. Two neighbours draw the same shapes with a
    // different offset, which makes their edges match.
    p.translate(-x * 256.0, -y * 256.0);
    const double ox = x * 256.0, oy = y * 256.0;
    const double block = 150 * scale;
    // Parks in some blocks.
    const int bx0 = int(std::floor(ox / block)) - 1, by0 = int(std::floor(oy / block)) - 1;
    // Starts one block before the tile, as bx0 and by0 do, and runs past its far edge. At zoom 16
    // a block is 150 px, so int(256 / 150) + 3 = 4 blocks are drawn in each direction. Blocks that
    // are cut by the tile's edge are thus drawn on both sides of it.
    for (int by = by0; by < by0 + int(256 / block) + 3; ++by) {
        for (int bx = bx0; bx < bx0 + int(256 / block) + 3; ++bx) {
            // The choice depends on the block's own indices and not on the tile, so a block that
            // lies across a tile border gets the same colour in both tiles. A random number would
            // give each tile its own colours.
            const unsigned h = unsigned(bx * 73856093) ^ unsigned(by * 19349663);
            if (h % 5 == 0)
                p.fillRect(QRectF(bx * block + 12 * scale, by * block + 12 * scale, block - 24 * scale,
                                  block - 24 * scale), QColor(0xC8, 0xE6, 0xBE));
            else if (h % 7 == 1)
                p.fillRect(QRectF(bx * block + 16 * scale, by * block + 16 * scale, block * 0.45,
                                  block * 0.4), QColor(0xD9, 0xD0, 0xC9));
        }
    }
    // A river south of the car park.
    constexpr double kCarX = 34875 * 256.0 + 70; // the car park, world pixels at zoom 16
    constexpr double kCarY = 22743 * 256.0 + 225;
    QPainterPath river;
    // The line starts 40 px before the tile and ends beyond it, so that its round ends fall
    // outside the picture. The wave depends on the world position alone, so the river goes on in
    // the next tile at the same height.
    for (double wx = ox - 40; wx < ox + 300; wx += 6) {
        const double wy = (kCarY + 190) * scale + 50 * scale * std::sin(wx / (170 * scale));
        // True in the first round only: wx then has exactly the value of this expression, so
        // comparing the two doubles is exact. The path needs a starting point before lines can be
        // added.
        if (wx == ox - 40)
            river.moveTo(wx, wy);
        else
            river.lineTo(wx, wy);
    }
    p.setPen(QPen(QColor(0xAA, 0xD3, 0xDF), 30 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);
    // Streets: a grid and one main road.
    auto street = [&](const QPointF &a, const QPointF &b, double width, const QColor &fill) {
        // Each street is drawn twice, first a little wider in grey and then in its own colour. At
        // zoom 16 a 7 px street gets a 9 px line under it, so 1 px of edge shows on each side.
        p.setPen(QPen(QColor(0xD6, 0xD1, 0xC8), width + 2 * scale, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(a, b);
        p.setPen(QPen(fill, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(a, b);
    };
    // Rounded down to a whole block, so the grid lines fall on the same world positions in every
    // tile. The lines run 10 px past the tile so that their flat ends don't show.
    for (double gx = std::floor(ox / block) * block; gx < ox + 256 + block; gx += block)
        street(QPointF(gx, oy - 10), QPointF(gx, oy + 266), 7 * scale, Qt::white);
    for (double gy = std::floor(oy / block) * block; gy < oy + 256 + block; gy += block)
        street(QPointF(ox - 10, gy), QPointF(ox + 266, gy), 7 * scale, Qt::white);
    // A straight line in world coordinates that climbs 0.35 px for each px to the side. Above the
    // car park's x position it passes 130 px north of it, scaled with the zoom.
    auto mainRoad = [&](double wx) { return (kCarY - 130) * scale + (wx - kCarX * scale) * 0.35; };
    street(QPointF(ox - 20, mainRoad(ox - 20)), QPointF(ox + 276, mainRoad(ox + 276)), 12 * scale,
           QColor(0xFC, 0xD6, 0xA4));
    // The painter has to be finished before the image is written, since it still works on the
    // image until then.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool waitForTiles(kivo::MapView *view)
{
    QElapsedTimer clock;
    clock.start();
    // The view is grabbed before the count is looked at, because a view that hasn't been painted
    // may not have asked for tiles yet and would look finished. Painting again in each round also
    // lets it ask for tiles it still lacks.
    do {
        view->grab();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (view->pendingCount() > 0 && clock.elapsed() < 10000);
    // False means that the 10 seconds ran out with requests still open. The caller counts that as
    // a failure but still takes its picture, which then shows which tiles didn't come.
    return view->pendingCount() == 0;
}

void map()
{
    kivotest::TileServer server;
    // Without the server there are no tiles to wait for, so the page ends here with one failure
    // and the pages after it still run.
    if (!server.listen()) {
        std::fprintf(stderr, "tile server did not start\n");
        ++g_failures;
        return;
    }
    // Answers from the drawing code, so the map needs no network. Paths that aren't tile addresses
    // get 404. So do tiles whose x leaves 3 when divided by 5 and whose y leaves 1 when divided by
    // 3, one in fifteen, which puts a gap at a fixed place in the picture.
    server.setHandler([](const QString &path) {
        int z, x, y;
        kivotest::TileServer::Response r;
        if (!kivotest::TileServer::parseTilePath(path, &z, &x, &y))
            r.status = 404;
        else if (x % 5 == 3 && y % 3 == 1)
            r.status = 404; // a failed tile shows the background
        else
            r.body = mapTile(z, x, y);
        return r;
    });
    // Written before the map views are made, so that they are created with the local server's
    // address already in place. The settings are the gallery's private ones, set up in main().
    QSettings().setValue(QLatin1String(kivo::MapView::kTileServerKey), server.baseUrl());

    QWidget *b = board(1160);
    auto *grid = new QGridLayout(b);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    // The first view never gets a position and keeps showing its waiting state. The other two get
    // the same positions, and only the last one is dragged.
    auto *waiting = new kivo::MapView;
    auto *tracked = new kivo::MapView;
    auto *dragged = new kivo::MapView;
    for (kivo::MapView *m : {waiting, tracked, dragged})
        m->setFixedSize(360, 280);
    grid->addWidget(caption(QStringLiteral("Waiting for the first fix")), 0, 0);
    grid->addWidget(caption(QStringLiteral("Following, arrow heading 60\u00B0, zoom-in hovered")), 0, 1);
    grid->addWidget(caption(QStringLiteral("Dragged away, no heading; one tile failed")), 0, 2);
    grid->addWidget(waiting, 1, 0);
    grid->addWidget(tracked, 1, 1);
    grid->addWidget(dragged, 1, 2);
    fitHeight(b);
    b->show();
    settle();

    // A lap around the car park.
    const double lat0 = 48.1372, lon0 = 11.5756;
    // Fed as 301 single positions, as if they came in one after another, so that the views can
    // build up their track. The angle ends at 0.85 of a full turn, which leaves the lap open and
    // its start and end apart.
    for (int i = 0; i <= 300; ++i) {
        const double a = i / 300.0 * 2 * M_PI * 0.85;
        const double lat = lat0 + 0.0011 * std::sin(a) + 0.0002 * std::sin(3 * a);
        // Subtracting the radius shifts the ellipse so that the first position, at angle 0, is
        // exactly lat0 and lon0.
        const double lon = lon0 + 0.0018 * std::cos(a) - 0.0018;
        for (kivo::MapView *m : {tracked, dragged})
            m->setPosition(lat, lon, 60, m == tracked);
    }
    // The button's rectangle is worked out from the view's width, so the move lands on the zoom-in
    // button also if the view's size above is changed.
    moveMouse(tracked, kivo::MapView::buttonRect(kivo::MapView::ZoomIn, tracked->width()).center());
    // Drag the third map and zoom it out around the pointer.
    QTest::mousePress(dragged, Qt::LeftButton, Qt::NoModifier, QPoint(180, 140));
    // Built by hand so that the event says the left button is held during the move; moveMouse()
    // sends moves without a button, which would not drag. The pointer goes from (180, 140) to
    // (110, 190), so the map moves 70 px left and 50 px down.
    QMouseEvent drag(QEvent::MouseMove, QPointF(110, 190), dragged->mapToGlobal(QPointF(110, 190)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dragged, &drag);
    QTest::mouseRelease(dragged, Qt::LeftButton, Qt::NoModifier, QPoint(110, 190));
    // Zooms around the point where the drag ended. The place under the pointer should keep its
    // position in the picture while the rest changes its scale.
    dragged->zoomAt(15, QPointF(110, 190));
    if (!waitForTiles(tracked) || !waitForTiles(dragged)) {
        std::fprintf(stderr, "map tiles did not arrive\n");
        ++g_failures;
    }
    settle();
    save(b->grab(), QStringLiteral("map"));
    delete b;
}

// The presets panel as the settings dialogs embed it: nothing saved yet, and
// a filled list with a taken name typed; then the toast after a save.
void presetsPanel()
{
    velarc::VelarcController controller;
    velarc::ProfileManager *manager = controller.profileManager();
    // Three saved presets of the controls kind. The force-feedback panel beside it shows another
    // kind, so it starts empty and the picture has both states. The names differ in case, which
    // shows how the list sorts them.
    for (const char *name : {"Track A", "Rain", "drift practice"})
        manager->saveUserPreset(velarc::UserPreset::KindControls, QString::fromLatin1(name),
                                controller.capturePresetData(velarc::UserPreset::KindControls));

    QWidget *b = board(940);
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(24, 24, 24, 110);
    row->setSpacing(20);
    auto *ffbCard = new kivo::Card(b, 1);
    auto *ffb = new velarc::PresetsPanel(&controller, velarc::UserPreset::KindFfb, QStringLiteral("Presets"),
                                         QStringLiteral("Keep this force-feedback feel under a name and bring it "
                                                        "back on any profile."));
    ffbCard->bodyLayout()->addWidget(ffb);
    ffbCard->bodyLayout()->addStretch();
    auto *controlsCard = new kivo::Card(b, 1);
    auto *controls = new velarc::PresetsPanel(&controller, velarc::UserPreset::KindControls,
                                              QStringLiteral("Presets"),
                                              QStringLiteral("Save the calibration, curves and axis mapping of the "
                                                             "wheel and pedals."));
    controlsCard->bodyLayout()->addWidget(controls);
    controlsCard->bodyLayout()->addStretch();
    row->addWidget(ffbCard, 1);
    row->addWidget(controlsCard, 1);
    // Found by type alone, so this relies on the name field being the line edit that the search
    // reaches first in the panel.
    auto *name = controls->findChild<QLineEdit *>();
    // The same as the saved "Track A" except for upper and lower case, so the panel has to notice
    // a taken name although the spelling differs.
    name->setText(QStringLiteral("track a"));
    snap(b, QStringLiteral("presets-panel"));

    name->setText(QStringLiteral("Wet tarmac"));
    auto *ffbName = ffb->findChild<QLineEdit *>();
    ffbName->setText(QStringLiteral("Heavy wheel"));
    // Calls the slot by its name as a text. The compiler doesn't check it: if the slot is renamed,
    // the call fails at run time with a warning and the second picture shows no saved preset. The
    // same holds for the other slots called this way in the gallery.
    QMetaObject::invokeMethod(ffb, "onSave");
    settle();
    save(b->grab(), QStringLiteral("presets-panel-saved"));
    delete b;
}

// "Manage Profiles" over a page: the active profile marked, another selected.
void profileManagerDialog()
{
    velarc::VelarcController controller;
    velarc::ProfileManager *manager = controller.profileManager();
    // A new store already has an active profile; it is renamed instead of adding another one, so
    // the list holds exactly the names given here, provided the store started with one.
    manager->renameProfile(manager->activeProfileId(), QStringLiteral("Buggy 1:8"));
    manager->createProfile(QStringLiteral("Touring car"));
    const QString crawler = manager->createProfile(QStringLiteral("crawler"));
    manager->createProfile(QStringLiteral("Drift RWD"));

    QWidget *w = pageWindow(QStringLiteral("Profiles"));
    w->show();
    settle();
    auto *d = new velarc::ProfileManagerDialog(manager, w);
    auto *list = d->findChild<QListWidget *>();
    // The row is looked up by the profile's id, since the list may be sorted and the order of
    // creation says nothing about the place. The selected profile is not the active one, so both
    // marks can be told apart.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == crawler)
            list->setCurrentRow(i);
    }
    d->adjustSize();
    d->show();
    settle();
    // Taken with the dialog still open on top of the page; after that it is hidden, and deleting
    // the page deletes the dialog as its child.
    saveDialogOverPage(w, d, QStringLiteral("profile-manager"));

    d->hide();
    settle();
    delete w;
}

// ---- Button configuration dialog --------------------------------------------

// "Configure Buttons" on a virtual wheel: nothing captured, two codes
// captured, a mapping under edit, CRSF units; then the helicopter list.
void buttonConfigDialogs()
{
    using velarc::ButtonConfigDialog;
    using velarc::ButtonMapping;
    auto &virt = velarc::platform::VirtualGameControllers::instance();
    // The virtual devices are shared by the whole program, so each page that uses them clears them
    // at the start and again at the end. A device left over would shift the indices used for
    // connecting.
    virt.reset();
    velarc::platform::VirtualDeviceSpec wheelSpec;
    wheelSpec.instanceName = QStringLiteral("Gallery Wheel");
    const QUuid wheel = virt.addDevice(wheelSpec);
    // The unit choice is kept in the settings. It is set to false here for the first pictures, so
    // they don't depend on what was stored before.
    QSettings().setValue(QStringLiteral("buttonConfig/crsfUnits"), false);

    velarc::VelarcController controller;
    // Index 0 is the wheel added above, the only device at this point. It has to be added before
    // the controller connects to it.
    controller.connectWheelBase(0);

    // Fills in a mapping with the values the examples share, a range of 205 to 1842 and a rate of
    // 512 units per second, so that the list below shows only what differs between them.
    const auto mapping = [](const QString &name, int code, QList<int> extras, int channel, int mode, int out,
                            int start, bool pit = false) {
        ButtonMapping m;
        m.name = name;
        m.buttonIndex = code;
        m.extraButtons = extras;
        m.channel = channel;
        m.mode = mode;
        m.outputValue = out;
        m.startValue = start;
        m.minValue = 205;
        m.maxValue = 1842;
        m.rateUnitsPerSec = 512;
        m.activatesPitLimiter = pit;
        return m;
    };
    velarc::ButtonMappingSet set;
    // One mapping for each kind of behaviour: press, toggle with an extra button, hold to raise,
    // and the pit limiter. The pictures below select them by row, so their order matters: row 1 is
    // "Lights" and row 2 "Winch up".
    set.mappings = {mapping(QStringLiteral("Horn"), 3, {}, 2, ButtonMapping::Press, 2047, 0),
                    mapping(QStringLiteral("Lights"), 128, {5}, 3, ButtonMapping::Toggle, 2047, 0),
                    mapping(QStringLiteral("Winch up"), 130, {}, 4, ButtonMapping::HoldRaise, 2047, 1024),
                    mapping(QStringLiteral("Pit lane"), 9, {}, 5, ButtonMapping::Press, 2047, 0, true)};

    // Runs the dialog's polling slot directly, the wanted number of times, instead of waiting for
    // its timer. How many polls saw a button as held is then known exactly.
    const auto polls = [](ButtonConfigDialog *d, int n) {
        for (int i = 0; i < n; ++i)
            QMetaObject::invokeMethod(d, "onPollButtons");
    };
    // Shows, saves and hides the dialog but doesn't delete it, so that one dialog can be taken in
    // several states. The dialogs live in blocks of their own, which ends each one before the next
    // is opened.
    const auto shoot = [](ButtonConfigDialog *d, const QString &name) {
        // adjustSize() would keep the dialog within the small offscreen screen.
        d->resize(d->sizeHint());
        d->show();
        settle();
        save(d->grab(), name);
        d->hide();
    };

    {
        ButtonConfigDialog d(&controller);
        polls(&d, 1);
        shoot(&d, QStringLiteral("button-config-empty"));
        // The header with its round "?" button, enlarged.
        d.show();
        settle();
        auto *info = d.findChild<QPushButton *>(QStringLiteral("infoButton"));
        // Starts 110 px left of the button and 8 px above it, so the crop of 150 by 36 px holds
        // the end of the title as well as the button. Enlarged three times it is 450 by 108 px.
        const QRect around(info->mapTo(&d, QPoint(-110, -8)), QSize(150, 36));
        const QPixmap header = d.grab(around);
        save(header.scaled(header.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation),
             QStringLiteral("button-config-header-3x"));
        // A window's first height on a 1080 screen: the form must not overlap.
        d.hide();
        d.resize(d.minimumWidth(), 720);
        d.show();
        settle();
        save(d.grab(), QStringLiteral("button-config-first-height"));
        // The help box, answered as soon as it has been drawn.
        QTimer::singleShot(0, [] {
            // The help box runs its own event loop, and the call that opens it below returns only
            // when the box is closed. The timer is therefore set before that call: it fires inside
            // the box's loop, takes the picture and closes the box, so that the page can go on.
            QWidget *box = QApplication::activeModalWidget();
            // If no box is open there is nothing to take, and the pointer must not be used.
            if (!box)
                return;
            box->adjustSize();
            settle();
            save(box->grab(), QStringLiteral("button-config-help"));
            box->close();
        });
        QMetaObject::invokeMethod(&d, "onInfoClicked");
        d.hide();
    }
    {
        ButtonConfigDialog d(&controller);
        d.setButtonMappings(set);
        polls(&d, 1);
        // The button is held for six polls and let go again before the hat is pushed for another
        // six. Two inputs used one after the other are captured as two codes, while a short
        // contact of one poll might not count.
        virt.setButton(wheel, 3, true);
        polls(&d, 6);
        virt.setButton(wheel, 3, false);
        virt.setPov(wheel, 0, 0);
        polls(&d, 6);
        // Back to the centre, followed by one more poll so that the dialog sees the hat released
        // before the picture is taken.
        virt.setPov(wheel, 0, velarc::platform::PovCentered);
        polls(&d, 1);
        d.findChild<QLineEdit *>(QStringLiteral("actionName"))->setText(QStringLiteral("Horn and beam"));
        shoot(&d, QStringLiteral("button-config-captured"));
    }
    {
        ButtonConfigDialog d(&controller);
        d.setButtonMappings(set);
        polls(&d, 1);
        // Selecting row 1, "Lights", loads that mapping into the form, which gives the editing
        // state. It is the one with an extra button, so both codes have to appear.
        d.findChild<QListWidget *>(QStringLiteral("mappingList"))->setCurrentRow(1);
        shoot(&d, QStringLiteral("button-config-editing"));
    }
    {
        // The unit is switched before the dialog is made, so that it opens with CRSF units, and it
        // is switched back after the picture so that the next dialog shows the usual ones.
        QSettings().setValue(QStringLiteral("buttonConfig/crsfUnits"), true);
        ButtonConfigDialog d(&controller);
        d.setButtonMappings(set);
        d.findChild<QListWidget *>(QStringLiteral("mappingList"))->setCurrentRow(2);
        shoot(&d, QStringLiteral("button-config-crsf"));
        QSettings().setValue(QStringLiteral("buttonConfig/crsfUnits"), false);
    }
    {
        ButtonConfigDialog d(&controller);
        velarc::ButtonMappingSet heli;
        heli.mappings = {mapping(QStringLiteral("Idle up"), 162, {}, 6, ButtonMapping::SwitchPosition, 1500, 172),
                         mapping(QStringLiteral("Arm"), 128, {330}, 7, ButtonMapping::Toggle, 2047, 0)};
        d.setButtonMappings(heli);
        // The devices and their labels are two lists read side by side, so both must have the same
        // order and length. None of these devices is connected here; the dialog gets them only to
        // name its sources.
        d.setInputDevices({controller.heliJoystick(), controller.heliThrottle(), controller.heliPedals()},
                          {QStringLiteral("Joystick"), QStringLiteral("Throttle"), QStringLiteral("Pedals")});
        // Limits the channels on offer to the ones that the helicopter mode leaves for buttons,
        // unlike the car dialogs above, which use the default range.
        d.setChannelRange(velarc::VelarcController::HeliButtonFirstChannel,
                          velarc::VelarcController::HeliButtonLastChannel);
        shoot(&d, QStringLiteral("button-config-heli"));
    }
    // The controller lets go of the wheel first, while the device still exists, and the shared
    // devices are cleared afterwards for the next page.
    controller.disconnectWheelBase();
    virt.reset();
}


// ---- Drive settings and radio calibration -----------------------------------

// "Drive Settings" on each tab, the ESC card in its Standard, Custom and
// Preset states; the radio calibration wizard on its intro, a measuring step
// and the completion page, with a simulated receiver.
void driveSettingsDialogs()
{
    using velarc::EscConfigDialog;
    using velarc::RadioCalibrationDialog;
    velarc::VelarcController controller;
    velarc::ProfileManager *store = controller.profileManager();
    for (const velarc::EscPreset &p : store->escPresets())
        store->deleteEscPreset(p.id);
    // The stored presets were removed above, so the list holds just the two added here whatever
    // the store begins with. The id is kept, since the third picture selects this preset by it.
    const QString preset = store->addEscPreset(QStringLiteral("Crawler slow"), 1000, 1700, 300);
    store->addEscPreset(QStringLiteral("Drift RWD"), 990, 1800, 180);

    // A height of 0 keeps the dialog's own height. The dialog is only hidden afterwards, so the
    // next picture can change its settings and show it again.
    const auto shoot = [](QDialog *d, const QString &name, int height = 0) {
        d->resize(d->width(), height > 0 ? height : d->height());
        d->show();
        settle();
        save(d->grab(), name);
        d->hide();
    };
    {
        EscConfigDialog d(&controller);
        // One settings object goes through all the pictures, and each step changes a few fields
        // and hands the whole object over again. Values set for one picture therefore stay in
        // force for the later ones.
        velarc::AxisSettings s = controller.axisSettings();
        d.setAxisSettings(s);
        shoot(&d, QStringLiteral("drive-settings-standard"));
        // Custom values that belong to no preset. In the next step the preset's id is set together
        // with its three numbers 1000, 1700 and 300, so that the shown values and the preset
        // agree.
        s.escMode = velarc::AxisSettings::EscModeCustom;
        s.escNeutral = 1010;
        s.escFullForward = 1750;
        s.escFullReverse = 240;
        d.setAxisSettings(s);
        shoot(&d, QStringLiteral("drive-settings-custom"));
        s.escPresetId = preset;
        s.escNeutral = 1000;
        s.escFullForward = 1700;
        s.escFullReverse = 300;
        d.setAxisSettings(s);
        shoot(&d, QStringLiteral("drive-settings-preset"));
        auto *tabs = d.findChild<QTabWidget *>(QStringLiteral("driveTabs"));
        s.steeringLeft = 180;
        s.steeringCenter = 1030;
        s.steeringRight = 1880;
        d.setAxisSettings(s);
        tabs->setCurrentIndex(1);
        shoot(&d, QStringLiteral("drive-settings-steering"));
        s.smoothDeceleration = true;
        s.pitLimiterEnabled = true;
        s.reverseEnabled = true;
        s.reverseButtonIndex = 7;
        d.setAxisSettings(s);
        tabs->setCurrentIndex(2);
        shoot(&d, QStringLiteral("drive-settings-car"));
        // The whole Car tab, without scrolling.
        shoot(&d, QStringLiteral("drive-settings-car-tall"), 1180);
        // Closes the dialog by the way of Cancel, so the values tried out here are not accepted
        // before the calibration uses the same controller.
        d.reject();
    }

    // The simulated receiver is declared before the dialog's block and so outlives the dialog. The
    // next object puts its port into the list of serial ports under a readable name, where the
    // dialog's port box can find it.
    kivotest::SimReceiverConsole rx;
    kivotest::ListedPort listed(rx.portPath(), QStringLiteral("ORN Receiver"));
    {
        RadioCalibrationDialog w(&controller);
        // With an interval of 1000 seconds the countdown doesn't tick by itself while the page
        // runs. The ticks are called by hand below, which makes each step end at once and not
        // after real seconds.
        w.setTickIntervalMs(1000000);
        w.setAdvanceDelayMs(0);
        shoot(&w, QStringLiteral("radio-calibration-intro"));
        auto *box = w.findChild<QComboBox *>(QStringLiteral("receiverPortBox"));
        // The entry is looked up by the port's path, since real ports of the machine may stand
        // before it in the list.
        box->setCurrentIndex(box->findData(rx.portPath()));
        w.findChild<QPushButton *>(QStringLiteral("receiverConnectButton"))->click();
        auto *next = w.findChild<QPushButton *>(QStringLiteral("nextBtn"));
        // Two clicks take the dialog past its opening pages to the step that the first measure()
        // call works on. That call clicks once more to start measuring.
        next->click();
        next->click();
        // Carries out one whole measuring step: starts it, and then for each second of the hold
        // time delivers three receiver lines and one tick of the countdown. The step number is
        // read before the click, so that the loop at the end can tell when the dialog has moved
        // on.
        const auto measure = [&w, next](const QString &line) {
            const int step = w.currentStep();
            next->click();
            for (int i = 0; i < RadioCalibrationDialog::HoldSeconds; ++i) {
                for (int k = 0; k < 3; ++k)
                    QMetaObject::invokeMethod(&w, "onReceiverData", Q_ARG(QString, line));
                QMetaObject::invokeMethod(&w, "onCountdownTick");
            }
            QElapsedTimer t;
            t.start();
            // The move to the next step may come through the event loop even with a delay of 0, so
            // events are handled until the number changes. After 2 seconds the loop gives up, so a
            // dialog that stays on its step can't block the run.
            while (w.currentStep() == step && t.elapsed() < 2000)
                QApplication::processEvents();
        };
        measure(QStringLiteral("CH1:1500us CRSF:992 CH2:2000us CRSF:1811"));
        // Step 3 while it measures.
        next->click();
        // This step is done by hand and not with measure(), because the picture is wanted in the
        // middle of it: two ticks before the picture and three after it. Together they must cover
        // the hold time, or the wait below runs into its limit.
        for (int i = 0; i < 2; ++i) {
            QMetaObject::invokeMethod(&w, "onReceiverData", Q_ARG(QString, QStringLiteral("CH1:1500us CRSF:992 CH2:1502us CRSF:993")));
            QMetaObject::invokeMethod(&w, "onCountdownTick");
        }
        shoot(&w, QStringLiteral("radio-calibration-step3"));
        for (int i = 0; i < 3; ++i) {
            // The same line as before the picture. A changed reading could make the dialog start
            // the hold again, and the three ticks would then not be enough.
            QMetaObject::invokeMethod(&w, "onReceiverData", Q_ARG(QString, QStringLiteral("CH1:1500us CRSF:992 CH2:1502us CRSF:993")));
            QMetaObject::invokeMethod(&w, "onCountdownTick");
        }
        QElapsedTimer t;
        t.start();
        while (w.currentStep() == 3 && t.elapsed() < 2000)
            QApplication::processEvents();
        // The lines go through the ends and the centre of both channels: the second channel at
        // 2000, 1500 and 1000 us, then the first at 1000, 1500 and 2000 us. The channel that isn't
        // measured rests at 1500 us each time.
        measure(QStringLiteral("CH1:1500us CRSF:992 CH2:1000us CRSF:172"));
        measure(QStringLiteral("CH1:1000us CRSF:0 CH2:1500us CRSF:992"));
        measure(QStringLiteral("CH1:1500us CRSF:1024 CH2:1500us CRSF:992"));
        measure(QStringLiteral("CH1:2000us CRSF:2047 CH2:1500us CRSF:992"));
        shoot(&w, QStringLiteral("radio-calibration-complete"));
        w.accept();
    }
}

} // namespace

// ---- Car setup: colour wheel, LED strip and wheel force feedback ------------

#include "platform/virtualgamecontrollers.h"
#include "setup/colorwheelwidget.h"

#include <QScrollArea>

#include "setup/ffbbar.h"
#include "setup/ledconfigdialog.h"
#include "setup/wheelffbdialog.h"

namespace {

void pickOnWheel(velarc::ColorWheelWidget *wheel, const QPointF &at)
{
    // A press and a release at the same point make a click without a drag. In the press event the
    // left button counts as held, in the release event no longer, as Qt reports it for a real
    // mouse.
    QMouseEvent down(QEvent::MouseButtonPress, at, wheel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(wheel, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, wheel->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(wheel, &up);
}

void colorWheels()
{
    QWidget *b = board(1000);
    auto *grid = new QGridLayout(b);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    auto *start = new velarc::ColorWheelWidget;
    auto *white = new velarc::ColorWheelWidget;
    white->setColor(Qt::white);
    auto *picked = new velarc::ColorWheelWidget;
    auto *wide = new velarc::ColorWheelWidget;
    for (auto *w : {start, white, picked})
        w->setFixedSize(200, 200);
    // Wider than high, to see how the wheel is laid out when the widget isn't square: it has to
    // keep to the square on the left.
    wide->setFixedSize(300, 200);
    grid->addWidget(caption(QStringLiteral("At start (green)")), 0, 0);
    grid->addWidget(caption(QStringLiteral("setColor(white)")), 0, 1);
    grid->addWidget(caption(QStringLiteral("Picked: hue 0.75, then the square")), 0, 2);
    grid->addWidget(caption(QStringLiteral("300 x 200: the left square")), 0, 3);
    grid->addWidget(start, 1, 0);
    grid->addWidget(white, 1, 1);
    grid->addWidget(picked, 1, 2);
    grid->addWidget(wide, 1, 3);
    fitHeight(b);
    b->show();
    settle();
    // The widget is 200 by 200 px, so its centre is (100, 100). The first point lies 86 px
    // straight below it, on the ring, and sets the hue. The second lies 20 px right of and above
    // the centre, in the square, and sets the shade of that hue.
    pickOnWheel(picked, QPointF(100, 186));
    pickOnWheel(picked, QPointF(120, 80));
    settle();
    save(b->grab(), QStringLiteral("color-wheel"));
    delete b;
}

void forceBars()
{
    QWidget *b = board(520);
    auto *v = new QVBoxLayout(b);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(8);
    // The two unusual levels are 0.004, which is hardly off zero, and 1.5, which is above 1 and
    // must not make the bar run out of its frame. The others show one bar for each sign and the
    // empty one.
    for (float level : {0.0f, 0.004f, 0.35f, -0.6f, 1.5f}) {
        v->addWidget(caption(QStringLiteral("Level %1").arg(double(level))));
        auto *bar = new velarc::FfbBar;
        bar->setLevel(level);
        v->addWidget(bar);
    }
    snap(b, QStringLiteral("ffb-bar"));
    delete b;
}

void ledDialogs()
{
    velarc::VelarcController controller;
    velarc::LedSettings global;
    global.globalColor = velarc::RgbColor{255, 146, 0};
    velarc::LedSettings perLed;
    perLed.mode = velarc::LedSettings::PerLed;
    // Twelve LEDs of which only number 2 has a colour of its own, so the picture shows how LEDs
    // without an entry look next to one that has one.
    perLed.ledCount = 12;
    perLed.ledColors = {velarc::LedColor{2, velarc::RgbColor{0, 0, 255}}};
    velarc::LedSettings range;
    range.mode = velarc::LedSettings::Range;
    // The zones touch each other at 30 and 70 and cover 0 to 100 without a gap. The middle one,
    // index 1, is the selected zone.
    range.rangeZones = {velarc::LedZone{0, 30, velarc::RgbColor{255, 0, 0}},
                        velarc::LedZone{30, 70, velarc::RgbColor{0, 255, 0}},
                        velarc::LedZone{70, 100, velarc::RgbColor{0, 0, 170}}};
    range.selectedZoneIndex = 1;
    const std::pair<const char *, velarc::LedSettings> looks[] = {
        {"led-strip-global", global}, {"led-strip-per-led", perLed}, {"led-strip-range", range}};
    for (const auto &[name, settings] : looks) {
        auto *d = new velarc::LedConfigDialog(&controller);
        d->setLedSettings(settings);
        // Two steps forward from the first LED, counted from 0, lead to the blue one, so the
        // picture shows the LED that has its own colour. The other modes have no LED to step
        // through.
        if (settings.mode == velarc::LedSettings::PerLed) {
            QMetaObject::invokeMethod(d, "onNextLed");
            QMetaObject::invokeMethod(d, "onNextLed");
        }
        d->show();
        settle();
        // Tall enough to show every group without scrolling.
        if (auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("ledScroll"))) {
            // Replaces the height of the visible part by the height its content asks for and keeps
            // the rest of the dialog: a dialog of 600 px with 400 px of viewport and 700 px of
            // content becomes 900 px high.
            d->resize(d->width(), d->height() - scroll->viewport()->height() + scroll->widget()->sizeHint().height());
            settle();
        }
        save(d->grab(), QString::fromLatin1(name));
        d->hide();
        // A new dialog is made for each mode, so no selection or scroll position carries over from
        // the picture before.
        delete d;
    }
}

void ffbDialogs()
{
    using velarc::platform::VirtualGameControllers;
    // Two rounds, the first with a wheel that works and the second with one that refuses the
    // effect. The controller is made inside the loop, so it is gone before the devices are cleared
    // for the next round.
    for (bool failing : {false, true}) {
        VirtualGameControllers &v = VirtualGameControllers::instance();
        v.reset();
        velarc::platform::VirtualDeviceSpec spec;
        spec.instanceName = QStringLiteral("MOZA R5 Base");
        spec.forceFeedback = true;
        const QUuid wheel = v.addDevice(spec);
        // The device is told to answer "full" before the controller connects to it, so the refusal
        // is already in place whenever the effect is created.
        if (failing)
            v.setEffectResult(wheel, velarc::platform::EffectKind::ConstantForce,
                              velarc::platform::result::DeviceFull);
        velarc::VelarcController controller;
        controller.connectWheelBase(0);
        if (!failing) {
            // The feel is set before force feedback is switched on, so the effects start with
            // these four values.
            controller.setWheelFfbFeel(velarc::FfbFeel{0.7f, 0.6f, 0.4f, 0.8f});
            controller.enableWheelFfb();
        }
        auto *d = new velarc::WheelFfbDialog(&controller);
        d->adjustSize();
        d->show();
        settle();
        // A level for the bar, sent as the controller would send it. It comes after the dialog was
        // created, since a signal reaches only receivers that are already connected. The failing
        // wheel gets none.
        if (!failing)
            emit controller.ffbLevelReceived(-0.42f);
        settle();
        save(d->grab(), failing ? QStringLiteral("wheel-ffb-failing") : QStringLiteral("wheel-ffb-full"));
        d->hide();
        delete d;
    }
    VirtualGameControllers::instance().reset();
}

void carSetup()
{
    colorWheels();
    forceBars();
    ledDialogs();
    ffbDialogs();
}

// ---- Axis configuration dialog ----------------------------------------------

} // namespace

#include "platform/virtualgamecontrollers.h"
#include "setup/axisconfigdialog.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace {

// The axis dialog on virtual MOZA devices: the Pedals mapping with Throttle
// listening and Brake detected, the Shifter with a gear detected and limits
// on, and the Calibration page's Steering and Throttle tabs.
void axisConfigDialog()
{
    using velarc::platform::VirtualDeviceSpec;
    using velarc::platform::VirtualGameControllers;
    auto &devices = VirtualGameControllers::instance();
    devices.reset();
    // Turns -1 to 1 into the device's range of 0 to 65535: -1 gives 0, 1 gives 65535 and 0.4 gives
    // about 45875. For 0 the result is 32768, because lround() rounds 32767.5 away from zero.
    auto raw = [](float v) { return std::int32_t(std::lround((v + 1.0f) * 32767.5f)); };
    VirtualDeviceSpec spec;
    spec.instanceName = QStringLiteral("MOZA R9 Base");
    const QUuid wheel = devices.addDevice(spec);
    spec.instanceName = QStringLiteral("MOZA CRP Pedals");
    const QUuid pedals = devices.addDevice(spec);
    spec.instanceName = QStringLiteral("Sim HGP Shifter");
    // The same spec object is used for all three devices, so a field that is changed stays
    // changed. The axis count is therefore reduced only now, for the shifter, which comes last.
    spec.axisCount = 2;
    const QUuid shifter = devices.addDevice(spec);
    // The starting positions are set before the controller connects, so its first poll already
    // reads them. Two of the pedal axes rest at their low end while one is partly pressed.
    devices.setAxis(wheel, 0, raw(0.35f));
    devices.setAxis(pedals, 1, raw(0.4f));
    devices.setAxis(pedals, 2, raw(-1.0f));
    devices.setAxis(pedals, 3, raw(-1.0f));

    {
        velarc::VelarcController controller;
        // The indices follow the order in which the devices were added: wheel 0, pedals 1, shifter
        // 2. Adding a device in between would connect the wrong ones.
        controller.connectWheelBase(0);
        controller.connectPedals(1);
        controller.connectShifter(2);
        QElapsedTimer clock;
        // Long enough for the devices' polls and the dialog's 33 ms preview.
        auto run = [&clock](int ms) {
            // Keeps handling events for a fixed time, unlike settle(), which returns at once when
            // nothing is waiting. The polls and the preview are driven by timers, so they need
            // real time to pass.
            clock.restart();
            while (clock.elapsed() < ms)
                QApplication::processEvents();
        };
        clock.start();
        run(120);

        auto *d = new velarc::AxisConfigDialog(&controller);
        // A minute for each detection time is longer than the page takes, so no detection ends by
        // itself between two pictures. Where one has to end, its timeout slot is called by hand.
        d->setDetectionTimes(60000, 60000, 60000);
        velarc::AxisSettings settings = controller.axisSettings();
        settings.steeringAngleDeg = 540;
        settings.axes[velarc::AxisSettings::Throttle].curve = velarc::AxisConfig::Exponential;
        // A dead zone, an exponential curve and calibration are switched on for the throttle
        // alone, so that its tab, taken last, has something to show in each of its groups.
        settings.axes[velarc::AxisSettings::Throttle].deadzone = 0.05f;
        settings.axes[velarc::AxisSettings::Throttle].useCalibration = true;
        d->setAxisSettings(settings);

        d->show();
        settle();

        auto *pages = d->findChild<QTabWidget *>(QStringLiteral("pages"));
        auto *segment = d->findChild<kivo::Segmented *>(QStringLiteral("pageSwitch"));
        auto *deviceTabs = d->findChild<QTabWidget *>(QStringLiteral("deviceTabs"));
        auto *axisTabs = d->findChild<QTabWidget *>(QStringLiteral("axisTabs"));

        // Brake detected on lZ, then Throttle listening.
        d->onDetectAxis(velarc::AxisSettings::Brake);
        // The axis is moved while the brake is listening, because detection goes by the change and
        // not by where an axis stands. The 150 ms after it give the polls time to see the new
        // value.
        devices.setAxis(pedals, 5, raw(0.8f));
        run(150);
        // Ends the brake's detection at once, so the result is on screen when the throttle starts
        // to listen. The picture then has a finished row and a listening row together.
        d->onDetectAxisTimeout(velarc::AxisSettings::Brake);
        d->onDetectAxis(velarc::AxisSettings::Throttle);
        run(100);
        save(d->grab(), QStringLiteral("axis-config-mapping"));

        deviceTabs->setCurrentIndex(velarc::AxisConfigDialog::ShifterDevice);
        d->findChild<QCheckBox *>(QStringLiteral("gearLimitsEnabled"))->setChecked(true);
        // The row is found by its name, and the limit by being the spin box inside that row.
        // Limits are switched on before this, so that the box can be seen in use.
        d->findChild<QWidget *>(QStringLiteral("gearRow3"))->findChild<QSpinBox *>()->setValue(60);
        // The gear button is held down before listening begins and stays down, so the detection
        // can find it in any of its polls.
        devices.setButton(shifter, 9, true);
        d->onDetectShifterGear(3);
        clock.restart();
        // The dialog reports a negative number when it no longer listens for a gear. The 2 seconds
        // are a limit for the case that the button is not recognised; otherwise the loop ends as
        // soon as the gear is found.
        while (d->detectingGear() >= 0 && clock.elapsed() < 2000)
            QApplication::processEvents();
        settle();
        save(d->grab(), QStringLiteral("axis-config-shifter"));

        // The switch and the pages are both set here, so that the picture shows the matching
        // segment whether or not setting the switch from code also turns the page.
        segment->setCurrentIndex(1, false);
        pages->setCurrentIndex(1);
        run(100);
        save(d->grab(), QStringLiteral("axis-config-steering"));
        // The same tab scrolled to the steering angle and the preview.
        if (auto *area = qobject_cast<QScrollArea *>(axisTabs->widget(velarc::AxisSettings::Steering)))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        // Gives the scroll area and the timed preview time to repaint at the new position before
        // the picture.
        run(100);
        save(d->grab(), QStringLiteral("axis-config-steering-angle"));
        axisTabs->setCurrentIndex(velarc::AxisSettings::Throttle);
        run(100);
        save(d->grab(), QStringLiteral("axis-config-throttle"));
        d->hide();
        // The dialog works on the controller, which is destroyed at the end of this block, so the
        // dialog has to go first. The devices are cleared only after both.
        delete d;
    }
    devices.reset();
}

} // namespace


// ---- Motion web panel dialog ------------------------------------------------

// "Motion System Web Panel" over a page, with a panel URL and its token.
void motionWebDialog()
{
    QWidget *w = pageWindow(QStringLiteral("Motion System"));
    w->show();
    settle();
    auto *d = new velarc::MotionWebDialog(QStringLiteral("http://192.168.1.20:8090/?k=q7m2xk4pzd"), w);
    // Opened with show(), so the function goes on while the dialog is up. The dialog is a child of
    // the page and is deleted with it.
    d->show();
    settle();
    saveDialogOverPage(w, d, QStringLiteral("motion-web"));
    d->hide();
    settle();
    delete w;
}

// ---- Helicopter mode ---------------------------------------------------------

#include "heli/attitudeindicatorwidget.h"
#include "heli/curvepreviewwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "heli/helicoptersetupwidget.h"
#include "sim/ptypair.h"

namespace {

// The helicopter page idle and flying armed, its gauge, the attitude
// indicator live and veiled, the four dialogs and the curve preview.
void helicopterMode()
{
    using velarc::platform::VirtualDeviceSpec;
    using velarc::platform::VirtualGameControllers;
    // Stick, throttle and pedals are three separate devices here, and they are connected by the
    // order in which they are added, from 0 to 2.
    auto &devices = VirtualGameControllers::instance();
    devices.reset();
    // The same conversion as in the axis dialog's page: -1 becomes 0, 0 becomes 32768 and 1
    // becomes 65535.
    auto raw = [](float v) { return std::int32_t(std::lround((v + 1.0f) * 32767.5f)); };
    VirtualDeviceSpec spec;
    spec.instanceName = QStringLiteral("Sim Flight Stick");
    const QUuid stick = devices.addDevice(spec);
    spec.instanceName = QStringLiteral("Sim Throttle Quadrant");
    const QUuid lever = devices.addDevice(spec);
    spec.instanceName = QStringLiteral("Sim Rudder Pedals");
    const QUuid rudder = devices.addDevice(spec);
    for (const QUuid &d : {stick, lever, rudder})
        for (int a = 0; a < 8; ++a)
            devices.setAxis(d, a, raw(0.0f));
    // The lever begins at its low end and not in the middle as the other axes do, so the
    // helicopter is at rest when the page is first shown with its devices.
    devices.setAxis(lever, 5, raw(-1.0f));

    QElapsedTimer clock;
    auto run = [&clock](int ms) {
        clock.restart();
        while (clock.elapsed() < ms)
            QApplication::processEvents();
    };
    clock.start();
    {
        velarc::VelarcController controller;
        controller.profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"),
                                                                   QStringLiteral("RC Helicopter"));
        auto *page = new velarc::HelicopterSetupWidget(&controller);
        page->setAttribute(Qt::WA_StyledBackground);
        page->setAutoFillBackground(true);
        page->setContentsMargins(24, 24, 24, 0);
        page->resize(1180, 400);
        // Asks for the height that belongs to 1180 px of width. A widget whose layout doesn't
        // depend on the width reports a value below 1, and then the size hint is used instead.
        page->resize(1180, page->heightForWidth(1180) > 0 ? page->heightForWidth(1180) : page->sizeHint().height());
        page->show();
        run(80);
        save(page->grab(), QStringLiteral("heli-page-idle"));

        // A pair of connected pseudo-terminals plays the transmitter's serial port: the controller
        // opens one end as if a device were there, so it can connect and send without hardware.
        kivotest::PtyPair tx;
        controller.connectTransmitter(tx.slavePath(), 115200);
        controller.connectHeliJoystick(0);
        controller.connectHeliThrottle(1);
        controller.connectHeliPedals(2);
        velarc::HelicopterConfig cfg = controller.helicopterConfig();
        cfg.fly.arm.enabled = true;
        controller.setHelicopterConfig(cfg);
        // The configuration was changed directly in the controller, behind the page's back, so the
        // page has to be told to read it again.
        page->reloadFromController();
        run(60);
        // Sticks never moved since connecting rest in the middle.
        save(page->grab(), QStringLiteral("heli-page-at-rest"));
        // Wake the sticks out of their untouched band, then fly.
        for (const QUuid &d : {stick, rudder})
            for (int a = 0; a < 8; ++a)
                devices.setAxis(d, a, raw(0.5f));
        // The deflection has to last long enough for a poll to read it. If the axes went back to
        // the centre at once, the controller would never see them move and would go on treating
        // them as untouched.
        run(60);
        for (const QUuid &d : {stick, rudder})
            for (int a = 0; a < 8; ++a)
                devices.setAxis(d, a, raw(0.0f));
        run(60);
        // The transmission is started before arming, and the sticks are moved last, so the page is
        // taken in the order a pilot would bring it there. The 200 ms let the values travel from
        // the devices to the gauge.
        controller.startTransmission();
        controller.setHeliArmed(true);
        devices.setAxis(stick, 0, raw(0.45f));
        devices.setAxis(stick, 4, raw(-0.3f));
        devices.setAxis(lever, 5, raw(0.2f));
        devices.setAxis(rudder, 3, raw(-0.25f));
        run(200);
        // Brings the page's transmission state up to date by hand, so the picture doesn't depend
        // on when its own refresh would come.
        page->updateTransmissionUi();
        run(40);
        save(page->grab(), QStringLiteral("heli-page-armed"));
        save(page->gauge()->grab(), QStringLiteral("heli-gauge"));

        // Gives each dialog 80 ms of running events before the picture, more than settle() would,
        // so that parts refreshed by a timer have their values. The dialog is only hidden, because
        // its owner is the block it was created in.
        auto shoot = [&run](QDialog *d, const QString &name) {
            d->resize(d->sizeHint());
            d->show();
            run(80);
            save(d->grab(), name);
            d->hide();
        };
        {
            velarc::HelicopterConfigDialog d(&controller);
            d.setHelicopterConfig(controller.helicopterConfig());
            shoot(&d, QStringLiteral("heli-mapping"));
            d.findChild<QTabWidget *>(QStringLiteral("heliConfigTabs"))->setCurrentIndex(1);
            // Takes the present stick position as the minimum of the first axis, so the
            // calibration page is shown with a value that was really captured and not with the
            // defaults alone.
            d.calibrationBlock(0).setMin->click();
            shoot(&d, QStringLiteral("heli-calibration"));
        }
        {
            velarc::HelicopterFlySettingsDialog d;
            d.setHelicopterConfig(controller.helicopterConfig());
            shoot(&d, QStringLiteral("heli-fly-settings"));
        }
        {
            velarc::HelicopterCurvesDialog d;
            velarc::HelicopterConfig c = controller.helicopterConfig();
            c.fly.pitchCurve.enabled = true;
            // Five points that rise from 0.1 to 1.0 in unequal steps. The curve differs clearly
            // from a straight line, which makes a mistake in drawing it easy to see.
            c.fly.pitchCurve.points = {0.1f, 0.35f, 0.55f, 0.8f, 1.0f};
            d.setHelicopterConfig(c);
            shoot(&d, QStringLiteral("heli-curves"));
            // Taken after the dialog was hidden again; grab() paints the widget into a pixmap and
            // doesn't need it to be on the screen.
            save(d.pitchGroup().preview->grab(), QStringLiteral("heli-curve-preview"));
        }
        {
            velarc::HelicopterElrsDialog d;
            d.setHelicopterConfig(controller.helicopterConfig());
            shoot(&d, QStringLiteral("heli-arming"));
        }

        auto *indicator = new velarc::AttitudeIndicatorWidget(&controller);
        // With the timer stopped, only the ticks made below move the horizon. The first picture is
        // taken before any sample has come, which is the veiled state.
        indicator->animationTimer()->stop();
        indicator->resize(1280, 720);
        indicator->show();
        run(40);
        save(indicator->grab(), QStringLiteral("heli-attitude-veiled"));
        indicator->onAttitude(8.0f, -18.0f, 0.0f);
        // Thirty ticks bring the horizon practically to the sample and are also the most that are
        // possible: one more tick without a new sample veils the indicator again.
        for (int i = 0; i < 30; ++i)
            indicator->onTick();
        save(indicator->grab(), QStringLiteral("heli-attitude-live"));
        delete indicator;

        controller.stopTransmission();
        // The page belongs to nobody else and works on the controller, so it is deleted before the
        // controller goes out of scope.
        delete page;
    }
    devices.reset();
}

} // namespace

// ---- Firmware update dialogs -----------------------------------------------

#include "core/serialportlister.h"
#include "firmware/ui/firmwareupdatedialog.h"
#include "firmware/ui/receiverv4updatedialog.h"
#include "sim/listedport.h"
#include "sim/modalanswer.h"
#include "sim/simtransmitter.h"

namespace {

// The update dialog for the receiver with its card, the SoC (V2) update
// under way, a failed run with Retry, and the receiver-V4 dialog idle and
// asking for a power cycle. Release files come from a local server.
void firmwareDialogs()
{
    kivotest::TileServer server;
    server.listen();
    // Serves a single file, the version text for the receiver-V4 dialog, and answers 404 to the
    // rest. The dialog can thus find a version to offer but no firmware to download.
    server.setHandler([](const QString &path) {
        kivotest::TileServer::Response r;
        r.contentType = "text/plain";
        if (path == QLatin1String("/v4/VERSION.md"))
            r.body = "v1.4.0\n";
        else
            r.status = 404;
        return r;
    });
    // Points the dialog to the local server before any dialog is made. The whole settings group is
    // removed again at the end of the page.
    QSettings().setValue(QStringLiteral("firmware/receiverV4Url"), server.baseUrl() + QStringLiteral("/v4/"));
    // Ports that exist only in the list. They give the dialogs something to choose from, with the
    // descriptions and ids that boards of this kind report, so that the entries look as they do
    // with real hardware.
    kivotest::ListedPort nano(QStringLiteral("/dev/ttyACM0"), QStringLiteral("Arduino Nano RP2040 Connect"));
    kivotest::ListedPort cable(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("CP2102 USB to UART Bridge"),
                               QStringLiteral("Silicon Labs"), 0x10C4, 0xEA60);
    kivotest::SimTransmitter tx;
    // Answers two commands: the check reports that version 2.1.0 is available over 2.0.1, and the
    // status stays at 45 percent for as long as it is asked. The update therefore never ends, and
    // the picture can be taken in the middle of it.
    tx.setLineResponder([](const QString &line) -> QStringList {
        if (line == QLatin1String("SOC_OTA_CHECK"))
            return {QStringLiteral("SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"2.0.1\","
                                   "\"latest_version\":\"2.1.0\",\"update_available\":true}")};
        if (line == QLatin1String("SOC_OTA_STATUS"))
            return {QStringLiteral("SOC_OTA_STATUS:{\"state\":\"installing\",\"percent\":45}")};
        return {};
    });
    // Leaves the real ports of the machine out of the list, so the pictures are the same on each
    // computer and no real device can be opened. It is program-wide and is switched back at the
    // end.
    velarc::SerialPortLister::setSystemPortsListed(false);
    velarc::VelarcController controller;
    // Takes the dialog over and deletes it after the picture, unlike the helpers of the same name
    // on other pages. The optional function runs once the dialog is on the screen, for states that
    // are brought about by signals.
    const auto shoot = [](QDialog *d, const QString &name, const std::function<void()> &shown = {}) {
        d->show();
        settle();
        if (shown)
            shown();
        settle();
        save(d->grab(), name);
        d->hide();
        delete d;
    };

    shoot(new velarc::FirmwareUpdateDialog(&controller, velarc::FirmwareUpdateDialog::Receiver),
          QStringLiteral("firmware-receiver-card"));

    auto *failed = new velarc::FirmwareUpdateDialog(&controller, velarc::FirmwareUpdateDialog::Transmitter);
    failed->show();
    // No transmitter is connected yet, so the run fails right after the start and the dialog
    // offers its Retry. The connection for the next picture is made only after this.
    failed->findChild<QPushButton *>(QStringLiteral("startBtn"))->click();
    shoot(failed, QStringLiteral("firmware-failed-retry"));

    controller.connectTransmitter(tx.portName(), 115200);
    auto *soc = new velarc::FirmwareUpdateDialog(&controller, velarc::FirmwareUpdateDialog::TransmitterSocV2);
    velarc::FirmwareUpdateDialog::Timing fast;
    // Asks for the status every 20 ms, so the simulated progress is on the screen soon after the
    // start.
    fast.pollMs = 20;
    soc->setTiming(fast);
    soc->show();
    {
        // The start button opens a question that waits for an answer before the click returns. The
        // helper that presses Yes must therefore exist before the click, and its block ends once
        // the update runs.
        kivotest::ModalAnswer yes(kivotest::ModalAnswer::click(QMessageBox::Yes));
        soc->findChild<QPushButton *>(QStringLiteral("startBtn"))->click();
        QElapsedTimer clock;
        clock.start();
        // Waits until the bar shows the 45 percent given by the simulated transmitter, which
        // proves that the check, the question and the first status have all been passed. The limit
        // is 5 seconds.
        while (soc->findChild<QProgressBar *>()->value() != 45 && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    shoot(soc, QStringLiteral("firmware-soc-updating"));
    controller.disconnectTransmitter();

    for (bool banner : {false, true}) {
        auto *v4 = new velarc::ReceiverV4UpdateDialog(&controller);
        QElapsedTimer clock;
        clock.start();
        // The server keeps counting over both rounds, and each new dialog asks for the version
        // once. So the first round waits for one request and the second for two; with 1 in both,
        // the second picture could be taken before its answer.
        while (server.requests().size() < (banner ? 2 : 1) && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // What the flasher reports while it waits for the board.
        const auto waiting = [v4] {
            // The flasher's signals are sent by hand, in the order of a real run, so the dialog
            // shows the request for a power cycle without a board being flashed.
            emit v4->flasher()->logMessage(QStringLiteral("Asking the firmware to restart into the bootloader."));
            emit v4->flasher()->progress(QStringLiteral("connect"), 0, 1);
            emit v4->flasher()->powerCycleRequested(true);
        };
        if (banner)
            shoot(v4, QStringLiteral("firmware-v4-power-cycle"), waiting);
        else
            shoot(v4, QStringLiteral("firmware-v4-idle"));
    }
    // Undoes the two program-wide changes of this page, the stored server address and the hidden
    // system ports, before other pages run.
    QSettings().remove(QStringLiteral("firmware"));
    velarc::SerialPortLister::setSystemPortsListed(true);
}

} // namespace

// ---- Telemetry dialog ------------------------------------------------------

#include "core/profile.h"
#include "link/elrsparametermanager.h"
#include "link/receiverconfigmanager.h"
#include "link/ui/receiversettingspanel.h"
#include "link/ui/transmissionview.h"
#include "sim/simtransmitterport.h"

#include <QTreeWidget>

namespace {

// The Telemetry tab with frames, the RF page Idle, Editable with a pending
// change, Manual and Error, and the receiver tab for a V4 receiver over USB,
// an older one and none known.
void telemetryDialogs()
{
    velarc::SerialPortLister::setSystemPortsListed(false);
    kivotest::SimTransmitter tx;
    kivotest::SimTransmitterPort port{&tx};
    velarc::VelarcController controller;
    // Set before the connection is made, so that sensors are picked up from the first frame on.
    controller.setTelemetryDiscover(true);
    controller.connectTransmitter(tx.portName(), 115200);
    velarc::TransmissionView::Timings fast;
    // Shortens the waiting time before the parameters are read, which would otherwise be spent in
    // each dialog that configures.
    fast.engageMs = 20;
    // Handles events until the condition holds, for at most 5 seconds. Running out of time isn't
    // counted as a failure here; the picture then shows the state that was reached.
    const auto wait = [](const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const auto shoot = [](velarc::TransmissionView *d, const QString &name) {
        settle();
        save(d->grab(), name);
    };

    auto *view = new velarc::TransmissionView(&controller, nullptr, fast);
    view->show();
    tx.sendLinkStatistics();
    tx.sendGps();
    tx.sendAttitude();
    tx.sendBattery();
    // The line contains angle brackets, so the picture shows whether the log prints them as they
    // came or takes them for markup.
    tx.sendLine(QStringLiteral("INFO: <b>bridge</b> ready"));
    // The four frames and the line pass through the simulated port, so they arrive some time
    // later. More than three sensor rows mean that the frames have been read, and the 150 ms after
    // that let the view refresh itself.
    wait([&] { return controller.telemetrySensorRows().size() > 3; });
    QTest::qWait(150);
    shoot(view, QStringLiteral("telemetry-tab"));

    view->showRfSettingsTab();
    shoot(view, QStringLiteral("telemetry-rf-idle"));
    // The click starts reading the parameters from the simulated transmitter. The page turns
    // editable only when the reading is complete.
    view->findChild<QPushButton *>(QStringLiteral("configureButton"))->click();
    wait([&] { return view->rfPageState() == velarc::TransmissionView::Editable; });
    // Choosing an entry needs two steps here. This call records the pending change as if the user
    // had picked entry 1. The box itself is then moved below, because setCurrentIndex() on a combo
    // box doesn't emit activated() and this slot doesn't get it from there.
    view->onComboActivated(QStringLiteral("Packet Rate"), 1);
    if (auto *row = velarc::findParameterRow(view->findChildren<QTreeWidget *>().constLast(), QStringLiteral("Packet Rate")))
        row->findChild<QComboBox *>()->setCurrentIndex(1);
    shoot(view, QStringLiteral("telemetry-rf-editable"));
    // Ends the dialog in the regular way before it is deleted, so that whatever it does on closing
    // is done while the controller is still connected.
    view->done(QDialog::Rejected);
    delete view;

    // Manual: the read failed outside discovery. Error: it failed during one.
    velarc::VelarcController offline;
    auto *manual = new velarc::TransmissionView(&offline);
    manual->showRfSettingsTab();
    manual->show();
    // This controller has no transmitter and no reading is under way, so the same error leads to
    // the manual page here and to the error page further down.
    manual->onManagerError(QStringLiteral("No answer from the ELRS module"));
    shoot(manual, QStringLiteral("telemetry-rf-manual"));
    delete manual;

    // Slows down the simulated answers to one line in 200 ms, so that the reading lasts long
    // enough for an error to fall into it.
    tx.setWalkLineInterval(200);
    auto *error = new velarc::TransmissionView(&controller, nullptr, fast);
    error->showRfSettingsTab();
    error->show();
    error->findChild<QPushButton *>(QStringLiteral("configureButton"))->click();
    // The error counts as one of the reading only when the page is already in that state, so it is
    // sent after the state has been reached.
    wait([&] { return error->rfPageState() == velarc::TransmissionView::Discovering; });
    error->onManagerError(QStringLiteral("Parameter walk timed out"));
    // The error was made up by this page and the manager knows nothing of it, so the reading that
    // is still going on is stopped here.
    controller.elrsParameterManager()->abortDiscovery();
    wait([&] { return error->rfPageState() == velarc::TransmissionView::Error; });
    shoot(error, QStringLiteral("telemetry-rf-error"));
    error->done(QDialog::Rejected);
    delete error;
    controller.disconnectTransmitter();

    // Takes the receiver page by itself at a width of 760 px, once at its full height and once as
    // small as it allows, with the height check on in both. A row that is squeezed by the layout
    // is reported in addition to cut text.
    const auto panel = [](velarc::VelarcController *c, const QString &name) {
        QSettings().setValue(QStringLiteral("ui/receiverAdvanced"), true);
        auto *p = new velarc::ReceiverSettingsPanel(c);
        p->setAttribute(Qt::WA_StyledBackground);
        p->resize(760, p->sizeHint().height());
        p->show();
        settle();
        // Once shown, the page may ask for another height than before, since styles and wrapped
        // texts are then known. It is sized a second time for that reason.
        p->resize(760, p->sizeHint().height());
        settle();
        save(p->grab(), name, true);
        // A window shrunk as far as it goes: no row may lie over another.
        p->resize(760, 0);
        settle();
        // The smallest height is the larger of the widget's set minimum and the minimum its layout
        // asks for. At this size the rows have the least room, which is where they would begin to
        // overlap.
        p->resize(760, p->minimumSize().expandedTo(p->minimumSizeHint()).height());
        settle();
        save(p->grab(), name + QStringLiteral("-shrunk"), true);
        delete p;
    };
    // The same page as the dialog's Receiver tab, inside its scroll area, at
    // the size the dialog opens with.
    const auto tab = [](velarc::VelarcController *c, const QString &name) {
        QSettings().setValue(QStringLiteral("ui/receiverAdvanced"), true);
        auto *d = new velarc::TransmissionView(c);
        d->showReceiverTab();
        d->show();
        settle();
        save(d->grab(), name, true);
        d->done(QDialog::Rejected);
        delete d;
    };
    velarc::VelarcController car;
    // A pointer into the active profile, changed directly between the pictures. Each new panel and
    // dialog reads the profile when it is created, so no signal about the change is needed.
    velarc::Profile *profile = car.profileManager()->activeProfileMutable();
    profile->vehicleType = QStringLiteral("rc_car");
    // A car profile with empty receiver data stands for an older receiver. With the vehicle type
    // changed below, the same empty data leads to the page for an unknown one.
    profile->receiverCaps = {};
    panel(&car, QStringLiteral("receiver-older"));
    tab(&car, QStringLiteral("telemetry-receiver-older"));
    profile->vehicleType = QStringLiteral("heli");
    panel(&car, QStringLiteral("receiver-unknown"));
    tab(&car, QStringLiteral("telemetry-receiver-unknown"));
    profile->vehicleType = QStringLiteral("rc_car");
    // An inertial sensor and a 4.x firmware in the stored data are what make the page treat the
    // receiver as a V4, without one being connected.
    profile->receiverCaps.imu = true;
    profile->receiverCaps.firmware = QStringLiteral("4.5.3");
    tab(&car, QStringLiteral("telemetry-receiver-v4"));
    // The stored data are emptied again, so that in the last pictures the V4 is recognised from
    // the receiver on the USB port and not from the profile.
    profile->receiverCaps = {};
    kivotest::SimReceiverConsole rx;
    kivotest::ListedPort listed(rx.portPath(), QStringLiteral("CP2102 USB to UART Bridge"));
    car.connectReceiver(rx.portPath(), 115200);
    car.receiverConfigManager()->refresh();
    // Ready alone isn't enough, since the manager can be ready and still be reading. The picture
    // waits until it is ready and has nothing more to do.
    wait([&] { return car.receiverConfigManager()->isReady() && !car.receiverConfigManager()->isBusy(); });
    panel(&car, QStringLiteral("receiver-v4-usb"));
    tab(&car, QStringLiteral("telemetry-receiver-v4-usb"));
    car.disconnectReceiver();
    QSettings().remove(QStringLiteral("ui/receiverAdvanced"));
    velarc::SerialPortLister::setSystemPortsListed(true);
}

} // namespace


// The motion platform's painted widgets and dialogs.
void motionSystem()
{
    // Painted widgets, idle and live, on one board each.
    {
        QWidget *b = board(1240);
        auto *grid = new QGridLayout(b);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(12);
        // Round 0 leaves the widgets as they are created and round 1 gives them values. Each round
        // takes two rows of the grid, so the live set stands right below the idle one.
        for (int live = 0; live < 2; ++live) {
            auto *rig = new velarc::PreviewRig3D;
            auto *wheel = new velarc::PreviewWheel;
            auto *heading = new velarc::PreviewHeading;
            auto *gball = new velarc::PreviewGBall;
            auto *bars = new velarc::PreviewActuators;
            if (live) {
                // Two actuators up and two down, with different amounts, so that swapped or
                // mirrored ones would show. The bars below get the same four values as the rig and
                // have to agree with it.
                rig->setActuators({0.95f, 0.6f, -0.4f, -0.7f});
                rig->setWheelAngle(90);
                rig->setPitch(6.0f);
                rig->setRoll(-2.5f);
                rig->setHeave(0.2f);
                wheel->setAngle(-35);
                wheel->setForce(0.45f);
                wheel->setForceAtWheel(0.32f);
                wheel->setForceActive(true);
                heading->setHeading(28);
                gball->setLateralG(0.6f);
                gball->setLongitudinalG(0.5f);
                gball->setHeave(0.4f);
                bars->setActuators({0.95f, 0.6f, -0.4f, -0.7f});
            }
            rig->setLive(live);
            heading->setLive(live);
            gball->setLive(live);
            bars->setLive(live);
            // The wheel and the rig are two rows high. Heading and G ball share the upper row to
            // their right, and the bars fill the lower one across both columns.
            grid->addWidget(wheel, live * 2, 0, 2, 1);
            grid->addWidget(rig, live * 2, 1, 2, 1);
            grid->addWidget(heading, live * 2, 2);
            grid->addWidget(gball, live * 2, 3);
            grid->addWidget(bars, live * 2 + 1, 2, 1, 2);
        }
        snap(b, QStringLiteral("motion-preview-widgets"));
        delete b;
    }
    {
        QWidget *b = board(900);
        auto *row = new QHBoxLayout(b);
        row->setContentsMargins(24, 24, 24, 24);
        // A flat car, a car lifted by 30 degrees and a finished step. The last one is flat again,
        // so only the mark for done sets it apart from the first.
        const std::tuple<double, bool> poses[] = {{0, false}, {30, false}, {0, true}};
        for (const auto &[angle, done] : poses) {
            auto *pose = new velarc::CarPoseWidget;
            pose->setFixedHeight(130);
            pose->setPoseAngle(angle);
            pose->setDone(done);
            row->addWidget(pose);
        }
        snap(b, QStringLiteral("motion-car-pose"));
        delete b;
    }

    velarc::VelarcController controller;
    velarc::MotionTelemetrySender *sender = controller.motionTelemetrySender();
    QWidget *w = pageWindow(QStringLiteral("Motion System"));
    w->show();
    settle();
    {
        // Enabled, it really sends: to this machine only.
        sender->setTarget(QStringLiteral("127.0.0.1"), 20777);
        sender->setEnabled(true);
        auto *d = new velarc::MotionOutputDialog(&controller, w);
        d->show();
        settle();
        saveDialogOverPage(w, d, QStringLiteral("motion-output"));
        delete d;
        // Switched off again once the dialog is gone, so that no motion data are sent while the
        // remaining pictures are taken.
        sender->setEnabled(false);
    }
    {
        auto *d = new velarc::FfbMotionPreviewDialog(&controller, w);
        d->show();
        settle();
        saveDialogOverPage(w, d, QStringLiteral("motion-preview-idle"));
        // Live samples; the sender's filters need a few of their ticks.
        emit controller.ffbLevelReceived(0.4f);
        QElapsedTimer t;
        t.start();
        // Feeds the same sample about every 16 ms for 400 ms, around 25 times. The filters
        // approach a value step by step, so a single sample would leave the preview close to zero.
        while (t.elapsed() < 400) {
            sender->feedMotion(0.6f, 0.4f, 1.0f);
            sender->feedAttitude(3.0f, -2.0f, 25.0f);
            QTest::qWait(16);
        }
        // Refreshes the dialog by hand, so the picture shows the latest filtered values and not
        // those of its last own tick.
        d->tick();
        settle();
        saveDialogOverPage(w, d, QStringLiteral("motion-preview-live"));
        delete d;
    }
    {
        auto *d = new velarc::MotionCalibrationDialog(&controller, w);
        d->show();
        settle();
        saveDialogOverPage(w, d, QStringLiteral("motion-calibration-unreachable"));
        delete d;
        // A receiver that answers, in the lifted step.
        using Cal = velarc::MotionCalibrationDialog;
        // Begins with the set of functions made for no receiver and replaces the ones this path
        // needs. The rest keep whatever they do without a receiver.
        Cal::Receiver rx = Cal::receiverOf(nullptr);
        rx.canDetectMounting = [] { return true; };
        rx.canCalibrateGyro = [] { return true; };
        rx.startMountingStep = [](int) { return true; };
        // The function below returns this variable by reference, so changing it changes what the
        // dialog reads next. It must outlive the dialog, which is deleted at the end of the same
        // block.
        Cal::MountingState state = Cal::MountingState::Reading;
        rx.mountingState = [&state] { return state; };
        rx.mountingText = [] { return QStringLiteral("Reading the level pose…"); };
        auto *lifted = new Cal(rx, w);
        lifted->show();
        settle();
        auto *next = lifted->findChild<QPushButton *>(QStringLiteral("mainButton"));
        next->click(); // Start
        next->click(); // The car is flat
        // The new state is set first and announced after it, since the dialog asks for the state
        // when it is told that something has changed.
        state = Cal::MountingState::LevelRead;
        lifted->onMountingChanged();
        settle();
        saveDialogOverPage(w, lifted, QStringLiteral("motion-calibration-lifted"));
        delete lifted;
    }
    settle();
    delete w;

    // The run button with progress, and the page: offline, dirty, ready and
    // running a test on a simulated board.
    {
        QWidget *b = board(520);
        auto *v = new QVBoxLayout(b);
        v->setContentsMargins(24, 24, 24, 24);
        for (double progress : {0.0, 0.4, 1.0}) {
            // The remaining time counts down from 30 seconds: a progress of 0.4 gives 18 s and 1.0
            // gives 0 s. Without progress the button has its normal text.
            auto *run = new velarc::MotionRunButton(progress > 0 ? QStringLiteral("Running · %1s").arg(int(30 * (1 - progress)))
                                                                : QStringLiteral("Run test"));
            run->setProperty("primary", true);
            run->setMinimumHeight(48);
            // The page styles its run button with a larger font and height than other buttons, so
            // the same sizes are set here to judge the progress fill at that size.
            run->setStyleSheet(QStringLiteral(
                "QPushButton { min-height: 46px; border-radius: 12px; font-size: 11pt; font-weight: 600; }"));
            run->setProgress(progress);
            v->addWidget(run);
        }
        snap(b, QStringLiteral("motion-run-button"));
        delete b;
    }
    kivotest::SimMotionBoard simBoard;
    velarc::MotionSystemController::setAdditionalPorts(
        {velarc::MotionSystemController::PortDescription{simBoard.portPath(), QStringLiteral("ORN Motion Controller")}});
    velarc::MotionSystemController motion;
    // The page reads the time from this variable and not from the real clock, so the running
    // picture always shows the same moment of the test.
    qint64 runNow = 0;
    QWidget *b = board(1180);
    auto *v = new QVBoxLayout(b);
    v->setContentsMargins(24, 24, 24, 24);
    // The simulated port was added to the controller class's list before the controller was made.
    // The list is shared by the whole class, so the page empties it again at the end.
    auto *page = new velarc::MotionSystemWidget(&motion);
    page->setRunClock([&runNow] { return runNow; });
    v->addWidget(page);
    snap(b, QStringLiteral("motion-page-offline"));
    // Moving the slider while nothing is connected leaves a changed value that has not been
    // applied, which is the state to be shown.
    page->findChild<kivo::SliderRow *>(QStringLiteral("intensityRow"))->setValue(60);
    snap(b, QStringLiteral("motion-page-dirty"));
    page->onRefreshPorts();
    page->onConnectClicked();
    // The board reports itself with a heartbeat, and the controller becomes ready some time after
    // it. The loop below waits for that state for up to 5 seconds.
    simBoard.sendHeartbeat();
    QElapsedTimer waited;
    waited.start();
    while (motion.controllerState() != QLatin1String("ready") && waited.elapsed() < 5000)
        QTest::qWait(10);
    simBoard.sendPositions();
    QTest::qWait(100);
    snap(b, QStringLiteral("motion-page-ready"));
    // The simulated board reports the end of the test only after a minute, so the test is still
    // running when the picture is taken.
    simBoard.setTestDoneDelay(60000);
    page->findChild<velarc::MotionRunButton *>(QStringLiteral("runButton"))->click();
    // Puts the page's clock forward by 2000 and then has the run state worked out again, instead
    // of waiting for that time to pass.
    runNow += 2000;
    page->refreshRunState();
    snap(b, QStringLiteral("motion-page-running"));
    // The controller lets go of the board while the page still exists; the page is deleted after
    // it and before the controller, on which it works.
    motion.release();
    delete b;
    velarc::MotionSystemController::setAdditionalPorts({});
}

// ---- Race dialogs ------------------------------------------------------------

#include "race/racecontrol.h"
#include "race/ui/racecardialog.h"
#include "race/ui/racestationsdialog.h"
#include "sim/raceloopback.h"
#include "sim/scriptedstation.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Race control on the given stations, loaded from the settings as at start.
std::unique_ptr<velarc::RaceControl> raceControlOn(const QJsonArray &stations, const QStringList &included,
                                                   quint16 port)
{
    // The stations are passed by way of the settings, because race control loads them when it is
    // created. They must therefore be written and synced before the object below is made.
    QSettings settings;
    settings.setValue(QStringLiteral("raceControl/stations"), QJsonDocument(stations).toJson(QJsonDocument::Compact));
    settings.setValue(QStringLiteral("raceControl/included"), included);
    settings.sync();
    auto rc = std::make_unique<velarc::RaceControl>();
    // Shorter times for connecting and retrying than in normal use, so that a station which
    // doesn't answer is given up within the waiting time of the page.
    rc->setTiming(kivotest::fastRaceTiming());
    rc->setStationPort(port);
    return rc;
}

QJsonObject seedStation(const QString &id, const QString &name, const QString &host, quint16 port)
{
    // One entry in the form in which stations are kept in the settings. The id ties the entry to
    // the list of included stations and to the later calls.
    return QJsonObject{{"id", id}, {"name", name}, {"host", host}, {"port", int(port)}};
}

bool raceWait(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 10000);
}

} // namespace

// The car dialog of a running, capped car with its tuning loaded, and of a
// station whose firmware has no race control.
void raceCarDialogs()
{
    kivotest::RaceLoopbackNetwork network;
    kivotest::ScriptedStation car(QHostAddress(QStringLiteral("127.0.0.60")));
    // All stations have to use one port, since race control is given a single station port. The
    // second simulated station therefore takes over the port of the first and differs from it by
    // its host.
    kivotest::ScriptedStation old(QHostAddress(QStringLiteral("127.0.0.61")), car.port());
    car.loungeState = kivotest::ScriptedStation::carLoungeState();
    // The cap of 50 percent and the pit limiter of 30 percent are both on, so the dialog has to
    // show two limits at the same time.
    car.loungeState.insert(QStringLiteral("speedCap"), true);
    car.loungeState.insert(QStringLiteral("speedCapPercent"), 50);
    car.loungeState.insert(QStringLiteral("pitLimiter"), true);
    car.loungeState.insert(QStringLiteral("pitLimiterPercent"), 30);
    car.loungeState.insert(QStringLiteral("live"), QJsonObject{{"throttle", 0.62}, {"brake", 0.0},
                                                               {"steering", -0.22}, {"gear", 3}});
    // Two requests get fixed answers, so that the tuning has values the picture can be waited for;
    // anything else goes to the station's normal answers. The station is captured by reference and
    // stays alive until the end of the function.
    car.setResponder([&car](const QJsonObject &request, const QString &text) -> QStringList {
        const QString event = request.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("get_axis_settings"))
            return {kivotest::ScriptedStation::compact(
                {{"event", event},
                 {"data", QJsonObject{{"steeringCenter", 1031}, {"smoothDeceleration", true}, {"decelRate", 40}}}})};
        if (event == QLatin1String("get_wheel_ffb"))
            return {kivotest::ScriptedStation::compact(
                {{"event", event},
                 {"data", QJsonObject{{"strength", 0.7}, {"centering", 0.35}, {"capable", true}, {"enabled", true}}}})};
        return car.defaultAnswer(request, text);
    });
    // Old firmware is played by answering the ping and rejecting every other event as unknown. The
    // station is then reachable, which sets it apart from one that is switched off, but has no
    // race control.
    old.setResponder([](const QJsonObject &request, const QString &) -> QStringList {
        const QString event = request.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("ping"))
            return {QStringLiteral("{\"event\":\"pong\"}")};
        return {kivotest::ScriptedStation::compact(
            {{"event", "error"}, {"source", event}, {"message", "Unknown event: " + event}})};
    });
    // The first and the third entry lead to the same simulated station, so three stations need
    // only two hosts. The number shown in the dialog comes from the index given below.
    auto rc = raceControlOn(QJsonArray{seedStation("c0ffee01", "Station 1", car.host(), car.port()),
                                       seedStation("c0ffee02", "Station 2", old.host(), old.port()),
                                       seedStation("c0ffee03", "Station 3", car.host(), car.port())},
                            {"c0ffee01", "c0ffee02", "c0ffee03"}, car.port());
    rc->setDriver(QStringLiteral("c0ffee03"), QStringLiteral("Mia Hartmann"));
    rc->openIncludedStations();
    // The dialogs are opened only when both stations are in the state to be shown. If that isn't
    // reached, a failure is counted and the pictures are still taken.
    if (!raceWait([&] {
            return rc->station("c0ffee03")->state == velarc::RaceStationState::Online
                   && rc->station("c0ffee02")->state == velarc::RaceStationState::NoRaceControl;
        })) {
        std::fprintf(stderr, "race dialog stations did not come up\n");
        ++g_failures;
    }

    const auto shoot = [](velarc::RaceControl *control, const QString &id, int index, const QString &name,
                          const std::function<bool(QDialog *)> &ready) {
        QWidget *w = pageWindow(QStringLiteral("Race control"));
        w->resize(900, 960);
        w->show();
        settle();
        auto *d = new velarc::RaceCarDialog(control, id, index, w);
        d->show();
        // The tuning is asked for after the dialog opens and comes over the network, so the
        // picture waits for what the given function looks for in the dialog.
        if (!raceWait([&] { return ready(d); })) {
            std::fprintf(stderr, "%s: the dialog did not get ready\n", qPrintable(name));
            ++g_failures;
        }
        d->adjustSize();
        settle();
        saveDialogOverPage(w, d, name);
        d->hide();
        settle();
        delete w;
    };
    // Both texts come from the answers set up above: the steering centre of 1031 and the strength
    // of 0.7 shown as 70 percent. Waiting for both means that both requests have been answered.
    shoot(rc.get(), QStringLiteral("c0ffee03"), 2, QStringLiteral("race-car-dialog"), [](QDialog *d) {
        return d->findChild<QLabel *>(QStringLiteral("trimValue"))->text() == QLatin1String("1031")
               && d->findChild<QLabel *>(QStringLiteral("strengthValue"))->text() == QLatin1String("70%");
    });
    // Without race control the dialog hides its tuning part, so here the hidden part is the sign
    // that it is ready.
    shoot(rc.get(), QStringLiteral("c0ffee02"), 1, QStringLiteral("race-car-dialog-unsupported"),
          [](QDialog *d) { return d->findChild<QWidget *>(QStringLiteral("tuning"))->isHidden(); });
    // The connections are closed while the simulated stations still exist, and after the dialogs
    // that use them are gone.
    rc->shutdown();
}

// The stations dialog with included and other stations, one Remove armed,
// and the results of a scan that found two new stations.
void raceStationsDialog()
{
    kivotest::RaceLoopbackNetwork network;
    kivotest::ScriptedStation a(QHostAddress(QStringLiteral("127.0.0.62")));
    // The scan looks for stations on one port, so the two stations to be found listen on the same
    // port as the first.
    const quint16 port = a.port();
    kivotest::ScriptedStation found1(QHostAddress(QStringLiteral("127.0.0.64")), port);
    kivotest::ScriptedStation found2(QHostAddress(QStringLiteral("127.0.0.65")), port);
    // This station answers the version request without any data, so the scan result has to cope
    // with a station that doesn't say what it is. The other one answers in full.
    found2.setResponder([&found2](const QJsonObject &request, const QString &text) -> QStringList {
        if (request.value(QStringLiteral("event")).toString() == QLatin1String("get_app_version"))
            return {kivotest::ScriptedStation::compact({{"event", "get_app_version"}, {"data", QJsonObject()}})};
        return found2.defaultAnswer(request, text);
    });
    a.loungeState = kivotest::ScriptedStation::carLoungeState();
    // Four known stations of which two are included. Nothing listens at the second one's host, so
    // it ends up unreachable, and the dialog shows an included station in each of these two
    // states.
    auto rc = raceControlOn(QJsonArray{seedStation("5a11ab01", "Pit lane 1", a.host(), port),
                                       seedStation("5a11ab02", "Pit lane 2", QStringLiteral("127.0.0.63"), port),
                                       seedStation("5a11ab03", "Old laptop", QStringLiteral("192.168.1.40"), port),
                                       seedStation("5a11ab04", "Spare", QStringLiteral("192.168.1.41"), port)},
                            {"5a11ab01", "5a11ab02"}, port);
    rc->setWatchdog(true, 2000);
    rc->openIncludedStations();
    raceWait([&] {
        return rc->station("5a11ab01")->state == velarc::RaceStationState::Online
               && rc->station("5a11ab02")->state == velarc::RaceStationState::Unreachable;
    });

    QWidget *w = pageWindow(QStringLiteral("Race control"));
    w->resize(900, 1000);
    w->show();
    settle();
    auto *d = new velarc::RaceStationsDialog(rc.get(), w);
    d->show();
    settle();
    // Arm the Remove of "Old laptop".
    for (QWidget *row : d->findChildren<QWidget *>(QStringLiteral("stationRow"))) {
        // One click only arms the button; it would take a second one to remove the station. Hidden
        // rows are left out, since they may still carry the id of a station.
        if (!row->isHidden() && row->property("stationId").toString() == QLatin1String("5a11ab03"))
            row->findChild<QPushButton *>(QStringLiteral("removeButton"))->click();
    }
    auto *scan = d->findChild<QPushButton *>(QStringLiteral("scanButton"));
    scan->click();
    // The button is disabled for as long as the scan runs, so it shows when the scan has ended.
    if (!raceWait([&] { return scan->isEnabled(); })) {
        std::fprintf(stderr, "race-stations: the scan did not end\n");
        ++g_failures;
    }
    // Handling events doesn't carry out deleteLater(), so rows that the dialog has replaced would
    // still be there. They are deleted here, before the size is worked out and the picture taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    // The scan results make the dialog higher, so its size is worked out again after they have
    // come.
    d->adjustSize();
    settle();
    saveDialogOverPage(w, d, QStringLiteral("race-stations-dialog"));
    d->hide();
    settle();
    delete w;
    // The watchdog is turned off again, so that it is not left on for the race pictures that
    // follow.
    rc->setWatchdog(false, 2000);
    rc->shutdown();
}

// ---- Web status dialog -------------------------------------------------------

#include "server/ui/webstatusdialog.h"
#include "server/websocketserver.h"

// "Connect from Mobile Device" over a page, for a server that is not
// listening: the address is this machine's choice, the code encodes ":0".
void webStatusDialog()
{
    QWidget *w = pageWindow(QStringLiteral("Velarc"));
    w->show();
    settle();
    // The server lives on the stack and outlasts the dialog, which is deleted together with the
    // page before the function ends.
    velarc::WebSocketServer server(nullptr);
    auto *d = new velarc::WebStatusDialog(&server, w);
    d->show();
    settle();
    saveDialogOverPage(w, d, QStringLiteral("web-status"));
    d->hide();
    settle();
    delete w;
}

// ---- Setup guide --------------------------------------------------------------

#include "app/onboardingwizard.h"
#include "sim/ptypair.h"

namespace {

// The seven pages of the setup guide: the connection pages first with nothing
// connected, then again with the transmitter, wheel base and pedals on, the
// chosen preset and the live bars.
void setupGuide()
{
    using velarc::OnboardingWizard;
    using velarc::platform::VirtualDeviceSpec;
    using velarc::platform::VirtualGameControllers;
    auto &devices = VirtualGameControllers::instance();
    devices.reset();
    auto raw = [](float v) { return std::int32_t(std::lround((v + 1.0f) * 32767.5f)); };
    VirtualDeviceSpec spec;
    spec.instanceName = QStringLiteral("MOZA R9 Base");
    const QUuid wheel = devices.addDevice(spec);
    spec.instanceName = QStringLiteral("MOZA CRP Pedals");
    const QUuid pedals = devices.addDevice(spec);
    spec.instanceName = QStringLiteral("Sim HGP Shifter");
    spec.axisCount = 2;
    // The shifter is added but never connected, so the lists of the guide offer a device that is
    // left unused, as they would on a real rig.
    devices.addDevice(spec);
    // The guide connects to this pair of pseudo-terminals as its transmitter, and the object below
    // gives the port a name in the list.
    kivotest::PtyPair transmitter;
    kivotest::ListedPort listed(transmitter.slavePath(), QStringLiteral("ORN Transmitter"));
    {
        velarc::VelarcController controller;
        QElapsedTimer clock;
        auto run = [&clock](int ms) {
            clock.restart();
            while (clock.elapsed() < ms)
                QApplication::processEvents();
        };
        auto *d = new OnboardingWizard(&controller);
        // Chosen by the port's path, because real ports of the machine may be in the box as well.
        d->portCombo()->setCurrentIndex(d->portCombo()->findData(transmitter.slavePath()));
        d->show();
        settle();
        // Goes straight to a page without the guide's own buttons, so pages can be taken that it
        // would not let one reach yet. The tick refreshes the page by hand. The file name counts
        // from 1 while the pages count from 0.
        const auto shoot = [d, &run](int index, const QString &name) {
            d->pages()->setCurrentIndex(index);
            d->onTick();
            run(120);
            save(d->grab(), QStringLiteral("setup-guide-%1-%2").arg(index + 1).arg(name));
        };
        shoot(OnboardingWizard::WelcomePage, QStringLiteral("welcome"));
        shoot(OnboardingWizard::PowerPage, QStringLiteral("power"));
        d->powerCheck()->setChecked(true);
        shoot(OnboardingWizard::PowerPage, QStringLiteral("power-ticked"));
        shoot(OnboardingWizard::TransmitterPage, QStringLiteral("transmitter"));
        shoot(OnboardingWizard::ConnectControlsPage, QStringLiteral("controls"));
        shoot(OnboardingWizard::MapControlsPage, QStringLiteral("map-defaults"));

        // From here on the guide is connected step by step through its own slots, so the pages are
        // taken a second time with the same dialog and show the change.
        d->onConnectTransmitterClicked();
        d->deviceCombo(OnboardingWizard::Wheel)->setCurrentIndex(0);
        d->onConnectWheelClicked();
        // The boxes list the devices in the order they were added above: the wheel has index 0 and
        // the pedals have index 1.
        d->deviceCombo(OnboardingWizard::Pedals)->setCurrentIndex(1);
        d->onConnectPedalsClicked();
        // The inputs are moved after connecting, and the 150 ms let the polls read them, so the
        // live bars stand at clearly different heights.
        devices.setAxis(wheel, 0, raw(0.4f));
        devices.setAxis(pedals, 1, raw(0.5f));
        devices.setAxis(pedals, 2, raw(0.3f));
        run(150);
        shoot(OnboardingWizard::TransmitterPage, QStringLiteral("transmitter-connected"));
        shoot(OnboardingWizard::ConnectControlsPage, QStringLiteral("controls-connected"));
        shoot(OnboardingWizard::MapControlsPage, QStringLiteral("map"));
        shoot(OnboardingWizard::CheckInputsPage, QStringLiteral("inputs"));
        shoot(OnboardingWizard::DonePage, QStringLiteral("done"));
        d->hide();
        // The guide works on the controller, so it is deleted inside the block that owns the
        // controller.
        delete d;
    }
    devices.reset();
}

} // namespace

// ---- Race control ------------------------------------------------------------

#include "race/ui/racecarcard.h"
#include "race/ui/racecontrolpage.h"
#include "tests/race/racewidgetrig.h"

// A card in every status a station can be in, the page empty and with those
// cards, and the page over 20 real station programs.
void raceControl()
{
    using racewidgettest::RaceWidgetRig;
    using velarc::RaceStationState;
    // The names, the cases of the switch and the table of expected states are all read with the
    // station's number, so the three must be changed together. Number 0 is the connecting station
    // and number 6 the one with old firmware.
    const char *const names[] = {"connecting", "running", "running-capped", "stopped",
                                 "helicopter", "wrong-car", "update-firmware"};
    const int count = 7;
    auto rig = std::make_unique<RaceWidgetRig>(count);
    {
        // The empty page first, before any station exists.
        velarc::RaceControl &empty = rig->build();
        QWidget *b = board(1180);
        auto *v = new QVBoxLayout(b);
        v->setContentsMargins(16, 16, 16, 16);
        v->addWidget(new velarc::RaceControlPage(&empty, b));
        b->setFixedHeight(640);
        b->show();
        settle();
        save(b->grab(), QStringLiteral("race-page-empty"));
        delete b;
        // Gives up the race control that was built without stations. The next build() creates a
        // new one, which then reads the stations written below.
        rig->control.reset();
    }
    // Station 5 is stored with a device id, and its script below reports another one. That
    // difference is what puts it into the wrong-car state.
    rig->writeStations(count, {{5, QStringLiteral("TX-4F21A0")}});
    // Accepts the connection and never says anything, so the station stays in its connecting state
    // for as long as this object lives.
    racewidgettest::SilentTcpHost connecting(RaceWidgetRig::hostOf(0), rig->port);
    auto live = [](double throttle, double brake, double steering, int gear) {
        return QJsonObject{{"throttle", throttle}, {"brake", brake}, {"steering", steering}, {"gear", gear}};
    };
    // Starts at 1, since station 0 is played by the silent host above and has no script.
    for (int i = 1; i < count; ++i) {
        kivotest::ScriptedStation *st = rig->script(i);
        QJsonObject &lounge = st->loungeState;
        switch (i) {
        case 1:
            lounge.insert(QStringLiteral("live"), live(0.62, 0.0, -0.22, 3));
            break;
        case 2:
            lounge.insert(QStringLiteral("speedCap"), true);
            lounge.insert(QStringLiteral("speedCapPercent"), 50);
            lounge.insert(QStringLiteral("live"), live(0.9, 0.0, 0.41, 4));
            break;
        case 3:
            lounge.insert(QStringLiteral("stopped"), true);
            lounge.insert(QStringLiteral("stopReason"), QStringLiteral("operator"));
            // The live values still show throttle while the car is stopped, so the card has to
            // make clear that the driver's input has no effect.
            lounge.insert(QStringLiteral("live"), live(0.8, 0.35, 0.0, 2));
            break;
        case 4:
            // A station that is online but drives a helicopter, for which race control isn't
            // supported. Its state is therefore Online like that of the cars, and only the card
            // tells them apart.
            lounge.insert(QStringLiteral("supported"), false);
            lounge.insert(QStringLiteral("vehicleType"), QStringLiteral("rc_helicopter"));
            break;
        case 5:
            lounge.insert(QStringLiteral("deviceId"), QStringLiteral("TX-77B0C3"));
            break;
        case 6:
            // Answers the ping and calls every other event unknown, as firmware without race
            // control does.
            st->setResponder([](const QJsonObject &request, const QString &) -> QStringList {
                const QString event = request.value(QStringLiteral("event")).toString();
                if (event == QLatin1String("ping"))
                    return {QStringLiteral("{\"event\":\"pong\"}")};
                return {kivotest::ScriptedStation::compact(
                    {{"event", "error"}, {"source", event}, {"message", "Unknown event: " + event}})};
            });
            break;
        default:
            break;
        }
    }
    velarc::RaceControl &rc = rig->build();
    rc.setDriver(RaceWidgetRig::idOf(1), QStringLiteral("Mia Hartmann"));
    rc.setDriver(RaceWidgetRig::idOf(3), QStringLiteral("Jonas Berg"));
    rc.renameStation(RaceWidgetRig::idOf(4), QStringLiteral("Heli bay"));
    // The longest name and driver the car dialog lets through, 18 characters each.
    rc.renameStation(RaceWidgetRig::idOf(2), QStringLiteral("WWWWWWWWWWWWWWWWWW"));
    // Letters of the widest kind at full length, so if this card keeps its texts inside, shorter
    // names fit as well. save() reports any text that is cut.
    rc.setDriver(RaceWidgetRig::idOf(2), QStringLiteral("MMMMMMMMMMMMMMMMMM"));
    rc.openIncludedStations();
    const RaceStationState states[] = {RaceStationState::Connecting, RaceStationState::Online,
                                       RaceStationState::Online,     RaceStationState::Online,
                                       RaceStationState::Online,     RaceStationState::WrongDevice,
                                       RaceStationState::NoRaceControl};
    for (int i = 0; i < count; ++i) {
        // Each station is waited for by itself, so a message names the station that didn't get
        // there, and the cards are still taken afterwards.
        if (!rig->waitForState(i, states[i])) {
            std::fprintf(stderr, "race station %d did not reach its state\n", i);
            ++g_failures;
        }
    }
    // Reduces the movement in the widgets, so that pulsing or gliding parts don't make the
    // pictures differ from run to run. It holds for the whole program and is set back at the end
    // of the page.
    kivo::Motion::instance()->setReduced(true);
    for (int i = 0; i < count; ++i) {
        QWidget *b = board(300);
        auto *v = new QVBoxLayout(b);
        v->setContentsMargins(16, 16, 16, 16);
        auto *card = new velarc::RaceCarCard(&rc, RaceWidgetRig::idOf(i), b);
        v->addWidget(card);
        card->refresh(i);
        snap(b, QStringLiteral("race-card-%1").arg(QLatin1String(names[i])));
        delete b;
    }
    {
        QWidget *b = board(1180);
        auto *v = new QVBoxLayout(b);
        v->setContentsMargins(16, 16, 16, 16);
        auto *page = new velarc::RaceControlPage(&rc, b);
        v->addWidget(page);
        // The height is set by hand to hold all rows of cards, since the page would otherwise
        // scroll and the lower cards would be missing from the picture.
        b->setFixedHeight(1220);
        b->show();
        settle();
        page->refresh();
        settle();
        save(b->grab(), QStringLiteral("race-page-cards"));
        delete b;
    }
    // Ends the race control and the scripted stations before the real programs start, which use
    // hosts from the same numbering.
    rig.reset();

    // Twenty real stations, all running.
    const int fleetSize = 20;
    // The path of the station program comes from the build as a compile-time definition, so this
    // page needs that program to be built too.
    kivotest::StationProcess::setProgramPath(QStringLiteral(KIVO_STATION_PATH));
    auto fleetRig = std::make_unique<RaceWidgetRig>(fleetSize);
    // Declared after the rig and therefore destroyed before it. The programs stop when these
    // objects go, so nothing has to be ended by hand.
    std::vector<std::unique_ptr<kivotest::StationProcess>> real;
    for (int i = 0; i < fleetSize; ++i) {
        real.push_back(std::make_unique<kivotest::StationProcess>(RaceWidgetRig::hostOf(i), fleetRig->port,
                                                                  kivotest::StationProcess::Options{}));
        real.back()->start(0);
    }
    // The programs are started first and race control is built after them, which gives its first
    // attempts to connect a chance to succeed.
    fleetRig->writeStations(fleetSize);
    velarc::RaceControl &many = fleetRig->build();
    QWidget *b = board(1180);
    auto *v = new QVBoxLayout(b);
    v->setContentsMargins(16, 16, 16, 16);
    auto *page = new velarc::RaceControlPage(&many, b);
    v->addWidget(page);
    b->setFixedHeight(1980);
    b->show();
    // True only when all twenty are online at the same moment. Starting so many programs takes
    // long on a slow machine, hence the limit of a minute.
    bool online = kivotest::waitFor(
        [&] {
            for (int i = 0; i < fleetSize; ++i) {
                if (fleetRig->stateOf(i) != RaceStationState::Online)
                    return false;
            }
            return true;
        },
        60000);
    if (!online) {
        std::fprintf(stderr, "the 20 race stations did not all come online\n");
        ++g_failures;
    }
    // One station is stopped and another one capped at 30 percent, so the large page also shows
    // cards that differ from the running ones. Commands go over the network, so the effect of both
    // is waited for below.
    many.command(RaceWidgetRig::idOf(6), QStringLiteral("action_lounge_stop"), {});
    many.command(RaceWidgetRig::idOf(13), QStringLiteral("set_lounge_speed_cap"), {{"enabled", true}, {"percent", 30}});
    kivotest::waitFor([&] { return many.station(RaceWidgetRig::idOf(6))->isStopped(); }, 5000);
    kivotest::waitFor([&] { return many.station(RaceWidgetRig::idOf(13))->speedCapPercent() == 30; }, 5000);
    page->refresh();
    settle();
    save(b->grab(), QStringLiteral("race-page-20-stations"));
    delete b;
    // Closes the connections while the station programs still run, so their end isn't seen as
    // twenty stations that were lost.
    many.shutdown();
    kivo::Motion::instance()->setReduced(false);
}
// ---- Dashboard --------------------------------------------------------------

#include "app/dashboardsettingsdialog.h"
#include "app/dashboardwidget.h"

// The full-screen dashboard (it keeps its colours in both themes) at rest and
// driving, and its settings dialog over it.
void dashboard()
{
    // One row of the table below is one picture: the window size, the speed, the pedals, the gear,
    // the pit limiter and the unit. The fields are filled by position, so a new field has to be
    // added in the same place in each row.
    struct Look
    {
        const char *name;
        QSize size;
        float speed;
        float throttle, brake;
        int gear;
        bool pit, mph;
    };
    const Look looks[] = {
        {"dashboard-rest", {1280, 720}, 0.0f, 0.0f, 0.0f, 0, false, false},
        {"dashboard-driving", {1280, 720}, 87.0f, 0.8f, 0.0f, 3, false, false},
        {"dashboard-braking-mph", {1280, 720}, 112.0f, 0.0f, 0.65f, -1, true, true},
        {"dashboard-smallest", {640, 360}, 64.0f, 0.45f, 0.2f, 2, true, false},
    };
    for (const Look &l : looks) {
        auto *d = new velarc::DashboardWidget(nullptr);
        // The timer would let the simulated speed change between setting it and taking the
        // picture. Stopped, the dashboard shows exactly the values given here.
        d->tickTimer()->stop();
        // The settings are read from the dashboard and only the unit is changed, so the other
        // settings keep the values it came with.
        velarc::DashboardSettings s = d->settings();
        s.useMph = l.mph;
        d->setSettings(s);
        d->resize(l.size);
        d->simulation().setSpeed(l.speed);
        d->setInputs(l.throttle, l.brake, l.gear, l.pit);
        d->show();
        settle();
        save(d->grab(), QString::fromLatin1(l.name));
        delete d;
    }

    // A fresh dashboard as the backdrop for its settings dialog. The two dialogs made below are
    // its children and are deleted with it.
    auto *d = new velarc::DashboardWidget(nullptr);
    d->tickTimer()->stop();
    d->resize(1280, 720);
    d->simulation().setSpeed(42.0f);
    d->setInputs(0.3f, 0.0f, 2, false);
    d->show();
    settle();
    auto *dialog = new velarc::DashboardSettingsDialog(velarc::DashboardSettings(), d);
    dialog->show();
    settle();
    saveDialogOverPage(d, dialog, QStringLiteral("dashboard-settings"));
    // In mph, with a stored value past the slider's range.
    velarc::DashboardSettings mph;
    mph.useMph = true;
    mph.decel = 500;
    // Opened while the first dialog is still up but grabbed by itself, so the other one isn't in
    // the picture. The text checks in save() cover both.
    auto *second = new velarc::DashboardSettingsDialog(mph, d);
    second->show();
    settle();
    save(second->grab(), QStringLiteral("dashboard-settings-mph"));
    dialog->hide();
    second->hide();
    settle();
    delete d;
}


// Sets up a private environment, runs the pages one after another and returns 0 if no problem was
// counted, 1 if there was one or the output folder couldn't be made, and 2 for wrong arguments.
// The steps before the first page have a fixed order, explained below.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kivo_gallery light|dark OUTPUT_FOLDER\n");
        return 2;
    }
    // Passed on as given and set before the application object exists, so that the theme can be
    // read from the environment at any time from then on.
    qputenv("ORNKIVO_THEME", argv[1]);
    // The profile widgets run on a real controller: keep its files private and
    // its input devices virtual.
    QTemporaryDir dataDir;
    // The folders have to be in place before anything asks for the standard paths, otherwise the
    // profiles of the person who runs the gallery would be read and changed. The temporary folder
    // is removed when main() returns.
    qputenv("XDG_DATA_HOME", dataDir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dataDir.filePath(QStringLiteral("config")).toLocal8Bit());
    // Chooses the virtual game controllers. Without it the device indices used on the pages would
    // depend on what is plugged into the machine.
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QApplication::setApplicationName(QStringLiteral("Tessaro KIVO Gallery"));
    QTemporaryDir settingsDir;
    // Has to come before the first QSettings object is made, since a changed path has no effect on
    // objects that already exist. The organization and application names above belong to the
    // file's path as well.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    // The map's disk cache goes there too; tiles come from a local server only.
    qputenv("XDG_CACHE_HOME", settingsDir.filePath(QStringLiteral("cache")).toLocal8Bit());
    // A proxy set on the machine could take in the requests to the local servers, so it is
    // switched off for the whole program.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    kivo::applyTheme(&app);

    // Set before the first page runs, because save() builds its paths from it. Arguments come in
    // the system's own encoding, hence the conversion.
    g_out = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(g_out)) {
        std::fprintf(stderr, "could not create %s\n", argv[2]);
        return 1;
    }
    // Each page deletes its windows and puts shared state back, such as devices, ports and
    // settings, so the pages don't build on one another. A failed check doesn't stop the run, and
    // the pages after it are still drawn.
    cards();
    pills();
    toggles();
    segmented();
    meters();
    channels();
    rows();
    buttons();
    toast();
    dialog();
    ambient();
    sidebarStates();
    titleBars();
    pageHeaders();
    shell();
    map();
    presetsPanel();
    profileManagerDialog();
    buttonConfigDialogs();
    carSetup();
    axisConfigDialog();
    driveSettingsDialogs();
    motionWebDialog();
    helicopterMode();
    firmwareDialogs();
    raceCarDialogs();
    raceStationsDialog();
    motionSystem();
    webStatusDialog();
    telemetryDialogs();
    setupGuide();
    raceControl();
    dashboard();
    return g_failures == 0 ? 0 : 1;
}
