#pragma once

#include "controllerrig.h"
#include "listedport.h"
#include "simreceiverconsole.h"
#include "simtransmitter.h"
#include "simtransmitterport.h"
#include "wsjsonclient.h"

#include <QList>

#include <memory>

namespace velarc {
class WebSocketServer;
class WsHandler;
} // namespace velarc

namespace kivotest {

// The API against the real controller: a ControllerRig (private folder,
// virtual wheel base, pedals and shifter), a simulated transmitter and a
// receiver console on pseudo-terminals listed as the program's serial ports
// (the system's own ports unlisted), and the WebSocket server on
// 127.0.0.1, a free port, with its mDNS kept on loopback and every API
// handler registered in the program's order.
class ApiRig
{
public:
    explicit ApiRig(bool plugDevices = true);
    ~ApiRig();

    velarc::VelarcController &controller() { return rig.controller(); }
    velarc::WebSocketServer &server() { return *m_server; }
    quint16 port() const;
    const QList<velarc::WsHandler *> &handlers() const { return m_handlers; }
    template <class T>
    T *handler() const
    {
        for (velarc::WsHandler *h : m_handlers) {
            if (auto *t = qobject_cast<T *>(h))
                return t;
        }
        return nullptr;
    }

    // A client connected to the server.
    std::unique_ptr<JsonClient> client();

    // The simulated transmitter, the wheel base, pedals and shifter, connected.
    bool connectAll();
    // Every file of the private folder (profiles, settings), names and
    // contents: equal snapshots mean nothing was stored.
    QByteArray storedState();
    QString transmitterPort() const { return transmitter.portName(); }
    QString receiverPort() const { return receiver.portPath(); }

    ControllerRig rig;
    SimTransmitter transmitter;
    SimReceiverConsole receiver;

private:
    bool m_systemPortsWereListed;
    std::unique_ptr<SimTransmitterPort> m_txListed;
    std::unique_ptr<ListedPort> m_rxListed;
    std::unique_ptr<velarc::WebSocketServer> m_server;
    QList<velarc::WsHandler *> m_handlers;
};

} // namespace kivotest
