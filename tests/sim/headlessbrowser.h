#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>

namespace kivotest {

// Headless Chromium driven over its DevTools protocol: a private profile,
// no background networking, every proxied request sent to a dead proxy (so
// only loopback, which Chromium never proxies, is reachable), one page.
class HeadlessBrowser : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString method;
        QJsonObject params;
    };

    explicit HeadlessBrowser(QObject *parent = nullptr);
    ~HeadlessBrowser() override;

    // Starts the browser and opens one page at the given viewport. False with
    // the reason in *why when the browser cannot be found or started.
    bool start(int width, int height, QString *why);

    // One DevTools command on the page; the "result" object, or an empty
    // object with the error in lastError().
    QJsonObject call(const QString &method, const QJsonObject &params = {}, int timeoutMs = 20000);
    QString lastError() const { return m_lastError; }

    bool navigate(const QString &url);
    // A JavaScript expression's value (promises awaited).
    QJsonValue eval(const QString &expression);
    // Until the expression is truthy, re-evaluated every 50 ms.
    bool waitFor(const QString &expression, int timeoutMs = 20000);
    QByteArray screenshot(); // PNG of the viewport

    QList<Event> events() const { return m_events; }
    QList<Event> events(const QString &method) const;
    QString stderrText() const { return QString::fromLocal8Bit(m_stderr); }

private:
    QJsonObject send(const QString &method, const QJsonObject &params, const QString &sessionId, int timeoutMs);
    void onMessage(const QString &text);

    QProcess m_process;
    QTemporaryDir m_profile;
    QWebSocket m_socket;
    QByteArray m_stderr;
    QString m_sessionId;
    int m_nextId = 0;
    QHash<int, QJsonObject> m_replies;
    QList<Event> m_events;
    QString m_lastError;
};

} // namespace kivotest
