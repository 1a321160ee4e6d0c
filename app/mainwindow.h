#pragma once

#include "app/programrestart.h"
#include "core/crsftelemetry.h"
#include "server/mdnsresponder.h"

#include <QHostAddress>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <optional>

class QLabel;
class QTextEdit;
class QTimer;

namespace kivo {
class AmbientBackground;
class PageHeader;
class PageStack;
class Pill;
class Sidebar;
class TitleBar;
} // namespace kivo

namespace velarc {
class FrameResizer;
class HelicopterSetupWidget;
class MotionPlaceholderPage;
class MotionSystemController;
class VelarcController;
class WebSocketServer;
class WebStatusDialog;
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
    bool isAutoConnectRetrying() const;
    int autoConnectTriesLeft() const { return m_retriesLeft; }

    // Set by "Restart now"; main starts it once the window is gone.
    std::optional<velarc::RestartRequest> restartRequest() const { return m_restart; }

    bool allProfileDevicesConnected() const;

public slots:
    void showPage(int index);
    void onNavigate(int sidebarIndex);
    void onInfoButtonClicked();
    void goBack();
    void openProduct(const QString &id);
    void openRcCarPage();
    void openMotionPage(const QString &id);

    void updateUiState();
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

signals:
    // After the page switch of showPage (tests and snapshot mode wait on it).
    void pageShown(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void changeEvent(QEvent *event) override;

private:
    void registerApiHandlers();
    void buildShell();
    void buildPages();
    QWidget *buildHomePage();
    QWidget *buildInfoPage();
    QWidget *buildVehiclesPage();
    QWidget *buildMotionChooserPage();
    QWidget *buildMotionPage();
    void placeOverlay(QLabel *label);
    void startAutoConnect();
    void onAutoConnectTick();
    std::array<bool, 4> deviceStates() const;

    MainWindowOptions m_options;
    velarc::VelarcController *m_controller = nullptr;
    velarc::WebSocketServer *m_server = nullptr;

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
    velarc::MotionPlaceholderPage *m_motionPage = nullptr;
    velarc::HelicopterSetupWidget *m_heliPage = nullptr;
    QLabel *m_pitBadge = nullptr;
    QLabel *m_raceBanner = nullptr;

    // The console and its card arrive with the RC-car page.
    QPointer<QTextEdit> m_console;
    QPointer<QWidget> m_debugCard;
    bool m_debugShown = false;

    bool m_suppressErrors = false;

    QTimer *m_retryTimer = nullptr;
    int m_retriesLeft = 0;
    // Connected state of transmitter, wheel base, pedals and shifter as the
    // retries last saw them; a device going from connected to not ends them.
    std::array<bool, 4> m_seenConnected{};

    std::optional<velarc::RestartRequest> m_restart;
};
