/*
 * Checks a version before it is sent to the SoC, sorts the SoC's reply lines by prefix, and judges
 * the version reported after an update.
 */
#include "firmware/socreleaseversion.h"

namespace velarc {

// Works on UTF-16 units, so both halves of a surrogate pair fail too. An empty version passes.
bool isSendableSocVersion(const QString &version)
{
    for (QChar c : version) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

SocReply readSocReply(const QString &raw)
{
    // No prefix here is the start of another, so the order of the entries does not affect the
    // result.
    static const struct
    {
        QLatin1String prefix;
        SocReply::Kind kind;
    } Prefixes[] = {
        {QLatin1String("SOC_UPDATE_ERROR:"), SocReply::Error},
        {QLatin1String("SOC_VER:"), SocReply::Version},
        {QLatin1String("SOC_AUTO_PROGRESS:"), SocReply::Progress},
        {QLatin1String("SOC_AUTO_DONE:"), SocReply::Done},
    };
    const QString line = raw.trimmed();
    for (const auto &p : Prefixes) {
        if (!line.startsWith(p.prefix))
            continue;
        // Only a version loses the blanks after its prefix: "SOC_VER: 1.2" gives "1.2", while
        // "SOC_AUTO_PROGRESS: 40" gives " 40".
        QString value = line.mid(p.prefix.size());
        if (p.kind == SocReply::Version)
            value = value.trimmed();
        return {p.kind, value};
    }
    return {};
}

SocVerifyOutcome socVerifyOutcome(const QString &reported, const QString &latest, const QString &before)
{
    if (reported == latest.trimmed())
        return SocVerifyOutcome::Latest;
    if (reported != before && reported != SocUnknownVersion)
        return SocVerifyOutcome::Changed;
    return SocVerifyOutcome::Unverified;
}

} // namespace velarc
