#include "firmware/uf2image.h"

#include <QList>
#include <QtEndian>

namespace velarc {

namespace {

quint32 word(const char *block, int offset)
{
    return qFromLittleEndian<quint32>(block + offset);
}

// The blocks of one family in the file: each of 0..count-1 exactly once, all
// of them giving the same count. A file cut on a block boundary, or with a
// block missing or twice, fails here although every block is well formed.
class BlockSequence
{
public:
    bool add(quint32 blockNo, quint32 count, qsizetype blocksInFile)
    {
        if (m_seen.isEmpty()) {
            if (count == 0 || count > quint64(blocksInFile))
                return false;
            m_seen.fill(false, qsizetype(count));
        } else if (count != quint32(m_seen.size())) {
            return false;
        }
        if (m_seen.at(qsizetype(blockNo)))
            return false;
        m_seen[qsizetype(blockNo)] = true;
        ++m_added;
        return true;
    }
    bool isWhole() const { return m_added == m_seen.size(); }
    bool isEmpty() const { return m_added == 0; }

private:
    QList<bool> m_seen;
    qsizetype m_added = 0;
};

} // namespace

bool Uf2Image::isValid(const QByteArray &image)
{
    if (image.isEmpty() || image.size() % BlockSize != 0)
        return false;
    const qsizetype blocks = image.size() / BlockSize;
    // The blocks the board takes: the RP2040's, and those that name no
    // family. Each kind is numbered on its own, as joined images are.
    BlockSequence rp2040;
    BlockSequence untagged;
    for (qsizetype at = 0; at < image.size(); at += BlockSize) {
        const char *b = image.constData() + at;
        if (word(b, 0) != MagicStart0 || word(b, 4) != MagicStart1 || word(b, 508) != MagicEnd)
            return false;
        if (word(b, 16) > quint32(MaxPayload))
            return false;
        const quint32 blockNo = word(b, 20);
        const quint32 count = word(b, 24);
        if (blockNo >= count)
            return false;
        const quint32 flags = word(b, 8);
        BlockSequence *own = nullptr;
        if (!(flags & FlagFamilyIdPresent))
            own = &untagged;
        else if (word(b, 28) == Rp2040FamilyId)
            own = &rp2040;
        if (own && !own->add(blockNo, count, blocks))
            return false;
    }
    if (rp2040.isEmpty() && untagged.isEmpty())
        return false;
    return rp2040.isWhole() && untagged.isWhole();
}

} // namespace velarc
