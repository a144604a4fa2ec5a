#pragma once
// Pictures that not every macroblock reached: a slice was lost, or a slice
// failed before it reached the next one. Once a picture is closed (no slice
// can come for it any more) and none of its slice tasks runs, its missing
// macroblocks are filled in from the co-located samples of the nearest
// reference picture (grey when there is none) and every macroblock not yet
// filtered is deblocked; then the picture is complete. Also the grey
// picture that stands in for references that do not exist.
//
// Everything here runs on the caller's thread (under `lock` with workers).

#include "mvc/avc_records.h"

// The picture whose samples stand in for the missing macroblocks of the
// view's picture starting now: of the view's reference pictures (frames
// made for a frame_num gap left out) the one nearest in output order, the
// later decoded one on a tie; for the second view without one, the base
// view's picture; -1 when there is none (grey).
int avcConcealSource(const AvcDecoder* d, int view);

// Slots the unfinished pictures are concealed from, kept from reuse.
uint32_t avcConcealSourceSlots(const AvcDecoder* d);

// Completes every unfinished picture that none of the busy tasks decodes
// into and whose concealment source is complete, then marks the pending
// tasks that this made ready. True when one was completed.
bool avcFinishClosedPictures(AvcDecoder* d);

// Completes the unfinished picture in `slot` now, whatever its source: an
// incomplete source is not read (grey stands in). For pictures nothing will
// ever make completable otherwise (stalled tasks).
void avcForceFinishPicture(AvcDecoder* d, int slot);

// A complete grey picture (cleared as a new slot is, clearPicture) of the
// current format for references that do not exist, never output and never
// a reference itself; made in a slot outside `slotsInUse`, or the one made
// before while that slot still holds it. -1 when no slot is free or its
// buffers failed.
int avcGreyStandIn(AvcDecoder* d, uint32_t slotsInUse);
