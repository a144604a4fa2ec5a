#pragma once
// The deblocking a picture's completing slice does for the macroblocks the
// other slices could not filter while they decoded, shared with the workers
// that have nothing else to do.

#include "mvc/avc_records.h"

// Filters macroblocks first..last of the slice's picture, every earlier one
// being final and every one of the range decoded. With workers the rows are
// handed out to whoever joins (see avcJoinTailDeblock); the call returns
// when all of them are filtered.
void deblockPictureTail(AvcSliceState* s, int first, int last);

// Worker side, called with `lock` held: joins an open tail that still has
// rows to give out and filters rows until none is left; returns with `lock`
// held again. False (nothing done) when no tail is open.
bool avcJoinTailDeblock(AvcDecoder* d);
