#pragma once
// The inter macroblocks of P and B slices: skipped macroblocks, the
// partitions and sub-macroblock partitions of every inter mb_type, their
// ref_idx and mvd syntax in both entropy modes, motion vector prediction and
// storage in the macroblock record, and motion compensation into the
// picture being decoded (weighted where the picture parameter set asks).

#include "mvc/avc_records.h"

// Once per P or B slice, before its first macroblock: the largest reference
// index of each list (`maxRefIdx`, -1 for list 1 of a P slice), the
// partitions that carry ref_idx (`refIdxPresent`: list 0 bits 0..3 when the
// slice has more than one list-0 reference, list 1 bits 4..7 likewise), and
// for B slices the direct-mode tables and the implicit weights.
void avcPrepareInterSlice(AvcSliceState* s);

// A skipped macroblock of a P or B slice: prediction and compensation, no residual.
void decodeSkippedMacroblock(AvcSliceState* s);

// An inter macroblock of mb_type `mbType` (P 0..4, B 0..22, in the slice's numbering) after mb_type was read:
// sub_mb_types, ref_idx, mvd, prediction, storage and compensation; the caller then reads the residual
// through parseCbpAndResidual. `cabac` picks the entropy mode. Sets `transform8x8Allowed` for the
// residual: transform_8x8_mode_flag, and for P_8x8 / B_8x8 only when no sub-macroblock is split below
// 8x8 (direct ones only with direct_8x8_inference_flag), for B_Direct_16x16 only with that flag.
void decodeInterPrediction(AvcSliceState* s, int mbType, bool cabac);
