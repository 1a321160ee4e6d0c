#pragma once

#include <QString>
#include <QStringList>

namespace velarc {

// The release notes on the info page, newest first.
struct ReleaseNote
{
    QString version;
    QString topic;
    QStringList items;
};

QList<ReleaseNote> releaseNotes();
// The notes as the info page shows them: a style block, then per release an
// h3 "v<version>" heading and a bold topic over a bullet list.
QString changelogHtml();

} // namespace velarc
