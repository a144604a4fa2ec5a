// Pictures that a slice never reaches: a slice lost on the way, or one whose
// data is cut short. Made from x264 streams with the rewriter: the slice
// after the damaged one filters no edge towards it (disable_deblocking_filter_idc
// 2), so that everything from there on must come out exactly as in the whole
// stream, deblocked across the later slice edges as well; the macroblocks no
// slice delivered take the co-located samples of the nearest reference
// picture, grey 128 without one; and the pictures are the same inline and
// with workers.

#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_stream_rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace avc_test;

namespace {

enum class Damage { Dropped, Cut };

struct Loss {
    int picture;  // decoding order
    int slice;    // index of the slice within the picture
    Damage damage;
    int output;   // the picture's place in output order
    int source;   // output place of the picture it is concealed from, -1 grey
};

struct Case {
    const char* name;
    const char* x264Params;
    int frames;
    std::vector<Loss> losses;
    // Every picture is an IDR picture: the undamaged ones are the whole
    // stream's wherever they lie.
    bool allIntra = false;
};

// Macroblock (x, y) of a packed picture, plane by plane, 16 x 16 luma and
// 8 x 8 of each chroma plane.
std::vector<uint8_t> macroblock(const Picture& p, int x, int y)
{
    std::vector<uint8_t> out;
    const int cw = p.width / 2, ch = p.height / 2;
    for (int r = 0; r < 16; ++r) {
        const auto* row = p.planes.data() + size_t(y * 16 + r) * p.width + x * 16;
        out.insert(out.end(), row, row + 16);
    }
    for (int plane = 0; plane < 2; ++plane) {
        const size_t base = size_t(p.width) * p.height + size_t(plane) * cw * ch;
        for (int r = 0; r < 8; ++r) {
            const auto* row = p.planes.data() + base + size_t(y * 8 + r) * cw + x * 8;
            out.insert(out.end(), row, row + 8);
        }
    }
    return out;
}

// First macroblock of each slice of each picture (decoding order).
std::vector<std::vector<int>> sliceStarts(const std::vector<StreamUnit>& units)
{
    std::vector<std::vector<int>> starts;
    for (const StreamUnit& u : units) {
        if (u.picture < 0) continue;
        if (size_t(u.picture) >= starts.size()) starts.resize(size_t(u.picture) + 1);
        starts[size_t(u.picture)].push_back(static_cast<int>(u.slice.firstMb));
    }
    return starts;
}

// The slice after each damaged one filters no edge towards it.
void isolateFollowingSlices(std::vector<StreamUnit>& units, const std::vector<Loss>& losses)
{
    int inPicture = 0, last = -1;
    for (StreamUnit& u : units) {
        if (u.picture < 0) continue;
        inPicture = u.picture == last ? inPicture + 1 : 0;
        last = u.picture;
        for (const Loss& l : losses)
            if (l.picture == u.picture && l.slice + 1 == inPicture) u.slice.disableDeblocking = 2;
    }
}

void damage(std::vector<StreamUnit>& units, const std::vector<Loss>& losses)
{
    std::vector<StreamUnit> out;
    int inPicture = 0, last = -1;
    for (StreamUnit& u : units) {
        if (u.picture >= 0) {
            inPicture = u.picture == last ? inPicture + 1 : 0;
            last = u.picture;
        }
        bool keep = true;
        for (const Loss& l : losses) {
            if (u.picture != l.picture || inPicture != l.slice) continue;
            if (l.damage == Damage::Dropped) keep = false;
            // The second half of the slice's data is lost: it ends early.
            else u.dataEnd = u.dataStart + (u.dataEnd - u.dataStart) / 2;
        }
        if (keep) out.push_back(u);
    }
    units = out;
}

void expectConcealed(const Case& c)
{
    SCOPED_TRACE(c.name);
    const auto source = x264Source(c.x264Params, c.frames);
    ASSERT_FALSE(source.empty());
    std::string error;
    const std::vector<StreamUnit> units = parseStream(readFile(source.string()), &error);
    ASSERT_TRUE(error.empty()) << error;
    const auto starts = sliceStarts(units);
    const auto clean = rewriteStream(source, std::string("lost slices ") + c.name + " whole",
                                     [&](std::vector<StreamUnit>& u) { isolateFollowingSlices(u, c.losses); });
    const auto damaged = rewriteStream(source, std::string("lost slices ") + c.name, [&](std::vector<StreamUnit>& u) {
        isolateFollowingSlices(u, c.losses);
        damage(u, c.losses);
    });
    ASSERT_FALSE(clean.empty());
    ASSERT_FALSE(damaged.empty());
    int status = 0;
    const std::vector<Picture> whole = decodeStream(clean, 0, &status);
    ASSERT_EQ(status, 0);
    const std::vector<std::string> expected = ffmpegMd5s(clean);
    ASSERT_EQ(whole.size(), size_t(c.frames));
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i].md5, expected[i]) << "the whole stream, picture " << i;
    const int w = whole[0].width / 16, h = whole[0].height / 16;
    const bool cut = std::any_of(c.losses.begin(), c.losses.end(), [](const Loss& l) { return l.damage == Damage::Cut; });

    std::vector<Picture> inline_;
    for (const int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        const std::vector<Picture> pictures = decodeStream(damaged, workers, &status);
        // With workers the slice's result reaches only its release callback.
        EXPECT_EQ(status, cut && workers == 0 ? 74 : 0);
        ASSERT_EQ(pictures.size(), size_t(c.frames));
        // Pictures before the first damaged one are the whole stream's.
        for (int i = 0; i < c.frames; ++i) {
            const bool lost = std::any_of(c.losses.begin(), c.losses.end(), [&](const Loss& l) { return l.output == i; });
            if (!lost && (c.allIntra || i < c.losses[0].output)) {
                EXPECT_EQ(pictures[size_t(i)].md5, whole[size_t(i)].md5) << "picture " << i;
            }
        }
        for (const Loss& l : c.losses) {
            SCOPED_TRACE("picture " + std::to_string(l.picture));
            const std::vector<int>& first = starts[size_t(l.picture)];
            ASSERT_LT(size_t(l.slice), first.size());
            const int begin = first[size_t(l.slice)];
            const int end = size_t(l.slice + 1) < first.size() ? first[size_t(l.slice + 1)] : w * h;
            const Picture& ours = pictures[size_t(l.output)];
            const auto concealedAs = [&](int a) {
                return l.source >= 0 ? macroblock(pictures[size_t(l.source)], a % w, a / w)
                                     : std::vector<uint8_t>(16 * 16 + 2 * 8 * 8, 128);
            };
            // A cut slice delivers its first macroblocks (concealed by its
            // own failure, as the ramp of the slice loop says) and stops
            // where its data runs out: its last quarter is missing.
            const int missingFrom = l.damage == Damage::Dropped ? begin : end - (end - begin) / 4;
            for (int a = 0; a < w * h; ++a) {
                const int x = a % w, y = a / w;
                const bool damagedMb = a >= begin && a < end;
                // The filter of the damaged slice's macroblocks reaches into
                // their upper and left neighbours in the whole stream.
                const bool beside = !damagedMb && ((a + w >= begin && a + w < end) || (a + 1 == begin && x + 1 < w));
                if (damagedMb) {
                    if (a >= missingFrom) {
                        ASSERT_EQ(macroblock(ours, x, y), concealedAs(a)) << "missing macroblock " << x << "," << y;
                    }
                } else if (!beside) {
                    ASSERT_EQ(macroblock(ours, x, y), macroblock(whole[size_t(l.output)], x, y))
                        << "macroblock " << x << "," << y;
                }
            }
        }
        // A failed slice's own macroblocks are concealed after whatever
        // deblocking it could do while it decoded, which depends on when
        // the slices before it were done: only pictures without one are
        // the same to the last sample.
        if (workers == 0) {
            inline_ = pictures;
        } else if (!cut) {
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(pictures[i].md5, inline_[i].md5) << "picture " << i << " with workers";
        }
    }
}

TEST(AvcLostSlices, DroppedSlices)
{
    const Case cases[] = {
        // All IDR pictures: the first has no reference, the third takes the
        // second's samples.
        {"intra CAVLC", "keyint=1:cabac=0:slices=4:qp=30", 3,
         {{0, 1, Damage::Dropped, 0, -1}, {2, 1, Damage::Dropped, 2, 1}}, true},
        {"intra CABAC", "keyint=1:cabac=1:slices=4:qp=30", 3,
         {{0, 2, Damage::Dropped, 0, -1}, {2, 0, Damage::Dropped, 2, 1}}, true},
        {"P CABAC", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=1:slices=4", 5, {{3, 1, Damage::Dropped, 3, 2}}},
        {"P CAVLC", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=0:slices=4", 5, {{3, 0, Damage::Dropped, 3, 2}}},
        // The last slice: nothing comes after it.
        {"P CAVLC last slice", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=0:slices=4", 5,
         {{2, 3, Damage::Dropped, 2, 1}}},
        // Decoding order I0 P2 B1 P4 B3: B1 lies as near to P2 as to I0 and
        // takes the later decoded one.
        {"B CABAC", "keyint=60:scenecut=0:bframes=1:b-adapt=0:b-pyramid=none:weightb=0:ref=1:cabac=1:slices=4", 5,
         {{2, 1, Damage::Dropped, 1, 2}}},
    };
    for (const Case& c : cases) expectConcealed(c);
}

TEST(AvcLostSlices, SliceCutShort)
{
    const Case cases[] = {
        {"cut intra CAVLC", "keyint=1:cabac=0:slices=4:qp=30", 2, {{1, 1, Damage::Cut, 1, 0}}, true},
        {"cut P CAVLC", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=0:slices=4", 4, {{2, 1, Damage::Cut, 2, 1}}},
        {"cut intra CABAC", "keyint=1:cabac=1:slices=4:qp=30", 2, {{1, 2, Damage::Cut, 1, 0}}, true},
        {"cut P CABAC", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=1:slices=4", 4, {{2, 1, Damage::Cut, 2, 1}}},
    };
    for (const Case& c : cases) expectConcealed(c);
}

}  // namespace
