#pragma once

// Finds the RP2040's boot drive among the mounted volumes.

#include <QList>
#include <QString>

#include <functional>

namespace velarc {

struct MountedVolume
{
    QString name;     // the volume label
    QString rootPath;
};

using VolumeLister = std::function<QList<MountedVolume>()>;

// The mounted volumes in the system's order (QStorageInfo), or what a test
// installed with setVolumeLister.
QList<MountedVolume> mountedVolumes();
// Test seam; an empty function restores the system's list.
void setVolumeLister(VolumeLister lister);

inline constexpr const char *Uf2DriveName = "RPI-RP2";

// The root path of the first volume named "RPI-RP2" (upper-cased), or empty.
QString findUf2Drive();
QString findUf2Drive(const QList<MountedVolume> &volumes);

// Copies the image at imagePath onto the boot drive as firmware.uf2 and
// flushes it to the device. Empty on success, else the reason to show.
QString copyImageToUf2Drive(const QString &imagePath);

} // namespace velarc
