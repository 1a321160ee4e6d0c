#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velarc {

class VelarcController;

// The receiver's own settings over its USB console and over CRSF. It talks
// to the controller only through the controller's signals and operations.
class ReceiverConfigManager : public QObject
{
    Q_OBJECT
public:
    ReceiverConfigManager(VelarcController *controller, QObject *parent);

    // Called for every received CRSF frame type.
    void noteTelemetryFrame(quint8 type);
    // Whether the receiver's motion-sensor mode is on.
    bool motionSensorsActive() const;

signals:
    void capsChanged();

private:
    void onReceiverLine(const QString &line);
    void onReceiverConnectedChanged(bool connected);

    VelarcController *m_controller = nullptr;
    // The receiver's last settings report over USB, key to value text.
    QVariantMap m_usbReport;
};

} // namespace velarc
