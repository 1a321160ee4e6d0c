/*
 * Builds the numbered PNG paths of a snapshot run and parses the requested window size. The path
 * functions share one zero-padded prefix, so pages, sidebar and dialogs sort by name in number
 * order.
 */
#include "app/snapshotplan.h"

#include <QDir>
#include <QStringList>

namespace velarc::snapshot {

namespace {

// Pads to at least two digits: 8 gives "08" and 31 stays "31".
QString numbered(int number)
{
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

} // namespace

QString pageFile(const QString &dir, int number, const QString &name)
{
    return QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(numbered(number), name));
}

QString sidebarFile(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral("%1-sidebar-collapsed.png").arg(numbered(SidebarNumber)));
}

QString dialogFile(const QString &dir, int number, const QString &name)
{
    return QDir(dir).filePath(QStringLiteral("%1-dlg-%2.png").arg(numbered(number), name));
}

std::optional<QSize> parseWindowSize(const QString &value)
{
    // Empty parts are kept so that a stray separator counts: "1x2x" gives three parts and is
    // refused, not read as 1 by 2.
    const QStringList parts = value.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts[0].toInt(&okWidth, 10);
    const int height = parts[1].toInt(&okHeight, 10);
    // toInt accepts a minus sign, so "-5x10" converts and needs the sign test; overflow already
    // clears the ok flag.
    if (!okWidth || !okHeight || width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

} // namespace velarc::snapshot
