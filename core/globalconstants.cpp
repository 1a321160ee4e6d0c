/*
 * Builds the download URLs for firmware images, manifests and version files from a configurable
 * host, account and repository. FirmwareSource::fromSettings checks each stored name and replaces
 * an unusable one with its default; repositoryUrl then joins the names with a fixed branch and
 * file path. The URL functions without arguments load the source themselves, while the others use
 * the one they are given.
 */
#include "core/globalconstants.h"

#include <QRegularExpression>
#include <QSettings>

namespace velarc {

namespace {

// A host name of letters, digits, dots and hyphens; nothing that could add a
// port, a login or a path to the URL.
bool isPlainHost(const QString &s)
{
    // The first and last characters must be letters or digits, and the length is at most 1 + 251 +
    // 1 = 253. The pattern alone would accept adjacent dots, hence the second test. Since $ also
    // matches before a final newline, the trimming in readSetting matters.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$"));
    return re.match(s).hasMatch() && !s.contains(QLatin1String(".."));
}

// One path segment: no separators, no "." or "..", no query or fragment.
bool isPlainSegment(const QString &s)
{
    // The first character cannot be a dot, which already excludes names such as ".hidden". The
    // length is 1 to 100 characters.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,99}$"));
    return re.match(s).hasMatch() && s != QLatin1String("..");
}

QString readSetting(const QSettings &settings, const char *key, const QString &fallback, bool (*valid)(const QString &))
{
    const QVariant v = settings.value(QLatin1String("firmwareSource/") + QLatin1String(key));
    // A missing key gives an invalid QVariant, so it takes this path as well as values stored as
    // another type.
    if (v.typeId() != QMetaType::QString)
        return fallback;
    const QString s = v.toString().trimmed();
    return valid(s) ? s : fallback;
}

QString repositoryUrl(const FirmwareSource &source, const QString &repository, const char *branchPath)
{
    // The four-argument arg() substitutes in a single pass, so inserted text is not scanned for
    // further place markers. branchPath goes in unchecked with its slashes, so it must stay a
    // fixed literal.
    return QStringLiteral("https://%1/%2/%3/%4").arg(source.host, source.account, repository, QLatin1String(branchPath));
}

} // namespace

FirmwareSource FirmwareSource::fromSettings()
{
    // Each name is checked on its own, so one bad value falls back without affecting the others.
    const QSettings settings;
    FirmwareSource s;
    s.host = readSetting(settings, "host", DefaultHost, isPlainHost);
    s.account = readSetting(settings, "account", DefaultAccount, isPlainSegment);
    s.receiverRepository = readSetting(settings, "receiverRepository", DefaultReceiverRepository, isPlainSegment);
    s.transmitterRepository =
        readSetting(settings, "transmitterRepository", DefaultTransmitterRepository, isPlainSegment);
    s.socRepository = readSetting(settings, "socRepository", DefaultSocRepository, isPlainSegment);
    return s;
}

namespace release {

QString receiverFirmwareUrl(const FirmwareSource &s) { return repositoryUrl(s, s.receiverRepository, "main/firmware.uf2"); }
QString receiverVersionUrl(const FirmwareSource &s) { return repositoryUrl(s, s.receiverRepository, "main/VERSION.md"); }
QString transmitterFirmwareUrl(const FirmwareSource &s)
{
    return repositoryUrl(s, s.transmitterRepository, "main/firmware.uf2");
}
QString transmitterVersionUrl(const FirmwareSource &s)
{
    return repositoryUrl(s, s.transmitterRepository, "main/VERSION.md");
}
QString transmitterSocVersionUrl(const FirmwareSource &s)
{
    // The SoC repository is read from the branch "master", unlike the others, which use "main".
    return repositoryUrl(s, s.socRepository, "master/VERSION.md");
}
// The trailing slash is needed because the V4 functions below append their file names directly.
QString receiverV4FolderUrl(const FirmwareSource &s) { return repositoryUrl(s, s.receiverRepository, "main/v4/"); }

// These overloads read the settings on each call, so a changed setting affects the next URL. To
// build several URLs from one consistent source, call fromSettings once and pass the result.
QString receiverFirmwareUrl() { return receiverFirmwareUrl(FirmwareSource::fromSettings()); }
QString receiverVersionUrl() { return receiverVersionUrl(FirmwareSource::fromSettings()); }
QString transmitterFirmwareUrl() { return transmitterFirmwareUrl(FirmwareSource::fromSettings()); }
QString transmitterVersionUrl() { return transmitterVersionUrl(FirmwareSource::fromSettings()); }
QString transmitterSocVersionUrl() { return transmitterSocVersionUrl(FirmwareSource::fromSettings()); }
QString receiverV4FolderUrl() { return receiverV4FolderUrl(FirmwareSource::fromSettings()); }
QString receiverV4ImageUrl() { return receiverV4FolderUrl() + QLatin1String("firmware.bin"); }
QString receiverV4ManifestUrl() { return receiverV4FolderUrl() + QLatin1String("firmware.json"); }
QString receiverV4VersionUrl() { return receiverV4FolderUrl() + QLatin1String("VERSION.md"); }

} // namespace release

const QHostAddress &mdnsGroupAddress()
{
    // Parsed once, on the first call; the returned reference stays valid until static objects are
    // destroyed at exit.
    static const QHostAddress group(QStringLiteral("224.0.0.251"));
    return group;
}

} // namespace velarc
