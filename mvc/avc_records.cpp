#include "mvc/avc_records.h"

namespace {

constexpr AvcMacroblock makeUnavailable()
{
    AvcMacroblock mb{};
    mb.cabacBits = 0xAC;
    // A negative mode makes the minimum of the left and upper modes negative, which the mode
    // prediction takes as DC.
    for (auto& mode : mb.intraModes) mode = -2;
    mb.ctxContrib[1] = mb.ctxContrib[2] = mb.ctxContrib[3] = 1;
    for (auto& list : mb.refIdx) {
        for (auto& idx : list) idx = -1;
    }
    return mb;
}

struct BlockFlagTable {
    uint8_t v[16][16];
};

// Clause 6.4.11.4 for the 4x4 blocks of a progressive macroblock.
constexpr BlockFlagTable makeBlockFlags()
{
    BlockFlagTable t{};
    const auto blockAt = [](int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); };
    for (int mb = 0; mb < 16; ++mb) {
        const bool a = mb & 1, b = mb & 2, c = mb & 4, d = mb & 8;
        for (int blk = 0; blk < 16; ++blk) {
            const int x = ((blk >> 2) & 1) * 2 + (blk & 1);
            const int y = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
            unsigned flags = 0;
            if (x == 0 && a) flags |= 1;
            if (y == 0 && b) flags |= 2;
            if (y == 0) {
                if (x == 3 ? c : b) flags |= 4;
            } else if (x == 3 || blockAt(x + 1, y - 1) > blk) {
                flags |= 4;
            }
            if (y == 0) {
                if (x == 0 ? d : b) flags |= 8;
            } else if (x == 0 && a) {
                flags |= 8;
            }
            t.v[mb][blk] = static_cast<uint8_t>(flags);
        }
    }
    return t;
}

constexpr BlockFlagTable kBlockFlags = makeBlockFlags();

}  // namespace

const AvcMacroblock unavailableMb = makeUnavailable();

const uint8_t (&avcBlockNeighbourFlags)[16][16] = kBlockFlags.v;
