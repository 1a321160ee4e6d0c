#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QUdpSocket;

namespace velarc {

// A minimal multicast DNS responder: answers A and ANY questions for one
// fixed name in the .local domain with one IPv4 address of this PC. It never
// announces itself, never probes and answers no other record type.
class MdnsResponder : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kMdnsPort = 5353;
    static constexpr quint32 kAnswerTtlSeconds = 120;
    static constexpr int kMaxLabelBytes = 63;
    static constexpr quint16 kTypeA = 1;
    static constexpr quint16 kTypeAny = 255;
    static constexpr quint16 kClassIn = 1;

    // 224.0.0.251, the IPv4 mDNS group.
    static const QHostAddress &multicastGroup();

    // Where the responder listens and where its answers go. Tests redirect
    // both to loopback and leave the group alone.
    struct Endpoints
    {
        QHostAddress bindAddress{QHostAddress::AnyIPv4};
        quint16 port = kMdnsPort;
        QHostAddress answerAddress = multicastGroup();
        quint16 answerPort = kMdnsPort;
        bool joinGroup = true;
    };

    // One network interface as the address choice sees it.
    struct Interface
    {
        QString name;
        bool isLoopback = false;
        bool isUp = false;
        bool isRunning = false;
        QList<QHostAddress> addresses;
    };
    using InterfaceSource = std::function<QList<Interface>()>;

    // What a query asks of this host: its ID and how many of its questions
    // want our A record (one answer each).
    struct QueryMatch
    {
        quint16 id = 0;
        int answerCount = 0;
    };

    explicit MdnsResponder(const QString &hostLabel, QObject *parent = nullptr);
    ~MdnsResponder() override;

    bool start();
    void stop();
    bool isRunning() const { return m_socket != nullptr; }

    QString hostLabel() const { return m_hostLabel; }
    QByteArray fullName() const { return m_fullName; }
    QByteArray encodedName() const { return m_encodedName; }
    // The port the socket is bound to while running, else 0.
    quint16 localPort() const;

    // Test seams; the defaults are the mDNS group and the interfaces of the
    // operating system. Set them before start.
    void setEndpoints(const Endpoints &endpoints) { m_endpoints = endpoints; }
    Endpoints endpoints() const { return m_endpoints; }
    void setInterfaceSource(InterfaceSource source);

    // DNS wire form of a dotted name; empty when a label is longer than DNS allows.
    static QByteArray encodeName(const QByteArray &fullName);
    // Reads a query datagram; never looks past its end.
    static QueryMatch matchQuery(QByteArrayView datagram, QByteArrayView encodedName);
    // The interface walk: first IPv4 address of the first interface that is
    // up, running and not a loopback; null when there is none.
    static QHostAddress chooseIPv4Address(const QList<Interface> &interfaces);
    static QList<Interface> systemInterfaces();

    QByteArray buildAnswer(quint16 queryId, const QHostAddress &address) const;
    QHostAddress localIPv4Address() const;

private slots:
    void onReadyRead();

private:
    QString m_hostLabel;
    QByteArray m_fullName;
    QByteArray m_encodedName;
    Endpoints m_endpoints;
    InterfaceSource m_interfaceSource;
    QUdpSocket *m_socket = nullptr;
};

} // namespace velarc
