#pragma once

// What a dialog shows, widget by widget, in tree order: two dialogs built
// different ways compare equal when they show the same.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace kivotest {

inline QString describeTreeItem(const QTreeWidgetItem *item)
{
    QString out(QLatin1Char('['));
    for (int c = 0; c < item->columnCount(); ++c)
        out += item->text(c) + QLatin1Char('|');
    out += QString::number(item->checkState(0));
    for (int i = 0; i < item->childCount(); ++i)
        out += describeTreeItem(item->child(i));
    return out + QLatin1Char(']');
}

inline QStringList describeWidgets(QWidget *root)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        QString line = QStringLiteral("%1 '%2' hidden=%3 enabled=%4")
                           .arg(QLatin1String(w->metaObject()->className()), w->objectName())
                           .arg(w->isHidden())
                           .arg(w->isEnabled());
        if (auto *l = qobject_cast<QLabel *>(w))
            line += QStringLiteral(" text=") + l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            line += QStringLiteral(" text=%1 checked=%2").arg(b->text()).arg(b->isChecked());
        if (auto *s = qobject_cast<QAbstractSlider *>(w))
            line += QStringLiteral(" range=%1..%2 value=%3").arg(s->minimum()).arg(s->maximum()).arg(s->value());
        if (auto *s = qobject_cast<QSpinBox *>(w))
            line += QStringLiteral(" range=%1..%2 value=%3").arg(s->minimum()).arg(s->maximum()).arg(s->value());
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            line += QStringLiteral(" items=%1 current=%2 |").arg(c->count()).arg(c->currentText());
            for (int i = 0; i < c->count(); ++i)
                line += c->itemText(i) + QLatin1Char('|');
        }
        if (auto *p = qobject_cast<QProgressBar *>(w))
            line += QStringLiteral(" range=%1..%2 value=%3").arg(p->minimum()).arg(p->maximum()).arg(p->value());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            line += QStringLiteral(" text=%1 placeholder=%2").arg(e->text(), e->placeholderText());
        // Lines only: a log's lines carry the time they arrived.
        if (auto *e = qobject_cast<QPlainTextEdit *>(w))
            line += QStringLiteral(" lines=%1 placeholder=%2").arg(e->blockCount()).arg(e->placeholderText());
        if (auto *t = qobject_cast<QTreeWidget *>(w)) {
            line += QStringLiteral(" header=") + describeTreeItem(t->headerItem());
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                line += describeTreeItem(t->topLevelItem(i));
        }
        if (auto *t = qobject_cast<QTabWidget *>(w)) {
            line += QStringLiteral(" current=%1 tabs=").arg(t->currentIndex());
            for (int i = 0; i < t->count(); ++i)
                line += t->tabText(i) + QLatin1Char('|');
        }
        if (!w->styleSheet().isEmpty())
            line += QStringLiteral(" sheet=") + w->styleSheet();
        if (!w->toolTip().isEmpty())
            line += QStringLiteral(" tip=") + w->toolTip();
        out << line;
    }
    return out;
}

// The same, once the dialog is on screen and laid out: scroll bars follow
// the size the dialog really has.
inline QStringList describeShownDialog(QDialog *dialog)
{
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return {QStringLiteral("not exposed")};
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return describeWidgets(dialog);
}

// The widgets Tab reaches, in order from the window round (the first one is
// where the focus starts): each by its object name, else its class and text.
inline QStringList describeTabOrder(QWidget *window)
{
    QStringList out;
    for (QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        QString name = w->objectName();
        if (name.isEmpty()) {
            name = QLatin1String(w->metaObject()->className());
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                name += QLatin1Char(' ') + b->text();
        }
        out << name;
    }
    return out;
}

} // namespace kivotest
