/*
 * Turns wheel, pedal, shifter and helicopter input into radio channel values, and spreads what
 * comes back from the radio to the objects that use it. Outgoing data starts at the transmit timer
 * slot, runs through a car tick or a helicopter tick that works on one shared channel set, and
 * leaves as a frame. Incoming transmitter bytes go to m_link, CRSF telemetry frames to
 * m_telemetry, and car motion and link statistics also to m_ffb. Receiver console text takes a
 * path of its own and is assembled into lines here.
 */
#pragma once

#include "core/axissettings.h"
#include "core/buttonmapping.h"
#include "core/carthrottlepipeline.h"
#include "core/crsftelemetry.h"
#include "core/deviceconnection.h"
#include "core/ffbcheckresult.h"
#include "core/helicopterconfig.h"
#include "core/inputdetection.h"
#include "core/inputdeviceinfo.h"
#include "core/ledsettings.h"
#include "core/ledstrippush.h"
#include "core/loungestate.h"
#include "core/rcchannels.h"
#include "core/receiverffbstate.h"
#include "core/serialportentry.h"
#include "core/telemetryintake.h"
#include "core/transmitterlink.h"
#include "core/wheelffbsettings.h"
#include "core/wheelforcefeedback.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class QTimer;

namespace velarc {

// These classes appear below only as pointers, so a forward declaration is enough. A source file
// that calls through one of the getters has to include that class's header itself. The duty
// classes are different: inline functions below call into them, which is why their full headers
// are included above.
class CrsfProtocol;
class DeviceSecurity;
class ElrsParameterManager;
class InputDevice;
class MotionTelemetrySender;
class ProfileManager;
class ReceiverConfigManager;
class SteeringMonitor;
class VelarcSerialPort;

// The bridge controller: owns the input devices, the serial ports and the
// protocol objects, holds the live settings of the active profile, and
// streams the 16 channels to the transmitter every 7 ms while running. The
// one object through which pages, dialogs and API handlers read state and
// change settings. GUI thread only.
//
// Its duties are classes of their own, each holding its own state: the
// transmitter link (TransmitterLink), telemetry and the sensor table
// (TelemetryIntake), the wheel's force feedback (WheelForceFeedback), the
// LED strip push (LedStripPush) and the button and shifter detection
// (InputDetection). The functions and signals of those duties here forward.
class VelarcController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool autoStartEnabled READ autoStartEnabled WRITE setAutoStartEnabled NOTIFY autoStartEnabledChanged)
    Q_PROPERTY(bool serialConnected READ isSerialConnected NOTIFY serialConnectedChanged)
    Q_PROPERTY(QString serialPortName READ serialPortName NOTIFY serialPortNameChanged)
    Q_PROPERTY(uint frameCount READ frameCount NOTIFY frameCountChanged)
    Q_PROPERTY(float steering READ steering NOTIFY inputChanged)
    Q_PROPERTY(float throttle READ throttle NOTIFY inputChanged)
    Q_PROPERTY(float brake READ brake NOTIFY inputChanged)

public:
    // The constants that name another class are aliases, not copies typed in by hand. Change the
    // value in the class that owns it and both names follow; a literal put here would let the two
    // drift apart.
    static constexpr int TransmitIntervalMs = RcChannels::FrameIntervalMs;
    static constexpr int MonitorIntervalMs = 16;
    static constexpr int KeepaliveIntervalMs = TransmitterLink::KeepaliveIntervalMs;
    static constexpr int CarLinkWatchdogMs = TelemetryIntake::CarLinkWatchdogMs;
    static constexpr int SensorFlushMs = TelemetryIntake::SensorFlushMs;
    static constexpr int FfbTickMs = WheelForceFeedback::TickMs;
    static constexpr int ReceiverFfbWindowMs = WheelForceFeedback::ReceiverWindowMs;
    // This is not the silence limit of the race-control watchdog. That limit comes from the
    // caller, as timeoutMs in setLoungeWatchdog().
    static constexpr int LoungeWatchdogMs = 250;
    static constexpr int IdReplyTimeoutMs = TransmitterLink::IdReplyTimeoutMs;
    static constexpr int IdRetryTimeoutMs = TransmitterLink::IdRetryTimeoutMs;
    static constexpr int IdQueryRetries = TransmitterLink::IdQueryRetries;
    static constexpr int KeepaliveSilenceMs = TransmitterLink::KeepaliveSilenceMs;
    static constexpr int ReconnectIntervalMs = TransmitterLink::ReconnectIntervalMs;
    static constexpr int ReconnectAttempts = TransmitterLink::ReconnectAttempts;
    static constexpr int TxLineBufferLimit = TransmitterLink::LineBufferLimit;
    static constexpr int TxLineBufferKeep = TransmitterLink::LineBufferKeep;
    // The receiver's two buffer sizes are literals here, unlike the transmitter's, because the
    // buffer they belong to, m_rxLineBuffer, is a member of this class. The transmitter's line
    // buffer limits belong to TransmitterLink.
    static constexpr int RxLineBufferLimit = 1024;
    static constexpr int RxLineBufferKeep = 512;
    static constexpr int WifiFirstWriteMs = TransmitterLink::WifiFirstWriteMs;
    static constexpr int WifiSecondWriteMs = TransmitterLink::WifiSecondWriteMs;
    static constexpr int WifiEndMs = TransmitterLink::WifiEndMs;
    static constexpr int CarDebugEveryTicks = 50;
    static constexpr float PedalReleaseLimit = 0.05f;

    // The duty pointers start as null and the inline functions dereference them without a check,
    // so the constructor has to create all five duties before anything can call those functions.
    // That includes slots that could fire, or objects that could call back, while construction is
    // still going on.
    explicit VelarcController(QObject *parent = nullptr);
    ~VelarcController() override;

    // ---- owned objects ----
    ProfileManager *profileManager() const { return m_profiles; }
    // The getters for owned objects hand out plain pointers and keep ownership here. Callers must
    // not delete them, and must not use them after the controller is gone.
    DeviceSecurity *deviceSecurity() const { return m_security; }
    CrsfProtocol *crsfProtocol() const { return m_crsf; }
    ElrsParameterManager *elrsParameterManager() const { return m_elrs; }
    ReceiverConfigManager *receiverConfigManager() const { return m_receiverConfig; }
    SteeringMonitor *steeringMonitor() const { return m_steeringMonitor; }
    MotionTelemetrySender *motionTelemetrySender() const { return m_motionSender; }
    InputDevice *wheelBase() const { return m_wheelBase; }
    InputDevice *pedals() const { return m_pedals; }
    InputDevice *shifter() const { return m_shifter; }
    InputDevice *heliJoystick() const { return m_heliJoystick; }
    InputDevice *heliThrottle() const { return m_heliThrottle; }
    InputDevice *heliPedals() const { return m_heliPedals; }

    // ---- ports and devices ----
    bool connectTransmitter(const QString &portName, int baud);
    void disconnectTransmitter();
    bool connectReceiver(const QString &portName, int baud);
    void disconnectReceiver();
    bool connectWheelBase(int index);
    bool connectPedals(int index);
    bool connectShifter(int index);
    bool connectHeliJoystick(int index);
    bool connectHeliThrottle(int index);
    bool connectHeliPedals(int index);
    void disconnectWheelBase();
    void disconnectPedals();
    void disconnectShifter();
    void disconnectHeliJoystick();
    void disconnectHeliThrottle();
    void disconnectHeliPedals();
    bool reconnectWheelBase();
    void autoConnectDevices();
    bool connectGpioUart();
    qint64 receiverWrite(const QByteArray &data);
    // The list is returned by value, so it is a snapshot: a device plugged in or removed later
    // does not change a list the caller already holds.
    QList<InputDeviceInfo> availableInputDevices() const;
    QList<SerialPortEntry> availableSerialPorts() const;
    // The index of the attached device a remembered record names, or -1.
    static int matchDevice(const DeviceConnection &remembered);

    // Q_INVOKABLE registers the function with Qt's meta-object system, so it can be called by name
    // at run time. An ordinary member function such as receiverWrite() cannot be reached that way.
    Q_INVOKABLE qlonglong serialWrite(const QByteArray &data);

    // ---- getters ----
    bool isRunning() const { return m_running; }
    bool autoStartEnabled() const { return m_autoStartEnabled; }
    uint frameCount() const { return m_frameCount; }
    bool isSerialConnected() const;
    bool isReceiverConnected() const;
    QString serialPortName() const;
    QString receiverPortName() const;
    bool isWheelBaseConnected() const;
    bool isPedalsConnected() const;
    bool isShifterConnected() const;
    bool isHeliJoystickConnected() const;
    bool isHeliThrottleConnected() const;
    bool isHeliPedalsConnected() const;
    QString wheelBaseName() const;
    QString pedalsName() const;
    QString shifterName() const;
    QString heliJoystickName() const;
    QString heliThrottleName() const;
    QString heliPedalsName() const;
    QString vehicleType() const;
    bool isHelicopterMode() const;
    HelicopterConfig helicopterConfig() const;
    bool telemetryDiscover() const;
    int channel(int index) const;
    int gear() const { return m_gear; }
    bool isConfiguring() const { return m_link->isConfiguring(); }
    bool isTransmitterAuthorized() const { return m_link->isAuthorized(); }
    ReceiverFfbState receiverFfbState() const { return m_ffb->receiverState(); }
    // Returns a reference to the live state, not a copy. A caller that keeps the reference sees
    // later changes, and must copy the struct if it needs the values of one moment.
    const LoungeState &loungeState() const { return m_lounge; }

    // ---- settings ----
    void setAutoStartEnabled(bool enabled);
    // Returns a copy, so editing the result changes nothing in the controller. Read it, change the
    // copy and pass it to setAxisSettings(). The button and shifter mapping getters below work the
    // same way with their own setters.
    AxisSettings axisSettings() const { return m_axisSettings; }
    void setAxisSettings(const AxisSettings &settings);
    void setWheelBaseAxisMapping(const AxisMapping &m);
    void setPedalsAxisMapping(const AxisMapping &m);
    void setShifterAxisMapping(const AxisMapping &m);
    // Three plain integers in the order left, center, right. The compiler accepts them in any
    // order, so a swapped pair at a call site goes unnoticed.
    void setSteeringEndpoints(int left, int center, int right);
    ButtonMappingSet buttonMappings() const { return m_buttonMappings; }
    ShifterMapping shifterMapping() const { return m_shifterMapping; }
    LedSettings ledSettings() const { return m_led->settings(); }
    WheelFfbSettings wheelFfbSettings() const { return m_ffb->settings(); }
    void setWheelFfbAutoEngage(bool on) { m_ffb->setAutoEngage(on); }
    void setWheelFfbNativeCentering(float value) { m_ffb->setNativeCentering(value); }

    // ---- axis processing ----
    float steering() const;
    float throttle() const;
    float brake() const;
    float clutch() const;
    float steeringAngleDeg() const;
    float scaledSteeringInput() const;
    void applySteeringRange();
    // Always 0: no wheel base takes a hardware rotation limit.
    int pushedSteeringRange() const { return 0; }

    // ---- transmission ----
    void startTransmission();
    void stopTransmission();
    void safetyStop(const QString &reason);
    QString pedalReleaseError() const;
    bool canStartTransmission() const;
    void setChannel(int index, int value);
    bool isPitLimiterActive() const;
    bool isReverseActive() const;
    void setReverseToggle(bool on);
    // Reads only the stored flag that setReverseToggle() belongs to. Whether reverse is in effect
    // is a separate question, put to isReverseActive().
    bool reverseToggle() const { return m_reverseToggle; }
    void pollDevices();

    // ---- transmitter link ----
    void startConfigMode() { m_link->startConfigMode(); }
    void stopConfigMode() { m_link->stopConfigMode(); }
    bool enterElrsWifiMode(bool receiver, QString *errorText = nullptr)
    {
        // errorText is handed on as it came, so when the caller leaves it out the link receives a
        // null pointer.
        return m_link->enterWifiMode(receiver, errorText);
    }
    bool isGpioUartMode() const { return false; }
    QString gpioUartPortName() const { return QString(); }
    // Gives the same answer as isConfiguring() and isConfigMode(). All three read the one flag in
    // the link, so they cannot disagree, and a change of meaning has to be made there.
    bool isConfigModeActive() const { return m_link->isConfiguring(); }
    bool isConfigMode() const { return m_link->isConfiguring(); }
    bool isWifiModeSwitching() const { return m_link->isWifiSwitching(); }

    // ---- race control ----
    void loadLoungeState();
    void saveLoungeState() const;
    void loungeStop(const QString &reason);
    void loungeRelease();
    // The matching clock, m_heartbeatClock, is a QElapsedTimer, which is invalid until it is
    // started. Code that measures the time since the last heartbeat has to allow for the case
    // where none has arrived yet.
    void loungeHeartbeat();
    void setLoungePitLimiter(bool on, int percent);
    void setLoungeSpeedCap(bool on, int percent);
    void setLoungeReverseAllowed(bool allowed);
    void setLoungeWatchdog(bool enabled, int timeoutMs);

    // ---- telemetry ----
    static constexpr int CarLinkTimeoutMs = TelemetryIntake::CarLinkTimeoutMs;
    static constexpr int SensorStaleMs = TelemetryIntake::SensorStaleMs;
    static constexpr int GpsSatellitesFreshMs = TelemetryIntake::GpsSatellitesFreshMs;
    static constexpr int CarMotionGapLimit = TelemetryIntake::CarMotionGapLimit;

    bool isCarLinked() const { return m_telemetry->isCarLinked(); }
    // Tells whether link statistics have been received. The getters below return a plain struct
    // with no mark for missing data, so ask this first when the difference matters.
    bool hasLinkStatistics() const { return m_telemetry->hasLinkStatistics(); }
    LinkStatistics lastLinkStatistics() const { return m_telemetry->lastLinkStatistics(); }
    // A second name for lastLinkStatistics(): both read the same value from the telemetry intake,
    // and both return a copy.
    LinkStatistics linkStatistics() const { return m_telemetry->lastLinkStatistics(); }
    GpsFix lastGpsFix() const { return m_telemetry->lastGpsFix(); }
    qint64 gpsFixAgeMs() const { return m_telemetry->gpsFixAgeMs(); }
    int gpsSatellites() const { return m_telemetry->gpsSatellites(); }
    // Pitch, roll and yaw in degrees with the helicopter's inversions; false
    // while none has arrived.
    bool lastHeliAttitude(float *pitchDeg, float *rollDeg, float *yawDeg) const
    {
        return m_telemetry->lastHeliAttitude(pitchDeg, rollDeg, yawDeg);
    }
    int receiverTelemetryMode() const { return m_telemetry->receiverTelemetryMode(); }
    QList<TelemetryRow> telemetrySensorRows() const { return m_telemetry->sensorRows(); }
    // The optional can be empty, so callers must test it before reading the row.
    std::optional<TelemetryRow> telemetrySensor(const QString &key) const { return m_telemetry->sensor(key); }
    QStringList telemetryDashboard() const { return m_telemetry->dashboard(); }
    void setTelemetryDashboard(const QStringList &keys) { m_telemetry->setDashboard(keys); }
    void setTelemetryDiscover(bool discover) { m_telemetry->setDiscover(discover); }
    void removeTelemetrySensor(const QString &key) { m_telemetry->removeSensor(key); }
    void renameTelemetrySensor(const QString &key, const QString &label) { m_telemetry->renameSensor(key, label); }
    void clearTelemetrySensors() { m_telemetry->clearSensors(); }
    // Test seams: the car-link watchdog period and its silence limit, the age
    // after which a sensor row counts as stale, and the sensor-list save delay.
    void setCarLinkTimes(int watchdogMs, int timeoutMs, int staleMs)
    {
        m_telemetry->setCarLinkTimes(watchdogMs, timeoutMs, staleMs);
    }
    void setSensorFlushMs(int ms) { m_telemetry->setSensorFlushMs(ms); }

    // ---- wheel force feedback ----
    static constexpr int WheelFfbSaveDelayMs = WheelForceFeedback::SaveDelayMs;
    static constexpr int FfbMotionFreshMs = WheelForceFeedback::MotionFreshMs;
    static constexpr int FfbMinUplinkQuality = WheelForceFeedback::MinUplinkQuality;
    static constexpr int FfbRefreshEveryTicks = WheelForceFeedback::RefreshEveryTicks;
    static constexpr int FfbRateWindowMs = WheelForceFeedback::RateWindowMs;
    static constexpr float FfbTickSeconds = WheelForceFeedback::TickSeconds;
    bool enableWheelFfb() { return m_ffb->enable(); }
    void disableWheelFfb() { m_ffb->disable(); }
    bool isWheelFfbEnabled() const { return m_ffb->isEnabled(); }
    bool isWheelFfbSupported() const { return m_ffb->isSupported(); }
    FfbCheckResult checkWheelFfb() { return m_ffb->check(); }
    bool setWheelForce(float x) { return m_ffb->setForce(x); }
    float shapeWheelForce(float x) const { return m_ffb->shapeForce(x); }
    void setWheelFfbStrength(float strength) { m_ffb->setStrength(strength); }
    void setWheelFfbCentering(float centering) { m_ffb->setCentering(centering); }
    void setWheelFfbFeel(const FfbFeel &feel) { m_ffb->setFeel(feel); }
    void scheduleWheelFfbSave() { m_ffb->scheduleSave(); }
    // Car-motion frames per second and lost-frame percentage of the last full second.
    float receiverFfbFrameRate() const { return m_ffb->frameRate(); }
    float receiverFfbLossPercent() const { return m_ffb->lossPercent(); }
    // Test seams (defaults are the real intervals).
    void setWheelFfbSaveDelayMs(int ms) { m_ffb->setSaveDelayMs(ms); }
    void setReceiverFfbWindowMs(int ms) { m_ffb->setReceiverWindowMs(ms); }

    // ---- LED strip ----
    static constexpr int LedCommitTimeoutMs = LedStripPush::CommitTimeoutMs;
    static constexpr int LedStepIntervalMs = LedStripPush::StepIntervalMs;
    static constexpr int LedStepTicks = LedStripPush::StepTicks;
    static constexpr int LedMaxCount = LedStripPush::MaxCount;
    static constexpr int LedMaxZones = LedStripPush::MaxZones;
    QStringList buildLedCommands() const { return m_led->buildCommands(); }
    // The push goes on in timer steps after this returns, through onLedConfigTimer(). The return
    // value therefore does not say how the push ended; ledConfigPushFinished carries the final
    // success flag and message, and isLedPushPending() tells whether one is still under way.
    bool pushLedConfig() { return m_led->push(); }
    bool isLedPushPending() const { return m_led->isPushPending(); }
    void finishLedPush(bool success, const QString &message) { m_led->finishPush(success, message); }
    // The stored LED settings live in m_led, where ledSettings() reads them; this class keeps no
    // copy of its own that would have to be held in step.
    void setLedSettings(const LedSettings &settings);
    // One byte per colour on the wire: red 3 bits, green 3 bits, blue 2 bits.
    static int ledColorByte(const RgbColor &color) { return LedStripPush::colorByte(color); }
    // The push state names the API reports; "unknown" outside 0..9.
    static QString ledPushStateName(int state) { return LedStripPush::pushStateName(state); }
    // Test seam (defaults are the real intervals).
    void setLedTimings(int commitTimeoutMs, int stepIntervalMs) { m_led->setTimings(commitTimeoutMs, stepIntervalMs); }

    // ---- button mappings and detection ----
    static constexpr int ButtonDetectionPollMs = InputDetection::ButtonPollMs;
    static constexpr int ButtonDetectionTimeoutMs = InputDetection::ButtonTimeoutMs;
    static constexpr int ShifterDetectionPollMs = InputDetection::ShifterPollMs;
    static constexpr int ShifterDetectionTimeoutMs = InputDetection::ShifterTimeoutMs;
    static constexpr int CarButtonFirstChannel = CarChannel::FirstButton;
    static constexpr int CarButtonLastChannel = CarChannel::LastButton;

    void setButtonMappings(const ButtonMappingSet &set);
    void setShifterMapping(const ShifterMapping &m);
    // deviceName: "wheelbase", "pedals" or "shifter".
    void startButtonDetection(const QString &deviceName) { m_detection->startButtonDetection(deviceName); }
    void cancelButtonDetection() { m_detection->cancelButtonDetection(); }
    bool isButtonDetectionActive() const { return m_detection->isButtonDetectionActive(); }
    // position: 0 neutral, 1 reverse, 2..8 gears 1 to 7.
    void startShifterDetection(int gearIndex);
    void cancelShifterDetection() { m_detection->cancelShifterDetection(); }
    // In the numbering given above, a forward gear's position is the gear plus one, because
    // neutral and reverse take the first two places: gear 1 is position 2 and gear 3 is position
    // 4. Do not compare a position directly with a gear number.
    int shifterDetectionPosition() const { return m_detection->shifterDetectionPosition(); }
    // Test seam: the detection time-outs (defaults 10000 and 5000 ms).
    void setDetectionTimeouts(int buttonMs, int shifterMs) { m_detection->setTimeouts(buttonMs, shifterMs); }

    // ---- helicopter ----
    static constexpr int HeliButtonFirstChannel = 4;
    // The last channel is included, so buttons have indices 4 to 15, which is 12 of the 16
    // channels. Indices 0 to 3 stay below the range, as many as HeliControl has controls. A fifth
    // control would need the first button channel moved as well.
    static constexpr int HeliButtonLastChannel = 15;
    // The size of a sudden change in one control that counts as a glitch. With 0.1 as the accepted
    // value, a reading of 0.9 is a jump of 0.8 and is over the limit, while a reading of 0.5 is a
    // jump of 0.4 and is under it.
    static constexpr float HeliGlitchJump = 0.6f;
    // Counted in ticks, not in milliseconds, so the real time follows the transmit interval: at 7
    // ms a tick, 4 ticks are 28 ms. Raising it hides longer glitches but delays a genuine fast
    // stick movement by the same amount.
    static constexpr int HeliGlitchHoldTicks = 4;

    void setHelicopterConfig(const HelicopterConfig &config);
    // Returns nothing, so a caller that asks for arming has to look at isHeliArmed() or follow
    // heliArmedChanged to learn the outcome. The condition for arming is heliArmingAllowed().
    void setHeliArmed(bool armed);
    bool isHeliArmed() const { return m_heliArmed; }
    void setHeliRateMode(int mode);
    int heliRateMode() const { return m_heliRateMode; }
    float dualRateScale() const;

    // ---- presets ----
    // Kinds "controls" and "ffb" (exactly); anything else captures an empty
    // object and is refused by apply.
    QJsonObject capturePresetData(const QString &kind) const;
    // kind has to be the one the data was captured under, since the JSON object is passed
    // separately from its kind. note is an optional output and may be left null.
    bool applyPresetData(const QString &kind, const QJsonObject &data, QString *note = nullptr);
    // Static, so it works from the given device record alone and needs neither a controller nor an
    // open device.
    static QJsonObject deviceAxisMappingJson(const DeviceConnection &device);

    // ---- test seams (defaults are the real intervals) ----
    void setReconnectIntervalMs(int ms) { m_link->setReconnectIntervalMs(ms); }
    void setIdQueryTimeouts(int firstMs, int retryMs) { m_link->setIdQueryTimeouts(firstMs, retryMs); }
    void setWifiStepTimes(int firstMs, int secondMs, int endMs) { m_link->setWifiStepTimes(firstMs, secondMs, endMs); }
    void setKeepaliveTimes(int tickMs, int silenceMs) { m_link->setKeepaliveTimes(tickMs, silenceMs); }

signals:
    void runningChanged(bool running);
    void serialConnectedChanged(bool connected);
    void serialPortNameChanged(const QString &portName);
    void receiverConnectedChanged(bool connected);
    void receiverPortNameChanged(const QString &portName);
    void receiverDataReceived(const QString &line);
    void transmitterLineReceived(const QString &line);
    void wheelBaseConnectedChanged(bool connected);
    void pedalsConnectedChanged(bool connected);
    void shifterConnectedChanged(bool connected);
    void heliJoystickConnectedChanged(bool connected);
    void heliThrottleConnectedChanged(bool connected);
    void heliPedalsConnectedChanged(bool connected);
    void heliArmedChanged(bool armed);
    void heliRateModeChanged(int mode);
    void frameCountChanged(uint count);
    // One notification shared by the steering, throttle and brake properties. It carries no
    // values, so a listener reads the getters again, and a binding to one of the three is also
    // evaluated when only another has changed.
    void inputChanged();
    void frameSent(uint frameNumber);
    void telemetryReceived(const QByteArray &data);
    void crsfFrameReceived(quint8 frameType, const QByteArray &payload);
    // The argument type is written with its namespace although the class is already inside it.
    // Qt's string-based connections and queued delivery match parameter types by their written
    // name, so a shortened name here could fail to match at run time while still compiling. The
    // same holds for the other velarc:: types in these signals and slots.
    void linkStatisticsUpdated(const velarc::LinkStatistics &stats);
    void carLinkChanged(bool linked);
    void gpsUpdated(const velarc::GpsFix &fix);
    void telemetrySensorsUpdated();
    void telemetrySensorListChanged();
    void telemetryDashboardChanged();
    void ffbLevelReceived(float ffb);
    void receiverFfbStateChanged(velarc::ReceiverFfbState state);
    void wheelFfbEnabledChanged(bool enabled);
    void heliAttitudeReceived(float pitchDeg, float rollDeg, float yawDeg);
    void carMotionReceived(float lonG, float latG, float vertG);
    void carAttitudeReceived(float pitchDeg, float rollDeg, float yawDeg);
    void errorOccurred(const QString &error);
    void profileChanged(const QString &profileId);
    void transmitterAuthorizationChanged(bool authorized);
    void autoStartEnabledChanged(bool enabled);
    void shifterDetectionStarted(int gearIndex);
    // Look at success before using buttonIndex, because a detection can also end without a button
    // having been found.
    void shifterDetectionResult(int gearIndex, int buttonIndex, bool success);
    void shifterMappingChanged();
    void buttonDetectionStarted(const QString &deviceName);
    void buttonDetectionResult(int buttonIndex, bool success);
    void reverseModeChanged(bool active);
    void configModeChanged(bool active);
    void elrsWifiModeSent(bool receiver);
    void loungeStateChanged();
    void ledSettingsChanged();
    void ledConfigPushStarted();
    void ledConfigPushFinished(bool success, const QString &message);

private slots:
    // The duties' slots forward to the duty that does the work.
    void onTransmitTimer();
    void onMonitorTimer();
    void onSerialDataReceived(const QByteArray &data) { m_link->onData(data); }
    void onSerialError(const QString &error) { m_link->onPortError(error); }
    // Handled here and not forwarded, because the receiver console's line buffer is in this class.
    // Serial data arrives in arbitrary pieces: if AB comes first and C with a line end comes next,
    // the line is ABC, so the unfinished part must survive between calls.
    void onReceiverDataReceived(const QByteArray &data);
    void onReceiverError(const QString &error);
    // Adds the role that the parameterless notification cannot carry. The handling itself is
    // shared in onDeviceLost(), so a change made there applies to the wheel base, the pedals and
    // the shifter alike.
    void onWheelBaseDisconnected() { onDeviceLost(DeviceRole::WheelBase); }
    void onPedalsDisconnected() { onDeviceLost(DeviceRole::Pedals); }
    void onShifterDisconnected() { onDeviceLost(DeviceRole::Shifter); }
    void onLinkStatisticsReceived(const velarc::LinkStatistics &stats) { m_telemetry->onLinkStatistics(stats); }
    void onShifterDetectionPoll() { m_detection->onShifterPoll(); }
    void onShifterDetectionTimeout() { m_detection->onShifterTimeout(); }
    void onButtonDetectionPoll() { m_detection->onButtonPoll(); }
    void onButtonDetectionTimeout() { m_detection->onButtonTimeout(); }
    void onLedConfigTimer() { m_led->onStepTimer(); }
    void onAutoStartCheck();
    void onKeepaliveTimer() { m_link->onKeepaliveTimer(); }
    void onCrsfTelemetryFrame(quint8 type, const QByteArray &payload) { m_telemetry->onFrame(type, payload); }
    void onFfbTick() { m_ffb->onTick(); }
    void onActiveProfileChanged(const QString &id);

    // Force feedback: fed by telemetry intake.
    void onCarMotionForFfb(float lonG, float latG, float vertG, int lostFrames)
    {
        m_ffb->onCarMotion(lonG, latG, vertG, lostFrames);
    }
    // The second destination for link statistics: onLinkStatisticsReceived() gives them to the
    // telemetry intake, this slot gives them to force feedback. They are separate slots, so
    // disconnecting one does not stop the other.
    void onLinkStatisticsForFfb(const velarc::LinkStatistics &stats) { m_ffb->onLinkStatistics(stats); }

private:
    // The six input devices, car and helicopter alike.
    enum class DeviceRole { WheelBase, Pedals, Shifter, HeliJoystick, HeliThrottle, HeliPedals };
    // Kept by hand, since DeviceRole has no counting member of its own. Adding or removing a role
    // means changing this number too.
    static constexpr int DeviceRoleCount = 6;
    // Only declared here. The header uses it through a reference alone, so its fields can change
    // without recompiling the files that include this header.
    struct DeviceRoleEntry;
    // Returns a reference, which leaves no way to report a missing entry. A new DeviceRole value
    // therefore needs its entry before anything looks it up.
    static const DeviceRoleEntry &deviceRole(DeviceRole role);
    // Where a helicopter role's device is remembered.
    static DeviceConnection &heliRecord(HelicopterConfig &config, DeviceRole role);

    // Construction pieces.
    void wireInputDevices();
    // A device reported lost: its message, and for the wheel base a stop.
    void onDeviceLost(DeviceRole role);
    void onTransmitterConnectedChanged(bool connected) { m_link->onConnectedChanged(connected); }

    // The active profile's live settings: read at construction and on every switch.
    void loadActiveProfile();
    void giveOpenDevicesTheirMappings();

    // Connections.
    InputDevice *inputDevice(DeviceRole role) const;
    bool connectDevice(DeviceRole role, int index);
    bool openDevice(DeviceRole role, int index);
    void disconnectDevice(DeviceRole role);
    void releaseAndClose(InputDevice *device);

    // The tick.
    void runCarTick();
    void runHelicopterTick();
    void sendFrame();
    int steeringChannel(float scaled) const;
    bool isWheelButtonHeld(int code) const;
    InputDevice *pedalSource() const;

    // Start and stop.
    bool allowListGateOpen() const;
    bool inputsPresent() const;

    // Race control.
    void onLoungeWatchdog();

    // Button mappings and the helicopter.
    void resetButtonRuntimeState();
    void fillButtonChannels();
    bool anyPitLimiterButtonHeld() const;
    bool buttonMappingUsesChannel(int channel) const;
    void resetHelicopterRuntimeState();
    void disarmHelicopter();
    // Arming at idle off, or the collective known to be at idle.
    bool heliArmingAllowed() const;
    void recheckHeliArming();

    // Owned objects, in construction order.
    ProfileManager *m_profiles = nullptr;
    DeviceSecurity *m_security = nullptr;
    // Neither serial port has a getter. Code outside the class reaches them through the connect
    // and disconnect functions, serialWrite() and receiverWrite(), so the controller stays in
    // charge of opening and closing them.
    VelarcSerialPort *m_txPort = nullptr;
    VelarcSerialPort *m_rxPort = nullptr;
    InputDevice *m_wheelBase = nullptr;
    InputDevice *m_pedals = nullptr;
    InputDevice *m_shifter = nullptr;
    InputDevice *m_heliJoystick = nullptr;
    InputDevice *m_heliThrottle = nullptr;
    InputDevice *m_heliPedals = nullptr;
    CrsfProtocol *m_crsf = nullptr;
    MotionTelemetrySender *m_motionSender = nullptr;
    ElrsParameterManager *m_elrs = nullptr;
    SteeringMonitor *m_steeringMonitor = nullptr;
    ReceiverConfigManager *m_receiverConfig = nullptr;

    // Timers.
    QTimer *m_transmitTimer = nullptr;
    QTimer *m_monitorTimer = nullptr;
    QTimer *m_loungeWatchdog = nullptr;
    QString m_currentProfileId;
    // A new controller starts disarmed; arming takes a later, explicit change.
    bool m_heliArmed = false;

    QByteArray m_rxLineBuffer; // the receiver console's unfinished line

    // Live settings.
    AxisSettings m_axisSettings;
    // LED strip and wheel force feedback settings are not in this group, because m_led and m_ffb
    // hold their own. Code that replaces or captures all live settings has to visit those two
    // objects as well as these fields.
    ButtonMappingSet m_buttonMappings;
    bool m_autoStartEnabled = false;
    ShifterMapping m_shifterMapping;
    LoungeState m_lounge;

    // One set serves both the car tick and the helicopter tick. A value written in one mode stays
    // in place until something overwrites it, so keep this in mind when a tick leaves a channel
    // untouched.
    RcChannels m_channels;
    bool m_running = false;
    // A 32-bit unsigned count that wraps to 0 instead of overflowing. At one frame every 7 ms,
    // that takes about 348 days of uninterrupted streaming. Compare two counts by unsigned
    // subtraction, which stays right across the wrap.
    uint m_frameCount = 0;
    int m_gear = 0;

    // Tick state.
    CarThrottlePipeline m_throttlePipeline;
    bool m_reverseToggle = false;
    // The button state seen on the previous tick, needed to tell a new press from one that is
    // still held. A press of 70 ms spans about ten ticks of 7 ms, yet must flip the toggle once,
    // on the change from released to held. Clearing this flag while the button is down makes the
    // next tick see a new press.
    bool m_reverseButtonWasHeld = false;
    // The same press memory for the LED power button. It is kept apart from the reverse button's
    // flag so that holding one does not hide a press of the other.
    bool m_ledPowerButtonWasHeld = false;

    // The duties.
    LedStripPush *m_led = nullptr;
    // In a const member function only the pointer is const, not the object behind it. The compiler
    // will therefore not stop a const function here from changing a duty's state.
    WheelForceFeedback *m_ffb = nullptr;
    TelemetryIntake *m_telemetry = nullptr;
    TransmitterLink *m_link = nullptr;
    InputDetection *m_detection = nullptr;

    // Race-control state.
    QElapsedTimer m_heartbeatClock;
    void stopForRaceControl(const QString &reason);

    // Button and shifter detection.
    InputDevice *detectionDevice(const QString &deviceName) const;
    // The polling runs in InputDetection, but the mapping being taught is m_shifterMapping, a live
    // setting of this class, so the learned button comes back here to be stored.
    void onShifterButtonLearned(int position, int buttonIndex);
    void storeShifterMapping();
    bool isHeliButtonHeld(int code) const;

    // Helicopter state.
    struct HeliGlitchFilter
    {
        // The last value let through, and the reference the next reading is compared with.
        float accepted = 0.0f;
        // How many ticks the accepted value has been held against a differing reading. The bound
        // on it is what separates a brief glitch from a real movement: without it, a stick moved
        // quickly to a new position and left there would be ignored for good.
        int holds = 0;
    };
    // An unscoped enum, so its values convert to int and can index m_heliGlitch directly.
    // HeliControlCount must stay last and the values must run on without gaps, because it sets the
    // size of that array: 4 for the four controls.
    enum HeliControl { HeliRoll = 0, HeliPitch, HeliCollective, HeliRudder, HeliControlCount };
    int m_heliRateMode = 0;
    std::array<HeliGlitchFilter, HeliControlCount> m_heliGlitch{};
    // Tells whether the filters hold real readings yet. Their accepted values start at 0, so a
    // control resting at 1.0 would differ by 1.0 on the first tick, more than HeliGlitchJump, and
    // would be taken for a glitch unless the first reading is accepted as it is.
    bool m_heliGlitchPrimed = false;
    bool m_heliSoftStart = false;
    // Milliseconds, unlike the glitch filter's holds, which count ticks.
    int m_heliSoftStartElapsedMs = 0;
    void buildHelicopterChannels();
    // Not const, because filtering a value updates that control's entry in m_heliGlitch. Call it
    // once per control in a tick: a second call would compare against already updated state and
    // could count a hold twice, shortening the time a glitch is suppressed.
    float heliFiltered(HeliControl control, float value);
};

} // namespace velarc
