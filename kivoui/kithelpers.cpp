/*
 * Builds small preconfigured widgets, layouts and icons for the rest of the user interface. The
 * widget factories leave their look to dynamic properties such as role, primary and hairline, and
 * the caller parents or places the result. sectionHeader assembles its labels with the label
 * factories, and the visibility toggle draws its face with chevronIcon. The functions share no
 * state; the toggle alone can keep its own, in QSettings.
 */
#include "kivoui/kithelpers.h"

#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace kivo {

QLabel *makeLabel(const QString &text, const char *role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Set before the widget is first polished, so a style sheet selector on the property matches
    // without a repolish; a null role leaves the property unset.
    if (role)
        label->setProperty("role", QString::fromLatin1(role));
    return label;
}

QLabel *makeWrapLabel(const QString &text, const char *role, QWidget *parent)
{
    auto *label = new WrapLabel(text, parent);
    if (role)
        label->setProperty("role", QString::fromLatin1(role));
    return label;
}

QPushButton *makeButton(const QString &text, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    if (primary)
        button->setProperty("primary", true);
    return button;
}

QHBoxLayout *sectionHeader(const QString &title, const QString &subtitle, QWidget *trailing, QLabel **titleOut,
                           QLabel **subtitleOut)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    QLabel *titleLabel = makeLabel(title, "h2");
    column->addWidget(titleLabel);
    QLabel *subtitleLabel = nullptr;
    // Null, not empty, means no subtitle: an empty but non-null string still makes the label,
    // which the caller can fill later through subtitleOut.
    if (!subtitle.isNull()) {
        subtitleLabel = makeWrapLabel(subtitle, "muted");
        column->addWidget(subtitleLabel);
    }
    row->addLayout(column, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignTop);
    if (titleOut)
        *titleOut = titleLabel;
    if (subtitleOut)
        *subtitleOut = subtitleLabel;
    return row;
}

QFrame *makeHairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("hairline", true);
    line->setFixedHeight(1);
    return line;
}

QIcon chevronIcon(bool expanded)
{
    QIcon icon;
    for (int ratio : {1, 2}) {
        const int side = int(std::lround(14.0 * ratio));
        QPixmap pixmap(side, side);
        // With the ratio set, the painter works in 14 by 14 logical units, so the same points
        // serve both the 14 and the 28 pixel pixmap.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::inkSecondary, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (expanded) {
            const QPointF points[] = {{3, 9}, {7, 5}, {11, 9}};
            p.drawPolyline(points, 3);
        } else {
            const QPointF points[] = {{3, 5.5}, {7, 9.5}, {11, 5.5}};
            p.drawPolyline(points, 3);
        }
        p.end();
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return icon;
}

QPushButton *makeVisibilityToggle(QWidget *target, bool defaultVisible, const QString &settingsKey, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setProperty("iconRound", true);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(14, 14));

    bool shown = defaultVisible;
    if (!settingsKey.isEmpty()) {
        QSettings settings;
        shown = settings.value(settingsKey, defaultVisible).toBool();
    }
    // The target may go before the button does.
    auto apply = [guard = QPointer<QWidget>(target), button](bool visible) {
        if (guard)
            guard->setVisible(visible);
        button->setIcon(chevronIcon(visible));
        button->setToolTip(visible ? QCoreApplication::translate("kivo", "Hide")
                                   : QCoreApplication::translate("kivo", "Show"));
    };
    // Checked before the connection is made, so restoring the state does not write it back to the
    // settings. apply() is then called by hand, as no toggled handler has run.
    button->setChecked(shown);
    apply(shown);
    // Both the connection's context and the raw pointer in apply are the button itself, so the
    // handler cannot outlive it.
    QObject::connect(button, &QPushButton::toggled, button, [apply, settingsKey](bool on) {
        apply(on);
        if (!settingsKey.isEmpty()) {
            QSettings settings;
            settings.setValue(settingsKey, on);
        }
    });
    return button;
}

QVariantAnimation *loopingAnimation(QObject *parent, int periodMs)
{
    auto *animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(periodMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    // A loop count of -1 runs until stop(); with a period of 1000 ms the value is 0.25 after 250
    // ms and falls back to 0 at each new loop.
    animation->setLoopCount(-1);
    return animation;
}

void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label && label->text() != text)
        label->setText(text);
}

void setTextIfChanged(QAbstractButton *button, const QString &text)
{
    if (button && button->text() != text)
        button->setText(text);
}

} // namespace kivo
