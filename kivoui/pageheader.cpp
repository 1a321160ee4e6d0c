/*
 * Lays out a left column, with the back button over the title, and a trailing row that a stretch
 * pushes to the right. Clicks on the button are passed on as backClicked.
 */
#include "kivoui/pageheader.h"

#include "kivoui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivo {

PageHeader::PageHeader(QWidget *parent)
    : QWidget(parent)
    , m_back(new QPushButton(this))
    , m_title(new QLabel(this))
    , m_trailing(new QHBoxLayout)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 18, 8, 22);
    outer->setSpacing(20);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    m_back->setProperty("back", true);
    m_back->setCursor(Qt::PointingHandCursor);
    // A hidden widget takes no room in the layout, so the title moves up until setBackText shows
    // the button.
    m_back->hide();
    connect(m_back, &QPushButton::clicked, this, &PageHeader::backClicked);
    column->addWidget(m_back, 0, Qt::AlignLeft);

    QFont font = uiFont(28, 600);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(theme::ink)));
    column->addWidget(m_title);

    outer->addLayout(column);
    outer->addStretch(1);
    m_trailing->setSpacing(10);
    // The trailing row was created without a parent; adding it here hands it to the outer layout.
    // It must come before setAlignment, which finds only layouts already added.
    outer->addLayout(m_trailing);
    outer->setAlignment(m_trailing, Qt::AlignBottom);
}

void PageHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void PageHeader::setBackText(const QString &text)
{
    if (text.isEmpty()) {
        m_back->setText(QString());
        m_back->hide();
        return;
    }
    m_back->setText(QChar(0x2190) + QStringLiteral("  ") + text);
    m_back->show();
}

} // namespace kivo
