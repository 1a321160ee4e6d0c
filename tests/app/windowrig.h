#pragma once

// A main window on the real controller in a private XDG folder: virtual input
// devices, the tests' transmitter pty, the server on loopback with a free
// port and no multicast group, and a short auto-connect interval.

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "server/wstestsupport.h"
#include "sim/controllerrig.h"
#include "sim/listedport.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>

namespace apptest {

inline MainWindowOptions loopbackOptions(int retryMs = 20)
{
    MainWindowOptions o;
    o.serverPort = 0;
    o.serverAddress = QHostAddress::LocalHost;
    o.mdnsEndpoints = wstest::loopbackMdns();
    o.autoConnectRetryMs = retryMs;
    return o;
}

struct WindowRig
{
    explicit WindowRig(bool plugDevices = true)
        : rig(plugDevices)
    {
        // The window makes its own controller on the same folder and devices.
        rig.destroyController();
    }
    ~WindowRig() { window.reset(); }

    MainWindow &open(int retryMs = 20)
    {
        window = std::make_unique<MainWindow>(nullptr, loopbackOptions(retryMs));
        return *window;
    }
    velarc::VelarcController &controller() { return *window->controller(); }
    velarc::ProfileManager &profiles() { return *window->controller()->profileManager(); }
    QString txPort() { return rig.transmitter().slavePath(); }

    // Connects the transmitter and the three devices through the window's controller.
    bool connectAll()
    {
        velarc::VelarcController &c = controller();
        if (!c.connectTransmitter(txPort(), 115200))
            return false;
        return c.connectWheelBase(0) && c.connectPedals(1) && c.connectShifter(2);
    }
    bool startTransmission()
    {
        if (!connectAll())
            return false;
        kivotest::ControllerRig::spin(60);
        controller().startTransmission();
        return controller().isRunning() && rig.waitForLine(QStringLiteral("START"));
    }

    static void acceptDisclaimer() { QSettings().setValue(velarc::DisclaimerDialog::SettingsKey, true); }

    kivotest::ControllerRig rig;
    std::unique_ptr<MainWindow> window;
};

// Answers the next dialog of type T that opens modally, from a timer.
template<typename T>
class DialogAnswer
{
public:
    explicit DialogAnswer(std::function<void(T *)> action)
        : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
                m_timer.stop();
                ++count;
                m_action(d);
            }
        });
        m_timer.start();
    }
    int count = 0;

    static std::function<void(T *)> clickNamed(const QString &objectName)
    {
        return [objectName](T *d) {
            if (auto *b = d->template findChild<QPushButton *>(objectName))
                b->click();
        };
    }

private:
    std::function<void(T *)> m_action;
    QTimer m_timer;
};

} // namespace apptest
