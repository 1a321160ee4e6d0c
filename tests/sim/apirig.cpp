/*
 * Puts a websocket server in front of the controller that rig owns, so a test can drive it as a
 * client and then check what it wrote to disk. The constructor lists the simulated ports and
 * registers the handlers before it starts the server. The listing of system ports is a static
 * setting, so it is saved on construction and put back at the end.
 */
#include "apirig.h"

#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "server/apihandlers.h"
#include "server/websocketserver.h"
#include "server/wshandler.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace kivotest {

ApiRig::ApiRig(bool plugDevices)
    : rig(plugDevices)
    , m_systemPortsWereListed(velarc::SerialPortLister::systemPortsListed())
{
    velarc::SerialPortLister::setSystemPortsListed(false);
    m_txListed = std::make_unique<SimTransmitterPort>(&transmitter);
    m_rxListed = std::make_unique<ListedPort>(receiver.portPath(), QStringLiteral("ORN Receiver"));
    m_server = std::make_unique<velarc::WebSocketServer>(&rig.controller());
    m_handlers = velarc::registerApiHandlers(m_server.get(), &rig.controller());
    velarc::MdnsResponder::Endpoints e;
    e.bindAddress = QHostAddress::LocalHost;
    e.port = 0;
    e.answerAddress = QHostAddress::LocalHost;
    e.answerPort = 9;
    e.joinGroup = false;
    m_server->setMdnsEndpoints(e);
    // Port 0 asks the system for a free port; port() reports the one obtained.
    m_server->start(0, QHostAddress::LocalHost);
}

ApiRig::~ApiRig()
{
    // The handlers hold the controller: they go first.
    m_server.reset();
    m_rxListed.reset();
    m_txListed.reset();
    velarc::SerialPortLister::setSystemPortsListed(m_systemPortsWereListed);
}

quint16 ApiRig::port() const
{
    return m_server->serverPort();
}

std::unique_ptr<JsonClient> ApiRig::client()
{
    auto c = std::make_unique<JsonClient>();
    if (!c->open(port()))
        return nullptr;
    return c;
}

QByteArray ApiRig::storedState()
{
    const QString root = rig.environment().path();
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Directory iteration has no fixed order, so two snapshots compare equal only once sorted.
    files.sort();
    QByteArray out;
    for (const QString &f : std::as_const(files)) {
        QFile file(f);
        if (file.fileName().endsWith(QLatin1String(".lock")) || !file.open(QIODevice::ReadOnly))
            continue;
        out += f.mid(root.size()).toUtf8() + '\n' + file.readAll() + '\n';
    }
    return out;
}

bool ApiRig::connectAll()
{
    velarc::VelarcController &c = controller();
    // This opens the simulated transmitter, not the pseudo-terminal ControllerRig::connectAll()
    // uses. Indexes 0 to 2 assume the rig was built with plugDevices true.
    if (!c.connectTransmitter(transmitter.portName(), 115200))
        return false;
    if (!c.connectWheelBase(0) || !c.connectPedals(1) || !c.connectShifter(2))
        return false;
    ControllerRig::spin(60);
    return true;
}

} // namespace kivotest
