/*
 * Fills a page with one translated line of text at the top and finds that label again by its
 * object name when the text is asked for.
 */
#include "app/placeholderpage.h"

#include "kivoui/kithelpers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace velarc {

PlaceholderPage::PlaceholderPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 12);
    // Text is only marked for translation where it is declared, so the lookup happens here and
    // must use the same context.
    QLabel *label = kivo::makeLabel(QCoreApplication::translate("velarc::PlaceholderPage", Text), "subline", this);
    label->setObjectName(QStringLiteral("placeholderText"));
    layout->addWidget(label);
    layout->addStretch(1);
}

QString PlaceholderPage::text() const
{
    auto *label = findChild<QLabel *>(QStringLiteral("placeholderText"));
    return label ? label->text() : QString();
}


} // namespace velarc
