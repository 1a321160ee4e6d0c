#pragma once

#include "server/wshandler.h"

namespace velarc {

struct ButtonMapping;

// Reads and edits the button mappings of the running bridge; every change
// goes to the controller as one whole set. Pushes nothing.
class WsButtonHandler : public WsHandler
{
    Q_OBJECT
public:
    WsButtonHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    // The wire form: ten keys, no extra buttons, "startValue" defaults to 1024
    // (unlike the profile file's reader).
    static QJsonObject toWire(const ButtonMapping &m);
    static ButtonMapping fromWire(const QJsonObject &o);
};

} // namespace velarc
