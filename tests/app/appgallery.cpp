// Renders every page of the main window and the terms-of-use dialog into PNG
// files, for looking at. Usage: app_gallery light|dark OUTPUT_FOLDER

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "kivoui/motion.h"
#include "kivoui/theme.h"
#include "sim/tempenvironment.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QTest>

#include <cstdio>

namespace {

QString g_out;
int g_failures = 0;

void save(QWidget *w, const QString &name)
{
    QCoreApplication::processEvents();
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_gallery light|dark OUTPUT_FOLDER\n");
        return 2;
    }
    qputenv("ORNKIVO_THEME", argv[1]);
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    QApplication app(argc, argv);
    kivotest::TempEnvironment env;
    kivo::applyTheme(&app);
    kivo::Motion::instance()->setReduced(true);
    g_out = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(g_out))
        return 1;

    MainWindowOptions o;
    o.serverPort = 0;
    o.serverAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints.bindAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints.port = 0;
    o.mdnsEndpoints.answerAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints.joinGroup = false;
    MainWindow window(nullptr, o);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    const char *const names[] = {"home", "rccar", "info", "vehicles", "helicopter", "motionchooser", "motion", "race"};
    for (int i = 0; i < 8; ++i) {
        if (i == MainWindow::MotionPage)
            window.openMotionPage(QStringLiteral("motion_3dof"));
        else
            window.showPage(i);
        QTest::qWait(50);
        save(&window, QStringLiteral("page-%1-%2").arg(i).arg(QLatin1String(names[i])));
    }

    velarc::DisclaimerDialog disclaimer(&window);
    disclaimer.show();
    QTest::qWait(300);
    save(&disclaimer, QStringLiteral("disclaimer"));
    disclaimer.hide();
    return g_failures ? 1 : 0;
}
