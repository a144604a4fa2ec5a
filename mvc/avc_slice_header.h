#pragma once
// Slice headers (clause 7.3.3), picture order count (8.2.1), reference list
// initialisation and modification (8.2.4), explicit weights, and the MVC NAL
// header extension (Annex H). Each slice fills one task record.

#include "mvc/avc_records.h"

// NAL types 1, 5 (and 20 through parseNalExtension): 0 queued (and decoded
// when there are no workers), else 74, 95, 105 or 12.
int parseSliceHeader(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg);
// NAL types 14 and 20.
int parseNalExtension(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg);
