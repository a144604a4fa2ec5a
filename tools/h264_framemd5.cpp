// h264-framemd5 FILE: decodes an H.264 Annex B file with Stelvano's own
// decoder and prints, per output picture, the MD5 of its cropped Y, Cb and
// Cr planes packed tightly. A refused or failed stream ends with one line
// "error N" (the decoder's result code) and exit status 1.

#include "mvc/avc_decoder.h"
#include "mvc/avc_frame_md5.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Prints every finished picture; the first code other than 0 and 42.
int drainFrames(AvcDecoder* d, int* taken)
{
    for (;;) {
        AvcFrame frame;
        const int status = avcGetFrame(d, &frame, 0);
        if (status == 42) return 0;
        if (status != 0) return status;
        std::printf("%s\n", avcFrameMd5(frame).c_str());
        ++*taken;
    }
}

int fail(AvcDecoder** d, int code)
{
    std::printf("error %d\n", code);
    avcFree(d);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: h264-framemd5 FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "h264-framemd5: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AvcDecoder* d = avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!d) return fail(&d, 12);

    // Each unit is copied behind two 0xff bytes and before 64 zero bytes, as
    // the decoder's reader expects.
    std::vector<uint8_t> unit;
    const uint8_t* end = file.data() + file.size();
    const uint8_t* code = avcFindStartCode(file.data(), end, 0);
    while (code < end) {
        const uint8_t* start = code + 3;
        const uint8_t* next = avcFindStartCode(start, end, 0);
        unit.assign(2, 0xff);
        unit.insert(unit.end(), start, next);
        const size_t length = unit.size() - 2;
        unit.resize(unit.size() + 64, 0);
        code = next;
        if (length == 0) continue;
        for (int attempt = 0;; ++attempt) {
            const int status = avcDecodeNal(d, unit.data() + 2, unit.data() + 2 + length, nullptr, nullptr);
            int taken = 0;
            const int drained = drainFrames(d, &taken);
            if (drained) return fail(&d, drained);
            if (status == 0) break;
            if (status != 105) return fail(&d, status);
            if (taken == 0) {
                if (attempt > 0) return fail(&d, status);
                avcBumpOutput(d);
            }
        }
    }
    for (;;) {
        const int status = avcDecodeNal(d, file.data(), file.data(), nullptr, nullptr);
        int taken = 0;
        const int drained = drainFrames(d, &taken);
        if (drained) return fail(&d, drained);
        if (status == 61) break;
        if (status != 105 || taken == 0) return fail(&d, status);
    }
    avcFree(&d);
    return 0;
}
