#pragma once

// The in-window log console's line rules, shared by log lines and received
// data: the formats, the level words and the 500-block bound.

#include <QByteArray>
#include <QString>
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

} // namespace velarc::console
