/*
 * Builds the parts of a card page: a scrolling page with a header and a grid, the cards that fill
 * it, and captioned rows of pills. A caller first gets the content widget and the grid from
 * buildScrollPage, then passes both to makeHomeCard or makeMotionCard, which put their card into
 * the grid themselves. makeVehicleCard takes no grid and returns a card without a parent, so its
 * caller has to place it. The functions keep no state between calls; what they create lives on in
 * Qt's parent and layout tree.
 */
#include "app/pagebuilders.h"

#include "kivoui/card.h"
#include "kivoui/flowlayout.h"
#include "kivoui/kithelpers.h"
#include "kivoui/monogram.h"
#include "kivoui/pill.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/theme.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>

namespace velarc {

namespace {

// The scroll area resizes the content with its viewport, but only up to this width: a viewport
// 1600 wide leaves 264 beside it.
constexpr int ContentMaxWidth = 1336;

// The colour is set by style sheet and the font by setFont, so a caller that later sets its own
// sheet on the label has to repeat the colour.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kivo::colorName(colour)));
    return label;
}

// The spacing is an absolute amount added between letters, not a percentage; the negative values
// used for the titles draw the letters closer.
QFont spacedFont(double px, int weight, double spacing)
{
    QFont f = kivo::uiFont(px, weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Because the text wraps, the label's height depends on the width its card gets.
QLabel *description(const QString &text, QWidget *parent)
{
    QLabel *label = textLabel(text, kivo::uiFont(14, 400), kivo::theme::inkSecondary, parent);
    label->setWordWrap(true);
    return label;
}

kivo::Pill *tagPill(const QString &text, QWidget *parent)
{
    auto *pill = new kivo::Pill(parent, kivo::Pill::Tag);
    pill->setDotVisible(false);
    pill->setTone(kivo::Tone::Neutral);
    pill->setText(text);
    return pill;
}

} // namespace

// The scroll area takes ownership of the widget and is itself returned without a parent, so the
// caller must place it. With no horizontal bar, the content has to fit the viewport by reflowing.
QScrollArea *wrapInScrollArea(QWidget *widget)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(widget);
    return scroll;
}

// Either out pointer may be null if the caller doesn't need it. Both results belong to the
// returned page and are valid only while it exists.
QScrollArea *buildScrollPage(const QString &title, const QString &subtitle, QWidget **contentOut,
                             kivo::ResponsiveGrid **gridOut)
{
    auto *content = new QWidget;
    content->setMaximumWidth(ContentMaxWidth);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(4);
    header->addWidget(textLabel(title, kivo::uiFont(17, 600), kivo::theme::ink, content));
    header->addWidget(textLabel(subtitle, kivo::uiFont(14, 400), kivo::theme::inkMuted, content));
    layout->addLayout(header);

    auto *grid = new kivo::ResponsiveGrid(260, 16);
    layout->addLayout(grid);
    // Takes up the spare height of a tall window, so the header and grid stay at the top.
    layout->addStretch(1);

    if (contentOut)
        *contentOut = content;
    if (gridOut)
        *gridOut = grid;
    return wrapInScrollArea(content);
}

// The card is clickable, but nothing is connected here: the caller connects to the returned card.
// The grid must not be null, and variant is cast unchecked, so it must be a valid
// Monogram::Variant.
kivo::Card *makeHomeCard(QWidget *content, kivo::ResponsiveGrid *grid, const QString &monogram, int variant,
                         const QString &title, const QString &subtitle, const QString &text,
                         const QStringList &tags, kivo::Pill **statusPill)
{
    auto *card = new kivo::Card(content, 2);
    card->setClickable(true);
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(28, 28, 28, 28);
    body->setSpacing(22);

    auto *head = new QHBoxLayout;
    head->setSpacing(16);
    head->addWidget(new kivo::Monogram(monogram, kivo::Monogram::Variant(variant), 56, card));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(textLabel(title, spacedFont(19, 600, -0.3), kivo::theme::ink, card));
    titles->addWidget(textLabel(subtitle, kivo::uiFont(13.5, 400), kivo::theme::inkMuted, card));
    // The stretch factor gives the titles all the spare width, which pushes the arrow to the right
    // edge.
    head->addLayout(titles, 1);
    auto *arrow = new QLabel(QStringLiteral("→"), card);
    // A 36 by 36 square with the 18 radius set below is drawn as a circle.
    arrow->setFixedSize(36, 36);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setFont(kivo::uiFont(16, 400));
    arrow->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px; color: %2;")
                             .arg(kivo::colorName(kivo::theme::ink), kivo::colorName(kivo::theme::background)));
    head->addWidget(arrow);
    body->addLayout(head);

    QLabel *desc = textLabel(text, kivo::uiFont(14.5, 400), kivo::theme::inkSecondary, card);
    // This replaces the sheet that textLabel set, hence the colour again.
    desc->setStyleSheet(
        QStringLiteral("color: %1; line-height: 155%;").arg(kivo::colorName(kivo::theme::inkSecondary)));
    desc->setWordWrap(true);
    body->addWidget(desc);

    auto *tagRow = new QWidget(card);
    auto *flow = new kivo::FlowLayout(tagRow, 8, 8);
    // The status pill comes before the tags and is created even when statusPill is null. It gets
    // no text here; that is left to the caller.
    auto *status = new kivo::Pill(tagRow, kivo::Pill::Tag);
    flow->addWidget(status);
    for (const QString &tag : tags)
        flow->addWidget(tagPill(tag, tagRow));
    body->addWidget(tagRow);
    body->addStretch(1);

    grid->addWidget(card);
    if (statusPill)
        *statusPill = status;
    return card;
}

// A disabled card is dimmed, not clickable, marked with a pill and never connected to open. The id
// serves both as the argument of open and as the end of the object name: "abc" gives
// "vehicleCard_abc".
kivo::Card *makeVehicleCard(QObject *receiver, const QString &monogram, int variant, const QString &title,
                            const QString &text, bool enabled, const QString &id, const OpenById &open)
{
    auto *card = new kivo::Card(nullptr, 1);
    card->setObjectName(QStringLiteral("vehicleCard_") + id);
    card->setClickable(enabled);
    card->setMinimumHeight(220);
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->addWidget(new kivo::Monogram(monogram, kivo::Monogram::Variant(variant), 52, card));
    head->addStretch(1);
    if (!enabled) {
        // A free function has no tr(), so the translation context is spelled out; changing it
        // would lose the existing translations of this text.
        kivo::Pill *soon = tagPill(QCoreApplication::translate("MainWindow", "Coming soon"), card);
        soon->setObjectName(QStringLiteral("comingSoonPill"));
        soon->setHeight(26);
        head->addWidget(soon, 0, Qt::AlignTop);
    }
    body->addLayout(head);
    // The cards of a row share one height, and their descriptions wrap to
    // different line counts: the spare height goes below the text, so the
    // titles line up.
    body->addWidget(textLabel(title, spacedFont(18, 600, -0.27), kivo::theme::ink, card));
    body->addWidget(description(text, card));
    body->addStretch(1);

    if (!enabled) {
        card->setDimmed(true);
    } else if (open) {
        // The lambda copies open and id, since the references end with this call. With receiver as
        // context, the connection goes when either the card or the receiver is destroyed.
        QObject::connect(card, &kivo::Card::clicked, receiver, [open, id] { open(id); });
    }
    return card;
}

// Like an enabled vehicle card, but added to the grid here and with the stretch above the title,
// so the text sits at the bottom of the card and the monogram at the top.
kivo::Card *makeMotionCard(QWidget *content, kivo::ResponsiveGrid *grid, const QString &monogram,
                           const QString &title, const QString &text, const QString &id, QObject *receiver,
                           const OpenById &open)
{
    auto *card = new kivo::Card(content, 1);
    card->setObjectName(QStringLiteral("motionCard_") + id);
    card->setClickable(true);
    card->setMinimumHeight(220);
    QBoxLayout *body = card->bodyLayout();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(14);
    body->addWidget(new kivo::Monogram(monogram, kivo::Monogram::Info, 52, card), 0, Qt::AlignLeft);
    body->addStretch(1);
    body->addWidget(textLabel(title, spacedFont(18, 600, -0.27), kivo::theme::ink, card));
    body->addWidget(description(text, card));
    if (open)
        QObject::connect(card, &kivo::Card::clicked, receiver, [open, id] { open(id); });
    grid->addWidget(card);
    return card;
}

// Appends to the card's body, so several groups stack in the order of the calls. An empty list
// still adds the title and an empty row.
void addInfoPillGroup(kivo::Card *card, const QString &title, const QStringList &items)
{
    QBoxLayout *body = card->bodyLayout();
    body->addWidget(textLabel(title, kivo::uiFont(13, 600), kivo::theme::inkMuted, card));
    auto *row = new QWidget(card);
    auto *flow = new kivo::FlowLayout(row, 8, 8);
    for (const QString &item : items)
        flow->addWidget(tagPill(item, row));
    body->addWidget(row);
}

} // namespace velarc
