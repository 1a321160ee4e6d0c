#pragma once

#include <QString>

namespace velarc {

// A SoC release version goes out inside the command "SOC_UPDATE_AUTO:" +
// version + "\n". Only printable ASCII without the space (U+0021..U+007E)
// goes out: a control character would send more than that one command, and
// C1 controls, Unicode separators or blanks the device may split on too.
bool isSendableSocVersion(const QString &version);

// What the SoC reports for a version when nothing is installed.
inline constexpr QLatin1String SocUnknownVersion("unknown");

// One line the SoC sends on the transmitter port during a self-update.
struct SocReply
{
    enum Kind { Other, Version, Progress, Done, Error };
    Kind kind = Other;
    QString value; // the text after the prefix; a version is trimmed
};
SocReply readSocReply(const QString &line);

// The version the SoC reports after "SOC_AUTO_DONE:", against the release it
// was asked to install and the version it had before.
enum class SocVerifyOutcome { Latest, Changed, Unverified };
SocVerifyOutcome socVerifyOutcome(const QString &reported, const QString &latest, const QString &before);

} // namespace velarc
