#pragma once

// Builders shared by the chooser and information pages of the main window.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QScrollArea;
class QWidget;

namespace kivo {
class Card;
class Pill;
class ResponsiveGrid;
} // namespace kivo

namespace velarc {

using OpenById = std::function<void(const QString &id)>;

// A scroll area (resizable, frameless, no horizontal bar) around widget.
QScrollArea *wrapInScrollArea(QWidget *widget);

// A titled scroll page with a responsive grid of cards (min. column 260).
QScrollArea *buildScrollPage(const QString &title, const QString &subtitle, QWidget **content,
                             kivo::ResponsiveGrid **grid);

// A large home card added to grid; its first pill (status, no text yet)
// comes back through statusPill.
kivo::Card *makeHomeCard(QWidget *content, kivo::ResponsiveGrid *grid, const QString &monogram, int variant,
                         const QString &title, const QString &subtitle, const QString &description,
                         const QStringList &tags, kivo::Pill **statusPill);

// A vehicle card without parent; a click on an enabled one calls open(id).
kivo::Card *makeVehicleCard(QObject *receiver, const QString &monogram, int variant, const QString &title,
                            const QString &description, bool enabled, const QString &id, const OpenById &open);

// A motion platform card added to grid; a click calls open(id).
kivo::Card *makeMotionCard(QWidget *content, kivo::ResponsiveGrid *grid, const QString &monogram,
                           const QString &title, const QString &description, const QString &id, QObject *receiver,
                           const OpenById &open);

// A titled group of tag pills in a card's body.
void addInfoPillGroup(kivo::Card *card, const QString &title, const QStringList &items);

} // namespace velarc
