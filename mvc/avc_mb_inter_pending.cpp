// Placeholder until the inter macroblocks land: weak, so the real ones win.
#include "mvc/avc_mb_inter.h"
__attribute__((weak)) void decodeSkippedMacroblock(AvcSliceState*) {}
__attribute__((weak)) void decodeInterPrediction(AvcSliceState*, int, bool) {}
