/*
 * Starts Chromium as a child process and drives one page over a DevTools WebSocket. start() must
 * succeed first: it learns the socket address from a file in the profile folder, connects, opens a
 * page and stores the session id that call() adds to page commands. Commands look synchronous, but
 * send() runs the event loop until onMessage has stored the reply with the matching id. Messages
 * without an id are kept as events. Navigation, evaluation and screenshots are built on call() and
 * share m_lastError, which each command clears.
 */
#include "headlessbrowser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QNetworkProxy>
#include <QUrl>

#include <functional>

#include <unistd.h>

namespace kivotest {

namespace {

// The condition is tested before the deadline, so something already true succeeds even with a
// timeout of 0. Socket and process signals are delivered during qWait, so done() can depend on
// them.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

QString findBrowser()
{
    // Tried in order of preference; the first one found on PATH wins, and an empty result means
    // none was.
    for (const char *name : {"chromium-headless-shell", "chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

} // namespace

HeadlessBrowser::HeadlessBrowser(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &HeadlessBrowser::onMessage);
    // Gathered as it arrives, so that start() can quote it when the browser fails.
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_process.readAllStandardError(); });
}

HeadlessBrowser::~HeadlessBrowser()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        // A command to the browser itself, so it carries no session id.
        send(QStringLiteral("Browser.close"), {}, QString(), 3000);
        m_socket.close();
    }
    // Members are destroyed in reverse order, so the profile folder goes before m_process does.
    // The browser has to be gone by then, by force if it does not exit within 5 seconds.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HeadlessBrowser::start(int width, int height, QString *why)
{
    const QString browser = findBrowser();
    if (browser.isEmpty()) {
        *why = QStringLiteral("no chromium-headless-shell or chromium on PATH (./test.sh installs it)");
        return false;
    }
    // A port where nothing listens: anything the browser would proxy dies there.
    quint16 deadProxy = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // which leaves that port without a listener.
        probe.listen(QHostAddress::LocalHost, 0);
        deadProxy = probe.serverPort();
    }
    // Debugging port 0 likewise lets the browser choose, so several can run at once; the chosen
    // port is read back from the profile folder below.
    QStringList args{QStringLiteral("--headless"),
                     QStringLiteral("--user-data-dir=") + m_profile.path(),
                     QStringLiteral("--remote-debugging-address=127.0.0.1"),
                     QStringLiteral("--remote-debugging-port=0"),
                     QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(deadProxy),
                     QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-default-apps"),
                     QStringLiteral("--disable-extensions"),
                     QStringLiteral("--disable-sync"),
                     QStringLiteral("--disable-domain-reliability"),
                     QStringLiteral("--disable-client-side-phishing-detection"),
                     QStringLiteral("--disable-breakpad"),
                     QStringLiteral("--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication"),
                     QStringLiteral("--no-first-run"),
                     QStringLiteral("--no-default-browser-check"),
                     QStringLiteral("--no-pings"),
                     QStringLiteral("--metrics-recording-only"),
                     QStringLiteral("--password-store=basic"),
                     QStringLiteral("--use-mock-keychain"),
                     QStringLiteral("--disable-gpu"),
                     QStringLiteral("--mute-audio"),
                     QStringLiteral("--hide-scrollbars"),
                     QStringLiteral("--window-size=%1,%2").arg(width).arg(height)};
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox"); // the sandbox refuses to run as root
    args << QStringLiteral("about:blank");
    m_process.start(browser, args);
    if (!m_process.waitForStarted(20000)) {
        *why = QStringLiteral("%1 did not start: %2").arg(browser, m_process.errorString());
        return false;
    }

    // The browser writes its port and path here once DevTools listens.
    const QString portFile = m_profile.filePath(QStringLiteral("DevToolsActivePort"));
    QStringList lines;
    // Also ends the wait when the process has died, rather than using up the 30 seconds. A true
    // result is therefore not proof of success, and the number of lines is tested again
    // afterwards.
    const bool listening = waitUntil([&] {
        QFile f(portFile);
        if (m_process.state() == QProcess::NotRunning || !f.open(QIODevice::ReadOnly))
            return m_process.state() == QProcess::NotRunning;
        lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The file may be read while it is still being written; both the port and the path are
        // needed.
        return lines.size() >= 2;
    }, 30000);
    if (!listening || lines.size() < 2) {
        *why = QStringLiteral("%1 gave no DevTools port; stderr: %2").arg(browser, stderrText());
        return false;
    }
    const QUrl ws(QStringLiteral("ws://127.0.0.1:%1%2").arg(lines.at(0).trimmed(), lines.at(1).trimmed()));
    // Keeps an application-wide proxy setting away from this loopback connection.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    m_socket.open(ws);
    if (!waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 20000)) {
        *why = QStringLiteral("no DevTools connection to %1: %2").arg(ws.toString(), m_socket.errorString());
        return false;
    }

    // There is no page session yet, so both commands go to the browser. If creating the target
    // fails, the id passed on is missing, attaching fails too and the empty session id below
    // reports it.
    const QJsonObject target = send(QStringLiteral("Target.createTarget"),
                                    {{QStringLiteral("url"), QStringLiteral("about:blank")}}, QString(), 20000);
    const QJsonObject attached = send(QStringLiteral("Target.attachToTarget"),
                                      {{QStringLiteral("targetId"), target.value("targetId")},
                                       {QStringLiteral("flatten"), true}},
                                      QString(), 20000);
    // With flatten set, page messages share this one socket and are told apart by a top-level
    // sessionId, which send() inserts.
    m_sessionId = attached.value("sessionId").toString();
    if (m_sessionId.isEmpty()) {
        *why = QStringLiteral("could not open a page: %1").arg(m_lastError);
        return false;
    }
    // DevTools sends a domain's events only once it is enabled, so this comes before any
    // navigation whose events a test wants to see.
    call(QStringLiteral("Page.enable"));
    call(QStringLiteral("Runtime.enable"));
    call(QStringLiteral("Network.enable"));
    call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
         {{QStringLiteral("width"), width}, {QStringLiteral("height"), height},
          {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), true}});
    // On an error the comma expression copies it to *why and yields false.
    return m_lastError.isEmpty() || (*why = m_lastError, false);
}

QJsonObject HeadlessBrowser::call(const QString &method, const QJsonObject &params, int timeoutMs)
{
    return send(method, params, m_sessionId, timeoutMs);
}

QJsonObject HeadlessBrowser::send(const QString &method, const QJsonObject &params, const QString &sessionId,
                                  int timeoutMs)
{
    m_lastError.clear();
    // Ids count up and are not reused. A reply that comes after its timeout stays in m_replies and
    // cannot be mistaken for the answer to a later command.
    const int id = ++m_nextId;
    QJsonObject msg{{QStringLiteral("id"), id}, {QStringLiteral("method"), method},
                    {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        msg.insert(QStringLiteral("sessionId"), sessionId);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    // Events and other replies may arrive during this wait; only the reply with this id ends it.
    if (!waitUntil([&] { return m_replies.contains(id); }, timeoutMs)) {
        m_lastError = QStringLiteral("%1: no answer in %2 ms").arg(method).arg(timeoutMs);
        return {};
    }
    const QJsonObject reply = m_replies.take(id);
    // This covers commands that the browser rejects. An exception thrown by page script comes
    // inside a normal result and is handled in eval().
    if (reply.contains(QStringLiteral("error"))) {
        m_lastError = method + QStringLiteral(": ")
                      + QString::fromUtf8(QJsonDocument(reply.value("error").toObject()).toJson(QJsonDocument::Compact));
        return {};
    }
    return reply.value("result").toObject();
}

void HeadlessBrowser::onMessage(const QString &text)
{
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    // Only replies carry an id. Events pile up for the life of the object, so events() also
    // returns those of earlier pages.
    if (msg.contains(QStringLiteral("id")))
        m_replies.insert(msg.value("id").toInt(), msg);
    else
        m_events.append({msg.value("method").toString(), msg.value("params").toObject()});
}

bool HeadlessBrowser::navigate(const QString &url)
{
    call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
    // A failed command skips the wait, which would otherwise test the page that was there before.
    return m_lastError.isEmpty() && waitFor(QStringLiteral("document.readyState === 'complete'"));
}

QJsonValue HeadlessBrowser::eval(const QString &expression)
{
    // returnByValue asks for the value as JSON instead of a handle to an object in the page.
    const QJsonObject r = call(QStringLiteral("Runtime.evaluate"),
                               {{QStringLiteral("expression"), expression},
                                {QStringLiteral("returnByValue"), true},
                                {QStringLiteral("awaitPromise"), true}});
    // The command itself succeeded here, so send() left m_lastError empty; without this a script
    // exception would look like a missing value.
    if (r.contains(QStringLiteral("exceptionDetails")))
        m_lastError = QString::fromUtf8(QJsonDocument(r.value("exceptionDetails").toObject()).toJson());
    return r.value("result").toObject().value("value");
}

bool HeadlessBrowser::waitFor(const QString &expression, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // toBool() is false for anything but a JSON boolean, so a truthy string such as "abc"
        // needs the !! to count. The parentheses keep an expression like a || b whole. An
        // evaluation that fails counts as not yet true and is tried again.
        if (eval(QStringLiteral("!!(") + expression + QLatin1Char(')')).toBool())
            return true;
        // Checked between evaluations only, so one slow evaluation can run past timeoutMs, up to
        // the limit of its own call.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

QByteArray HeadlessBrowser::screenshot()
{
    const QJsonObject r = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}});
    // The image arrives as base64 text. After a failed command the field is missing and the result
    // is an empty array; lastError() has the reason.
    return QByteArray::fromBase64(r.value("data").toString().toLatin1());
}

QList<HeadlessBrowser::Event> HeadlessBrowser::events(const QString &method) const
{
    QList<Event> out;
    // Copies matches in order of arrival and removes nothing, so repeated calls see the same
    // events again.
    for (const Event &e : m_events) {
        if (e.method == method)
            out.append(e);
    }
    return out;
}

} // namespace kivotest
