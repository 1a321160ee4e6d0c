/*
 * Works out the base address of each product's release folder. fromSettings() starts from
 * defaults(), which derive from the firmware source, and lets a stored address replace one only
 * when normalizedBase() accepts it. An address taken from the settings ends in a slash, so a file
 * name can be appended directly.
 */
#include "firmware/releaselocations.h"

#include "core/globalconstants.h"

#include <QHostAddress>
#include <QSettings>
#include <QUrl>

namespace velarc {

namespace {

// Keeps everything up to the last slash: "a/b/VERSION.md" gives "a/b/". Without a slash
// lastIndexOf() gives -1, so the result is empty.
QString folderOf(const QString &fileUrl)
{
    return fileUrl.left(fileUrl.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isLocalHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host name does not parse as an address and stays null, so only literal loopback addresses
    // pass here; no name is looked up.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString readBase(const QSettings &settings, const char *key, const QString &fallback)
{
    const QVariant v = settings.value(QLatin1String("firmware/") + QLatin1String(key));
    // An INI value with an unquoted comma reads as a string list, which falls back as well.
    if (v.typeId() != QMetaType::QString)
        return fallback;
    const QString base = ReleaseLocations::normalizedBase(v.toString());
    return base.isEmpty() ? fallback : base;
}

} // namespace

QString ReleaseLocations::normalizedBase(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const QString scheme = url.scheme().toLower();
    // Firmware comes over TLS; plain HTTP only from this machine.
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLocalHost(url.host())))
        return {};
    QString base = url.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

ReleaseLocations ReleaseLocations::defaults()
{
    const FirmwareSource source = FirmwareSource::fromSettings();
    ReleaseLocations l;
    l.receiver = folderOf(release::receiverVersionUrl(source));
    l.transmitter = folderOf(release::transmitterVersionUrl(source));
    l.transmitterSoc = folderOf(release::transmitterSocVersionUrl(source));
    l.receiverV4 = release::receiverV4FolderUrl(source);
    return l;
}

ReleaseLocations ReleaseLocations::fromSettings()
{
    const ReleaseLocations d = defaults();
    const QSettings settings;
    ReleaseLocations l;
    l.receiver = readBase(settings, "receiverUrl", d.receiver);
    l.transmitter = readBase(settings, "transmitterUrl", d.transmitter);
    l.transmitterSoc = readBase(settings, "transmitterSocUrl", d.transmitterSoc);
    l.receiverV4 = readBase(settings, "receiverV4Url", d.receiverV4);
    // The slash before v4 rules out a folder such as "rev4/"; a value ending in "/v4" already got
    // its last slash in readBase().
    if (!l.receiverV4.endsWith(QLatin1String("/v4/")))
        l.receiverV4 = d.receiverV4;
    return l;
}

} // namespace velarc
