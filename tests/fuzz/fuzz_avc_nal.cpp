// Fuzz target for the H.264 decoder's NAL entry point: arbitrary bytes as an
// Annex B stream. Each unit is handed over in a heap block of exactly the
// size the reader's contract asks for (two guard bytes, the unit, 16 bytes),
// so any read outside it is caught. The first byte chooses whether slices
// complete their pictures (to reach the picture store's output paths) and
// where the decoder is flushed.

#include "mvc/avc_decoder.h"
#include "mvc/avc_records.h"
#include "tests/fuzz/fuzz.h"
#include "tests/mvc/avc_test_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// Picture buffers up to 32 MiB: larger formats (up to 16368 x 8448) are
// refused by the allocator, which the decoder must handle like any failed
// allocation; the fuzzer's memory limit is not the subject here.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned mode = data[0];
    AvcDecoder* d = avcCreate(0, nullptr, nullptr, 0, boundedAlloc, boundedFree, nullptr);
    check(d != nullptr);
    if (mode & 1) d->taskRoutine = avc_test::completeWithoutDecoding;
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
        auto block = std::make_unique<uint8_t[]>(length + 18);
        block[0] = block[1] = 0xff;
        std::memcpy(block.get() + 2, start, length);
        std::memset(block.get() + 2 + length, 0, 16);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int status = avcDecodeNal(d, block.get() + 2, block.get() + 2 + length, nullptr, nullptr);
            check(status == 0 || status == 74 || status == 95 || status == 105 || status == 12);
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
