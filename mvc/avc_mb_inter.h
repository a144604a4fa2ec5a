#pragma once
// The inter macroblocks of P and B slices: skipped macroblocks, the
// partitions and sub-macroblock partitions of every inter mb_type, their
// ref_idx and mvd syntax in both entropy modes, motion vector prediction and
// storage in the macroblock record, and motion compensation into the
// picture being decoded (weighted where the picture parameter set asks).

#include "mvc/avc_records.h"

// A skipped macroblock of a P or B slice: prediction and compensation, no residual.
void decodeSkippedMacroblock(AvcSliceState* s);

// An inter macroblock of mb_type `mbType` (P 0..4, B 0..22, in the slice's numbering) after mb_type was read:
// sub_mb_types, ref_idx, mvd, prediction, storage and compensation; the caller then reads the residual
// through parseCbpAndResidual. `cabac` picks the entropy mode.
void decodeInterPrediction(AvcSliceState* s, int mbType, bool cabac);
