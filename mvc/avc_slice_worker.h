#pragma once
// Slice tasks: taken by worker threads, or run inline on the caller's thread
// when the decoder has no workers.

#include "mvc/avc_records.h"

// Thread routine (the decoder's address with the worker index in its low
// four bits). Inline (no workers) it runs one task and returns its result.
void* sliceWorker(void* tagged);
