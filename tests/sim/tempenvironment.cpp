/*
 * Creates config, data and cache folders inside a temporary directory and steers Qt's paths and
 * settings there. The changes are process-wide and the destructor does not restore them, so build
 * it before code that reads settings.
 */
#include "tempenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace kivotest {

TempEnvironment::TempEnvironment()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro KIVO"));
    // Without a temporary folder the environment keeps its earlier values; isValid() tells the
    // caller.
    if (!m_dir.isValid())
        return;
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(cacheHome());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cacheHome().toLocal8Bit());
    // QSettings caches its base folder on first use; point it here explicitly.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome());
}

TempEnvironment::~TempEnvironment() = default;

QString TempEnvironment::configHome() const { return m_dir.filePath(QStringLiteral("config")); }
QString TempEnvironment::dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
QString TempEnvironment::cacheHome() const { return m_dir.filePath(QStringLiteral("cache")); }

// Resolved on each call from XDG_DATA_HOME and the two names set in the constructor, giving
// data/Tessaro/Tessaro KIVO/profiles.
QString TempEnvironment::profilesDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles");
}

} // namespace kivotest
