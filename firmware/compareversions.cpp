/*
 * Compares versions part by part from the left, and the first difference decides: 1.10 is newer
 * than 1.9, and 1.2 equals 1.2.0.
 */
#include "firmware/compareversions.h"

#include <QStringList>

namespace velarc {

namespace {

quint64 versionPart(const QStringList &parts, qsizetype i)
{
    if (i >= parts.size())
        return 0;
    const QString &part = parts.at(i);
    if (part.isEmpty())
        return 0;
    // Checked by hand because toULongLong() would also take a sign or surrounding spaces.
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const quint64 value = part.toULongLong(&ok);
    // Digits alone can still overflow 64 bits; such a part counts as 0.
    return ok ? value : 0;
}

} // namespace

int compareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = qMax(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 x = versionPart(pa, i);
        const quint64 y = versionPart(pb, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace velarc
