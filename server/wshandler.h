#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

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

signals:
    void pushEvent(QString event, QJsonObject data);

protected:
    VelarcController *controller() const { return m_controller; }

private:
    VelarcController *m_controller;
};

} // namespace velarc
