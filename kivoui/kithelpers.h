#pragma once

// Small factories used by every page and dialog.

#include <QString>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QIcon;
class QLabel;
class QObject;
class QPushButton;
class QVariantAnimation;
class QWidget;

namespace kivo {

QLabel *makeLabel(const QString &text, const char *role = nullptr, QWidget *parent = nullptr);
// The same, word-wrapped (a kivo::WrapLabel).
QLabel *makeWrapLabel(const QString &text, const char *role = nullptr, QWidget *parent = nullptr);
QPushButton *makeButton(const QString &text, bool primary = false, QWidget *parent = nullptr);
QHBoxLayout *sectionHeader(const QString &title, const QString &subtitle = QString(), QWidget *trailing = nullptr,
                           QLabel **titleOut = nullptr, QLabel **subtitleOut = nullptr);
QFrame *makeHairline(QWidget *parent = nullptr);
QPushButton *makeVisibilityToggle(QWidget *target, bool defaultVisible, const QString &settingsKey,
                                  QWidget *parent = nullptr);
QIcon chevronIcon(bool expanded);
// 0.0 -> 1.0, linear, looping for ever; not started.
QVariantAnimation *loopingAnimation(QObject *parent, int periodMs);
// For refreshes that run many times a second: a label or button is laid out
// and repainted again on every setText, even with the same text.
void setTextIfChanged(QLabel *label, const QString &text);
void setTextIfChanged(QAbstractButton *button, const QString &text);

} // namespace kivo
