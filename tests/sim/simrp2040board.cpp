/*
 * Plays a USB board through its whole update cycle, driven by timers and by bytes from the
 * pseudo-terminal. A port is plugged in, lines are gathered from raw chunks and answered, and a
 * DFU line starts a chain of single-shot steps: unplug, mount, wait for the copied file, unmount,
 * plug in again. The script is read at each step, so a test can change it until that step runs.
 * The volume lister and the port list are shared with the program, so the destructor takes both
 * entries back.
 */
#include "simrp2040board.h"

#include "uf2builder.h"

#include "core/serialportlister.h"
#include "firmware/uf2drive.h"

#include <QFile>

namespace kivotest {

SimRp2040Board::SimRp2040Board(QObject *parent)
    : QObject(parent)
{
    m_driveWatch.setInterval(5);
    connect(&m_driveWatch, &QTimer::timeout, this, &SimRp2040Board::checkDrive);
    // The program sees only this board's drive, never the machine's volumes.
    const QString root = m_drive.path();
    velarc::setVolumeLister([this, root] {
        QList<velarc::MountedVolume> volumes{{QStringLiteral("home"), QStringLiteral("/")}};
        if (m_mounted)
            volumes.append({QStringLiteral("RPI-RP2"), root});
        return volumes;
    });
    plug(m_dir.filePath(QStringLiteral("ttyACM0")));
}

SimRp2040Board::~SimRp2040Board()
{
    // The installed lister captures this object, so it has to go before the members it reads are
    // destroyed.
    velarc::setVolumeLister({});
    unplug();
}

void SimRp2040Board::plug(const QString &name)
{
    m_pty = std::make_unique<PtyPair>();
    connect(m_pty.get(), &PtyPair::bytesReceived, this, &SimRp2040Board::onBytes);
    // Creating a link fails when the name exists, so a leftover one is removed first.
    QFile::remove(name);
    if (m_script.openable)
        QFile::link(m_pty->slavePath(), name);
    m_portName = name;
    relist();
}

void SimRp2040Board::relist()
{
    if (!m_pty)
        return;
    velarc::SerialPortEntry entry;
    entry.portName = m_portName;
    entry.description = QStringLiteral("Arduino Nano RP2040 Connect");
    if (m_script.listIds) {
        entry.vendorId = VendorId;
        entry.productId = ProductId;
    }
    velarc::SerialPortLister::addExtraPort(entry);
}

void SimRp2040Board::unplug()
{
    if (!m_pty)
        return;
    velarc::SerialPortLister::removeExtraPort(m_portName);
    QFile::remove(m_portName);
    m_pty->closeMaster();
    m_pty.reset();
    m_pending.clear();
}

void SimRp2040Board::makeOpenable()
{
    if (m_pty && !QFile::exists(m_portName))
        QFile::link(m_pty->slavePath(), m_portName);
}

void SimRp2040Board::sendLine(const QString &line)
{
    if (m_pty)
        m_pty->write(line.toUtf8() + "\r\n");
}

void SimRp2040Board::onBytes(const QByteArray &bytes)
{
    m_pending += bytes;
    qsizetype nl;
    // A chunk may end inside a line: after "VER\r\nDF" the answer to VER goes out and "DF" waits
    // for the next chunk.
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        onLine(QString::fromUtf8(line));
    }
}

void SimRp2040Board::onLine(const QString &line)
{
    m_lines << line;
    emit lineReceived(line);
    if (line == QLatin1String("VER")) {
        const QString answer = m_updated ? m_script.updatedVersionLine : m_script.versionLine;
        if (!answer.isEmpty())
            sendLine(answer);
    } else if (line == QLatin1String("DFU")) {
        // The board restarts into its boot loader: the port goes at once.
        QTimer::singleShot(0, this, [this] {
            // Unplugging destroys the PtyPair whose signal led here, so it waits for the event
            // loop instead of running inside that call.
            unplug();
            if (m_script.mounts)
                QTimer::singleShot(m_script.mountDelayMs, this, &SimRp2040Board::mount);
        });
    }
}

void SimRp2040Board::mount()
{
    m_mounted = true;
    m_driveWatch.start();
}

void SimRp2040Board::unmount()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    m_driveWatch.stop();
}

void SimRp2040Board::checkDrive()
{
    QFile file(m_drive.filePath(QStringLiteral("firmware.uf2")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray image = file.readAll();
    file.close();
    QFile::remove(file.fileName());
    ++m_copies;
    m_flashed = readUf2Payload(image);
    // The watch timer keeps running here, so a further copy is read and counted too.
    if (m_script.staysMounted)
        return;
    unmount();
    if (!m_script.returns)
        return;
    QTimer::singleShot(m_script.returnDelayMs, this, [this] {
        // A copy without a readable payload brings the board back with its old version line.
        m_updated = !m_flashed.isEmpty();
        ++m_generation;
        plug(m_dir.filePath(m_script.otherName ? QStringLiteral("ttyACM%1").arg(m_generation)
                                               : QStringLiteral("ttyACM0")));
        emit returned();
    });
}

} // namespace kivotest
