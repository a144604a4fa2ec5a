// The macroblock loop of a CAVLC slice (clause 7.3.4 with mb_skip_run).

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cavlc_mb.h"
#include "mvc/avc_mb_inter.h"
#include "mvc/avc_slice_data.h"

namespace {

void decodeInterSliceMacroblock(AvcSliceState* s)
{
    AvcBitReader* r = &s->task.bits;
    // -1: the next position starts with a new mb_skip_run.
    if (s->skipRun < 0) s->skipRun = readMbSkipRun(r);
    if (s->skipRun-- > 0) {
        decodeSkippedMacroblock(s);
        return;
    }
    const int type = readMbTypeCavlc(r, s->task.sliceType);
    const int firstIntra = s->task.sliceType == 0 ? 5 : 23;
    if (type >= firstIntra) parseIntraMbCavlc(s, type - firstIntra);
    else decodeInterMacroblock(s, type, false);
}

}  // namespace

void decodeSliceCavlc(AvcSliceState* s)
{
    AvcBitReader* r = &s->task.bits;
    s->skipRun = -1;
    for (;;) {
        if (!beginMacroblock(s)) return;
        if (s->task.sliceType == 2) parseIntraMbCavlc(s, readMbTypeCavlc(r, 2));
        else decodeInterSliceMacroblock(s);
        if (!endMacroblock(s)) return;
        // The rest of a skip run needs no data.
        if (s->skipRun > 0) continue;
        if (!moreRbspData(r)) return;
        // Only zero bits are left (the stop bit was read as data): the data
        // ran out, and what follows would be made up.
        if (r->cache == 0 && bitsLeft(r) <= 64) return;
    }
}
