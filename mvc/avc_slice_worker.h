#pragma once
// Slice tasks: taken by worker threads, or run inline on the caller's thread
// when the decoder has no workers.

#include "mvc/avc_records.h"

// Thread routine (the decoder's address with the worker index in its low
// four bits). Inline (no workers) it runs one task and returns its result.
void* sliceWorker(void* tagged);
// The ready task a worker takes next (-1 when none is ready): first those
// of pictures that others predict from (reference pictures, and pictures a
// queued task waits for), then the oldest picture's, its slices in order.
int avcNextReadyTask(const AvcDecoder* d);
