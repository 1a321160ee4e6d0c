#pragma once

// How to connect the companion mobile app to this PC: the LAN address, a QR
// code of the server's WebSocket URL, "Copy IP" and short instructions.

#include <QDialog>

class QLabel;

namespace velarc {

class WebSocketServer;

class WebStatusDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int QrSizePx = 180;

    // Address, URL and code are those of the moment of opening.
    WebStatusDialog(WebSocketServer *server, QWidget *parent = nullptr);

    // "ws://address:port" for an address and the server's port.
    static QString urlFor(const QString &address, quint16 port);

    QString address() const { return m_address; }
    QString url() const { return m_url; }

private:
    WebSocketServer *m_server;
    QString m_address;
    QString m_url;
    QLabel *m_qrLabel = nullptr;
    QLabel *m_addressLabel = nullptr;
};

} // namespace velarc
