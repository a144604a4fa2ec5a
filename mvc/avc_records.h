#pragma once
// The records of the H.264 decoder: the context, the slice task, a worker's
// slice state and the per-macroblock record, all plain data. Field names are
// the ones every stage of the decoder uses.
//
// Threads: the caller's thread owns everything in AvcDecoder; with workers,
// `lock` guards the task sets (pendingTasks, busyTasks, readyTasks,
// taskDependencies, taskTargets). Workers write only the samples and records
// of their own slice and the pictureProgress / remainingMbs of its target.

#include "mvc/avc_decoder.h"

#include <pthread.h>

#include <cstdint>

// Bit reader state (the first four words of the context, of every slice task
// and of every slice state).
struct AvcBitReader {
    const uint8_t* cursor;  // next payload byte a refill loads
    const uint8_t* end;     // end of the payload (moved back at a start code)
    uint64_t spare;         // bits after cache, then one sentinel 1 bit
    uint64_t cache;         // next 64 bits, most significant first
};

struct AvcSeqParamSet {
    uint8_t chroma_format_idc;
    uint8_t chromaArrayType;
    uint8_t bit_depth_luma;  // non-zero marks a filled slot
    uint8_t bit_depth_chroma;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t log2_max_frame_num;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb;
    uint8_t delta_pic_order_always_zero_flag;
    uint8_t num_ref_frames_in_pic_order_cnt_cycle;
    uint8_t maxRefFrames;
    uint8_t frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t dpbFrames;
    uint8_t reorderFrames;
    uint8_t nalHrdCpbCount;
    uint8_t vclHrdCpbCount;
    uint8_t initial_cpb_removal_delay_length;
    uint8_t cpb_removal_delay_length;
    uint8_t dpb_output_delay_length;
    uint8_t time_offset_length;
    uint8_t pic_struct_present_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint16_t picWidthInMbs;
    uint16_t frameHeightInMbs;
    int16_t offset_for_non_ref_pic;
    int16_t offset_for_top_to_bottom_field;
    int16_t refFrameOffsetSums[255];
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint16_t cropTop;
    uint16_t cropRight;
    uint16_t cropBottom;
    uint16_t cropLeft;
    // Column-major: entry (row r, column c) at c * 4 + r (c * 8 + r for 8x8).
    uint8_t scalingLists4x4[6][16];
    uint8_t scalingLists8x8[6][64];
};

struct AvcPicParamSet {
    uint8_t entropy_coding_mode_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    uint8_t num_ref_idx_l0_default_active;  // non-zero marks a filled slot
    uint8_t num_ref_idx_l1_default_active;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;  // in a slice's copy: the weighting mode of the slice
    uint8_t pic_init_qp;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
    int8_t second_chroma_qp_index_offset;
    uint8_t scalingLists4x4[6][16];
    uint8_t scalingLists8x8[6][64];
};

struct AvcMacroblock {
    // 0 decoded; 1 concealed by its own failed slice; 2 filled in from
    // another picture (or grey) when its picture completed without it.
    uint8_t concealLevel;
    uint8_t decodeMark;  // the slot's decodeMarks bit once decoded (+2 when concealed)
    uint8_t isInter;
    uint8_t deblockEdges;
    uint32_t qp;  // QPY | QPCb << 8 | QPCr << 16
    uint32_t cabacBits;
    uint32_t reserved;  // filterOffsetA | filterOffsetB << 8 of the macroblock's slice (as bytes)
    int8_t intraModes[16];
    uint8_t nonZero[48];
    uint8_t absMvd[2][16][2];
    uint8_t ctxContrib[12];
    uint32_t motionMergeMap;
    int8_t refIdx[2][4];
    int8_t refSlot[2][4];
    int16_t mv[2][16][2];
};
static_assert(sizeof(AvcMacroblock) == 304, "the macroblock row size of the frame layout assumes 304 bytes");

// Stands for every missing neighbour and fills the spare record after each row.
extern const AvcMacroblock unavailableMb;

// Per macroblock-level missing-neighbour value (bit 0 A, 1 B, 2 C, 3 D), the
// missing-neighbour bits of each 4x4 block in luma4x4BlkIdx order.
extern const uint8_t (&avcBlockNeighbourFlags)[16][16];
// The macroblock-level missing-neighbour bits of the macroblock at (x, y),
// d = its address minus first_mb_in_slice.
inline unsigned avcMacroblockNeighbourFlags(int x, int y, int widthMbs, int d)
{
    unsigned flags = 0;
    if (x == 0 || d == 0) flags |= 1;
    if (y == 0 || d < widthMbs) flags |= 2;
    if (y == 0 || x == widthMbs - 1 || d < widthMbs - 1) flags |= 4;
    if (x == 0 || y == 0 || d < widthMbs + 1) flags |= 8;
    return flags;
}

struct AvcSliceTask {
    AvcBitReader bits;  // standing at slice_data()
    uint8_t sliceType;  // 0 P, 1 B, 2 I
    uint8_t fieldPicFlag;
    uint8_t bottomFieldFlag;
    uint8_t mbaffFrameFlag;
    uint8_t directSpatialMvPred;
    uint8_t lumaLog2WeightDenom;
    uint8_t chromaLog2WeightDenom;
    uint8_t disableDeblockingFilterIdc;
    int8_t filterOffsetA;
    int8_t filterOffsetB;
    uint8_t chromaArrayType;
    uint8_t direct8x8Inference;
    int8_t cabacInitIndex;
    int8_t progressSlot;
    uint8_t decodeMark;
    int16_t widthMbs;
    int16_t heightMbs;
    int16_t strideY;
    int16_t strideC;
    int16_t strideCr;
    int32_t frameId;
    int32_t lumaPlaneSize;
    int32_t chromaPlaneSize;
    int32_t nextMbToDeblock;
    int32_t firstMbInSlice;
    uint32_t longTermRefs;
    uint32_t qp;
    AvcReleaseCallback releaseCallback;
    void* releaseArg;
    AvcMacroblock* macroblocks;
    AvcMacroblock* colocatedMacroblocks;
    uint8_t* samples[32];
    alignas(16) int16_t clipY[8];
    int16_t clipC[8];
    int16_t clipCr[8];
    int8_t refPicList[2][32];
    int16_t diffPocs[32];
    AvcPicParamSet pps;
    int16_t lumaWeights[2][32];
    int16_t cbWeights[2][32];
    int16_t crWeights[2][32];
    int8_t lumaOffsets[2][32];
    int8_t cbOffsets[2][32];
    int8_t crOffsets[2][32];
};

struct AvcDecoder;

struct AvcSliceState {
    AvcSliceTask task;
    uint8_t prevQpDeltaNonZero;
    uint8_t colZeroAllowed;
    int8_t targetSlot;  // the picture slot the slice decodes into
    // The slice took over macroblocks a failed slice had concealed, which
    // other slices may not take as final: it leaves all its deblocking to
    // the completion of the picture and publishes no progress.
    uint8_t tookConcealed;
    int16_t mbX;
    int16_t mbY;
    int32_t mbAddr;
    int32_t skipRun;
    uint8_t* lumaPtr;
    uint8_t* cbPtr;
    uint8_t* crPtr;
    AvcMacroblock* currMb;
    const AvcMacroblock* mbA;
    const AvcMacroblock* mbB;
    const AvcMacroblock* mbC;
    const AvcMacroblock* mbD;
    const AvcMacroblock* colocatedMb;
    AvcDecoder* decoder;
    alignas(16) uint8_t ctxIncSums[16];
    uint8_t neighbourFlags[16];
    uint8_t cabacStates[1024];
    uint8_t transform8x8Allowed;
    uint8_t refIdxPresent;
    int16_t distScaleFactor[32];
    int8_t maxRefIdx[8];
    int8_t refIdxOfSlot[32];
    uint8_t implicitWeights[32][32];
    alignas(16) uint8_t edgeScratchY[21 * 32];
    alignas(16) uint8_t edgeScratchC[9 * 32];
    int16_t blockCtxBase[4];
    int8_t gt1Next[8];
    int16_t sigCtxInc[64];
    int16_t lastCtxInc[64];
    int8_t scan[64];
    uint8_t qpCb[64];
    uint8_t qpCr[64];
    // Column-major coefficients; the DC results of Intra16x16 and chroma are
    // held in entries 16..31 while only 4x4 blocks are in flight.
    alignas(16) int32_t coeffs[64];
};

// The macroblocks firstMb..endMb - 1 of a picture slot, decoded by one slice.
struct AvcParkedSlice {
    int32_t firstMb;
    int32_t endMb;
    int8_t slot;
};

// The deblocking of a picture's tail shared out by rows (avc_slice_tail):
// a row's macroblock x is filtered once the row above has filtered its
// macroblocks up to x + 1, which changes none of the samples the standard's
// raster order (clause 8.7) gives, since a macroblock's filter reads and
// writes only its own samples and the three or four beside its left and
// upper edges.
struct AvcTailJob {
    const AvcSliceState* owner;  // the completing slice, null when the job is free
    int32_t firstMb, lastMb;     // the range to filter
    int32_t firstRow, rowCount;
    int32_t nextRow;             // atomic: the next row (from firstRow) to hand out
    int32_t joined;              // under `lock`: workers inside the job besides the owner
    // Atomic, per row modulo 32 (more rows than workers are never in
    // flight): row << 16 | the row's macroblocks filtered from its start.
    uint32_t rowProgress[32];
};

using AvcNalHandler = int (*)(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg);
using AvcTaskRoutine = void* (*)(void* taggedDecoder);

struct alignas(64) AvcDecoder {
    AvcBitReader bits;
    int8_t workerCount;
    uint8_t nalUnitType;
    int32_t lumaPlaneSize;
    int32_t chromaPlaneSize;
    int32_t nextFrameId;
    uint32_t decodeMarks;
    AvcAllocCallback allocCallback;
    AvcFreeCallback freeCallback;
    void* allocArg;
    AvcTaskRoutine taskRoutine;
    uint8_t* pictureSamples[32];
    AvcMacroblock* pictureMacroblocks[32];
    AvcNalHandler nalHandlers[32];
    pthread_t workers[16];
    int32_t stopWorkers;
    pthread_mutex_t lock;
    pthread_cond_t taskReadyCond;
    pthread_cond_t progressCond;
    pthread_cond_t taskDoneCond;
    AvcFrame frameLayout;

    // Everything from here to the end of `tasks` is cleared by a flush.
    uint8_t nalRefIdc;
    uint8_t idrPicFlag;
    uint8_t anchorPicFlag;  // of the second view's current slice
    // The second view has ended (a drain, or the caller said so): base
    // pictures leave without a partner until a second-view picture starts.
    uint8_t secondViewEnded;
    int8_t currentPicture;
    int8_t lastBasePicture;
    int32_t currFrameNum;
    int32_t prevRefFrameNum[2];
    int32_t lastIdrPicId;
    int32_t lastDeltaPicOrderCnt0;
    int32_t prevRefPoc[2];
    int32_t maxPoc[2];
    // The count of the base view's last IDR picture, from which the second
    // view's IDR picture of the same access unit counts.
    int32_t baseIdrPoc;
    int32_t currTopPoc;
    int32_t currBottomPoc;
    AvcSeqParamSet sps;
    AvcSeqParamSet subsetSps;
    AvcPicParamSet pps[256];
    uint32_t shortTermRefs;
    uint32_t longTermRefs;
    uint32_t outputFlags;
    uint32_t borrowFlags;
    uint32_t secondViews;
    uint32_t committedShortRefs;
    uint32_t committedLongRefs;
    // Pictures one of whose slices the decoder could not decode: they are
    // dropped from output instead of being shown half made.
    uint32_t undecodedPictures;
    // Closed pictures that not every macroblock reached (a slice lost or
    // failed): each is completed, its missing macroblocks concealed and the
    // rest deblocked, once no slice task decodes into it any more and the
    // picture it is concealed from is complete (avc_conceal_picture).
    uint32_t unfinishedPictures;
    // Pictures coded with CAVLC, whose 8x8 blocks count their coefficients
    // per 4x4 block for the deblocking filter.
    uint32_t cavlcPictures;
    // Per slot: the picture whose co-located samples stand in for the
    // missing macroblocks, -1 for grey.
    int8_t concealSources[32];
    // The grey picture that stands in for references that do not exist:
    // its slot + 1 (0 none), valid while that slot keeps the allocation
    // number greyStandInId.
    int8_t greyStandIn;
    int32_t greyStandInId;
    int32_t frameNums[32];
    int32_t frameIds[32];
    // frameIds of the second-view picture started last (0 none since the
    // flush): a base picture started before it has had its partner's turn.
    int32_t secondViewFrameId;
    int8_t outputQueue[16];
    int8_t secondOutputQueue[16];
    int8_t longTermFrameIdx[32];
    int8_t committedLongTermFrameIdx[32];
    int32_t topPocs[32];
    int32_t bottomPocs[32];
    int32_t remainingMbs[32];
    int32_t pictureProgress[32];
    uint16_t pendingTasks;
    uint16_t busyTasks;
    uint16_t readyTasks;
    uint16_t referenceTasks;  // tasks decoding a reference picture
    uint32_t taskDependencies[16];
    int8_t taskTargets[16];
    // With workers, slices that ended before every macroblock ahead of them
    // was final, left for whichever slice makes them final to deblock
    // (under `lock`; endMb 0: a free entry).
    AvcParkedSlice parkedSlices[16];
    AvcSliceTask tasks[16];
    // End of the part a flush clears.

    AvcLogCallback logCallback;
    void* logArg;
    AvcTailJob tailJobs[4];
};
