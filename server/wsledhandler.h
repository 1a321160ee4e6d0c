#pragma once

#include "server/wshandler.h"

namespace velarc {

struct LedSettings;
struct RgbColor;

// The receiver's LED strip of the active profile: each change edits a copy
// of the controller's record and hands it back whole; "trigger_led_config"
// sends it to the receiver, whose progress goes out as pushes.
class WsLedHandler : public WsHandler
{
    Q_OBJECT
public:
    WsLedHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    static QJsonObject settingsObject(const LedSettings &s);
    // The colour LED `index` shows in the record's mode.
    static RgbColor colorOfLed(const LedSettings &s, int index);

private:
    QJsonObject change(const QString &event, const QJsonObject &data, LedSettings &s, bool &store);
    QJsonObject triggerPush(const QString &event);
};

} // namespace velarc
