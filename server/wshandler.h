#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace velarc {

class VelarcController;

// Base of the API handlers. A handler maps the events it lists onto the
// subsystem that owns them and answers synchronously; it keeps no state per
// client. The server delivers its pushes to the clients subscribed to them.
class WsHandler : public QObject
{
    Q_OBJECT
public:
    WsHandler(VelarcController *controller, QObject *parent = nullptr);
    ~WsHandler() override;

    // The event names this handler answers.
    virtual QStringList supportedEvents() const = 0;
    // The complete reply to one request, sent to the asking client unchanged.
    virtual QJsonObject handle(const QString &event, const QJsonObject &data) = 0;

    // {"event": "error", "source": event, "message": "Unhandled event in <word> handler"}
    static QJsonObject unhandledEvent(const QString &event, const QString &handlerWord);

    // Answers whether any client takes a push; the server sets it when the
    // handler is registered. Without one every push counts as wanted.
    using SubscriberQuery = std::function<bool(const QString &event)>;
    void setSubscriberQuery(SubscriberQuery query) { m_subscribed = std::move(query); }

signals:
    void pushEvent(QString event, QJsonObject data);

protected:
    VelarcController *controller() const { return m_controller; }
    // For pushes sent often (per frame, per tick): skip building their data
    // while nobody subscribes.
    bool hasSubscribers(const QString &event) const { return !m_subscribed || m_subscribed(event); }

private:
    VelarcController *m_controller;
    SubscriberQuery m_subscribed;
};

} // namespace velarc
