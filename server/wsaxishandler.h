/*
 * Declares a WebSocket handler that answers named events with JSON objects and converts axis,
 * shifter and wheel settings to and from their JSON form. The static functions do conversions that
 * need no handler instance, while the private methods that take an event name return a JSON
 * object, as handle() does. Slots bring in detection results, mode changes and force feedback
 * levels between requests. Trim values, the last level and two timers persist in the object from
 * one call to the next.
 */
#pragma once

#include "server/wshandler.h"

#include <QJsonArray>

class QTimer;

namespace velarc {

// Forward declarations are enough here because the structs appear as references or return types;
// code that calls readAxisMapping() or readShifterMapping() needs the full definitions.
struct AxisMapping;
struct AxisSettings;
struct ShifterMapping;

// The car's input configuration over the API: axis settings, ESC mode,
// axis and shifter mappings, button and shifter detection and the live
// steering trim; also the wheel's force feedback and the motion output.
class WsAxisHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int FfbLevelFlushMs = 66;
    static constexpr int FfbTestPulseMs = 500;
    static constexpr int MinMotionPort = 1024;
    static constexpr int MaxMotionPort = 65535;

    WsAxisHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    // The wire formats (also exchanged between stations).
    QJsonObject axisSettingsObject() const;
    // Writes into the caller's settings, where readAxisMapping() returns a new value, so a field
    // it does not assign keeps what the caller had in it.
    static void readAxisSettings(const QJsonObject &o, AxisSettings &s);
    static QJsonObject axisMappingObject(const AxisMapping &m);
    static AxisMapping readAxisMapping(const QJsonObject &o);
    static ShifterMapping readShifterMapping(const QJsonValue &buttonIndex);
    static QJsonArray presets();
    static QString gearName(int position);
    QJsonObject wheelFfbObject() const;
    QJsonObject motionOutputObject() const;

    bool isTrimPending() const { return m_trimPending; }

    // Test seams.
    void setFfbTimings(int levelFlushMs, int testPulseMs);

public slots:
    void onShifterDetectionStarted(int gearIndex);
    void onShifterDetectionResult(int gearIndex, int buttonIndex, bool success);
    void onShifterMappingChanged();
    void onReverseModeChanged(bool active);
    void onButtonDetectionStarted(const QString &deviceName);
    void onButtonDetectionResult(int buttonIndex, bool success);
    void onFfbLevel(float level);

private:
    QJsonObject setTrimLive(const QString &event, const QJsonObject &data);
    QJsonObject revertTrim(const QString &event);
    QJsonObject setEscMode(const QString &event, const QJsonObject &data);
    QJsonObject setWheelFfb(const QString &event, const QJsonObject &data);
    QJsonObject checkWheelFfb(const QString &event);
    QJsonObject testWheelFfb(const QString &event, const QJsonObject &data);
    QJsonObject setMotionOutput(const QString &event, const QJsonObject &data);
    QJsonObject startShifterDetection(const QString &event, const QJsonObject &data);
    QJsonObject startButtonDetection(const QString &event, const QJsonObject &data);
    void flushFfbLevel();

    bool m_trimPending = false;
    int m_savedLeft = 0;
    int m_savedCenter = 0;
    int m_savedRight = 0;

    // Neither timer pointer has a default value, so the constructor must set both before a slot or
    // request can use them.
    QTimer *m_ffbLevelTimer;
    QTimer *m_ffbTestTimer;
    float m_lastFfbLevel = 0.0f;
    bool m_levelPending = false;
};

} // namespace velarc
