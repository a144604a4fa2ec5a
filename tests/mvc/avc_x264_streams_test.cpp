// Parameter sets, refusals and output order of streams made by x264 (through
// ffmpeg's libx264), checked against ffprobe and against what the encoder
// was asked for.

#include "mvc/avc_records.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

using namespace avc_test;

namespace {

// avcFree takes the address of a handle, so the deleter passes the address of its own parameter.
// Owning the decoder through it also releases the decoder when an ASSERT returns early from a
// test.
struct DecoderDeleter {
    void operator()(AvcDecoder* d) const { avcFree(&d); }
};
using DecoderPtr = std::unique_ptr<AvcDecoder, DecoderDeleter>;

// Encodes FFmpeg's synthetic testsrc2 picture at 25 frames per second. The options follow the
// codec name, so they act on the output and can hold encoder settings as well as -pix_fmt. Callers
// treat an empty path as failure.
std::filesystem::path x264Stream(const std::string& name, const std::string& size, const std::string& frames,
                                  const std::vector<std::string>& options)
{
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", frames,
                                  "-c:v", "libx264"};
    args.insert(args.end(), options.begin(), options.end());
    // Clips are cached by name: the name carries the settings.
    std::string settings = size + frames;
    for (const auto& o : options) settings += o;
    const std::filesystem::path base(name);
    // The hash goes between stem and extension: avc_ps_main.h264 with a hash ending in 234567
    // becomes avc_ps_main_234567.h264. The extension has to stay last, as the arguments name no
    // output format.
    return testMedia(base.stem().string() + "_" + std::to_string(std::hash<std::string>{}(settings) % 1000000) +
                         base.extension().string(),
                     args);
}

// key=value lines that ffprobe prints for `entries`.
std::vector<std::map<std::string, std::string>> probe(const std::filesystem::path& file, const std::string& section,
                                                      const std::string& entries)
{
    // The section is part of the log's name, so a stream probe and a frame probe of one clip do
    // not overwrite each other.
    const std::filesystem::path log = testMediaDir() / (file.filename().string() + "." + section + ".probe");
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-select_streams", "v:0"};
    if (section == "frame") argv.push_back("-show_frames");
    // nw=0 keeps the [STREAM] and [FRAME] wrapper lines, which the loop below needs to tell where
    // a row begins.
    argv.insert(argv.end(), {"-show_entries", section + "=" + entries, "-of", "default=nw=0", file.string()});
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
    // void. After a failure the rows may be empty, so callers check their number or compare the
    // result.
    EXPECT_TRUE(runTool(argv, log));
    std::ifstream in(log);
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // An opening wrapper starts a new row. The closing one, [/FRAME], matches neither this
        // test nor the search for '=' and so drops out.
        if (line == "[" + std::string(section == "frame" ? "FRAME" : "STREAM") + "]") rows.emplace_back();
        const size_t eq = line.find('=');
        // Splits at the first '=', so a value may itself contain one. Pairs ahead of the first
        // wrapper have no row to go to and are skipped.
        if (eq != std::string::npos && !rows.empty()) rows.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return rows;
}

// The first value of every syntax element of the stream's headers, as
// FFmpeg's trace_headers filter reads them.
std::map<std::string, long> traceHeaders(const std::filesystem::path& file)
{
    const std::filesystem::path log = testMediaDir() / (file.filename().string() + ".trace");
    // The trace filter works on packets, so the stream is copied, not decoded, and the null output
    // discards it. One frame is enough to bring out the parameter sets and the first slice header.
    EXPECT_TRUE(runTool({"ffmpeg", "-hide_banner", "-nostdin", "-i", file.string(), "-c", "copy", "-bsf:v",
                         "trace_headers", "-frames:v", "1", "-f", "null", "-"},
                        log));
    std::ifstream in(log);
    std::map<std::string, long> fields;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("[trace_headers") == std::string::npos) continue;
        // The value follows the last " = " of a line such as "[trace_headers @ 0x1] 40 level_idc
        // 00011110 = 30"; lines without one are headings.
        const size_t eq = line.rfind(" = ");
        if (eq == std::string::npos) continue;
        // Cuts out what lies between ']' and " = ". With ']' at 20 and " = " at 60 that is 39
        // characters from 21 on. The first word is the bit position and the second the element's
        // name; the bits after them stay unread.
        std::istringstream words(line.substr(line.find(']') + 1, eq - line.find(']') - 1));
        std::string position, name;
        words >> position >> name;
        // The first occurrence wins, so a repeated parameter set later in the trace cannot replace
        // a value.
        if (!name.empty() && !fields.count(name)) fields[name] = std::stol(line.substr(eq + 3));
    }
    return fields;
}

// Feeds units until the first slice; the results of the parameter sets.
std::vector<int> parseHeaders(AvcDecoder* d, const std::vector<std::vector<uint8_t>>& units)
{
    // Results keep stream order, so the first belongs to the first parameter set met. Units of
    // other types before the slice are passed over without reaching the decoder.
    std::vector<int> results;
    for (const auto& unit : units) {
        // The low five bits of the first byte are the NAL unit type: 1 and 5 are slices, 7 a
        // sequence and 8 a picture parameter set. Each unit must hold at least one byte.
        const unsigned type = unit[0] & 31;
        if (type == 1 || type == 5) break;
        if (type == 7 || type == 8) results.push_back(decode(d, unit));
    }
    return results;
}

// Each clip is checked three ways: picture size against ffprobe, syntax elements against FFmpeg's
// header trace, and coding tools against the options given to x264.
TEST(AvcX264Streams, ParameterSetsMatchFfprobeAndTheEncoderSettings)
{
    struct Case {
        const char* name;
        const char* size;
        std::vector<std::string> options;
        const char* profile;  // as ffprobe names it
        // -1 skips the comparison with the request; the one with the trace still applies.
        int refs;             // asked for (without B-frames x264 writes it as it is)
        int cabac, transform8x8;
    };
    // 200x90, 174x142 and 1920x1080 are not whole macroblocks and so exercise cropping: 200x90 is
    // coded as 208x96, with 8 columns and 6 rows cut off. The other sizes are multiples of 16 and
    // need none.
    const Case cases[] = {
        {"baseline", "320x240", {"-profile:v", "baseline", "-x264-params", "ref=2"}, "Constrained Baseline", 2, 0, 0},
        {"main", "200x90", {"-profile:v", "main", "-x264-params", "ref=3:bframes=0"}, "Main", 3, 1, 0},
        {"main with B-frames", "208x96", {"-profile:v", "main", "-x264-params", "ref=2:bframes=2"}, "Main", -1, 1, 0},
        {"high", "174x142", {"-profile:v", "high", "-x264-params", "ref=4:8x8dct=1:bframes=0"}, "High", 4, 1, 1},
        {"high without cabac", "96x64", {"-profile:v", "high", "-x264-params", "ref=1:cabac=0:8x8dct=1:bframes=0"},
         "High", 1, 0, 1},
        {"level 5.1", "1920x1080", {"-profile:v", "high", "-level", "51", "-x264-params", "ref=5:bframes=0"}, "High",
         5, 1, 1},
    };
    for (const Case& c : cases) {
        const auto file = x264Stream(std::string("avc_ps_") + c.name + ".h264", c.size, "1", c.options);
        ASSERT_FALSE(file.empty()) << c.name;
        const auto stream = probe(file, "stream", "width,height,profile,level");
        ASSERT_EQ(stream.size(), 1u) << c.name;
        ASSERT_EQ(stream[0].at("profile"), c.profile) << c.name << ": the encoder made what was asked";
        auto trace = traceHeaders(file);
        ASSERT_TRUE(trace.count("max_num_ref_frames")) << c.name;

        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        // Two zeros mean exactly one sequence and one picture parameter set before the first
        // slice, both accepted.
        EXPECT_EQ(parseHeaders(d.get(), splitAnnexB(readFile(file))), (std::vector<int>{0, 0})) << c.name;
        // ffprobe reports the size after cropping, so widthY has to be 200 for the 200x90 clip,
        // not the coded 208.
        EXPECT_EQ(std::to_string(d->frameLayout.widthY), stream[0].at("width")) << c.name;
        EXPECT_EQ(std::to_string(d->frameLayout.heightY), stream[0].at("height")) << c.name;
        EXPECT_EQ(d->sps.maxRefFrames, trace.at("max_num_ref_frames")) << c.name;
        if (c.refs > 0) {
            EXPECT_EQ(d->sps.maxRefFrames, c.refs) << c.name;
        }
        // In 4:2:0 frames the offsets count units of two luma samples: an offset of 4 crops 8
        // columns. The subscript is deliberate, since a stream without cropping has no such
        // element and must read as 0, where at() would throw.
        EXPECT_EQ(d->frameLayout.cropRight, 2 * trace["frame_crop_right_offset"]) << c.name;
        EXPECT_EQ(d->frameLayout.cropBottom, 2 * trace["frame_crop_bottom_offset"]) << c.name;
        EXPECT_EQ(d->pps[0].entropy_coding_mode_flag, c.cabac) << c.name;
        EXPECT_EQ(d->pps[0].transform_8x8_mode_flag, c.transform8x8) << c.name;
        EXPECT_EQ(d->frameLayout.widthC, (d->frameLayout.widthY + 1) / 2) << c.name;
        // Compares the two references with each other, not with the decoder: both give the level
        // as ten times its number, 51 for level 5.1.
        EXPECT_EQ(std::stol(stream[0].at("level")), trace.at("level_idc")) << c.name;
        // Buffer sizes from the level (Table A-1) and the VUI restriction.
        ASSERT_TRUE(trace.count("max_dec_frame_buffering")) << c.name;
        // The buffer must hold at least the reference frames, so the larger of the two numbers
        // counts. max_num_reorder_frames, used next, sits in the same optional VUI block as
        // max_dec_frame_buffering, so the ASSERT above covers both lookups.
        EXPECT_EQ(d->sps.dpbFrames, std::max(trace.at("max_num_ref_frames"), trace.at("max_dec_frame_buffering")))
            << c.name;
        EXPECT_EQ(d->sps.reorderFrames, std::min<long>(trace.at("max_num_reorder_frames"), d->sps.dpbFrames))
            << c.name;
    }
}

// Table 7-3 in raster order (row r, column c at r * 4 + c).
constexpr uint8_t kIntra4x4Raster[16] = {6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42};
// Both 4x4 tables are symmetric about the diagonal, so they prove the values but not the
// transposition; the custom matrix in the test below does that.
constexpr uint8_t kInter4x4Raster[16] = {10, 14, 20, 24, 14, 20, 24, 27, 20, 24, 27, 30, 24, 27, 30, 34};
// The 8x8 frame zig-zag of clause 8.5.7 as raster indices, and Table 7-4's
// lists in that scan order.
constexpr uint8_t kZigzag8x8Raster[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Entry k belongs at raster index kZigzag8x8Raster[k]: for k = 3 that is 16, row 2 and column 0,
// with the value 13.
constexpr uint8_t kIntra8x8Scan[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};

// The scaling lists the first slice of the stream uses.
const AvcPicParamSet& sliceLists(AvcDecoder* d, const std::filesystem::path& file)
{
    // Has to be in place before the first slice is fed, so that its headers are parsed and its
    // task filled in without any picture being decoded.
    d->taskRoutine = completeWithoutDecoding;
    for (const auto& unit : splitAnnexB(readFile(file))) {
        const unsigned type = unit[0] & 31;
        EXPECT_EQ(decode(d, unit), 0) << type;
        if (type == 5) break;
    }
    // The first slice of a fresh decoder is expected in task 0. The reference points into the
    // decoder, which must outlive it.
    return d->tasks[0].pps;
}

// The entry of row r, column c of a list stored column-major.
int at(const uint8_t* list, int n, int r, int c) { return list[c * n + r]; }

TEST(AvcX264Streams, ScalingMatricesInTransposedPositions)
{
    {
        const auto file = x264Stream("avc_cqm_jvt.h264", "176x144", "2", {"-x264-params", "cqm=jvt"});
        ASSERT_FALSE(file.empty());
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        const AvcPicParamSet& s = sliceLists(d.get(), file);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Lists 0 to 2 are the intra lists for Y, Cb and Cr, and 3 to 5 the inter lists;
                // the default matrices are the same for all three components.
                for (int list = 0; list < 3; ++list) {
                    EXPECT_EQ(at(s.scalingLists4x4[list], 4, r, c), kIntra4x4Raster[r * 4 + c]);
                    EXPECT_EQ(at(s.scalingLists4x4[list + 3], 4, r, c), kInter4x4Raster[r * 4 + c]);
                }
            }
        }
        for (int k = 0; k < 64; ++k) {
            const int r = kZigzag8x8Raster[k] / 8, c = kZigzag8x8Raster[k] % 8;
            EXPECT_EQ(at(s.scalingLists8x8[0], 8, r, c), kIntra8x8Scan[k]) << k;
        }
    }
    {
        // An asymmetric matrix: row r, column c holds 10 + 4r + c (the file
        // lists rows one after another).
        std::string cqm = "INTRA4X4_LUMA =\n";
        // Yields 10 to 25 in raster order. Row 1, column 0 holds 14 and row 0, column 1 holds 11,
        // so a list stored without transposing gives 11 where 14 is expected.
        for (int i = 0; i < 16; ++i) cqm += std::to_string(10 + i) + (i < 15 ? "," : "\n");
        // Writes n entries, all 16 but the last: commas between them and a newline at the end.
        const auto flat = [](int n, int last) {
            std::string s;
            for (int i = 0; i < n; ++i) s += std::to_string(i == n - 1 ? last : 16) + (i < n - 1 ? "," : "\n");
            return s;
        };
        for (const char* key : {"INTRA4X4_CHROMAU", "INTRA4X4_CHROMAV", "INTER4X4_LUMA", "INTER4X4_CHROMAU",
                                "INTER4X4_CHROMAV"}) {
            cqm += std::string(key) + " =\n" + flat(16, 16);
        }
        // Entry 63 stays in place under transposition, so this checks which list is which: 40 must
        // turn up in 8x8 list 0 and not in list 1, and its neighbour must stay 16.
        cqm += "INTRA8X8_LUMA =\n" + flat(64, 40);  // only the bottom-right entry differs
        cqm += "INTER8X8_LUMA =\n" + flat(64, 16);
        const auto matrix = testMediaInput("avc_custom.cqm", cqm);
        const auto file = x264Stream("avc_cqm_custom.h264", "176x144", "2",
                                     {"-x264-params", "8x8dct=1:cqmfile=" + matrix.string()});
        ASSERT_FALSE(file.empty());
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        const AvcPicParamSet& s = sliceLists(d.get(), file);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(at(s.scalingLists4x4[0], 4, r, c), 10 + 4 * r + c) << r << "," << c;
                EXPECT_EQ(at(s.scalingLists4x4[3], 4, r, c), 16);
            }
        }
        EXPECT_EQ(at(s.scalingLists8x8[0], 8, 7, 7), 40);
        EXPECT_EQ(at(s.scalingLists8x8[0], 8, 7, 6), 16);
        EXPECT_EQ(at(s.scalingLists8x8[1], 8, 7, 7), 16);
    }
}

TEST(AvcX264Streams, UnsupportedStreamsAreRefusedAtTheSequenceParameterSet)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"interlaced", {"-x264-params", "interlaced=1"}},
        {"4:2:2", {"-pix_fmt", "yuv422p"}},
        {"4:4:4", {"-pix_fmt", "yuv444p"}},
        {"10-bit", {"-pix_fmt", "yuv420p10le"}},
    };
    for (const Case& c : cases) {
        const auto file = x264Stream(std::string("avc_refused_") + c.name + ".h264", "176x144", "2", c.options);
        ASSERT_FALSE(file.empty()) << c.name;
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        const auto units = splitAnnexB(readFile(file));
        const std::vector<int> results = parseHeaders(d.get(), units);
        ASSERT_FALSE(results.empty()) << c.name;
        // Only the first result is pinned to 95; what the picture parameter set after a refused
        // sequence parameter set returns is left open.
        EXPECT_EQ(results[0], 95) << c.name;
        EXPECT_EQ(d->sps.bit_depth_luma, 0) << c.name << ": nothing stored";
        // The tool says so.
        const auto out = testMediaDir() / (std::string("avc_refused_") + c.name + ".md5");
        EXPECT_FALSE(runTool({STELVANO_STAGE_DIR "/bin/h264-framemd5", file.string()}, out)) << c.name;
        // The whole output is compared, so a digest line printed before the error would fail too.
        EXPECT_EQ(readFile(out.string()), (std::vector<uint8_t>{'e', 'r', 'r', 'o', 'r', ' ', '9', '5', '\n'}))
            << c.name;
    }
}

// The tool prints one line per picture, FFmpeg's framemd5 digests for a
// stream it decodes, and says so when it cannot read its file.
TEST(AvcX264Streams, ToolPrintsThePictureDigestsFfmpegPrints)
{
    // keyint=1 makes every picture a key frame, so output order equals coding order and no inter
    // prediction is involved.
    const auto file = x264Stream("avc_tool_intra.h264", "64x48", "3", {"-x264-params", "keyint=1"});
    ASSERT_FALSE(file.empty());
    const auto out = testMediaDir() / "avc_tool_intra.md5";
    EXPECT_TRUE(runTool({STELVANO_STAGE_DIR "/bin/h264-framemd5", file.string()}, out));
    const auto reference = testMediaDir() / "avc_tool_intra.framemd5";
    // -y is needed because the reference may remain from an earlier run, and with -nostdin ffmpeg
    // cannot ask whether to overwrite it.
    ASSERT_TRUE(runTool({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", file.string(), "-f", "framemd5",
                         reference.string()},
                        testMediaDir() / "avc_tool_intra.log"));
    std::string expected;
    std::ifstream in(reference);
    for (std::string line; std::getline(in, line);) {
        // Lines starting with '#' are the header. In the others the digest is the last field,
        // after a comma and a space, hence the + 2.
        if (!line.empty() && line[0] != '#') expected += line.substr(line.rfind(',') + 2) + "\n";
    }
    const std::vector<uint8_t> text = readFile(out.string());
    // Without this count, two empty outputs would compare equal and pass.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3);
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    const auto missing = testMediaDir() / "avc_tool_missing.md5";
    EXPECT_FALSE(runTool({STELVANO_STAGE_DIR "/bin/h264-framemd5", "/nonexistent.h264"}, missing));
}

// With the slice data left undecoded, the pictures of a B-pyramid stream
// come out in the order ffprobe shows them.
TEST(AvcX264Streams, OutputOrderFollowsThePictureOrderCount)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"pyramid", {"-x264-params", "bframes=3:b-pyramid=normal:keyint=24:scenecut=0:ref=3"}},
        {"strict pyramid", {"-x264-params", "bframes=5:b-pyramid=strict:keyint=50:b-adapt=0:ref=2"}},
        {"no reordering", {"-x264-params", "bframes=0:keyint=10:ref=1"}},
        {"open gop", {"-x264-params", "bframes=2:keyint=12:open-gop=1:b-pyramid=none"}},
    };
    for (const Case& c : cases) {
        const auto file = x264Stream(std::string("avc_order_") + c.name + ".h264", "160x96", "60", c.options);
        ASSERT_FALSE(file.empty()) << c.name;
        // ffprobe's frames in output order, named by their packet's position
        // in the file (raw H.264: one access unit per packet).
        const auto frames = probe(file, "frame", "pkt_pos");
        std::vector<long> positions;
        for (const auto& f : frames) positions.push_back(std::stol(f.at("pkt_pos")));
        // Sorting the file positions gives decoding order, and the rank of each position is its
        // picture's decoding index. Output positions 0, 900, 500 sort to 0, 500, 900, so the
        // expected ids are 0, 2, 1: the third picture decoded is shown second.
        std::vector<long> decodeOrder = positions;
        std::sort(decodeOrder.begin(), decodeOrder.end());
        std::vector<int> expected;
        for (long p : positions) {
            expected.push_back(static_cast<int>(std::lower_bound(decodeOrder.begin(), decodeOrder.end(), p) -
                                                decodeOrder.begin()));
        }

        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        d->taskRoutine = completeWithoutDecoding;
        std::vector<int> order;  // frame ids (decode order) as output
        std::vector<int> pocs;
        // Takes frames until avcGetFrame returns something other than 0, so one call may collect
        // none or several. The comparison with the ranks relies on frame ids counting pictures
        // from 0 in decoding order.
        const auto take = [&] {
            AvcFrame frame;
            while (avcGetFrame(d.get(), &frame, 0) == 0) {
                order.push_back(frame.frameId);
                pocs.push_back(frame.poc);
            }
        };
        for (const auto& unit : splitAnnexB(readFile(file))) {
            ASSERT_EQ(decode(d.get(), unit), 0) << c.name;
            take();
        }
        // Passing the same pointer as both ends makes an empty unit, which signals the end of the
        // stream. While the decoder answers 105, frames are taken and the call is repeated; the
        // last take collects what remains.
        const uint8_t none[1] = {0};
        while (avcDecodeNal(d.get(), none, none, nullptr, nullptr) == 105) take();
        take();
        EXPECT_EQ(order, expected) << c.name;
        // With keyint=24 the 60 pictures contain three IDRs, at 0, 24 and 48. H.264 restarts the
        // picture order count at each, so this holds only if the decoder carries an offset across
        // them.
        EXPECT_TRUE(std::is_sorted(pocs.begin(), pocs.end())) << c.name << ": POCs keep growing across IDRs";
    }
}

}  // namespace
