// The macroblock loop of a CABAC slice (clause 7.3.4 with ae(v) elements).

#include "mvc/avc_cabac.h"
#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_mb_inter.h"
#include "mvc/avc_slice_data.h"

namespace {

void decodeInterSliceMacroblock(AvcSliceState* s)
{
    if (parseMbSkipFlag(s)) {
        decodeSkippedMacroblock(s);
        return;
    }
    if (s->task.sliceType == 0) {
        const int type = parseMbTypeP(s);
        if (type >= 5) parseIntraMacroblock(s, type - 5);
        else decodeInterMacroblock(s, type, true);
    } else {
        const int type = parseMbTypeB(s);
        if (type >= 23) parseIntraMacroblock(s, type - 23);
        else decodeInterMacroblock(s, type, true);
    }
}

}  // namespace

int decodeSliceCabac(AvcSliceState* s)
{
    for (;;) {
        if (!beginMacroblock(s)) return 0;
        if (s->task.sliceType == 2) parseIntraMacroblock(s, parseMbTypeI(s));
        else decodeInterSliceMacroblock(s);
        const int endOfSlice = parseEndOfSlice(s);
        const bool more = endMacroblock(s);
        if (endOfSlice) {
            cabacHandBack(&s->task.bits);
            return 1;
        }
        // Past its data the slice would only make up macroblocks (and take
        // those of the slices after it).
        if (!more || cabacPastPayload(&s->task.bits)) return 0;
    }
}
