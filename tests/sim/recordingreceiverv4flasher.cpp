/*
 * Logs the flasher's port operations around the base class calls that carry them out. m_mutex
 * guards the logs, and the getters return copies, so another thread can look while a job runs. The
 * lock is never held across a base call, so a reader does not wait for serial traffic.
 */
#include "recordingreceiverv4flasher.h"

#include <QMutexLocker>

namespace kivotest {

RecordingReceiverV4Flasher::RecordingReceiverV4Flasher(QObject *parent)
    : Base(parent)
{
}

QList<RecordingReceiverV4Flasher::Write> RecordingReceiverV4Flasher::writes() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

QList<bool> RecordingReceiverV4Flasher::parityCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_parity;
}

QStringList RecordingReceiverV4Flasher::portEvents() const
{
    QMutexLocker lock(&m_mutex);
    return m_portEvents;
}

void RecordingReceiverV4Flasher::clearRecords()
{
    QMutexLocker lock(&m_mutex);
    m_writes.clear();
    m_parity.clear();
    m_portEvents.clear();
}

void RecordingReceiverV4Flasher::openPort(const QString &portName)
{
    Base::openPort(portName);
    QMutexLocker lock(&m_mutex);
    m_even = true;  // opened at 8E1
    m_portEvents.append(QStringLiteral("open"));
}

void RecordingReceiverV4Flasher::closePort()
{
    // Asked before the base call closes the port; a close with no port open leaves no event.
    const bool wasOpen = serialPort() != nullptr;
    Base::closePort();
    QMutexLocker lock(&m_mutex);
    if (wasOpen)
        m_portEvents.append(QStringLiteral("close"));
}

void RecordingReceiverV4Flasher::setEvenParity(bool even)
{
    Base::setEvenParity(even);
    QMutexLocker lock(&m_mutex);
    m_even = even;
    m_parity.append(even);
}

void RecordingReceiverV4Flasher::writeBytes(const QByteArray &bytes)
{
    {
        // Logged before sending, so whoever reacts to the bytes finds them recorded.
        QMutexLocker lock(&m_mutex);
        m_writes.append({m_even, bytes});
    }
    Base::writeBytes(bytes);
}

QByteArray RecordingReceiverV4Flasher::readExact(int count, int timeoutMs)
{
    const int cap = m_cap.load();
    // The cap only shortens: 50 turns 1000 into 50 but leaves 20 alone.
    return Base::readExact(count, cap > 0 ? qMin(cap, timeoutMs) : timeoutMs);
}

} // namespace kivotest
