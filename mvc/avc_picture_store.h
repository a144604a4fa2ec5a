#pragma once
// The pool of 32 picture slots shared by both views: slot choice and
// allocation, reference marking (sliding window, memory management
// operations, frame_num gaps), output registration and the two output
// queues. Runs on the caller's thread (under `lock` when there are workers).

#include "mvc/avc_records.h"

// Slots of a view: view 1 is the second view.
inline uint32_t viewSlots(const AvcDecoder* d, int view) { return view ? d->secondViews : ~d->secondViews; }
// Pictures of a view that wait for output and are neither queued nor held.
inline uint32_t waitingPictures(const AvcDecoder* d, int view)
{
    return d->outputFlags & ~d->borrowFlags & viewSlots(d, view);
}
// Slots that hold a picture still needed (references, pictures waiting for
// output or held, slice tasks' targets and references, unfinished pictures
// and what they are concealed from): a new picture takes none of them.
uint32_t slotsInUse(const AvcDecoder* d);
// Slots named by the reference lists of busy tasks.
uint32_t taskReferenceSlots(const AvcDecoder* d);
// Slots that busy tasks decode into.
uint32_t taskTargetSlots(const AvcDecoder* d);
// Slots holding a complete picture.
uint32_t completePictures(const AvcDecoder* d);
// Pending tasks whose reference pictures are all complete.
uint16_t readyPendingTasks(const AvcDecoder* d);

// Drops the parked slices of a slot (its picture completed or was given up).
void forgetParkedSlices(AvcDecoder* d, int slot);

// Allocates a slot's buffers and clears them (clearPicture).
int allocPicture(AvcDecoder* d, int slot, int errnoOnFail);
// A slot's picture as a freshly allocated one: every sample mid-grey (128),
// the macroblock records zero but the unavailable record after each row.
// Frames made for a frame_num gap are cleared so, whatever the slot held.
void clearPicture(AvcDecoder* d, int slot);
void releasePictureBuffers(AvcDecoder* d);
void finishPicture(AvcDecoder* d);
void queueForOutput(AvcDecoder* d, int slot);
// Queues the view's waiting picture with the lowest POC; false when none
// waits or the view's queue is full.
bool queueLowestWaiting(AvcDecoder* d, int view);
void bumpOutput(AvcDecoder* d);
int waitForPictures(AvcDecoder* d);
uint32_t unblockTasks(AvcDecoder* d);
// Waits for a task to finish or unblocks stalled ones; false when nothing
// can change.
bool waitForTasks(AvcDecoder* d);
// Clears the decoding state as a flush does (without waiting).
void resetDecodingState(AvcDecoder* d);
void flushDecoder(AvcDecoder* d);
int endOfSequence(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg);

// Starting a picture: frame_num gap frames, a free slot, its set-up.
int startPicture(AvcDecoder* d, int view, const AvcSeqParamSet* sps);
// Working reference sets of the view from the committed ones (every slice).
void loadWorkingReferences(AvcDecoder* d, int view);
// Reads dec_ref_pic_marking() and marks the current picture (reference
// pictures only).
void markReferences(AvcDecoder* d, int view, const AvcSeqParamSet* sps);
// Output registration of the current picture (once per picture).
void registerForOutput(AvcDecoder* d, int view, const AvcSeqParamSet* sps);
// TopFieldOrderCnt expected for a reference frame of pic_order_cnt_type 1
// (clause 8.2.1.2) before its delta.
int64_t expectedPocType1(const AvcSeqParamSet* sps, int64_t absFrameNum);
