// h264-framemd5 [--workers N] FILE: decodes an H.264 Annex B file with
// Stelvano's own decoder (inline, or with N slice workers) and prints, per
// output picture, the MD5 of its cropped Y, Cb and Cr planes packed tightly.
// A picture with a second view (an MVC stream) gives two lines, "0, MD5" for
// the base view and "1, MD5" for the second view. A refused or failed stream
// ends with one line "error N" (the decoder's result code) and exit status 1.

#include "mvc/avc_decoder.h"
#include "mvc/avc_frame_md5.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void printFrame(const AvcFrame& frame)
{
    if (!frame.samplesY2) {
        std::printf("%s\n", avcFrameMd5(frame).c_str());
        return;
    }
    AvcFrame second = frame;
    second.samplesY = frame.samplesY2;
    second.samplesCb = frame.samplesCb2;
    second.samplesCr = frame.samplesCr2;
    std::printf("0, %s\n1, %s\n", avcFrameMd5(frame).c_str(), avcFrameMd5(second).c_str());
}

// Prints every finished picture; the first code other than 0 and 42.
int drainFrames(AvcDecoder* d, int* taken)
{
    for (;;) {
        AvcFrame frame;
        const int status = avcGetFrame(d, &frame, 0);
        if (status == 42) return 0;
        if (status != 0) return status;
        printFrame(frame);
        ++*taken;
    }
}

int fail(AvcDecoder** d, int code)
{
    std::printf("error %d\n", code);
    avcFree(d);
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: h264-framemd5 [--workers N] FILE\n");
    return 2;
}

// After 105 the pictures in the way must be taken. While slice workers
// still decode queued pictures, those are waited for (bounded): a bump then
// would queue pictures that wait for their turn and print them early.
// Otherwise the pictures are bumped; a bump that frees none means the unit
// is never accepted.
bool makeRoom(AvcDecoder* d, int workers, int attempt, int* status)
{
    if (workers > 0 && avcBusyTasks(d) != 0) {
        if (attempt > 30000) return false;
        usleep(1000);
        return true;
    }
    avcBumpOutput(d);
    int taken = 0;
    *status = drainFrames(d, &taken);
    if (*status) return false;
    if (taken > 0) return true;
    if (workers == 0 || attempt > 30000) return false;
    usleep(1000);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int workers = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || n < 0 || n > 16) return usage();
            workers = static_cast<int>(n);
        } else if (!path) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "h264-framemd5: cannot read %s\n", path);
        return 2;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AvcDecoder* d = avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!d) return fail(&d, 12);

    // Each unit is copied behind two 0xff bytes and before 64 zero bytes, as
    // the decoder's reader expects; slice workers read a unit after the call
    // that took it returns, so every copy is kept until the end.
    std::deque<std::vector<uint8_t>> units;
    const uint8_t* end = file.data() + file.size();
    const uint8_t* code = avcFindStartCode(file.data(), end, 0);
    while (code < end) {
        const uint8_t* start = code + 3;
        const uint8_t* next = avcFindStartCode(start, end, 0);
        code = next;
        if (next == start) continue;
        std::vector<uint8_t>& unit = units.emplace_back(2, 0xff);
        unit.insert(unit.end(), start, next);
        const size_t length = unit.size() - 2;
        unit.resize(unit.size() + 64, 0);
        for (int attempt = 0;; ++attempt) {
            const int status = avcDecodeNal(d, unit.data() + 2, unit.data() + 2 + length, nullptr, nullptr);
            int taken = 0;
            const int drained = drainFrames(d, &taken);
            if (drained) return fail(&d, drained);
            if (status == 0) break;
            if (status != 105) return fail(&d, status);
            int roomStatus = 0;
            if (taken == 0 && !makeRoom(d, workers, attempt, &roomStatus)) return fail(&d, roomStatus ? roomStatus : 105);
        }
    }
    for (int attempt = 0;; ++attempt) {
        const int status = avcDecodeNal(d, file.data(), file.data(), nullptr, nullptr);
        int taken = 0;
        const int drained = drainFrames(d, &taken);
        if (drained) return fail(&d, drained);
        if (status == 61) break;
        if (status != 105) return fail(&d, status);
        int roomStatus = 0;
        if (taken == 0 && !makeRoom(d, workers, attempt, &roomStatus)) return fail(&d, roomStatus ? roomStatus : 105);
    }
    avcFree(&d);
    return 0;
}
