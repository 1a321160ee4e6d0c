#pragma once

#include <QByteArray>
#include <QString>

namespace velarc {

// Splits complete lines off the front of buf and hands each non-empty one,
// without its terminator, to emitLine. A listener may delete the owner of
// buf: emitLine returns false then and buf is not touched again.
template<typename Emit>
bool takeTextLines(QByteArray &buf, Emit emitLine)
{
    qsizetype nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
        QByteArray line = buf.left(nl);
        buf.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !emitLine(QString::fromUtf8(line)))
            return false;
    }
    return true;
}

} // namespace velarc
