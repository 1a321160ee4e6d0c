#pragma once

// Fixed values other subsystems read: where firmware releases are fetched
// from, the mDNS group, the SoC updater's path and a few helicopter colours.

#include <QHostAddress>
#include <QString>

namespace velarc {

// Release files come from a raw-file web host, one repository per product.
// Host, account and repository names are settings under "firmwareSource/";
// only the branch and file parts of each path are fixed. A stored value
// that is not a plain host name or path segment reads as its default.
struct FirmwareSource
{
    static inline const QString DefaultHost = QStringLiteral("example.invalid");
    static inline const QString DefaultAccount = QStringLiteral("tessaro");
    static inline const QString DefaultReceiverRepository = QStringLiteral("receiver-firmware");
    static inline const QString DefaultTransmitterRepository = QStringLiteral("transmitter-firmware");
    static inline const QString DefaultSocRepository = QStringLiteral("transmitter-soc");

    QString host = DefaultHost;
    QString account = DefaultAccount;
    QString receiverRepository = DefaultReceiverRepository;
    QString transmitterRepository = DefaultTransmitterRepository;
    QString socRepository = DefaultSocRepository;

    // Keys "firmwareSource/host", "…/account", "…/receiverRepository",
    // "…/transmitterRepository" and "…/socRepository".
    static FirmwareSource fromSettings();
};

namespace release {
QString receiverFirmwareUrl();      // …/main/firmware.uf2
QString receiverVersionUrl();       // …/main/VERSION.md
QString transmitterFirmwareUrl();   // …/main/firmware.uf2
QString transmitterVersionUrl();    // …/main/VERSION.md
QString transmitterSocVersionUrl(); // …/master/VERSION.md
QString receiverV4FolderUrl();      // …/main/v4/
QString receiverV4ImageUrl();       // folder + firmware.bin
QString receiverV4ManifestUrl();    // folder + firmware.json
QString receiverV4VersionUrl();     // folder + VERSION.md

// The same from an explicit source (tests, callers holding their own).
QString receiverFirmwareUrl(const FirmwareSource &source);
QString receiverVersionUrl(const FirmwareSource &source);
QString transmitterFirmwareUrl(const FirmwareSource &source);
QString transmitterVersionUrl(const FirmwareSource &source);
QString transmitterSocVersionUrl(const FirmwareSource &source);
QString receiverV4FolderUrl(const FirmwareSource &source);
} // namespace release

// 224.0.0.251, the IPv4 mDNS group.
const QHostAddress &mdnsGroupAddress();

inline constexpr const char *SocUpdaterScriptPath = "/opt/tessaro/update/updater.py";

// Helicopter dialogs: text, fill, border, heading and secondary text, in this order.
inline constexpr const char *HeliDialogColors[] = {"#0F1720", "#F7F9FB", "#E6EAF0", "#0F1720", "#5B6675"};
inline constexpr const char *HeliProgressBarStyle =
    "QProgressBar{background:#F3F5F8;border:1px solid #E6EAF0;border-radius:5px;}"
    "QProgressBar::chunk{background:#0F1720;border-radius:5px;}";
// Attitude indicator: ground, marks, frame, sky, aircraft symbol.
inline constexpr const char *AttitudeIndicatorColors[] = {"#7a5128", "#ffffff", "#ECECEC", "#3d7fd1", "#ffcc00"};

} // namespace velarc
