// Whole streams made by x264 decode to exactly FFmpeg's pictures: the MD5 of
// every output picture equals `ffmpeg -f framemd5` line by line. On a
// mismatch the test names the first differing picture, plane and
// macroblock, found against FFmpeg's raw output.

#include "mvc/avc_decoder.h"
#include "mvc/avc_frame_md5.h"
#include "mvc/avc_cabac.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_cabac_reference.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace avc_test;

namespace {

struct StreamCase {
    const char* name;
    const char* size;
    int frames;
    const char* x264Params;
    std::vector<std::string> extra;  // further ffmpeg output options
};

std::filesystem::path makeStream(const StreamCase& c)
{
    std::vector<std::string> args{"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=25",
                                  "-frames:v", std::to_string(c.frames), "-c:v", "libx264", "-x264-params",
                                  c.x264Params};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string settings = std::string(c.size) + std::to_string(c.frames) + c.x264Params;
    for (const auto& e : c.extra) settings += e;
    return testMedia(std::string("avc_exact_") + std::to_string(std::hash<std::string>{}(settings) % 100000000) +
                         ".h264",
                     args);
}

void expectBitExact(const StreamCase& c, int workers = 0)
{
    SCOPED_TRACE(c.name);
    const auto file = makeStream(c);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> expected = ffmpegMd5s(file);
    ASSERT_EQ(expected.size(), size_t(c.frames));
    expectSamePictures(file, expected, workers);
}

// Intra-only streams without the deblocking filter: the macroblock loops,
// intra prediction and the residual of every block category in both
// entropy modes.
TEST(AvcBitExact, IntraStreamsWithoutDeblocking)
{
    const StreamCase cases[] = {
        {"CAVLC 4x4", "176x144", 4, "keyint=1:no-deblock=1:cabac=0:8x8dct=0:qp=26", {}},
        {"CAVLC 8x8", "176x144", 4, "keyint=1:no-deblock=1:cabac=0:8x8dct=1:qp=26", {}},
        {"CABAC 4x4", "176x144", 4, "keyint=1:no-deblock=1:cabac=1:8x8dct=0:qp=26", {}},
        {"CABAC 8x8", "176x144", 4, "keyint=1:no-deblock=1:cabac=1:8x8dct=1:qp=26", {}},
        {"CAVLC fine QP", "128x96", 3, "keyint=1:no-deblock=1:cabac=0:qp=8", {}},
        {"CABAC fine QP", "128x96", 3, "keyint=1:no-deblock=1:cabac=1:qp=8", {}},
        {"CAVLC coarse QP", "128x96", 3, "keyint=1:no-deblock=1:cabac=0:qp=45", {}},
        {"CABAC coarse QP", "128x96", 3, "keyint=1:no-deblock=1:cabac=1:qp=45", {}},
        {"CAVLC QP deltas", "176x144", 3, "keyint=1:no-deblock=1:cabac=0:crf=20:aq-mode=2", {}},
        {"CABAC QP deltas", "176x144", 3, "keyint=1:no-deblock=1:cabac=1:crf=20:aq-mode=2", {}},
        {"CAVLC cropped", "174x142", 3, "keyint=1:no-deblock=1:cabac=0", {}},
        {"CABAC cropped", "174x142", 3, "keyint=1:no-deblock=1:cabac=1", {}},
        {"CAVLC four slices", "176x144", 3, "keyint=1:no-deblock=1:cabac=0:slices=4", {}},
        {"CABAC four slices", "176x144", 3, "keyint=1:no-deblock=1:cabac=1:slices=4", {}},
        {"CABAC chroma offset", "160x96", 3, "keyint=1:no-deblock=1:cabac=1:chroma-qp-offset=-5", {}},
    };
    for (const StreamCase& c : cases) expectBitExact(c);
}

// Intra-only streams with the deblocking filter: in-loop filtering one row
// behind, the rest at the end of each slice and of the picture, offsets and
// the filter off across slice edges (idc 2 needs slices).
TEST(AvcBitExact, IntraStreamsWithDeblocking)
{
    const StreamCase cases[] = {
        {"CAVLC default filter", "176x144", 3, "keyint=1:cabac=0:qp=30", {}},
        {"CABAC default filter", "176x144", 3, "keyint=1:cabac=1:qp=30", {}},
        {"CABAC 8x8 strong offsets", "176x144", 3, "keyint=1:cabac=1:8x8dct=1:deblock=3,3:qp=36", {}},
        {"CAVLC 8x8 -3:3", "176x144", 3, "keyint=1:cabac=0:8x8dct=1:deblock=-3,3:qp=34", {}},
        {"CABAC 3:-3", "176x144", 3, "keyint=1:cabac=1:deblock=3,-3:qp=34", {}},
        {"CABAC cropped", "174x142", 3, "keyint=1:cabac=1:crf=24", {}},
        {"CAVLC four slices", "176x144", 3, "keyint=1:cabac=0:slices=4:qp=32", {}},
        {"CABAC four slices", "176x144", 3, "keyint=1:cabac=1:slices=4:qp=32", {}},
        {"CABAC chroma offsets", "160x96", 3, "keyint=1:cabac=1:chroma-qp-offset=6:qp=30", {}},
    };
    for (const StreamCase& c : cases) expectBitExact(c);
}

// The same pictures with slice workers: slices of one picture run in
// parallel and the last to finish completes the picture.
TEST(AvcBitExact, IntraStreamsWithWorkers)
{
    const StreamCase cases[] = {
        {"CABAC four slices", "176x144", 4, "keyint=1:cabac=1:slices=4:qp=32", {}},
        {"CAVLC four slices", "176x144", 4, "keyint=1:cabac=0:slices=4:qp=32", {}},
        {"CABAC one slice", "176x144", 3, "keyint=1:cabac=1:qp=28", {}},
    };
    for (const StreamCase& c : cases) {
        expectBitExact(c, 3);
        expectBitExact(c, 16);
    }
}

// Pictures of many macroblock rows in several slices with workers: slices
// that end before the earlier ones are final leave their deblocking to the
// slice that makes them final, slices that find the earlier ones final while
// they decode start deblocking then, and the rows left over are filtered by
// several workers at once, each row two macroblocks behind the one above;
// slices start in mid-row. The pictures are FFmpeg's whatever order the
// slices finish in.
TEST(AvcBitExact, LargePicturesWithWorkers)
{
    const StreamCase cases[] = {
        {"CABAC intra eight slices", "640x360", 4, "keyint=1:cabac=1:slices=8:qp=26", {}},
        {"CAVLC intra five slices", "480x272", 4, "keyint=1:cabac=0:slices=5:qp=24", {}},
        {"CABAC B pyramid four slices", "640x360", 16, "keyint=30:bframes=3:b-pyramid=normal:ref=3:slices=4", {}},
        {"CAVLC B pyramid three slices", "480x272", 16, "keyint=30:bframes=3:b-pyramid=normal:ref=3:slices=3:cabac=0", {}},
    };
    for (const StreamCase& c : cases) {
        expectBitExact(c, 2);
        expectBitExact(c, 4);
        expectBitExact(c, 16);
    }
}

// P and B pictures: skipped and coded inter macroblocks with their residual,
// intra macroblocks among them, the deblocking of inter edges, weighted
// prediction and both direct modes, in both entropy modes.
TEST(AvcBitExact, PredictedStreams)
{
    const StreamCase cases[] = {
        {"CAVLC P only", "176x144", 8, "keyint=30:bframes=0:cabac=0:ref=2", {}},
        {"CABAC P only", "176x144", 8, "keyint=30:bframes=0:cabac=1:ref=2", {}},
        {"CABAC B pyramid", "176x144", 12, "keyint=30:bframes=3:b-pyramid=normal:ref=4", {}},
        {"CAVLC B pyramid", "176x144", 12, "keyint=30:bframes=3:b-pyramid=normal:ref=4:cabac=0", {}},
        {"CABAC explicit weights", "176x144", 10, "keyint=30:bframes=0:weightp=2:ref=3", {}},
        {"CAVLC explicit weights", "176x144", 10, "keyint=30:bframes=0:weightp=2:ref=3:cabac=0", {}},
        {"CABAC spatial direct", "176x144", 10, "keyint=30:bframes=2:direct=spatial:ref=2", {}},
        {"CABAC temporal direct", "176x144", 10, "keyint=30:bframes=2:direct=temporal:ref=2", {}},
        {"CAVLC temporal direct", "176x144", 10, "keyint=30:bframes=2:direct=temporal:ref=2:cabac=0", {}},
        {"CABAC implicit weights", "176x144", 10, "keyint=30:bframes=3:weightb=1:b-pyramid=none:ref=2", {}},
        {"CABAC 8x8 B cropped", "174x142", 10, "keyint=30:bframes=2:8x8dct=1:ref=3", {}},
        {"CABAC four slices", "176x144", 8, "keyint=30:bframes=2:slices=4:ref=2", {}},
        {"CAVLC four slices", "176x144", 8, "keyint=30:bframes=2:slices=4:ref=2:cabac=0", {}},
        {"CABAC without deblocking", "176x144", 8, "keyint=30:bframes=2:no-deblock=1:ref=2", {}},
    };
    for (const StreamCase& c : cases) expectBitExact(c);
}

// A hand-made stream of two slices (one macroblock row each) of
// Intra16x16 macroblocks whose DC levels alternate, so that every edge has
// a step for the filter: with disable_deblocking_filter_idc 0 the edge
// between the slices is filtered, with 2 only the edges inside each slice,
// with 1 none; FFmpeg decodes the same file.
TEST(AvcBitExact, FilterAcrossSliceEdgesAsTheSlicesSay)
{
    SpsFields sps;
    sps.widthMbs = 8;
    sps.heightMbs = 2;
    const PpsFields pps;
    for (const unsigned idc : {0u, 1u, 2u}) {
        SCOPED_TRACE(idc);
        std::vector<uint8_t> stream;
        const auto append = [&](const std::vector<uint8_t>& unit) {
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), unit.begin(), unit.end());
        };
        append(writeSps(sps));
        append(writePps(pps));
        for (unsigned row = 0; row < 2; ++row) {
            SliceFields f;
            f.nalType = 5;
            f.sliceType = 7;
            f.firstMb = row * 8;
            f.qpDelta = 14;  // QP 40
            f.disableDeblocking = idc;
            f.alphaOffset = 2;
            BitWriter w = sliceHeaderBits(f, sps, pps);
            for (int x = 0; x < 8; ++x) {
                w.ue(3);    // Intra16x16, DC prediction, no AC, no chroma
                w.ue(0);    // intra_chroma_pred_mode DC
                w.se(0);    // mb_qp_delta
                w.u(6, 5);  // coeff_token (nC 0): one coefficient, no trailing one
                // level_prefix: levels +5 and -5 (levelCode 8 and 9, with the
                // 2 added to a first level after fewer than three ones).
                w.u(((x + row) & 1) ? 8 : 7, 1);
                w.bit(1);  // total_zeros 0
            }
            w.trailing();
            append(nal(3, 5, w));
        }
        const auto file = testMediaInput("avc_exact_slice_edges_" + std::to_string(idc) + ".h264",
                                         std::string(stream.begin(), stream.end()));
        const std::vector<std::string> expected = ffmpegMd5s(file);
        ASSERT_EQ(expected.size(), 1u);
        int status = 0;
        const std::vector<Picture> pictures = decodeStream(file, 0, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0].md5, expected[0]);
        if (idc == 0) continue;
        // Rows 15 and 16 (both sides of the slice edge) keep their flat
        // values: no vertical filtering across it.
        const uint8_t* y = pictures[0].planes.data();
        for (int x = 0; x < 128; x += 16) {
            EXPECT_EQ(y[15 * 128 + x + 8], y[8 * 128 + x + 8]) << x;
            EXPECT_EQ(y[16 * 128 + x + 8], y[23 * 128 + x + 8]) << x;
        }
    }
}

// P and B streams: skipped macroblocks, every partition shape, reference
// indices, motion vector prediction, direct prediction, weighted prediction
// and motion compensation in both entropy modes.
TEST(AvcBitExact, InterStreamsWithoutDeblocking)
{
    const StreamCase cases[] = {
        {"CAVLC P one reference", "176x144", 8, "no-deblock=1:cabac=0:bframes=0:ref=1", {}},
        {"CABAC P one reference", "176x144", 8, "no-deblock=1:cabac=1:bframes=0:ref=1", {}},
        {"CAVLC P four references", "176x144", 8, "no-deblock=1:cabac=0:bframes=0:ref=4", {}},
        {"CABAC P four references", "176x144", 8, "no-deblock=1:cabac=1:bframes=0:ref=4", {}},
        {"CAVLC P all partitions", "176x144", 8, "no-deblock=1:cabac=0:bframes=0:ref=3:partitions=all:8x8dct=0", {}},
        {"CABAC P all partitions", "176x144", 8, "no-deblock=1:cabac=1:bframes=0:ref=3:partitions=all:8x8dct=0", {}},
        {"CAVLC P weighted", "176x144", 8, "no-deblock=1:cabac=0:bframes=0:ref=3:weightp=2", {}},
        {"CABAC P weighted", "176x144", 8, "no-deblock=1:cabac=1:bframes=0:ref=3:weightp=2", {}},
        {"CAVLC B pyramid", "176x144", 10, "no-deblock=1:cabac=0:bframes=3:b-pyramid=normal:ref=3", {}},
        {"CABAC B pyramid", "176x144", 10, "no-deblock=1:cabac=1:bframes=3:b-pyramid=normal:ref=3", {}},
        {"CAVLC B spatial direct", "176x144", 10, "no-deblock=1:cabac=0:bframes=2:direct=spatial:ref=2", {}},
        {"CABAC B spatial direct", "176x144", 10, "no-deblock=1:cabac=1:bframes=2:direct=spatial:ref=2", {}},
        {"CAVLC B temporal direct", "176x144", 10, "no-deblock=1:cabac=0:bframes=2:direct=temporal:ref=2", {}},
        {"CABAC B temporal direct", "176x144", 10, "no-deblock=1:cabac=1:bframes=2:direct=temporal:ref=2", {}},
        {"CABAC B unweighted", "176x144", 10, "no-deblock=1:cabac=1:bframes=3:weightb=0:ref=2", {}},
        {"CABAC B implicit weights", "176x144", 10, "no-deblock=1:cabac=1:bframes=3:weightb=1:ref=2", {}},
        {"CAVLC B all partitions", "176x144", 10, "no-deblock=1:cabac=0:bframes=3:partitions=all:8x8dct=0:ref=3", {}},
        {"CABAC B all partitions", "176x144", 10, "no-deblock=1:cabac=1:bframes=3:partitions=all:8x8dct=0:ref=3", {}},
        {"CABAC B 8x8 transform", "176x144", 10, "no-deblock=1:cabac=1:bframes=3:8x8dct=1:ref=3", {}},
        {"CAVLC B 8x8 transform", "176x144", 10, "no-deblock=1:cabac=0:bframes=3:8x8dct=1:ref=3", {}},
    };
    for (const StreamCase& c : cases) expectBitExact(c);
}

// The same kinds of P and B streams with the deblocking filter, whose
// boundary strengths read the motion of inter macroblocks.
TEST(AvcBitExact, InterStreamsWithDeblocking)
{
    const StreamCase cases[] = {
        {"CAVLC P", "176x144", 8, "cabac=0:bframes=0:ref=1", {}},
        {"CABAC P four references", "176x144", 8, "cabac=1:bframes=0:ref=4", {}},
        {"CAVLC P all partitions 8x8 transform", "176x144", 8, "cabac=0:bframes=0:ref=3:partitions=all:8x8dct=1", {}},
        {"CABAC P all partitions 8x8 transform", "176x144", 8, "cabac=1:bframes=0:ref=3:partitions=all:8x8dct=1", {}},
        {"CABAC P weighted", "176x144", 8, "cabac=1:bframes=0:ref=3:weightp=2", {}},
        {"CAVLC P weighted", "176x144", 8, "cabac=0:bframes=0:ref=3:weightp=1", {}},
        {"CABAC B pyramid", "176x144", 12, "cabac=1:bframes=3:b-pyramid=normal:ref=4", {}},
        {"CAVLC B pyramid", "176x144", 12, "cabac=0:bframes=3:b-pyramid=normal:ref=4", {}},
        {"CABAC B spatial direct", "176x144", 10, "cabac=1:bframes=2:direct=spatial:ref=2", {}},
        {"CABAC B temporal direct", "176x144", 10, "cabac=1:bframes=2:direct=temporal:ref=2", {}},
        {"CAVLC B temporal direct", "176x144", 10, "cabac=0:bframes=2:direct=temporal:ref=2", {}},
        {"CABAC B unweighted", "176x144", 10, "cabac=1:bframes=3:weightb=0", {}},
        {"CABAC B all partitions", "176x144", 10, "cabac=1:bframes=3:partitions=all:8x8dct=1:ref=3", {}},
        {"CAVLC B all partitions", "176x144", 10, "cabac=0:bframes=3:partitions=all:8x8dct=0:ref=3", {}},
        {"CABAC four slices", "176x144", 10, "cabac=1:bframes=2:slices=4:ref=2", {}},
        {"CAVLC four slices", "176x144", 10, "cabac=0:bframes=2:slices=4:ref=2", {}},
        {"CABAC cropped", "174x142", 10, "cabac=1:bframes=2:ref=2:weightp=2", {}},
        {"CABAC filter offsets", "176x144", 10, "cabac=1:bframes=2:deblock=-2,3", {}},
        {"CABAC high motion", "176x144", 10, "cabac=1:bframes=3:me=umh:merange=32:ref=3:subme=9:trellis=2", {}},
    };
    for (const StreamCase& c : cases) expectBitExact(c);
}

// Slices of P and B pictures decoded by worker threads give the same pictures.
TEST(AvcBitExact, InterStreamsWithWorkers)
{
    const StreamCase cases[] = {
        {"CABAC B with four slices", "176x144", 10, "cabac=1:bframes=3:slices=4:ref=3:weightp=2", {}},
        {"CAVLC B with four slices", "176x144", 10, "cabac=0:bframes=3:slices=4:ref=3", {}},
    };
    for (const StreamCase& c : cases) expectBitExact(c, 4);
}

// A CABAC slice with I_PCM macroblocks around an Intra16x16 one, encoded by
// the reference encoder: the engine hands its bits back before the samples
// and starts again after them, keeping its contexts; FFmpeg decodes the
// same file.
TEST(AvcBitExact, CabacPcmMacroblocksRestartTheEngine)
{
    SpsFields sps;
    sps.widthMbs = 4;
    sps.heightMbs = 1;
    PpsFields pps;
    pps.cabac = 1;
    SliceFields f;
    f.nalType = 5;
    f.sliceType = 7;
    f.disableDeblocking = 1;
    BitWriter w = sliceHeaderBits(f, sps, pps);
    while (w.bitCount() % 8) w.bit(1);  // cabac_alignment_one_bit
    uint8_t states[1024];
    cabacInitContexts(states, 0, 26);
    avc_ref::Context ctx[1024];
    for (int i = 0; i < 1024; ++i) ctx[i] = avc_ref::contextOf(states[i]);
    avc_ref::Encoder e;
    const auto pcm = [&](int mbX, int typeCtx) {
        e.decision(ctx[typeCtx], 1);  // not I_NxN
        e.terminate(1);               // I_PCM
        while (e.bits().size() % 8) e.rawBit(0);
        BitWriter samples;
        writePcmMacroblock(samples, 1, mbX);
        for (uint8_t byte : samples.bytes())
            for (int b = 7; b >= 0; --b) e.rawBit((byte >> b) & 1);
        e.restart();
    };
    // mb_type's first bin: 3 + the neighbours (left and up) that are
    // available and not I_NxN.
    pcm(0, 3);
    e.terminate(0);  // end_of_slice_flag
    // Intra16x16, DC prediction, no coded residual: I_16x16_2_0_0.
    e.decision(ctx[4], 1);
    e.terminate(0);
    e.decision(ctx[6], 0);   // no luma AC
    e.decision(ctx[7], 0);   // no chroma
    e.decision(ctx[9], 1);   // prediction mode 2
    e.decision(ctx[10], 0);
    e.decision(ctx[64], 0);  // intra_chroma_pred_mode DC (left is I_PCM)
    e.decision(ctx[60], 0);  // mb_qp_delta 0
    // coded_block_flag of the DC block: the I_PCM left counts 1, the missing
    // upper neighbour of an intra macroblock 2.
    e.decision(ctx[85 + 3], 0);
    e.terminate(0);
    pcm(2, 4);
    e.terminate(0);
    pcm(3, 4);
    e.terminate(1);
    for (int b : e.bits()) w.bit(static_cast<unsigned>(b));
    while (w.bitCount() % 8) w.bit(0);

    std::vector<uint8_t> stream;
    for (const auto& unit : {writeSps(sps), writePps(pps), nal(3, 5, w)}) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    const auto file = testMediaInput("avc_exact_cabac_pcm.h264", std::string(stream.begin(), stream.end()));
    const std::vector<std::string> expected = ffmpegMd5s(file);
    ASSERT_EQ(expected.size(), 1u);
    int status = 0;
    const std::vector<Picture> pictures = decodeStream(file, 0, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].md5, expected[0]);
    const uint8_t* y = pictures[0].planes.data();
    for (int row = 0; row < 16; ++row)
        for (int x : {0, 15, 32, 47, 63}) EXPECT_EQ(y[row * 64 + x], pcmSample(1, 0, x, row)) << x << "," << row;
    // The Intra16x16 macroblock is the DC of its left column.
    int sum = 0;
    for (int row = 0; row < 16; ++row) sum += pcmSample(1, 0, 15, row);
    EXPECT_EQ(y[5 * 64 + 20], (sum + 8) >> 4);
}

}  // namespace
