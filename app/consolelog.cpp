#include "app/consolelog.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace velarc::console {

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DBG");
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
        return QStringLiteral("CRIT");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    default:
        return QStringLiteral("LOG");
    }
}

QString logLine(QtMsgType type, const QString &message, const QTime &time)
{
    return QStringLiteral("[%1] %2: %3").arg(time.toString(QLatin1String(TimeFormat)), levelWord(type), message);
}

QString receiveLine(const QString &text, const QTime &time)
{
    return QStringLiteral("[%1] RX: %2").arg(time.toString(QLatin1String(TimeFormat)), text);
}

QString hexBytes(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex(' ').toUpper());
}

namespace {

// Adds text at the end, its lines as blocks of their own, and trims the
// oldest lines past MaxBlocks, TrimLines at a time.
void insertLines(QTextEdit *console, const QString &text)
{
    QTextDocument *doc = console->document();
    // A log is never undone, and an undo history would keep every line it
    // ever showed, the trimmed ones too, for as long as the window lives.
    if (doc->isUndoRedoEnabled())
        doc->setUndoRedoEnabled(false);
    // Plain text: a received line or log message is never read as markup.
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        end.insertBlock();
    end.insertText(text);
    const int excess = doc->blockCount() - MaxBlocks;
    if (excess > 0) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                            (excess + TrimLines - 1) / TrimLines * TrimLines);
        cursor.removeSelectedText();
    }
    if (QScrollBar *bar = console->verticalScrollBar())
        bar->setValue(bar->maximum());
}

} // namespace

void appendLine(QTextEdit *console, const QString &line)
{
    if (console)
        insertLines(console, line);
}

ConsoleFeed::ConsoleFeed(QTextEdit *console)
    : QObject(console)
    , m_console(console)
{
    console->installEventFilter(this);
}

void ConsoleFeed::append(const QString &line)
{
    if (m_console->isVisible()) {
        appendLine(m_console, line);
        return;
    }
    m_waiting.append(line);
    if (m_waiting.size() > MaxBlocks)
        m_waiting.remove(0, TrimLines);
}

void ConsoleFeed::clear()
{
    m_waiting.clear();
    m_console->clear();
}

bool ConsoleFeed::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_console && event->type() == QEvent::Show)
        flush();
    return QObject::eventFilter(watched, event);
}

void ConsoleFeed::flush()
{
    if (m_waiting.isEmpty())
        return;
    // One insertion for all of them; each line its own block, as appended.
    insertLines(m_console, m_waiting.join(QLatin1Char('\n')));
    m_waiting.clear();
}

} // namespace velarc::console
