/*
 * Three separate checks that only read what they are given: isFlat takes a rendered image, while
 * textOverflows and squeezedWidgets walk a widget tree. The tree must be shown and laid out first,
 * since hidden widgets are skipped and current sizes are compared. Helpers in detail work out the
 * space each widget needs, and a record is returned for each failure, so an empty list means
 * nothing was found. The records point into the tree, so describe() has to be called while the
 * widgets still exist.
 */
#pragma once

// What a person would see wrong in a gallery image, found by the program: a
// picture of one flat colour (nothing was drawn), a label or button whose
// text is wider than the room the widget gives it (the text is cut), and a
// widget its layout gave less height than it needs (it is drawn over its
// neighbours, or squashed).

#include "kivoui/busybutton.h"
#include "kivoui/spinner.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace gallerycheck {

// True when every pixel has the same colour (an empty image counts too).
inline bool isFlat(const QImage &source)
{
    if (source.isNull())
        return true;
    // One 32-bit format lets each scan line be read as an array of QRgb below. Alpha is part of
    // the value, so pixels that differ only in transparency count as different.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // The null check above guarantees at least one pixel, so (0, 0) is valid here.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(), [first](QRgb p) { return p != first; }))
            return false;
    }
    return true;
}

// One text that does not fit. The widget is not owned, and describe() dereferences it, so it must
// be set and still alive.
struct Overflow
{
    const QWidget *widget = nullptr;
    QString text;
    int textWidth = 0;
    int room = 0;

    QString describe() const
    {
        const QString name = widget->objectName().isEmpty() ? QString() : QLatin1Char(' ') + widget->objectName();
        return QStringLiteral("%1%2 \"%3\": text %4 px wide in %5 px")
            .arg(QString::fromLatin1(widget->metaObject()->className()), name, text)
            .arg(textWidth)
            .arg(room);
    }
};

namespace detail {

// Gives the text as drawn, so that shortcut markers add no width. Doubled ampersands are parked as
// \x01 while the single ones are removed: "Save && E&xit" becomes "Save & Exit".
inline QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The widest line; with wrapping on, the widest word, which cannot wrap.
inline int plainTextWidth(const QFontMetrics &fm, const QString &text, bool wraps)
{
    // With wrapping, "Open the file" is measured as three words and the widest counts; without it,
    // as one line. Text with no pieces gives 0.
    const QStringList pieces = wraps ? text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                                     : text.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString &piece : pieces)
        widest = std::max(widest, fm.horizontalAdvance(piece));
    return widest;
}

inline int labelTextWidth(const QLabel *label)
{
    // AutoText is resolved with Qt's own guess, so markup is measured as it renders and tags do
    // not count as characters.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return plainTextWidth(label->fontMetrics(), label->text(), label->wordWrap());
    if (label->wordWrap())
        return 0; // wraps wherever the document likes; nothing to measure
    QTextDocument doc;
    // The document's default margin would otherwise be counted as part of the text width.
    doc.setDocumentMargin(0);
    doc.setDefaultFont(label->font());
    doc.setHtml(label->text());
    // The fraction is dropped, so an ideal width of 120.7 counts as 120 and fits in 120 px.
    return int(doc.idealWidth());
}

// Width left for text inside the frame. The margin is taken off both sides, a positive indent only
// once and only for left or right alignment: contents of 200 px with margin 4 and indent 10 leave
// 182.
inline int labelRoom(const QLabel *label)
{
    int room = label->contentsRect().width() - 2 * label->margin();
    if (label->indent() > 0 && (label->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        room -= label->indent();
    return room;
}

// Rebuilds the style option from public getters, because QPushButton's initStyleOption is
// protected. The style works out the contents rectangle from it, so it should describe the button
// as it is painted.
inline QStyleOptionButton buttonOption(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->menu())
        option.features |= QStyleOptionButton::HasMenu;
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return option;
}

} // namespace detail

// Every shown label, push button, check box, radio button and combo box of
// root (root included) whose text does not fit the room its widget gives it.
inline QList<Overflow> textOverflows(const QWidget *root)
{
    QList<Overflow> found;
    // findChildren returns descendants only, so root is put in by hand.
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *w : std::as_const(widgets)) {
        // isVisible is also false when an ancestor is hidden. Comparing windows leaves out dialogs
        // and popups that are children of root but have a window of their own.
        if (!w->isVisible() || w->window() != root->window() || w->width() <= 0)
            continue;
        Overflow o;
        o.widget = w;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            if (label->text().isEmpty())
                continue;
            o.text = label->text();
            o.textWidth = detail::labelTextWidth(label);
            o.room = detail::labelRoom(label);
        } else if (const auto *button = qobject_cast<const QPushButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            const QStyleOptionButton option = detail::buttonOption(button);
            o.text = detail::withoutMnemonic(button->text());
            o.textWidth = button->fontMetrics().horizontalAdvance(o.text);
            // Icon and text share the contents rectangle, so the icon counts as used width: 60 px
            // of text with a 16 px icon needs 80.
            if (!button->icon().isNull())
                o.textWidth += button->iconSize().width() + 4;
            // A busy button also has to fit its spinner and the gap beside it, so a text that fits
            // when idle can overflow while busy.
            if (const auto *busy = qobject_cast<const kivo::BusyButton *>(button); busy && busy->isBusy())
                o.textWidth += busy->spinner()->width() + kivo::BusyButton::kSpinnerGap;
            o.room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        } else if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
            // Both classes derive from QAbstractButton, and the condition above has established
            // that w is one of them.
            const auto *button = static_cast<const QAbstractButton *>(w);
            if (button->text().isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            const bool check = qobject_cast<const QCheckBox *>(w);
            const QRect contents = button->style()->subElementRect(
                check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
            o.text = detail::withoutMnemonic(button->text());
            o.textWidth = button->fontMetrics().horizontalAdvance(o.text);
            // The style's rectangle may reach past the widget, where nothing is drawn, so its
            // right edge is clipped. With left 20, right 129 and a width of 100, the room is 99 -
            // 20 + 1 = 80.
            o.room = std::min(contents.right(), w->width() - 1) - contents.left() + 1;
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            // With no current item the placeholder is what shows, so that is measured. Editable
            // boxes are skipped, as their text sits in a line edit that can scroll.
            o.text = combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
            if (o.text.isEmpty() || combo->isEditable())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            option.frame = combo->hasFrame();
            option.currentText = o.text;
            option.subControls = QStyle::SC_All;
            o.textWidth = combo->fontMetrics().horizontalAdvance(o.text);
            // The edit field is the part left for text once the style has placed the frame and
            // arrow.
            o.room = combo->style()
                         ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                         .width();
        } else {
            continue;
        }
        // Text exactly as wide as its room fits.
        if (o.textWidth > o.room)
            found.append(o);
    }
    return found;
}

// One widget that is too low. As with Overflow, the pointer is borrowed and describe() needs it
// alive.
struct Squeeze
{
    const QWidget *widget = nullptr;
    int height = 0;
    int needed = 0;

    QString describe() const
    {
        // The object name is used only for widgets that are neither labels nor buttons; those are
        // identified by the first 40 characters of their text.
        QString what = widget->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            what = label->text().left(40);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            what = button->text().left(40);
        return QStringLiteral("%1 \"%2\": %3 px high, needs %4 px")
            .arg(QString::fromLatin1(widget->metaObject()->className()), what)
            .arg(height)
            .arg(needed);
    }
};

namespace detail {

// Searches nested layouts too, because widgets in them are still children of the widget that owns
// the outermost layout. For spacers and nested layouts item->widget() is null, so they never match
// w.
inline bool layoutHolds(const QLayout *layout, const QWidget *w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return true;
        if (item->layout() && layoutHolds(item->layout(), w))
            return true;
    }
    return false;
}

// The height a laid-out widget cannot do without: a wrapping label's
// height for its width, else its minimum.
inline int neededHeight(const QWidget *w)
{
    // An Ignored policy tells the layout to disregard the size hint, so only an explicit minimum
    // counts.
    if (w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
        return w->minimumHeight();
    int needed = std::max(w->minimumHeight(), w->minimumSizeHint().height());
    // Uses the width the label has now: if its text wraps to 48 px at that width and the label is
    // 32 px high, it is reported.
    if (const auto *label = qobject_cast<const QLabel *>(w); label && label->wordWrap() && !label->text().isEmpty())
        needed = std::max(needed, label->heightForWidth(label->width()));
    // A maximum height caps the need, so a widget limited to 20 px with a hint of 30 needs only 20
    // and is not reported for obeying its limit.
    return std::min(needed, w->maximumHeight());
}

} // namespace detail

// Every shown widget of root that a layout placed lower than it needs.
inline QList<Squeeze> squeezedWidgets(const QWidget *root)
{
    QList<Squeeze> found;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        const QWidget *parent = w->parentWidget();
        // Children positioned by hand are left out: only those found in their parent's own layout
        // are judged. Root itself is not checked.
        if (!w->isVisible() || w->isWindow() || !parent || !parent->layout()
            || !detail::layoutHolds(parent->layout(), w))
            continue;
        const int needed = detail::neededHeight(w);
        if (w->height() < needed)
            found.append({w, w->height(), needed});
    }
    return found;
}

} // namespace gallerycheck
