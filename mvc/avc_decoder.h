#pragma once
// The H.264 decoder with the multiview extension (two views), as a C-style
// library: one opaque context and free functions, errno numbers as results.
// All functions are called from one thread per context.
//
//   0 success, 12 picture buffers failed to allocate, 22 null argument,
//   42 no picture ready, 61 everything output (empty unit), 74 broken syntax,
//   95 unsupported feature or unit type, 105 take or give back pictures first.

#include <cstdint>

struct AvcDecoder;

// One output picture (and its second view when the stream has one). Every
// field but the plane pointers, ids, POCs and the mask is a copy of the
// decoder's current frame layout.
struct AvcFrame {
    uint8_t* samplesY;
    uint8_t* samplesCb;
    uint8_t* samplesCr;
    uint8_t* samplesY2;
    uint8_t* samplesCb2;
    uint8_t* samplesCr2;
    void* reserved;
    uint8_t bitDepthY;
    uint8_t bitDepthC;
    int16_t widthY;
    int16_t widthC;
    int16_t heightY;
    int16_t heightC;
    int16_t strideY;
    int16_t strideC;
    // PicWidthInMbs times the size of one macroblock record: up to 1023 * 304
    // bytes, so it needs more than 16 bits.
    int32_t mbRowBytes;
    int32_t frameId;
    int32_t frameId2;
    int32_t poc;
    int32_t poc2;
    int16_t cropTop;
    int16_t cropRight;
    int16_t cropBottom;
    int16_t cropLeft;
    uint64_t returnMask;
};

// Sets both pointers to blocks of the given sizes, or leaves one null.
using AvcAllocCallback = int (*)(void** samples, unsigned samplesSize, void** macroblocks, unsigned macroblocksSize,
                                 int errnoOnFail, void* allocArg);
using AvcFreeCallback = void (*)(void* samples, void* macroblocks, void* allocArg);
// Told when the bytes of a unit given to avcDecodeNal are no longer read.
using AvcReleaseCallback = void (*)(int status, void* releaseArg);
// Accepted only to be refused: a non-null log callback makes avcCreate fail.
using AvcLogCallback = void (*)(const char* text, void* logArg);

// workers < 0: one per online processor, at most 16. Null alloc or free: the
// default malloc-based pair. Null on failure.
AvcDecoder* avcCreate(int workers, AvcLogCallback log, void* logArg, int ignored, AvcAllocCallback alloc,
                      AvcFreeCallback free, void* allocArg);
// One NAL unit without its start code: start at the header byte, end one past
// the last byte. Two readable bytes before start that are not both zero and
// 16 readable bytes after end are required. start == end drains the decoder.
int avcDecodeNal(AvcDecoder* d, const uint8_t* start, const uint8_t* end, AvcReleaseCallback release,
                 void* releaseArg);
// The oldest base picture with the second-view picture of its access unit
// (same picture order count); without one when that was lost or the second
// view has ended, the second-view fields then null.
int avcGetFrame(AvcDecoder* d, AvcFrame* out, int borrow);
void avcReturnFrame(AvcDecoder* d, uint64_t mask);
void avcBumpOutput(AvcDecoder* d);
// The second view has ended (its stream is lost): base pictures leave
// without waiting for a partner until a second-view picture starts again.
void avcEndSecondView(AvcDecoder* d);
void avcFlush(AvcDecoder* d);
void avcFree(AvcDecoder** d);
// The first zero byte of the next 00 00 01 (or, with fourBytes, 00 00 00 01
// starting one byte later) whose 01 lies two or more bytes after position;
// end when there is none. Reads nothing outside [position, end).
const uint8_t* avcFindStartCode(const uint8_t* position, const uint8_t* end, int fourBytes);
int avcBusyTasks(AvcDecoder* d);
int avcBumpBusyTasks(AvcDecoder* d);
bool avcFrameReady(AvcDecoder* d);
int avcExportMotion(AvcDecoder* d, uint64_t mask, int16_t* vectors, uint8_t* valid, int* widthMbs, int* heightMbs,
                    int capacity);
