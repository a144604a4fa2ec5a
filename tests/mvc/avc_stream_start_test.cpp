// Streams that start without their IDR picture, as a seek onto a non-IDR I
// picture gives them: the frames made for the frame_num gap before it hold
// mid-grey, and every picture comes out the same whatever the picture
// memory held before (fresh from the allocator, or earlier pictures).

#include "mvc/avc_records.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_stream_rewriter.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace avc_test;

namespace {

// Picture blocks that come filled with the byte at `allocArg`.
int patternAlloc(void** samples, unsigned samplesSize, void** macroblocks, unsigned macroblocksSize, int, void* arg)
{
    const int pattern = *static_cast<const uint8_t*>(arg);
    *samples = std::malloc(samplesSize);
    *macroblocks = std::malloc(macroblocksSize);
    if (*samples) std::memset(*samples, pattern, samplesSize);
    if (*macroblocks) std::memset(*macroblocks, pattern, macroblocksSize);
    return 0;
}

void patternFree(void* samples, void* macroblocks, void*)
{
    std::free(samples);
    std::free(macroblocks);
}

struct Source {
    const char* name;
    const char* x264Params;
};

// Open GOPs: every `keyint` frames a non-IDR I picture, the B pictures
// before it in display order coded after it and predicted from both sides.
const Source sources[] = {
    {"leading B CABAC", "keyint=6:min-keyint=6:open-gop=1:bframes=2:b-adapt=0:b-pyramid=none:ref=3:cabac=1"},
    // Reference B pictures among the leading ones.
    {"leading B pyramid CAVLC", "keyint=7:min-keyint=7:open-gop=1:bframes=3:b-adapt=0:b-pyramid=normal:ref=3:cabac=0"},
};
constexpr int kFrames = 16;

std::filesystem::path sourceFile(const Source& s)
{
    std::string name = std::string("avc_stream_start_") + s.name + ".h264";
    std::replace(name.begin(), name.end(), ' ', '_');
    return testMedia(name, {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", std::to_string(kFrames),
                            "-c:v", "libx264", "-x264-params", std::string("scenecut=0:") + s.x264Params});
}

struct Cut {
    std::vector<std::vector<uint8_t>> units;  // parameter sets, then from the I picture on
    size_t firstSlice = 0;                    // index of the I picture's first slice in `units`
    unsigned frameNum = 0;                    // of the I picture
    size_t leading = 0;                       // pictures after it in decoding order, before it in display order
};

// The stream as a seek onto its first non-IDR I picture gives it: the
// parameter sets, then every unit from that picture on.
Cut cutAtNonIdrI(const std::filesystem::path& file)
{
    std::string error;
    const std::vector<StreamUnit> units = parseStream(readFile(file.string()), &error);
    EXPECT_TRUE(error.empty()) << error;
    Cut cut;
    size_t from = units.size();
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].type == 1 && units[i].slice.sliceType % 5 == 2) {
            from = i;
            break;
        }
    }
    EXPECT_LT(from, units.size()) << "no non-IDR I picture";
    for (const StreamUnit& u : units) {
        if (u.type == 7 || u.type == 8) cut.units.push_back(u.original);
        if (u.type == 8) break;
    }
    cut.firstSlice = cut.units.size();
    if (from < units.size()) cut.frameNum = units[from].slice.frameNum;
    int last = -1;
    for (size_t i = from; i < units.size(); ++i) {
        cut.units.push_back(units[i].original);
        const StreamUnit& u = units[i];
        if (u.picture < 0 || u.picture == last) continue;
        last = u.picture;
        // POC type 0 (type 2 keeps display order): x264 counts from the
        // last IDR picture without wrapping in so short a stream.
        if (u.slice.pocLsb < units[from].slice.pocLsb) ++cut.leading;
    }
    return cut;
}

std::vector<std::string> md5sOf(const std::vector<Picture>& pictures)
{
    std::vector<std::string> out;
    for (const Picture& p : pictures) out.push_back(p.md5);
    return out;
}

// The frames before the I picture hold mid-grey samples and macroblock
// records as freshly allocated (intra, no motion), whether their slots come
// new from the allocator or held pictures of the stream before a flush.
TEST(AvcStreamStart, GapFramesBeforeANonIdrIPictureAreGrey)
{
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const auto file = sourceFile(s);
        ASSERT_FALSE(file.empty());
        const Cut cut = cutAtNonIdrI(file);
        ASSERT_GT(cut.frameNum, 0u) << "no frames before the I picture to stand in for";
        for (const int memory : {0x00, 0xff, -1}) {
            SCOPED_TRACE(memory < 0 ? "earlier pictures" : memory ? "allocated as 0xff" : "allocated as 0");
            uint8_t arg = static_cast<uint8_t>(memory);
            DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, patternAlloc, patternFree, &arg));
            std::deque<UnitBuffer> held;
            if (memory < 0) {
                int status = 0;
                decodeUnits(d.get(), splitAnnexB(readFile(file.string())), 0, &status, held);
                ASSERT_EQ(status, 0);
                avcFlush(d.get());
            }
            // The parameter sets and the I picture's first slice.
            for (size_t i = 0; i <= cut.firstSlice; ++i) ASSERT_EQ(decode(d.get(), cut.units[i]), 0) << "unit " << i;
            const uint32_t gapFrames = d->committedShortRefs & d->committedLongRefs;
            ASSERT_EQ(__builtin_popcount(gapFrames), std::min<int>(int(cut.frameNum), d->sps.maxRefFrames));
            const size_t bytes = size_t(d->lumaPlaneSize) + size_t(d->chromaPlaneSize);
            const int widthMbs = d->sps.picWidthInMbs, heightMbs = d->sps.frameHeightInMbs;
            AvcMacroblock fresh;
            std::memset(&fresh, 0, sizeof fresh);
            for (int slot = 0; slot < 32; ++slot) {
                if (!(gapFrames >> slot & 1)) continue;
                SCOPED_TRACE("frame_num " + std::to_string(d->frameNums[slot]));
                const uint8_t* samples = d->pictureSamples[slot];
                ASSERT_NE(samples, nullptr);
                EXPECT_EQ(size_t(std::count(samples, samples + bytes, uint8_t{128})), bytes);
                int stale = 0;
                for (int y = 0; y < heightMbs; ++y) {
                    for (int x = 0; x < widthMbs; ++x)
                        stale += std::memcmp(&d->pictureMacroblocks[slot][y * (widthMbs + 1) + x], &fresh, sizeof fresh) != 0;
                }
                EXPECT_EQ(stale, 0) << "macroblock records left from before";
            }
        }
    }
}

TEST(AvcStreamStart, PicturesDoNotDependOnWhatThePictureMemoryHeld)
{
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const auto file = sourceFile(s);
        ASSERT_FALSE(file.empty());
        const Cut cut = cutAtNonIdrI(file);
        const std::vector<std::string> whole = ffmpegMd5s(file);
        ASSERT_EQ(whole.size(), size_t(kFrames));
        for (const int workers : {0, 2}) {
            SCOPED_TRACE(workers);
            std::vector<std::vector<std::string>> runs;
            for (const uint8_t pattern : {0x00, 0xff, 0x5a}) {
                uint8_t arg = pattern;
                std::deque<UnitBuffer> held;
                DecoderPtr d(avcCreate(workers, nullptr, nullptr, 0, patternAlloc, patternFree, &arg));
                int status = 0;
                runs.push_back(md5sOf(decodeUnits(d.get(), cut.units, workers, &status, held)));
                EXPECT_EQ(status, 0);
            }
            {
                // After the whole stream and a flush, as a seek leaves the
                // decoder: every slot holds an earlier picture.
                std::deque<UnitBuffer> held;
                DecoderPtr d(avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
                int status = 0;
                decodeUnits(d.get(), splitAnnexB(readFile(file.string())), workers, &status, held);
                EXPECT_EQ(status, 0);
                avcFlush(d.get());
                runs.push_back(md5sOf(decodeUnits(d.get(), cut.units, workers, &status, held)));
                EXPECT_EQ(status, 0);
            }
            for (size_t r = 1; r < runs.size(); ++r) EXPECT_EQ(runs[r], runs[0]) << "run " << r;
            // From the I picture on in display order the pictures are the
            // whole stream's: they predict from nothing before it.
            const std::vector<std::string>& ours = runs[0];
            ASSERT_LE(ours.size(), whole.size());
            ASSERT_LT(cut.leading, ours.size());
            EXPECT_EQ(std::vector<std::string>(ours.begin() + long(cut.leading), ours.end()),
                      std::vector<std::string>(whole.end() - long(ours.size() - cut.leading), whole.end()));
        }
    }
}

}  // namespace
