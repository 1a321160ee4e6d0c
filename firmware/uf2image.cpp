#include "firmware/uf2image.h"

#include <QtEndian>

namespace velarc {

namespace {

quint32 word(const char *block, int offset)
{
    return qFromLittleEndian<quint32>(block + offset);
}

} // namespace

bool Uf2Image::isValid(const QByteArray &image)
{
    if (image.isEmpty() || image.size() % BlockSize != 0)
        return false;
    bool forThisChip = false;
    for (qsizetype at = 0; at < image.size(); at += BlockSize) {
        const char *b = image.constData() + at;
        if (word(b, 0) != MagicStart0 || word(b, 4) != MagicStart1 || word(b, 508) != MagicEnd)
            return false;
        if (word(b, 16) > quint32(MaxPayload))
            return false;
        if (word(b, 20) >= word(b, 24))
            return false;
        const quint32 flags = word(b, 8);
        if (!(flags & FlagFamilyIdPresent) || word(b, 28) == Rp2040FamilyId)
            forThisChip = true;
    }
    return forThisChip;
}

} // namespace velarc
