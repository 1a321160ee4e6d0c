/*
 * Creates styled widgets that share one look: each builder sets the property, object name or
 * inline style that decides the appearance and returns the widget to its caller, with the given
 * parent as its Qt owner.
 */
#include "link/ui/dialogbuilders.h"

#include "kivoui/wraplabel.h"

#include <QFrame>
#include <QLabel>

namespace velarc {

QFrame *makeDialogCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setProperty("dlgCard", true);
    return card;
}

QLabel *makeSectionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("h2"));
    return label;
}

QLabel *makeHintLabel(const QString &text, QWidget *parent)
{
    auto *label = new kivo::WrapLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    return label;
}

} // namespace velarc
