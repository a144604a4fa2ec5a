// Slices whose reference lists name pictures that do not exist: an index
// beyond the references the stream has, or a stream that starts with a P
// picture. The slice predicts from a picture that is complete before it
// runs (the slice's first real reference, else a grey picture), never from
// the picture it decodes into, where the other slices' workers write; so
// the pictures are the same inline and with workers.
//
// Hand-made CAVLC pictures of 4 x 2 macroblocks in two slices of one row
// each: every P macroblock is P_L0_16x16 with a vector into the other row
// and a chroma DC level, so that a macroblock predicted from the picture
// being decoded would show what the other slice wrote there.

#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace avc_test;

namespace {

constexpr int kWidthMbs = 4, kHeightMbs = 2;

SpsFields sps()
{
    SpsFields f;
    f.widthMbs = kWidthMbs;
    f.heightMbs = kHeightMbs;
    return f;
}

// The sample of the I_PCM picture at (x, y) of plane 0 (Y), 1 (Cb), 2 (Cr).
uint8_t pcm(int plane, int x, int y) { return pcmSample(5, plane, x, y); }

// An IDR picture of I_PCM macroblocks in one slice.
std::vector<uint8_t> pcmPicture()
{
    SliceFields f;
    f.nalType = 5;
    f.sliceType = 7;
    f.disableDeblocking = 1;
    BitWriter w = sliceHeaderBits(f, sps(), PpsFields{});
    for (int mb = 0; mb < kWidthMbs * kHeightMbs; ++mb) {
        const int mbX = mb % kWidthMbs, mbY = mb / kWidthMbs;
        w.ue(25);  // I_PCM
        while (w.bitCount() % 8) w.bit(0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) w.byte(pcm(0, mbX * 16 + x, mbY * 16 + y));
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) w.byte(pcm(plane, mbX * 8 + x, mbY * 8 + y));
    }
    w.trailing();
    return nal(3, 5, w);
}

// Row `row` of a P picture as one slice: P_L0_16x16 macroblocks with
// ref_idx `refIdx` (written when `active` > 1) and a vector one row down
// (row 0) or up (row 1), coded_block_pattern 16 and a chroma DC level of +1
// in Cb and Cr.
std::vector<uint8_t> pSlice(SliceFields f, int row, unsigned active, unsigned refIdx)
{
    f.sliceType = 5;
    f.firstMb = static_cast<unsigned>(row * kWidthMbs);
    f.disableDeblocking = 1;
    if (active > 1) f.overrideL0 = active;
    BitWriter w = sliceHeaderBits(f, sps(), PpsFields{});
    for (int x = 0; x < kWidthMbs; ++x) {
        w.ue(0);  // mb_skip_run
        w.ue(0);  // P_L0_16x16
        if (active == 2) w.bit(refIdx == 0);  // te(v) of range 1
        else if (active > 2) w.ue(refIdx);
        // The first macroblock of the slice predicts no vector, the others
        // that of their left neighbour.
        w.se(0);
        w.se(x == 0 ? (row == 0 ? 64 : -64) : 0);
        w.ue(1);   // coded_block_pattern 16: chroma DC only
        w.se(0);   // mb_qp_delta
        for (int plane = 0; plane < 2; ++plane) {
            w.bit(1);  // coeff_token (nC -1): one coefficient, a trailing one
            w.bit(0);  // positive
            w.bit(1);  // total_zeros 0
        }
    }
    w.trailing();
    return nal(f.refIdc, f.nalType, w);
}

// A chroma DC level of +1 at QP 26: 104 after scaling, +2 on every sample.
constexpr int kChromaStep = 2;

struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> units;
    // The P picture's sample (x, y) of a plane.
    std::function<int(int plane, int x, int y)> expected;
};

std::vector<Case> cases()
{
    const PpsFields pps;
    SliceFields p;
    p.frameNum = 1;
    p.pocLsb = 2;
    // The stream starts with a P picture: frame_num 0, no gap, nothing to
    // predict from.
    SliceFields first;
    first.frameNum = 0;
    first.pocLsb = 0;
    return {
        {"an index beyond the references",
         {writeSps(sps()), writePps(pps), pcmPicture(), pSlice(p, 0, 2, 1), pSlice(p, 1, 2, 1)},
         [](int plane, int x, int y) {
             const int rows = plane ? 16 : 32;
             return pcm(plane, x, (y + rows / 2) % rows) + (plane ? kChromaStep : 0);
         }},
        {"no reference at all",
         {writeSps(sps()), writePps(pps), pSlice(first, 0, 1, 0), pSlice(first, 1, 1, 0)},
         [](int plane, int, int) { return 128 + (plane ? kChromaStep : 0); }},
    };
}

// The first sample of the picture that is not as expected, "" when none.
std::string firstUnexpected(const Picture& pic, const std::function<int(int, int, int)>& expected)
{
    const int w = pic.width, h = pic.height;
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
        const size_t base = plane == 0 ? 0 : size_t(w) * h + size_t(plane - 1) * pw * ph;
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                const int v = pic.planes[base + size_t(y) * pw + x];
                if (v != expected(plane, x, y))
                    return "plane " + std::to_string(plane) + " sample " + std::to_string(x) + "," +
                           std::to_string(y) + ": " + std::to_string(v) + " instead of " +
                           std::to_string(expected(plane, x, y));
            }
        }
    }
    return "";
}

TEST(AvcMissingReferences, SlicesPredictFromACompletePicture)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const int workers : {0, 2}) {
            SCOPED_TRACE(workers);
            // Several times: the two slices of a picture then run on two
            // workers at once in some of the runs.
            for (int run = 0; run < (workers ? 8 : 1); ++run) {
                std::deque<UnitBuffer> held;
                DecoderPtr d(avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
                int status = 0;
                const std::vector<Picture> pictures = decodeUnits(d.get(), c.units, workers, &status, held);
                EXPECT_EQ(status, 0);
                ASSERT_FALSE(pictures.empty());
                const Picture& pic = pictures.back();
                ASSERT_EQ(pic.width, kWidthMbs * 16);
                EXPECT_EQ(firstUnexpected(pic, c.expected), "") << "run " << run;
            }
        }
    }
}

}  // namespace
