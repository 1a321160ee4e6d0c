#pragma once

// The check a downloaded "firmware.uf2" passes before anything is sent to
// the board: a whole UF2 image with at least one block for the RP2040.

#include <QByteArray>
#include <QtGlobal>

namespace velarc {

struct Uf2Image
{
    static constexpr int BlockSize = 512;
    static constexpr quint32 MagicStart0 = 0x0A324655;
    static constexpr quint32 MagicStart1 = 0x9E5D5157;
    static constexpr quint32 MagicEnd = 0x0AB16F30;
    static constexpr int MaxPayload = 476;
    static constexpr quint32 FlagNotMainFlash = 0x00000001;
    static constexpr quint32 FlagFamilyIdPresent = 0x00002000;
    static constexpr quint32 Rp2040FamilyId = 0xE48BFF56;

    // True when every 512-byte block is well formed (magic words, payload
    // size, block number below the block count), at least one block is for
    // this chip (no family id given, or the RP2040's), and this chip's blocks
    // are all there: blocks 0..N-1 once each, N being the count every one of
    // them gives. Blocks of other families are only checked for form.
    static bool isValid(const QByteArray &image);
};

} // namespace velarc
