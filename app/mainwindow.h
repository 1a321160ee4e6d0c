#pragma once

#include "app/programrestart.h"
#include "core/crsftelemetry.h"
#include "server/mdnsresponder.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <optional>

class QBoxLayout;
class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QWidget;

namespace kivo {
class AmbientBackground;
class BusyButton;
class Card;
class ChannelCell;
class DeviceRow;
class ListRow;
class MapView;
class Meter;
class ResponsiveGrid;
class Toggle;
class TxButton;
class PageHeader;
class PageStack;
class Pill;
class Sidebar;
class TitleBar;
} // namespace kivo

namespace velarc {
class EscConfigDialog;
class FrameResizer;
class HelicopterSetupWidget;
class MotionSystemWidget;
class MotionSystemController;
class RaceControl;
class SteeringGaugeWidget;
class VelarcController;
class WebSocketServer;
class WebStatusDialog;
namespace console {
class ConsoleFeed;
}
} // namespace velarc

// What the main window binds to and how often it retries the remembered
// devices; the defaults are the program's. Tests use loopback, a free port,
// no multicast group and a short interval.
struct MainWindowOptions
{
    quint16 serverPort = 12345;
    QHostAddress serverAddress = QHostAddress::Any;
    velarc::MdnsResponder::Endpoints mdnsEndpoints;
    int autoConnectRetryMs = 1000;
    int autoConnectRetries = 15;
};

// The program's only top-level window: owns the controller, the WebSocket
// server and every page, draws its own frame, and shuts the system down in
// a fixed order when destroyed.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int InitialWidth = 1440;
    static constexpr int InitialHeight = 900;
    static constexpr int MinimumWidth = 1000;
    static constexpr int MinimumHeight = 680;
    static constexpr int PillPulseMs = 1200;
    static constexpr int OverlayTop = 72;
    static constexpr int OverlayHeight = 48;

    // Stack indices shared by navigation and the page builders.
    enum Page { HomePage = 0, CarPage, InfoPage, VehiclesPage, HelicopterPage, MotionChooserPage, MotionPage, RacePage };

    explicit MainWindow(QWidget *parent = nullptr, const MainWindowOptions &options = MainWindowOptions());
    ~MainWindow() override;

    velarc::VelarcController *controller() const { return m_controller; }
    velarc::WebSocketServer *server() const { return m_server; }
    velarc::RaceControl *raceControl() const { return m_raceControl; }
    // The mobile-connection dialog over the server, parented to the window.
    velarc::WebStatusDialog *createWebStatusDialog();
    velarc::MotionSystemController *motionController() const { return m_motionController; }
    kivo::TitleBar *titleBar() const { return m_titleBar; }
    kivo::Sidebar *sidebar() const { return m_sidebar; }
    kivo::PageHeader *pageHeader() const { return m_header; }
    kivo::PageStack *pageStack() const { return m_stack; }
    kivo::Pill *transmitterPill() const { return m_txPill; }
    kivo::Pill *webPill() const { return m_webPill; }
    kivo::Pill *profilePill() const { return m_profilePill; }
    kivo::Pill *controllerPill() const { return m_controllerPill; }
    kivo::Pill *bridgeCardPill() const { return m_bridgeCardPill; }
    kivo::Pill *motionCardPill() const { return m_motionCardPill; }
    QLabel *pitLimiterBadge() const { return m_pitBadge; }
    QLabel *raceStopBanner() const { return m_raceBanner; }
    int currentPage() const { return m_currentPage; }
    velarc::HelicopterSetupWidget *helicopterPage() const { return m_heliPage; }
    // While a firmware dialog or the radio wizard runs.
    bool errorsSuppressed() const { return m_suppressErrors; }
    bool isAutoConnectRetrying() const;
    int autoConnectTriesLeft() const { return m_retriesLeft; }

    // Snapshot mode: schedules the photographs of the pages, the collapsed
    // rail and, when asked for, the dialogs into dir, then the quit; returns
    // at once. The three steps below run from its timers.
    void captureSnapshots(const QString &dir);
    void captureSnapshotPage(const QString &dir, int number);
    void captureSnapshotSidebar(const QString &dir);
    // Saves the dialog's image under path and closes (deletes) it.
    void captureSnapshotDialog(QDialog *dialog, const QString &path);

    // Set by "Restart now"; main starts it once the window is gone.
    std::optional<velarc::RestartRequest> restartRequest() const { return m_restart; }

    bool allProfileDevicesConnected() const;

    // The RC-car page's stale limits: a pinned telemetry value and the GPS fix.
    static constexpr int TelemetryStaleMs = 2000;
    static constexpr int GpsStaleMs = 3000;
    static constexpr int CarStatusIntervalMs = 1000;
    static constexpr int RefreshBusyMs = 600;
    // Open in Maps: latitude and longitude, 7 decimals each.
    static constexpr const char *MapSearchUrl = "https://www.google.com/maps/search/?api=1&query=%1,%2";
    // Test seam: the two stale limits above.
    void setStaleLimits(int telemetryMs, int gpsMs);

    // Page texts: a channel value in microseconds, the Force FB readout and
    // the age of the last GPS fix.
    static int channelMicroseconds(int value);
    static QString ffbText(float ffb);
    static QString gpsAgeText(qint64 ageMs);
    struct GpsCardTexts
    {
        QString status;
        QString speed;
        QString satellites;
    };
    // satellites: -1 when no GPS frame is fresh.
    static GpsCardTexts gpsCardTexts(const velarc::GpsFix &fix, qint64 ageMs, int satellites, bool gpsEnabled,
                                     int staleMs);
    // A value never updated (0) is stale as well.
    static bool telemetryStale(qint64 lastUpdateMs, qint64 nowMs, int staleMs);

    velarc::SteeringGaugeWidget *steeringGauge() const { return m_gauge; }
    kivo::MapView *mapView() const { return m_mapView; }

public slots:
    void showPage(int index);
    void onNavigate(int sidebarIndex);
    void onInfoButtonClicked();
    void goBack();
    void openProduct(const QString &id);
    void openRcCarPage();
    void openMotionPage(const QString &id);

    void updateUiState();
    void updateLiveInputs();
    void onFfbLevelReceived(float ffb);
    void updateFfbMotionStatus();
    void updateSteeringHealthBanner();
    void refreshSerialPortCombos();
    void refreshInputDeviceCombos();
    void updateLinkStatus();
    void updateGpsCard();
    void updateReceiverFeatures();
    void onGpsUpdated(const velarc::GpsFix &fix);
    void onOpenInMaps();

    void onConnectTransmitter();
    void onConnectWheelBase();
    void onConnectPedals();
    void onConnectShifter();
    void onRefreshSerialPorts();
    void onRefreshInputDevices();
    void onStartStop();
    void onInputMonitorInfoClicked();
    void onFfbToggled(bool checked);
    void onMotionToggled(bool checked);
    void onSteeringAction();
    void updateStatusPills();
    void updateWebStatus();
    void updateProfilePill();
    void showProfileMenu();
    void onWebStatusClicked();
    void toggleTheme();
    void updateOverlays();
    void updateRaceStopBanner();

    void onError(const QString &error);
    void onInputChanged();
    void onLogMessage(QtMsgType type, const QString &message);
    void onReceiverDataReceived(const QString &line);
    void onTelemetryReceived(const QByteArray &data);
    void onLinkStatisticsUpdated(const velarc::LinkStatistics &stats);
    void onClearConsole();
    void onToggleDebugPanel();
    void rebuildTelemetryDashboard();
    void updateTelemetryDashboard();
    void onOpenOnboarding();

    // The setup dialogs: each loads its record and hands an accepted copy
    // to one controller setter.
    void onConfigureAxes();
    void onConfigureEsc();
    void onConfigureButtons();
    void onConfigureLed();
    void onConfigureWheelFfb();
    void onConfigureMotionOutput();
    void onMotionCalibration();
    void onOpenFfbMotionPreview();
    // The full-screen dashboard: a window of its own, without a parent, that
    // deletes itself when closed.
    void onOpenDashboard();
    // The telemetry view applies its own changes: its result is not used.
    void onConfigureReceiver();
    void onConfigureTransmission(bool rfSettings = false);
    // The firmware dialogs; the transmitter ones need its port open.
    void onUpdateReceiverFirmware();
    void onUpdateReceiverV4Firmware();
    void onUpdateTransmitterFirmware();
    void onUpdateTransmitterSocFirmware();
    void onUpdateTransmitterSocFirmwareV2();

signals:
    // After the page switch of showPage (tests and snapshot mode wait on it).
    void pageShown(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void changeEvent(QEvent *event) override;

private:
    void buildShell();
    void buildPages();
    QWidget *buildHomePage();
    QWidget *buildInfoPage();
    QWidget *buildVehiclesPage();
    QWidget *buildMotionChooserPage();
    QWidget *buildMotionPage();
    QWidget *buildCarPage();
    void buildLiveControlCard(QWidget *content, QBoxLayout *column);
    void buildDevicesCard(QWidget *content, QBoxLayout *column);
    void buildTransmissionCard(QWidget *content, QBoxLayout *column);
    void buildTelemetryCard(QWidget *content, QBoxLayout *column);
    void buildLocationCard(QWidget *content, QBoxLayout *column);
    void buildChannelCard(QWidget *content, QBoxLayout *column);
    void buildConfigureCard(QWidget *content, QBoxLayout *column);
    QWidget *buildDebugConsoleCard(QWidget *content);
    kivo::ResponsiveGrid *addConfigureSection(QStackedWidget *stack, QLabel *hint = nullptr);
    void showConfigureSection(QStackedWidget *stack, int index);
    kivo::ListRow *addConfigureRow(kivo::ResponsiveGrid *grid, const QString &title, const QString &subtitle);
    void applyRadioCalibration(velarc::EscConfigDialog &escDialog);
    QString activeProfileId() const;
    // False, after a "Profile Changed" box, when the active profile is no
    // longer the one a dialog was opened on.
    bool profileUnchangedSince(const QString &profileId);
    // The setup guide's "Start Transmission": presses the transmit button
    // only when it would start.
    void startFromSetupGuide();
    // Runs a firmware dialog with the error boxes held back.
    void runFirmwareDialog(QDialog &dialog);
    // False, after a warning box with this title and text, when the
    // transmitter port is not open.
    bool transmitterPortOpen(const QString &title, const QString &text);
    QLabel *addStatTile(QBoxLayout *row, const QString &title, int stretch);
    QPushButton *addSetupToggleRow(QBoxLayout *body, const QString &title, const QString &description,
                                   kivo::Toggle **toggle, QLabel **status);
    void wireCarPage();
    void connectDeviceRow(kivo::DeviceRow *row, void (MainWindow::*slot)());
    void connectMotionSender();
    void updateCarPageState();
    // which: 0 wheel base, 1 pedals, 2 shifter.
    void connectInputDevice(const QString &comboName, const QString &buttonName, int which);
    void placeOverlay(QLabel *label);
    void startAutoConnect();
    void onAutoConnectTick();
    std::array<bool, 4> deviceStates() const;

    MainWindowOptions m_options;
    velarc::VelarcController *m_controller = nullptr;
    velarc::WebSocketServer *m_server = nullptr;
    velarc::RaceControl *m_raceControl = nullptr;

    kivo::AmbientBackground *m_background = nullptr;
    kivo::TitleBar *m_titleBar = nullptr;
    kivo::Sidebar *m_sidebar = nullptr;
    kivo::PageHeader *m_header = nullptr;
    kivo::PageStack *m_stack = nullptr;
    velarc::FrameResizer *m_resizer = nullptr;

    kivo::Pill *m_txPill = nullptr;
    kivo::Pill *m_webPill = nullptr;
    kivo::Pill *m_profilePill = nullptr;
    kivo::Pill *m_controllerPill = nullptr;
    kivo::Pill *m_bridgeCardPill = nullptr;
    kivo::Pill *m_motionCardPill = nullptr;

    int m_currentPage = 0;
    velarc::MotionSystemController *m_motionController = nullptr;
    velarc::MotionSystemWidget *m_motionPage = nullptr;
    velarc::HelicopterSetupWidget *m_heliPage = nullptr;
    QLabel *m_pitBadge = nullptr;
    QLabel *m_raceBanner = nullptr;

    // ---- RC-car page ----
    QLabel *m_liveHint = nullptr;
    velarc::SteeringGaugeWidget *m_gauge = nullptr;
    QLabel *m_gearLabel = nullptr;
    std::array<kivo::Meter *, 4> m_inputMeters{};
    std::array<QLabel *, 4> m_inputValues{};
    kivo::DeviceRow *m_txRow = nullptr;
    kivo::DeviceRow *m_wheelRow = nullptr;
    kivo::DeviceRow *m_pedalsRow = nullptr;
    kivo::DeviceRow *m_shifterRow = nullptr;
    kivo::BusyButton *m_refreshButton = nullptr;
    QLabel *m_devicesSubtitle = nullptr;
    std::array<QLabel *, 3> m_requiredMarks{};
    std::array<QLabel *, 3> m_requiredStates{};
    kivo::TxButton *m_txButton = nullptr;
    QLabel *m_txHint = nullptr;
    QWidget *m_healthBox = nullptr;
    QLabel *m_healthMessage = nullptr;
    QPushButton *m_healthAction = nullptr;
    kivo::Toggle *m_ffbToggle = nullptr;
    QLabel *m_ffbStatus = nullptr;
    kivo::Toggle *m_motionToggle = nullptr;
    QLabel *m_motionStatus = nullptr;
    QPushButton *m_autoStartButton = nullptr;
    QLabel *m_linkStatus = nullptr;
    QLabel *m_signalValue = nullptr;
    QLabel *m_linkQualityValue = nullptr;
    QWidget *m_pinnedTiles = nullptr;
    kivo::ResponsiveGrid *m_pinnedGrid = nullptr;
    QHash<QString, QLabel *> m_pinnedValues;
    kivo::Card *m_locationCard = nullptr;
    QLabel *m_locationStatus = nullptr;
    QPushButton *m_openInMaps = nullptr;
    QLabel *m_gpsSpeedValue = nullptr;
    QLabel *m_satellitesValue = nullptr;
    kivo::MapView *m_mapView = nullptr;
    QLabel *m_channelHint = nullptr;
    QList<kivo::ChannelCell *> m_channelCells;
    std::array<int, 16> m_shownChannels{};
    int m_telemetryStaleMs = TelemetryStaleMs;
    int m_gpsStaleMs = GpsStaleMs;

    kivo::ListRow *m_ffbConfigRow = nullptr;
    QLabel *m_firmwareHint = nullptr;
    QList<kivo::ListRow *> m_transmitterFirmwareRows;
    QPointer<QTextEdit> m_console;
    velarc::console::ConsoleFeed *m_consoleFeed = nullptr; // owned by m_console
    QPointer<QWidget> m_debugCard;
    // The debug card's RSSI, LQ, SNR and RF mode labels.
    std::array<QPointer<QLabel>, 4> m_linkLabels;
    bool m_debugShown = false;

    bool m_suppressErrors = false;

    QTimer *m_retryTimer = nullptr;
    int m_retriesLeft = 0;
    // Connected state of transmitter, wheel base, pedals and shifter as the
    // retries last saw them; a device going from connected to not ends them.
    std::array<bool, 4> m_seenConnected{};

    std::optional<velarc::RestartRequest> m_restart;
};
