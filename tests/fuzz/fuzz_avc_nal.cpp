// Fuzz target for the H.264 decoder's NAL entry point: arbitrary bytes as an
// Annex B stream behind one mode byte. Each unit is handed over in a heap
// block of exactly the size the reader's contract asks for (two guard bytes,
// the unit, 16 bytes), so any read outside it is caught; the block is freed
// as soon as the decoder releases the unit, so any read after that is caught
// as well. The mode byte chooses:
//   bit 0  slices complete their pictures without decoding (to reach the
//          picture store's output paths); inline decoding only
//   bit 1  two slice workers instead of decoding on this thread
//   bits 4-7  after how many units the decoder is flushed (0: never)

#include "mvc/avc_decoder.h"
#include "mvc/avc_records.h"
#include "tests/fuzz/fuzz.h"
#include "tests/mvc/avc_test_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// Picture buffers up to 32 MiB: larger formats (the decoder takes up to
// 8192 x 4352) are refused by the allocator, which the decoder must handle
// like any failed allocation; the fuzzer's memory limit is not the subject
// here.
int boundedAlloc(void** samples, unsigned samplesSize, void** macroblocks, unsigned macroblocksSize, int, void*)
{
    *samples = nullptr;
    *macroblocks = nullptr;
    if (samplesSize > (32u << 20) || macroblocksSize > (32u << 20)) return 0;
    *samples = std::malloc(samplesSize);
    *macroblocks = std::malloc(macroblocksSize);
    return 0;
}

void boundedFree(void* samples, void* macroblocks, void*)
{
    std::free(samples);
    std::free(macroblocks);
}

void takeFrames(AvcDecoder* d)
{
    AvcFrame frame;
    int status;
    while ((status = avcGetFrame(d, &frame, 0)) == 0 || status == 95) {
        if (status != 0) continue;
        check(frame.widthY > 0 && frame.heightY > 0 && frame.widthY <= frame.strideY);
        // Touch the last sample of each plane.
        volatile uint8_t last = frame.samplesY[(frame.heightY - 1) * frame.strideY + frame.widthY - 1];
        last = frame.samplesCr[(frame.heightC - 1) * frame.strideC + frame.widthC - 1];
        (void)last;
    }
}

// One unit's block, freed when the decoder releases the unit (by a slice
// worker, or on this thread) or at the end.
struct Unit {
    std::unique_ptr<uint8_t[]> block;
    bool released = false;
};

void releaseUnit(int status, void* arg)
{
    check(status == 0 || status == 74);
    auto* unit = static_cast<Unit*>(arg);
    check(!unit->released);
    unit->released = true;
    unit->block.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const int workers = (mode & 2) ? 2 : 0;
    AvcDecoder* d = avcCreate(workers, nullptr, nullptr, 0, boundedAlloc, boundedFree, nullptr);
    check(d != nullptr);
    if ((mode & 1) && workers == 0) d->taskRoutine = avc_test::completeWithoutDecoding;
    // Slice workers read a unit after avcDecodeNal returns, until they
    // release it: every block not released lives until the decoder is gone.
    std::vector<std::unique_ptr<Unit>> held;
    const uint8_t* end = data + size;
    const uint8_t* code = avcFindStartCode(data + 1, end, 0);
    int units = 0;
    while (code < end) {
        check(code >= data + 1);
        const uint8_t* start = code + 3;
        const uint8_t* next = avcFindStartCode(start, end, 0);
        check(next <= end && next >= start);
        const size_t length = static_cast<size_t>(next - start);
        code = next;
        if (length == 0) continue;
        Unit* unit = held.emplace_back(std::make_unique<Unit>()).get();
        unit->block = std::make_unique<uint8_t[]>(length + 18);
        uint8_t* block = unit->block.get();
        block[0] = block[1] = 0xff;
        std::memcpy(block + 2, start, length);
        std::memset(block + 2 + length, 0, 16);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int status = avcDecodeNal(d, block + 2, block + 2 + length, releaseUnit, unit);
            check(status == 0 || status == 74 || status == 95 || status == 105 || status == 12);
            // Nothing of a unit answered with 105 was read, nor released.
            check(status != 105 || !unit->released);
            takeFrames(d);
            if (status != 105) break;
            avcBumpOutput(d);
            takeFrames(d);
        }
        if (++units == static_cast<int>(mode >> 4)) avcFlush(d);
    }
    const uint8_t none = 0;
    for (int i = 0; i < 40 && avcDecodeNal(d, &none, &none, nullptr, nullptr) == 105; ++i) takeFrames(d);
    avcFree(&d);
    check(d == nullptr);
    return 0;
}
