#pragma once
// Whole-stream comparison with FFmpeg for tests: our decoder's output
// pictures through the decoder interface, FFmpeg's framemd5 digests of the
// same file, and where a picture first differs from FFmpeg's raw picture.

#include "mvc/avc_decoder.h"
#include "mvc/avc_frame_md5.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace avc_test {

struct DecoderDeleter {
    void operator()(AvcDecoder* d) const { avcFree(&d); }
};
using DecoderPtr = std::unique_ptr<AvcDecoder, DecoderDeleter>;

inline std::vector<std::string> ffmpegMd5s(const std::filesystem::path& file)
{
    // The listing is this process's own: test programs running side by side
    // digest the same shared clips, and one would read the other's half-written
    // listing.
    const std::string own = file.string() + "." + std::to_string(getpid());
    const auto listing = std::filesystem::path(own + ".framemd5");
    EXPECT_TRUE(runTool({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", file.string(), "-f", "framemd5",
                         listing.string()},
                        std::filesystem::path(own + ".framemd5.log")));
    std::vector<std::string> md5s;
    {
        std::ifstream in(listing);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            md5s.push_back(line.substr(line.rfind(',') + 2));
        }
    }
    std::error_code ec;
    std::filesystem::remove(listing, ec);
    std::filesystem::remove(own + ".framemd5.log", ec);
    return md5s;
}

// One output picture, cropped and packed: Y, then Cb, then Cr.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> planes;
    std::string md5;
};

inline Picture pack(const AvcFrame& f)
{
    Picture p;
    p.width = f.widthY;
    p.height = f.heightY;
    const auto copy = [&](const uint8_t* src, int w, int h, int stride) {
        for (int y = 0; y < h; ++y) p.planes.insert(p.planes.end(), src + y * stride, src + y * stride + w);
    };
    copy(f.samplesY, f.widthY, f.heightY, f.strideY);
    copy(f.samplesCb, f.widthC, f.heightC, f.strideC);
    copy(f.samplesCr, f.widthC, f.heightC, f.strideC);
    p.md5 = avcFrameMd5(f);
    return p;
}

// The second view of a two-view picture.
inline AvcFrame secondView(const AvcFrame& f)
{
    AvcFrame v = f;
    v.samplesY = f.samplesY2;
    v.samplesCb = f.samplesCb2;
    v.samplesCr = f.samplesCr2;
    v.frameId = f.frameId2;
    v.poc = f.poc2;
    return v;
}

// Every picture of `units` through the decoder interface of `d` (made with
// `workers` workers), up to the end of the stream, and into `second` the
// second views of two-view pictures; `status` gets the first
// result other than 0, 42 and 105, or 105 when a unit is never accepted.
// Slice workers read a unit after avcDecodeNal returns: `held` keeps every
// unit in place, and must outlive the decoder.
inline std::vector<Picture> decodeUnits(AvcDecoder* d, const std::vector<std::vector<uint8_t>>& units, int workers,
                                        int* status, std::deque<UnitBuffer>& held,
                                        std::vector<Picture>* second = nullptr)
{
    *status = 0;
    std::vector<Picture> pictures;
    const auto drain = [&] {
        AvcFrame frame;
        int r;
        while ((r = avcGetFrame(d, &frame, 0)) == 0) {
            pictures.push_back(pack(frame));
            if (second && frame.samplesY2) second->push_back(pack(secondView(frame)));
        }
        if (r != 42 && *status == 0) *status = r;
    };
    // After 105 the caller takes pictures and passes the unit again. While
    // slice workers still decode queued pictures, those are waited for
    // (bounded, so that a decoder that never finishes fails): a bump then
    // would queue pictures that wait for their turn and release them early.
    // Otherwise the pictures are bumped; a bump that frees nothing means
    // the unit is never accepted.
    const auto makeRoom = [&](size_t before, int attempt) {
        drain();
        if (pictures.size() > before) return true;
        if (workers > 0 && avcBusyTasks(d) != 0) {
            if (attempt > 30000) return false;
            usleep(1000);
            return true;
        }
        avcBumpOutput(d);
        drain();
        if (pictures.size() > before) return true;
        if (workers == 0 || attempt > 30000) return false;
        usleep(1000);
        return true;
    };
    for (const auto& unit : units) {
        const UnitBuffer& buffer = held.emplace_back(unit);
        for (int attempt = 0;; ++attempt) {
            const size_t before = pictures.size();
            const int r = avcDecodeNal(d, buffer.begin(), buffer.end(), nullptr, nullptr);
            drain();
            if (r == 0) break;
            if (r != 105 || !makeRoom(before, attempt)) {
                if (*status == 0) *status = r;
                break;
            }
        }
    }
    const uint8_t none[1] = {0};
    for (int attempt = 0;; ++attempt) {
        const size_t before = pictures.size();
        if (avcDecodeNal(d, none, none, nullptr, nullptr) != 105) break;
        drain();
        if (!makeRoom(before, attempt)) {
            if (*status == 0) *status = 105;
            break;
        }
    }
    drain();
    return pictures;
}

// Every picture of the stream in `file` on a new decoder with the default
// allocator; `status` as for decodeUnits.
inline std::vector<Picture> decodeStream(const std::filesystem::path& file, int workers, int* status)
{
    std::deque<UnitBuffer> held;
    DecoderPtr d(avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    return decodeUnits(d.get(), splitAnnexB(readFile(file.string())), workers, status, held);
}

// Where a picture first differs from FFmpeg's raw picture: "plane P
// macroblock (x, y)".
inline std::string firstDifference(const Picture& ours, const std::vector<uint8_t>& theirs)
{
    const int w = ours.width, h = ours.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t offsets[3] = {0, size_t(w) * h, size_t(w) * h + size_t(cw) * ch};
    const int widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch}, mbSize[3] = {16, 8, 8};
    if (theirs.size() != ours.planes.size()) return "sizes differ";
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < heights[plane]; ++y) {
            for (int x = 0; x < widths[plane]; ++x) {
                const size_t i = offsets[plane] + size_t(y) * widths[plane] + x;
                if (ours.planes[i] != theirs[i]) {
                    std::ostringstream out;
                    out << "plane " << plane << " macroblock (" << x / mbSize[plane] << ", " << y / mbSize[plane]
                        << ") sample (" << x << ", " << y << "): " << int(ours.planes[i]) << " instead of "
                        << int(theirs[i]);
                    return out.str();
                }
            }
        }
    }
    return "no sample differs";
}

// FFmpeg's pictures of a stream as raw 4:2:0 samples, one after another.
inline std::vector<uint8_t> ffmpegRawPictures(const std::filesystem::path& file)
{
    const auto raw = std::filesystem::path(file.string() + ".yuv");
    runTool({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt",
             "yuv420p", raw.string()},
            std::filesystem::path(file.string() + ".yuv.log"));
    return readFile(raw.string());
}

// Our pictures of `file` equal FFmpeg's digests `expected` one by one; the
// first picture that differs is named with its first differing sample.
inline void expectSamePictures(const std::filesystem::path& file, const std::vector<std::string>& expected,
                               int workers = 0)
{
    int status = 0;
    const std::vector<Picture> pictures = decodeStream(file, workers, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (pictures[i].md5 == expected[i]) continue;
        const std::vector<uint8_t> all = ffmpegRawPictures(file);
        const size_t frameSize = pictures[i].planes.size();
        std::vector<uint8_t> theirs;
        if (all.size() >= (i + 1) * frameSize)
            theirs.assign(all.begin() + long(i * frameSize), all.begin() + long((i + 1) * frameSize));
        ADD_FAILURE() << "picture " << i << " differs first at " << firstDifference(pictures[i], theirs) << " with "
                      << workers << " workers";
        return;
    }
}

}  // namespace avc_test
