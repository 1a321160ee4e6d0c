/*
 * Answers multicast DNS questions for one ".local" name with this computer's IPv4 address. start()
 * binds the socket and connects onReadyRead(), which passes each datagram to matchQuery() and
 * sends one buildAnswer() packet per matching question. The name is encoded once at construction,
 * and the same bytes serve for matching and answering. The address is looked up for each answer,
 * so a change of network needs no restart.
 */
#include "server/mdnsresponder.h"

#include "core/globalconstants.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QtEndian>

namespace velarc {

namespace {

constexpr int kHeaderBytes = 12;
constexpr quint16 kResponseFlags = 0x8400;  // response, authoritative, no error
// Class IN with the top bit set, which in mDNS tells receivers to replace cached records.
constexpr quint16 kCacheFlushIn = 0x8001;

quint16 readU16(QByteArrayView bytes, qsizetype at)
{
    // Network byte order: bytes 0x84 0x00 give 0x8400. The quint8 casts prevent sign extension of
    // char, and the caller must ensure that two bytes exist at this position.
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

void appendU16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void appendU32(QByteArray &out, quint32 value)
{
    appendU16(out, quint16(value >> 16));
    appendU16(out, quint16(value & 0xFFFF));
}

char asciiLower(char c)
{
    // Also harmless to the length bytes in an encoded name: DNS labels have at most 63 bytes,
    // below 'A' at 65.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace

const QHostAddress &MdnsResponder::multicastGroup()
{
    return mdnsGroupAddress();
}

// Members initialise in declaration order, so the class must declare m_fullName before
// m_encodedName, which is computed from it.
MdnsResponder::MdnsResponder(const QString &hostLabel, QObject *parent)
    : QObject(parent)
    , m_hostLabel(hostLabel)
    , m_fullName(hostLabel.toUtf8() + QByteArrayLiteral(".local"))
    , m_encodedName(encodeName(m_fullName))
    , m_interfaceSource(&MdnsResponder::systemInterfaces)
{
}

MdnsResponder::~MdnsResponder()
{
    stop();
}

void MdnsResponder::setInterfaceSource(InterfaceSource source)
{
    // An empty function selects the system source, so localIPv4Address() can call
    // m_interfaceSource without a test.
    m_interfaceSource = source ? std::move(source) : InterfaceSource(&MdnsResponder::systemInterfaces);
}

quint16 MdnsResponder::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

// Calling it while running changes nothing and returns true. Each failure deletes the socket
// again, so a non-null m_socket means started, and a later call can retry.
bool MdnsResponder::start()
{
    if (m_socket)
        return true;
    // An over-long label has no wire form, and an empty name would match anything.
    if (m_encodedName.isEmpty()) {
        qWarning().noquote() << "MdnsResponder: host label not valid in DNS:" << m_hostLabel;
        return false;
    }

    m_socket = new QUdpSocket(this);
    // Sharing the address lets another mDNS service on the same machine use the port too. Binding
    // comes before joining the group, which needs a bound socket.
    if (!m_socket->bind(m_endpoints.bindAddress, m_endpoints.port,
                        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        qWarning().noquote() << "MdnsResponder: failed to bind port" << m_endpoints.port
                             << m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    if (m_endpoints.joinGroup && !m_socket->joinMulticastGroup(multicastGroup())) {
        qWarning().noquote() << "MdnsResponder: failed to join multicast group" << m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &MdnsResponder::onReadyRead);
    qInfo().noquote() << "MdnsResponder: advertising" << QString::fromUtf8(m_fullName);
    return true;
}

void MdnsResponder::stop()
{
    if (!m_socket)
        return;
    if (m_endpoints.joinGroup)
        m_socket->leaveMulticastGroup(multicastGroup());
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

QByteArray MdnsResponder::encodeName(const QByteArray &fullName)
{
    QByteArray out;
    // Each dot's place goes to a length byte; the extra 2 are the first length byte and the final
    // zero. "car.local" has 9 bytes and becomes 3 car 5 local 0, 11 bytes.
    out.reserve(fullName.size() + 2);
    for (const QByteArray &part : fullName.split('.')) {
        // An empty result marks a name that cannot be encoded, and start() refuses it.
        if (part.size() > kMaxLabelBytes)
            return {};
        out.append(char(part.size()));
        out.append(part);
    }
    out.append('\0');
    return out;
}

// Counts the questions that ask for our name's address and returns the query id with them. Counts
// and lengths come from the network, so each read is preceded by a size check and the position
// only moves forward.
MdnsResponder::QueryMatch MdnsResponder::matchQuery(QByteArrayView datagram, QByteArrayView encodedName)
{
    QueryMatch match;
    const qsizetype size = datagram.size();
    // The top bit of byte 2 marks a response; dropping those keeps responders from answering each
    // other.
    if (size < kHeaderBytes || (quint8(datagram[2]) & 0x80) || encodedName.isEmpty())
        return match;
    match.id = readU16(datagram, 0);
    const int questionCount = readU16(datagram, 4);
    const qsizetype n = encodedName.size();

    qsizetype pos = kHeaderBytes;
    for (int question = 0; question < questionCount; ++question) {
        if (pos >= size)
            break;
        // The encoded name includes its closing zero, so a longer name that merely starts the same
        // does not match.
        if (size - pos >= n && equalsIgnoringAsciiCase(datagram.sliced(pos, n), encodedName)) {
            pos += n;
            if (size - pos < 4)
                break;
            const quint16 type = readU16(datagram, pos);
            const quint16 klass = readU16(datagram, pos + 2);
            // The mask drops the top class bit, which mDNS uses as a flag in questions.
            if ((type == kTypeA || type == kTypeAny) && (klass & 0x7FFF) == kClassIn)
                ++match.answerCount;
        } else {
            // Skip the name label by label; a pointer ends it.
            while (pos < size) {
                const quint8 b = quint8(datagram[pos]);
                if (b == 0) {
                    pos += 1;
                    break;
                }
                if ((b & 0xC0) == 0xC0) {
                    pos += 2;
                    break;
                }
                // A label of 3 bytes moves 4 on. This may pass the end of the data; the loop
                // conditions then stop the parsing.
                pos += qsizetype(b) + 1;
            }
        }
        // Skips type and class, 2 bytes each, after either branch.
        pos += 4;
    }
    return match;
}

QByteArray MdnsResponder::buildAnswer(quint16 queryId, const QHostAddress &address) const
{
    QByteArray out;
    // 12 header bytes plus 14 for type, class, TTL, data length and address, besides the name.
    out.reserve(26 + m_encodedName.size());
    appendU16(out, queryId);
    appendU16(out, kResponseFlags);
    appendU16(out, 0);  // questions
    appendU16(out, 1);  // answers
    appendU16(out, 0);  // authority
    appendU16(out, 0);  // additional
    out.append(m_encodedName);
    appendU16(out, kTypeA);
    appendU16(out, kCacheFlushIn);
    appendU32(out, kAnswerTtlSeconds);
    appendU16(out, 4);
    // Needs an IPv4 address, matching the data length of 4 written above.
    appendU32(out, address.toIPv4Address());
    return out;
}

QList<MdnsResponder::Interface> MdnsResponder::systemInterfaces()
{
    QList<Interface> list;
    const auto all = QNetworkInterface::allInterfaces();
    list.reserve(all.size());
    for (const QNetworkInterface &nic : all) {
        Interface entry;
        entry.name = nic.name();
        const auto flags = nic.flags();
        entry.isLoopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        entry.isUp = flags.testFlag(QNetworkInterface::IsUp);
        entry.isRunning = flags.testFlag(QNetworkInterface::IsRunning);
        for (const QNetworkAddressEntry &e : nic.addressEntries())
            entry.addresses.append(e.ip());
        list.append(entry);
    }
    return list;
}

QHostAddress MdnsResponder::chooseIPv4Address(const QList<Interface> &interfaces)
{
    // The first usable interface in list order wins, and the result is null when none has an IPv4
    // address.
    for (const Interface &nic : interfaces) {
        if (nic.isLoopback || !nic.isUp || !nic.isRunning)
            continue;
        for (const QHostAddress &address : nic.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                return address;
        }
    }
    return {};
}

QHostAddress MdnsResponder::localIPv4Address() const
{
    return chooseIPv4Address(m_interfaceSource());
}

void MdnsResponder::onReadyRead()
{
    // Drains the queue, since one readyRead may stand for several datagrams.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray bytes = datagram.data();
        const QueryMatch match = matchQuery(bytes, m_encodedName);
        for (int i = 0; i < match.answerCount; ++i) {
            // Without a usable address the question stays unanswered.
            const QHostAddress address = localIPv4Address();
            if (address.isNull())
                continue;
            m_socket->writeDatagram(buildAnswer(match.id, address), m_endpoints.answerAddress,
                                    m_endpoints.answerPort);
        }
    }
}

} // namespace velarc
