#pragma once

#include "ptypair.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace kivotest {

// An RP2040 board (the older receiver, or the transmitter's MCU board) on a
// pseudo-terminal, listed in the program's port list with its USB ids. It
// answers "VER" with "ORN:" and its version. On "DFU" it unplugs, "mounts"
// a temporary folder named "RPI-RP2" through the program's volume seam, reads
// a firmware.uf2 copied there with a UF2 reader of its own, unmounts and
// comes back as a new pseudo-terminal, under the same or another name, with
// the version the test scripted. Runs on the thread that made it.
class SimRp2040Board : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 VendorId = 0x2341;
    static constexpr quint16 ProductId = 0x005E;

    struct Script
    {
        QString versionLine = QStringLiteral("ORN:1.0.0"); // the answer to "VER"; empty: none
        QString updatedVersionLine = QStringLiteral("ORN:1.1.0");
        bool mounts = true;        // the boot drive appears after "DFU"
        bool staysMounted = false; // the drive never goes after the copy
        bool returns = true;       // the port comes back after the copy
        bool otherName = false;    // under another port name
        bool listIds = true;       // the port list carries the USB ids
        bool openable = true;      // the returning port can be opened
        int mountDelayMs = 30;
        int returnDelayMs = 30;
    };

    explicit SimRp2040Board(QObject *parent = nullptr);
    ~SimRp2040Board() override;

    void setScript(const Script &script) { m_script = script; }
    Script &script() { return m_script; }

    QString portName() const { return m_portName; }
    bool isPlugged() const { return m_pty != nullptr; }
    bool isMounted() const { return m_mounted; }
    QString driveRoot() const { return m_drive.path(); }

    QStringList lines() const { return m_lines; }
    int count(const QString &line) const { return int(m_lines.count(line)); }
    // What the last copy held: the payload, or empty when the file was no UF2.
    QByteArray flashed() const { return m_flashed; }
    int copies() const { return m_copies; }
    bool sawDfu() const { return m_lines.contains(QStringLiteral("DFU")); }

    void sendLine(const QString &line);
    // Puts the missing device node of an unopenable port in place.
    void makeOpenable();
    // Lists the current port again as the script now says (its ids).
    void relist();

signals:
    void lineReceived(const QString &line);
    void returned();

private:
    void plug(const QString &name);
    void unplug();
    void onBytes(const QByteArray &bytes);
    void onLine(const QString &line);
    void mount();
    void unmount();
    void checkDrive();

    Script m_script;
    QTemporaryDir m_dir;   // the port symlinks
    QTemporaryDir m_drive; // the boot drive's contents
    std::unique_ptr<PtyPair> m_pty;
    QString m_portName;
    QByteArray m_pending;
    QStringList m_lines;
    QByteArray m_flashed;
    int m_copies = 0;
    int m_generation = 0;
    bool m_mounted = false;
    bool m_updated = false;
    QTimer m_driveWatch;
};

} // namespace kivotest
