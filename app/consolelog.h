#pragma once

// The in-window log console's line rules, shared by log lines and received
// data: the formats, the level words and the 500-block bound.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QtGlobal>

class QTextEdit;

namespace velarc::console {

inline constexpr int MaxBlocks = 500;
inline constexpr int TrimLines = 100;
inline constexpr const char *TimeFormat = "hh:mm:ss.zzz";

QString levelWord(QtMsgType type);
// "[%1] %2: %3", filled in one step so "%1" inside the message stays literal.
QString logLine(QtMsgType type, const QString &message, const QTime &time = QTime::currentTime());
// "[%1] RX: %2".
QString receiveLine(const QString &text, const QTime &time = QTime::currentTime());
// Upper-case two-digit hex bytes, single blanks between, none trailing.
QString hexBytes(const QByteArray &data);

// Appends a paragraph, scrolls to it and, past MaxBlocks, removes the oldest
// TrimLines laid-out lines. Nothing when console is null.
void appendLine(QTextEdit *console, const QString &line);

// Lines for a console that is often out of sight (a hidden card, another
// page): while it cannot be seen they wait here, within the same bound,
// and they all show when it does. Laying out a document nobody sees costs
// the GUI thread for every chunk the transmitter sends. Owned by the console.
class ConsoleFeed : public QObject
{
public:
    explicit ConsoleFeed(QTextEdit *console);

    void append(const QString &line);
    // Empties the console and drops the waiting lines.
    void clear();
    qsizetype waiting() const { return m_waiting.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void flush();

    QTextEdit *m_console;
    QStringList m_waiting;
};

} // namespace velarc::console
