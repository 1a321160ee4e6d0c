// The program's entry: application, theme, log routing, translation, the
// main window and the event loop.

#include "app/logmessagehandler.h"
#include "app/logrouter.h"
#include "app/mainwindow.h"
#include "app/programrestart.h"
#include "app/snapshotplan.h"
#include "core/appversion.h"
#include "kivoui/theme.h"
#include "platform/unixsignalwatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <memory>
#include <optional>

namespace {

// Logs the start-up split once the window has painted for the first time.
class FirstPaintProbe : public QObject
{
public:
    FirstPaintProbe(QWidget *watched, const QElapsedTimer &clock, qint64 appMs, qint64 themeMs, qint64 windowMs)
        : QObject(watched)
        , m_clock(clock)
        , m_appMs(appMs)
        , m_themeMs(themeMs)
        , m_windowMs(windowMs)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            watched->removeEventFilter(this);
            // Reported after the paint has finished, from the event loop.
            QTimer::singleShot(0, this, [this] {
                qInfo("Startup: first paint after %lld ms (application %lld ms, theme %lld ms, main window %lld ms)",
                      m_clock.elapsed(), m_appMs, m_themeMs, m_windowMs);
                deleteLater();
            });
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_appMs;
    qint64 m_themeMs;
    qint64 m_windowMs;
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    int result = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tessaro"));
        QCoreApplication::setApplicationName(QStringLiteral("Tessaro KIVO"));
        QCoreApplication::setApplicationVersion(velarc::applicationVersion());
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/tessaro-logo.png")));
        const qint64 appMs = clock.elapsed();

        kivo::applyTheme(&app);
        const qint64 themeMs = clock.elapsed() - appMs;

        velarc::LogRouter::instance();
        velarc::installLogMessageHandler();

        // kill, Ctrl+C and a logout run the normal shutdown.
        velarc::UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
        QObject::connect(&signalWatcher, &velarc::UnixSignalWatcher::signalReceived, &app, [](int number) {
            qInfo("Signal %d: quitting", number);
            QCoreApplication::quit();
        });

        QTranslator translator;
        for (const QString &tag : QLocale::system().uiLanguages()) {
            const QString name = QLocale(tag).name();
            if (translator.load(QStringLiteral(":/i18n/corvale_") + name)) {
                QCoreApplication::installTranslator(&translator);
                break;
            }
        }

        const qint64 windowStart = clock.elapsed();
        auto window = std::make_unique<MainWindow>();
        const qint64 windowMs = clock.elapsed() - windowStart;
        new FirstPaintProbe(window->centralWidget(), clock, appMs, themeMs, windowMs);
        window->show();

        // Set but empty still counts: the photographs go to the working directory.
        if (qEnvironmentVariableIsSet(velarc::snapshot::DirVariable))
            window->captureSnapshots(qEnvironmentVariable(velarc::snapshot::DirVariable));

        result = app.exec();

        const std::optional<velarc::RestartRequest> restart = window->restartRequest();
        window.reset();
        // Only now are the server port, the mDNS responder and the serial
        // ports free for the new copy.
        if (restart)
            velarc::launchRestart(*restart);
    }
    // Whatever is logged from here on (static destruction) has no router to go to.
    velarc::restorePreviousMessageHandler();
    return result;
}
