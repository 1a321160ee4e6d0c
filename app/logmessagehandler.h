#pragma once

#include <QString>
#include <QtGlobal>

// The program's Qt message handler: posts every message to the log router
// for the in-window console, then hands it unchanged to the handler it
// replaced, so standard error still gets every line.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

namespace velarc {

// Installs logMessageHandler and keeps the handler it replaces.
void installLogMessageHandler();
// Puts the kept handler back. Messages logged afterwards (static
// destruction, after the window and the application are gone) go straight
// to the platform output instead of to the router.
void restorePreviousMessageHandler();
QtMessageHandler previousMessageHandler();

} // namespace velarc
