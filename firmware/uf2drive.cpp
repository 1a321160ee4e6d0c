#include "firmware/uf2drive.h"

#include <QMutex>
#include <QStorageInfo>

namespace velarc {

namespace {

QMutex g_mutex;
VolumeLister g_lister;

} // namespace

QList<MountedVolume> mountedVolumes()
{
    VolumeLister lister;
    {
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

} // namespace velarc
