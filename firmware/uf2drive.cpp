/*
 * Looks up the boot drive by its volume label and writes a firmware image to it. Volumes come from
 * the system or from an installed lister, which is shared state behind a mutex.
 */
#include "firmware/uf2drive.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace velarc {

namespace {

QMutex g_mutex;
VolumeLister g_lister;

} // namespace

QList<MountedVolume> mountedVolumes()
{
    VolumeLister lister;
    {
        // The lister is copied under the lock and called after it is released. It may therefore
        // call setVolumeLister() itself without a deadlock, and replacing it meanwhile does not
        // destroy the function being run.
        QMutexLocker lock(&g_mutex);
        lister = g_lister;
    }
    if (lister)
        return lister();
    QList<MountedVolume> out;
    for (const QStorageInfo &s : QStorageInfo::mountedVolumes())
        out.append({s.name(), s.rootPath()});
    return out;
}

void setVolumeLister(VolumeLister lister)
{
    QMutexLocker lock(&g_mutex);
    g_lister = std::move(lister);
}

// Only the label is upper-cased, so "rpi-rp2" matches too; Uf2DriveName itself has to stay in
// capitals. With two boards in boot mode the first listed one wins.
QString findUf2Drive(const QList<MountedVolume> &volumes)
{
    for (const MountedVolume &v : volumes) {
        if (v.name.toUpper() == QLatin1String(Uf2DriveName))
            return v.rootPath;
    }
    return {};
}

QString findUf2Drive()
{
    return findUf2Drive(mountedVolumes());
}

// Looks for the drive anew on each call, before the image is opened. flush() hands Qt's buffer to
// the system; on Unix, fsync() then pushes it to the drive, which needs the file still open.
QString copyImageToUf2Drive(const QString &imagePath)
{
    const auto text = [](const char *message) { return QCoreApplication::translate("velarc::FirmwareUpdate", message); };
    const QString drive = findUf2Drive();
    if (drive.isEmpty())
        return text("Connection to device lost. Please try again.");
    QFile source(imagePath);
    if (!source.open(QIODevice::ReadOnly))
        return text("Could not read the update file.");
    QFile target(drive + QLatin1String("/firmware.uf2"));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return text("Could not write the update to the device.");
    target.write(source.readAll());
    // The board restarts as soon as the last block lands: get the bytes out
    // of the page cache before the wait for the restart begins.
    target.flush();
#ifdef Q_OS_UNIX
    ::fsync(target.handle());
#endif
    return QString();
}

} // namespace velarc
