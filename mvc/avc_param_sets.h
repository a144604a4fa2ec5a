#pragma once
// Sequence, subset sequence and picture parameter sets: parsed, checked for
// what the decoder supports (4:2:0, 8-bit, progressive frames, no slice
// groups, no constrained intra prediction, two views at most) and stored in
// the decoder context. A sequence parameter set of a new picture format
// resets the decoder.

#include "mvc/avc_records.h"

// NAL types 7 and 15: 0 stored, 95 refused, 74 bad trailing bits, 105 the
// picture store could not be emptied for a format change.
int parseSeqParamSet(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg);
// NAL type 8: 0 stored, 95 refused, 74 bad trailing bits.
int parsePicParamSet(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg);
// scaling_list() syntax for all lists; absent lists follow the fall-back rule
// from what the lists hold on entry.
void parseScalingList(AvcBitReader* r, uint8_t lists4x4[6][16], uint8_t lists8x8[6][64], bool with8x8,
                      unsigned chromaFormatIdc);
void parseHrdParameters(AvcBitReader* r, AvcSeqParamSet* sps, uint8_t* cpbCount);
