// The one loader of still pictures, on real files written at test time: the
// pixel format it returns, the size limits checked before decoding, the EXIF
// orientation, the format labels and the event-log records of every decode.
#include "render/image_loader.h"

#include "common/session_log.h"
#include "test_temp_root.h"
#include "tests/render/image_fixtures.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes small picture files to disk, loads them back and checks three results of a load: the
// returned surface, the SDL error text and the log lines. The fixture gives a test its own folder
// with the process-wide session log opened inside it; load() counts the log records before and
// after a call, so a test compares only what that call wrote. Byte builders splice or fake headers
// where no encoder would produce them, and parameterised suites run such files through the same
// fixture. Later tests call the two decode halves and the orientation step directly, handing over
// raw surfaces and wrapping whatever comes back in SurfacePtr. The label and home-directory tests
// need neither folder nor log.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Compared character for character with SDL_GetError(), and also used the other way round to prove
// that a failure was not a size refusal, so it has to match the loader's wording exactly.
constexpr const char* kTooLarge = "Image dimensions exceed the safe limit";

// A file that cannot be opened gives an empty vector rather than an error, so check the size
// before slicing the result.
Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator hands over raw characters; the formatted istream_iterator would skip
    // bytes that happen to be whitespace and corrupt the picture.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    // Opening alone creates the file, so an empty vector still leaves a file of zero bytes on
    // disk. The empty.jpg case depends on that to differ from a missing file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool hasTool(const char* tool)
{
    // "command -v" is built into the shell, which is why this goes through system(). It exits with
    // 0 when the command is found, and its output is discarded to keep the test log readable.
    // Expects a plain command name.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Pixel (x, y) of any surface as RGBA.
std::array<Uint8, 4> rgba(SDL_Surface* s, int x, int y)
{
    // Starts at zero, so a failed read, for instance outside the surface, gives transparent black,
    // which colourAt reports as '?'.
    std::array<Uint8, 4> p{};
    SDL_ReadSurfacePixel(s, x, y, &p[0], &p[1], &p[2], &p[3]);
    return p;
}

// 'R', 'G' or 'B' for a pixel clearly of that colour, '?' otherwise (JPEG
// blurs edges, so only block centres are read).
char colourAt(SDL_Surface* s, int x, int y)
{
    const auto p = rgba(s, x, y);
    // The gap between 100 and 160 absorbs JPEG loss while still rejecting mixed colours: (250, 4,
    // 6) is 'R', but (130, 120, 10) is '?'. Alpha is not looked at.
    if (p[0] > 160 && p[1] < 100 && p[2] < 100) return 'R';
    if (p[1] > 160 && p[0] < 100 && p[2] < 100) return 'G';
    if (p[2] > 160 && p[0] < 100 && p[1] < 100) return 'B';
    return '?';
}

// 64 x 32, blue, with a red 16 x 16 block at the top-left corner and a green
// one at the top-right: every orientation puts the two in a different pair of corners.
SurfacePtr cornerPicture()
{
    SurfacePtr s(SDL_CreateSurface(64, 32, SDL_PIXELFORMAT_RGB24));
    // Callers assert on the returned pointer, so a failed creation ends the test there instead of
    // in the fills below.
    if (!s) return s;
    // The green block starts at x = 48 and covers columns 48 to 63, so it touches the right edge
    // of the 64-pixel width.
    const SDL_Rect red{0, 0, 16, 16}, green{48, 0, 16, 16};
    // The blue fill has no rectangle and covers the whole surface, so it must come before the two
    // blocks or it would erase them.
    SDL_FillSurfaceRect(s.get(), nullptr, SDL_MapSurfaceRGB(s.get(), 0, 0, 255));
    SDL_FillSurfaceRect(s.get(), &red, SDL_MapSurfaceRGB(s.get(), 255, 0, 0));
    SDL_FillSurfaceRect(s.get(), &green, SDL_MapSurfaceRGB(s.get(), 0, 255, 0));
    return s;
}

// The corners in order top-left, top-right, bottom-right, bottom-left, read 8
// pixels in from each corner: "RGBB" for the upright picture.
std::string corners(SDL_Surface* s)
{
    // Taken from the surface at hand, so the same code reads turned pictures. At 64 x 32 this
    // gives r = 55 and b = 23; after a quarter turn to 32 x 64 it gives r = 23 and b = 55. Both
    // sides must be at least 9 pixels, or the positions go negative.
    const int r = s->w - 9, b = s->h - 9;
    return {colourAt(s, 8, 8), colourAt(s, r, 8), colourAt(s, r, b), colourAt(s, 8, b)};
}

// A JPEG with an APP1 Exif segment spliced in right after its SOI marker.
Bytes withExif(const Bytes& jpeg, std::string_view byteOrder, uint16_t orientation)
{
    // The orientation entry comes second, so a reader has to walk past another tag to reach it.
    // The byte order goes to the segment builder, which lets one picture be tested as both "II"
    // and "MM".
    const Bytes segment = exifSegment(byteOrder, {{0x010F, 0}, {0x0112, orientation}});
    // Needs at least two input bytes. They are copied first because a JPEG has to begin with its
    // start marker; the segment follows, then the rest unchanged.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    putBytes(out, segment);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Each test gets an empty folder and the event log open inside it.
class ImageLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps parallel runs apart and the test name keeps tests of one process
        // apart. Parameterised names contain a slash, as in "DecodesToAbgr8888/Jpeg", so the name
        // passes through testNameForPath before it becomes part of a folder name.
        dir = fs::temp_directory_path() /
              ("stelvano-image-loader-" + std::to_string(getpid()) + "-" + testNameForPath(info->name()));
        // A process id can be reused, so a folder left by an earlier run is removed first;
        // otherwise its old log lines could be counted as new ones.
        fs::remove_all(dir);
        fs::create_directories(dir / "log");
        // The log is shared by the whole process, so the state from a previous test is dropped
        // before it is opened in this folder. The folder must exist by then.
        SessionLog::resetForTesting();
        SessionLog::open(dir / "log");
    }
    void TearDown() override
    {
        // The log is reset before its folder is deleted. The deletion takes an error_code so that
        // a failure does not throw out of TearDown.
        SessionLog::resetForTesting();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The records written since the log was opened, as "LEVEL event details".
    std::vector<std::string> records() const
    {
        // The file is read from the start on each call, and a file that is not there yet simply
        // gives an empty list.
        std::ifstream in(dir / "log" / "error_log.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // Only lines that start with a digit and contain "ms " count as records; others, such
            // as headings or blank lines, are skipped. The result is the text after the first "ms
            // ": "12ms INFO image_decode_start png" becomes "INFO image_decode_start png". The
            // empty() test has to precede line[0].
            const size_t ms = line.find("ms ");
            if (line.empty() || line[0] < '0' || line[0] > '9' || ms == std::string::npos) continue;
            out.push_back(line.substr(ms + 3));
        }
        return out;
    }
    // Loads a file and returns the picture with the records that load wrote.
    SurfacePtr load(const fs::path& path, std::vector<std::string>* written = nullptr)
    {
        // Marks where this load's records begin. With 2 records before and 4 after, written
        // receives the last two. This works because the log only grows within a test.
        const size_t before = records().size();
        SurfacePtr s(loadImage(path.string()));
        // Null when a caller wants only the picture; then the log is not read a second time.
        if (written) {
            const auto all = records();
            written->assign(all.begin() + long(before), all.end());
        }
        return s;
    }
    fs::path savePng(const std::string& name, SDL_Surface* s)
    {
        const fs::path path = dir / name;
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void. After a failed save the path is still returned, and the caller's load then fails
        // as well.
        EXPECT_TRUE(IMG_SavePNG(s, path.string().c_str())) << SDL_GetError();
        return path;
    }
    fs::path saveJpeg(const std::string& name, SDL_Surface* s)
    {
        const fs::path path = dir / name;
        // The high quality setting keeps the flat colour blocks well inside the thresholds of
        // colourAt.
        EXPECT_TRUE(IMG_SaveJPG(s, path.string().c_str(), 95)) << SDL_GetError();
        return path;
    }

    // Set in SetUp and deleted in TearDown with everything in it, so tests can write fixed file
    // names without clashing.
    fs::path dir;
};

using Records = std::vector<std::string>;

// ------------------------------------------------------------ decoding

TEST_F(ImageLoaderTest, PngComesBackAsAbgr8888WithItsPixels)
{
    // At three bytes a pixel a row holds 111 bytes, which is not a multiple of four, so rows may
    // be padded. Code that took the width for the row length would shift the later rows.
    SurfacePtr picture(SDL_CreateSurface(37, 21, SDL_PIXELFORMAT_RGB24));
    ASSERT_TRUE(picture);
    SDL_FillSurfaceRect(picture.get(), nullptr, SDL_MapSurfaceRGB(picture.get(), 10, 20, 30));
    // The odd pixel is the very last one, in column 36 of row 20, so a mistake in row or column
    // stepping shows up here even if the first pixel is right.
    SDL_WriteSurfacePixel(picture.get(), 36, 20, 200, 100, 50, 255);
    const fs::path path = savePng("picture.png", picture.get());

    Records written;
    SurfacePtr s = load(path, &written);
    ASSERT_TRUE(s) << SDL_GetError();
    EXPECT_EQ(s->format, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(s->w, 37);
    EXPECT_EQ(s->h, 21);
    EXPECT_EQ(rgba(s.get(), 0, 0), (std::array<Uint8, 4>{10, 20, 30, 255}));
    EXPECT_EQ(rgba(s.get(), 36, 20), (std::array<Uint8, 4>{200, 100, 50, 255}));
    // Bytes R, G, B, A in memory, rows honouring the pitch.
    const auto* last = static_cast<const Uint8*>(s->pixels) + size_t(s->pitch) * 20 + 36 * 4;
    // ABGR8888 names a packed 32-bit value. Its bytes lie in memory as R, G, B, A on a
    // little-endian machine, and these four checks rely on that.
    EXPECT_EQ(last[0], 200);
    EXPECT_EQ(last[1], 100);
    EXPECT_EQ(last[2], 50);
    EXPECT_EQ(last[3], 255);
    EXPECT_EQ(written, (Records{"INFO image_decode_start png", "INFO image_decode_end result=ready"}));
}

TEST_F(ImageLoaderTest, BmpFromSdlComesBackAsAbgr8888)
{
    SurfacePtr picture(SDL_CreateSurface(9, 5, SDL_PIXELFORMAT_BGR24));
    ASSERT_TRUE(picture);
    SDL_FillSurfaceRect(picture.get(), nullptr, SDL_MapSurfaceRGB(picture.get(), 1, 2, 3));
    // BMP files usually store their rows from the bottom up. Marking the end of the top row and
    // later reading the start of the bottom row reveals a picture that comes back flipped or
    // mirrored.
    SDL_WriteSurfacePixel(picture.get(), 8, 0, 250, 0, 0, 255);
    const fs::path path = dir / "picture.bmp";
    ASSERT_TRUE(SDL_SaveBMP(picture.get(), path.string().c_str())) << SDL_GetError();

    Records written;
    SurfacePtr s = load(path, &written);
    ASSERT_TRUE(s) << SDL_GetError();
    EXPECT_EQ(s->format, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(s->w, 9);
    EXPECT_EQ(s->h, 5);
    EXPECT_EQ(rgba(s.get(), 8, 0), (std::array<Uint8, 4>{250, 0, 0, 255}));
    EXPECT_EQ(rgba(s.get(), 0, 4), (std::array<Uint8, 4>{1, 2, 3, 255}));
    // front() and back() on an empty vector are undefined, so this has to stop the test first.
    // Only the first and last records are compared; anything logged between them is accepted.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "INFO image_decode_start bmp");
    EXPECT_EQ(written.back(), "INFO image_decode_end result=ready");
}

// One format to be written by ffmpeg. The extension selects the output format and also the label
// expected in the log, while options is pasted into the command line and stays empty where the
// default encoder will do.
struct EncodedCase {
    const char* name;
    const char* extension;
    const char* options;
    const char* label;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class EncodedPictureTest : public ImageLoaderTest, public testing::WithParamInterface<EncodedCase> {};

TEST_P(EncodedPictureTest, DecodesToAbgr8888)
{
    const EncodedCase& c = GetParam();
    if (!hasTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed to make the file";
    const fs::path path = dir / (std::string("red.") + c.extension);
    // Produces a single red frame of 37 x 21. Standard input comes from /dev/null so that ffmpeg
    // cannot read the test runner's own input, and the path is quoted for the shell.
    const std::string command = "ffmpeg -v error -y -f lavfi -i color=c=red:s=37x21,format=rgb24 -frames:v 1 " +
                                std::string(c.options) + " '" + path.string() + "' </dev/null";
    // ffmpeg builds differ in their encoders, so a failed write skips the case. A green run
    // therefore does not prove that the format was exercised; look for skips.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "this ffmpeg cannot write " << c.name;

    Records written;
    SurfacePtr s = load(path, &written);
    ASSERT_TRUE(s) << SDL_GetError();
    EXPECT_EQ(s->format, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(s->w, 37);
    EXPECT_EQ(s->h, 21);
    // Column 18 and row 10 are the centre of the picture, away from edges that lossy formats may
    // blur.
    EXPECT_EQ(colourAt(s.get(), 18, 10), 'R');
    EXPECT_EQ(written, (Records{std::string("INFO image_decode_start ") + c.label, "INFO image_decode_end result=ready"}));
}

// The last argument turns the case name into the test name, so names must be unique and use only
// letters, digits and underscores. Labels are not always the extension: "jpg" is logged as "jpeg"
// and "tif" as "tiff".
INSTANTIATE_TEST_SUITE_P(Formats, EncodedPictureTest,
                         testing::Values(EncodedCase{"Jpeg", "jpg", "", "jpeg"},
                                         EncodedCase{"WebP", "webp", "-c:v libwebp", "webp"},
                                         EncodedCase{"Tiff", "tif", "", "tiff"},
                                         EncodedCase{"Tga", "tga", "", "tga"},
                                         EncodedCase{"Qoi", "qoi", "", "qoi"},
                                         EncodedCase{"PngWithAlpha", "png", "-pix_fmt rgba", "png"},
                                         EncodedCase{"Bmp", "bmp", "", "bmp"}),
                         [](const testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

TEST_F(ImageLoaderTest, UpperCaseJpgIsLabelledJpeg)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    // The encoder writes JPEG data whatever the file is called, so only the upper-case extension
    // is unusual here, and the label must not depend on its case.
    const fs::path path = saveJpeg("PHOTO.JPG", picture.get());
    Records written;
    SurfacePtr s = load(path, &written);
    ASSERT_TRUE(s) << SDL_GetError();
    EXPECT_EQ(s->format, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(corners(s.get()), "RGBB");
    EXPECT_EQ(written, (Records{"INFO image_decode_start jpeg", "INFO image_decode_end result=ready"}));
}

// ------------------------------------------------------------ failures

TEST_F(ImageLoaderTest, UnreadableFilesGiveNull)
{
    struct Case {
        const char* name;
        std::optional<Bytes> content;  // none: the file does not exist
        const char* label;
        const char* stage;
    };
    // The label follows the name, but the failing stage follows the bytes: an empty .jpg gets as
    // far as the decoder, while three bytes that start like a JPEG already stop at the dimensions.
    const Case cases[] = {
        {"missing.png", std::nullopt, "png", "decoder"},
        {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "png", "decoder"},
        {"noise.xyz", Bytes(300, 0x5A), "other", "decoder"},
        {"empty.jpg", Bytes{}, "jpeg", "decoder"},
        // A JPEG whose header gives no size is refused before the decoder.
        {"cut.jpg", Bytes{0xFF, 0xD8, 0xFF}, "jpeg", "dimensions"},
    };
    for (const Case& c : cases) {
        // nullopt leaves the file missing, whereas an empty Bytes value creates a file of zero
        // length; the two are separate cases.
        if (c.content) writeBytes(dir / c.name, *c.content);
        Records written;
        SurfacePtr s = load(dir / c.name, &written);
        EXPECT_FALSE(s) << c.name;
        EXPECT_EQ(written, (Records{std::string("INFO image_decode_start ") + c.label,
                                    std::string("ERROR image_decode_end result=failed stage=") + c.stage}))
            << c.name;
    }
}

// A JPEG whose frame header (declaring width x height) follows `count` empty
// segments, comments and APPn in turn, with a fake body after its scan header.
Bytes jpegAfterEmptySegments(int count, uint16_t width, uint16_t height)
{
    Bytes out{0xFF, 0xD8};
    for (int i = 0; i < count; ++i) {
        // The length field 0x0002 counts its own two bytes, so the segment has no payload and
        // takes four bytes in all. Odd i gives a comment (0xFE), even i an APPn: i = 0 gives 0xE0,
        // i = 2 gives 0xE2, i = 14 gives 0xEE, and i = 16 starts again at 0xE0. 1200 segments make
        // 4800 bytes.
        putBytes(out, Bytes{0xFF, uint8_t(i % 2 ? 0xFE : 0xE0 + i % 16), 0x00, 0x02});
    }
    return concat({out, jpegFrame(width, height), jpegScan(), Bytes{0xFF, 0xD9}});
}

// A file that consists of little more than a header, so that loading it fails either way. What a
// case tells apart is where it fails.
struct HeaderCase {
    const char* name;  // file name; its extension picks the label
    Bytes bytes;
    bool refused;      // refused at the header; else the (fake) body fails to decode
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class DeclaredSizeTest : public ImageLoaderTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(DeclaredSizeTest, IsCheckedBeforeDecoding)
{
    const HeaderCase& c = GetParam();
    writeBytes(dir / c.name, c.bytes);
    // The SDL error text stays until something replaces it. Without clearing, a size message left
    // by an earlier load could satisfy or break the comparisons below.
    SDL_ClearError();
    Records written;
    SurfacePtr s = load(dir / c.name, &written);
    EXPECT_FALSE(s);
    // Ends the test before written[1] is read from a list that is too short.
    ASSERT_EQ(written.size(), 2u);
    if (c.refused) {
        EXPECT_EQ(written[1], "ERROR image_decode_end result=failed stage=dimensions");
        EXPECT_STREQ(SDL_GetError(), kTooLarge);
    } else {
        // Accepted by the size check: the decoder saw the file and failed on it.
        EXPECT_EQ(written[1], "ERROR image_decode_end result=failed stage=decoder");
        EXPECT_STRNE(SDL_GetError(), kTooLarge);
    }
}

// The sides may reach 16384 and the area 67,108,864. 16385 x 1 fails on the side alone, 16384 x
// 4097 = 67,125,248 on the area alone, and 10000 x 10000 has permitted sides but an area of
// 100,000,000. A width of zero is refused with the same message. The formats vary because each
// stores its size differently in the header.
INSTANTIATE_TEST_SUITE_P(
    Headers, DeclaredSizeTest,
    testing::Values(HeaderCase{"wide.png", makePng(16385, 1), true},
                    HeaderCase{"at_limit.png", makePng(16384, 4096), false},  // area exactly 67,108,864
                    HeaderCase{"over_area.png", makePng(16384, 4097), true},
                    HeaderCase{"zero_width.png", makePng(0, 10), true},
                    HeaderCase{"zero_width.jpg", makeJpeg({jpegApp0(), jpegFrame(0, 10), jpegScan()}), true},
                    HeaderCase{"wide.jpg", makeJpeg({jpegApp0(), jpegFrame(20000, 10), jpegScan()}), true},
                    HeaderCase{"fill_bytes.jpg",
                               concat({Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF}, truncated(jpegFrame(20000, 10), 100)}),
                               true},
                    // About 5 KB of empty comment and APP segments before the
                    // frame header: far past any fixed budget of markers.
                    HeaderCase{"many_markers.jpg", jpegAfterEmptySegments(1200, 65500, 65500), true},
                    HeaderCase{"wide.tif", makeTiffSized(true, 20000, 10), true},
                    HeaderCase{"wide_mm.tiff", makeTiffSized(false, 10, 20000, 4), true},
                    HeaderCase{"wide.bmp", makeBmp(20000, 10), true},
                    HeaderCase{"wide.qoi", makeQoi(20000, 10), true},
                    HeaderCase{"wide.webp", makeWebpExtended(16385, 1), true},
                    HeaderCase{"huge_area.webp", makeWebpExtended(10000, 10000), true},
                    HeaderCase{"lossless_area.webp", makeWebpLossless(16384, 16384), true},
                    HeaderCase{"wide.tga", makeTga(20000, 10), true}),
    [](const testing::TestParamInfo<HeaderCase>& info) {
        // GoogleTest accepts no dots in test names, so "wide.tif" becomes "wide_tif". Names must
        // still be unique after that replacement.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == '.') ch = '_';
        }
        return name;
    });

// These stop the header walk in different ways: zero bytes where a marker is due, a scan before
// any frame, an end marker before any frame, and a frame cut after its height. That last one holds
// the precision 8 and the bytes 0xFF 0xDC, a height of 65500, with no width behind them.
TEST_F(ImageLoaderTest, JpegWithoutReadableSizeIsRefusedBeforeDecoding)
{
    // The header walk finds no size in any of these. The decoder would open
    // some of them still (it passes over stray bytes between segments, and a
    // huge size fails only once it allocates), so none reaches it.
    const std::pair<const char*, Bytes> cases[] = {
        {"stray_bytes.jpg", concat({Bytes{0xFF, 0xD8}, jpegApp0(), Bytes{0x00, 0x00, 0x00}, jpegFrame(65500, 65500),
                                    jpegScan(), Bytes{0xFF, 0xD9}})},
        {"frame_after_scan.jpg", makeJpeg({jpegApp0(), jpegScan(), jpegFrame(65500, 65500)})},
        {"no_frame.jpg", concat({Bytes{0xFF, 0xD8}, jpegApp0(), Bytes{0xFF, 0xD9}})},
        {"short_frame.jpg", makeJpeg({jpegSegment(0xC0, {8, 0xFF, 0xDC})})},
    };
    for (const auto& [name, bytes] : cases) {
        writeBytes(dir / name, bytes);
        SDL_ClearError();
        Records written;
        SurfacePtr s = load(dir / name, &written);
        EXPECT_FALSE(s) << name;
        EXPECT_EQ(written, (Records{"INFO image_decode_start jpeg",
                                    "ERROR image_decode_end result=failed stage=dimensions"}))
            << name;
        // A size that cannot be read has its own message, different from kTooLarge, although the
        // log names the same stage for both.
        EXPECT_STREQ(SDL_GetError(), "Image dimensions cannot be read from the JPEG header") << name;
    }
}

// The accepted counterpart of many_markers.jpg: a long run of segments must not itself be a reason
// for refusal when a real frame follows.
TEST_F(ImageLoaderTest, JpegWithThousandsOfSegmentsBeforeItsFrameDecodes)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    const Bytes plain = readBytes(saveJpeg("plain.jpg", picture.get()));
    ASSERT_GT(plain.size(), 2u);
    // Only the start marker goes in first. The comment segments come between it and the remainder,
    // so the picture data itself is untouched.
    Bytes padded(plain.begin(), plain.begin() + 2);
    for (int i = 0; i < 3000; ++i) {
        // One payload byte per segment, running from 'a' to 'z' and starting over at i = 26, so
        // the walk has to use the length fields to step over real content.
        putBytes(padded, jpegSegment(0xFE, {uint8_t('a' + i % 26)}));
    }
    padded.insert(padded.end(), plain.begin() + 2, plain.end());
    writeBytes(dir / "padded.jpg", padded);
    Records written;
    SurfacePtr s = load(dir / "padded.jpg", &written);
    ASSERT_TRUE(s) << SDL_GetError();
    EXPECT_EQ(s->w, 64);
    EXPECT_EQ(s->h, 32);
    EXPECT_EQ(corners(s.get()), "RGBB");
    EXPECT_EQ(written, (Records{"INFO image_decode_start jpeg", "INFO image_decode_end result=ready"}));
}

// Checks the full pair of records, which shows that the start is logged even when the size check
// then stops the load. The parameterised header test compares only the second record.
TEST_F(ImageLoaderTest, RefusedPictureLogsItsLabelFirst)
{
    writeBytes(dir / "wide.png", makePng(16385, 1));
    Records written;
    SurfacePtr s = load(dir / "wide.png", &written);
    EXPECT_FALSE(s);
    EXPECT_EQ(written, (Records{"INFO image_decode_start png", "ERROR image_decode_end result=failed stage=dimensions"}));
    EXPECT_STREQ(SDL_GetError(), kTooLarge);
}

// ------------------------------------------------------------ orientation

struct OrientationCase {
    uint16_t orientation;
    // True for orientations 5 to 8, where the stored 64 x 32 picture comes out as 32 x 64.
    bool sidesExchanged;
    const char* corners;  // top-left, top-right, bottom-right, bottom-left
};

class ExifJpegTest : public ImageLoaderTest, public testing::WithParamInterface<OrientationCase> {};

TEST_P(ExifJpegTest, ComesOutUpright)
{
    const OrientationCase& c = GetParam();
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    const Bytes plain = readBytes(saveJpeg("plain.jpg", picture.get()));
    ASSERT_GT(plain.size(), 2u);
    // withExif splices at offset 2, which is only right if the encoder's output opens with the
    // start marker FF D8. These checks make that assumption fail visibly.
    ASSERT_EQ(plain[0], 0xFF);
    ASSERT_EQ(plain[1], 0xD8);
    // EXIF data can be little-endian ("II") or big-endian ("MM"); reading one as the other would
    // swap the bytes of the orientation value.
    for (std::string_view order : {"II", "MM"}) {
        const fs::path path = dir / ("oriented_" + std::string(order) + ".jpg");
        writeBytes(path, withExif(plain, order, c.orientation));
        Records written;
        SurfacePtr s = load(path, &written);
        ASSERT_TRUE(s) << order << ": " << SDL_GetError();
        EXPECT_EQ(s->format, SDL_PIXELFORMAT_ABGR8888) << order;
        EXPECT_EQ(s->w, c.sidesExchanged ? 32 : 64) << order;
        EXPECT_EQ(s->h, c.sidesExchanged ? 64 : 32) << order;
        EXPECT_EQ(corners(s.get()), c.corners) << order;
        EXPECT_EQ(written, (Records{"INFO image_decode_start jpeg", "INFO image_decode_end result=ready"})) << order;
        // The size read from the header, which shapes the window before the
        // decode is done, is the size the decoder delivers.
        uint64_t headerWidth = 0, headerHeight = 0;
        ASSERT_TRUE(readImageSize(path.string(), headerWidth, headerHeight)) << order;
        EXPECT_EQ(headerWidth, static_cast<uint64_t>(s->w)) << order;
        EXPECT_EQ(headerHeight, static_cast<uint64_t>(s->h)) << order;
    }
}

// For orientation 6 the upright corners R, G, B, B move one place clockwise: the blue bottom-left
// goes to the top-left, red to the top-right and green to the bottom-right, giving "BRGB".
// Orientation 5 keeps the top-left and swaps the top-right with the bottom-left, giving "RBBG".
// The values 0 and 9 lie outside 1 to 8 and change nothing.
INSTANTIATE_TEST_SUITE_P(Orientations, ExifJpegTest,
                         testing::Values(OrientationCase{1, false, "RGBB"},
                                         OrientationCase{2, false, "GRBB"},  // mirrored left-right
                                         OrientationCase{3, false, "BBRG"},  // half turn
                                         OrientationCase{4, false, "BBGR"},  // mirrored top-bottom
                                         OrientationCase{5, true, "RBBG"},   // transposed
                                         OrientationCase{6, true, "BRGB"},   // quarter turn clockwise
                                         OrientationCase{7, true, "BGRB"},   // transverse
                                         OrientationCase{8, true, "GBBR"},   // quarter turn anticlockwise
                                         OrientationCase{9, false, "RGBB"},  // out of range: as stored
                                         OrientationCase{0, false, "RGBB"}),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                             return "Orientation" + std::to_string(info.param.orientation);
                         });

TEST_F(ImageLoaderTest, OrientationStepLeavesOtherPicturesAlone)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    const fs::path png = savePng("plain.png", picture.get());

    // Null passes straight through, so the result of a failed decode can be handed on without a
    // check.
    EXPECT_EQ(applySurfaceOrientation(nullptr, png.string()), nullptr);

    // A PNG, a missing file and an empty path keep the very same surface.
    for (const std::string& path : {png.string(), (dir / "missing.jpg").string(), std::string()}) {
        // A fresh copy for each path, because the surface is handed over to the call and only the
        // result is owned afterwards. Comparing addresses then proves that no new surface was
        // made, which equal pixels alone would not.
        SDL_Surface* in = SDL_DuplicateSurface(picture.get());
        ASSERT_NE(in, nullptr);
        SurfacePtr out(applySurfaceOrientation(in, path));
        EXPECT_EQ(out.get(), in) << "'" << path << "'";
        EXPECT_EQ(corners(out.get()), "RGBB") << "'" << path << "'";
    }
}

TEST_F(ImageLoaderTest, DecoderRotationIsUsedInsteadOfExif)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    // EXIF orientation 2 would mirror the picture; the decoder's 90 wins.
    const Bytes plain = readBytes(saveJpeg("plain.jpg", picture.get()));
    const fs::path mirrored = dir / "mirrored.jpg";
    // If both turns were applied, the mirrored "GRBB" would rotate to "BGRB". The expected "BRGB"
    // arises only when the decoder's rotation is used alone.
    writeBytes(mirrored, withExif(plain, "II", 2));

    // The empty path shows that the rotation property is enough by itself, with no file to read.
    for (const std::string& path : {mirrored.string(), std::string()}) {
        SDL_Surface* in = SDL_ConvertSurface(picture.get(), SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(SDL_SetFloatProperty(SDL_GetSurfaceProperties(in), "SDL.surface.rotation", 90.0f));
        SurfacePtr out(applySurfaceOrientation(in, path));
        ASSERT_TRUE(out) << "'" << path << "'";
        EXPECT_EQ(out->w, 32) << "'" << path << "'";
        EXPECT_EQ(out->h, 64) << "'" << path << "'";
        EXPECT_EQ(corners(out.get()), "BRGB") << "'" << path << "'";
        // Applied once: the property is gone from the surface kept.
        EXPECT_EQ(SDL_GetFloatProperty(SDL_GetSurfaceProperties(out.get()), "SDL.surface.rotation", 0.0f), 0.0f);
        // Applying again changes nothing further.
        SDL_Surface* again = out.release();
        // The pointer was released beforehand because reset() deletes what the unique_ptr still
        // holds. The call returns the same surface, so without the release it would be freed while
        // still in use. With the property gone and no path given, nothing is left to cause a turn.
        out.reset(applySurfaceOrientation(again, std::string()));
        EXPECT_EQ(out.get(), again);
        EXPECT_EQ(corners(out.get()), "BRGB");
    }
}

TEST_F(ImageLoaderTest, DecoderRotationThatCannotBeDoneKeepsThePicture)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    SDL_Surface* in = SDL_ConvertSurface(picture.get(), SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(in, nullptr);
    // 45 degrees is not a multiple of a quarter turn, so the same surface comes back unturned.
    ASSERT_TRUE(SDL_SetFloatProperty(SDL_GetSurfaceProperties(in), "SDL.surface.rotation", 45.0f));
    SurfacePtr out(applySurfaceOrientation(in, std::string()));
    EXPECT_EQ(out.get(), in);
    EXPECT_EQ(corners(out.get()), "RGBB");
    // The property is cleared although no rotation took place, so a later pass over the same
    // surface does not try it again.
    EXPECT_EQ(SDL_GetFloatProperty(SDL_GetSurfaceProperties(out.get()), "SDL.surface.rotation", 0.0f), 0.0f);
}

// ------------------------------------------------------------ decode in two halves

TEST_F(ImageLoaderTest, DecodeInTwoHalvesGivesWhatLoadImageGives)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    const fs::path jpeg = saveJpeg("plain.jpg", picture.get());
    const fs::path png = savePng("plain.png", picture.get());
    for (const fs::path& path : {jpeg, png}) {
        SCOPED_TRACE(path.filename().string());
        SurfacePtr whole = load(path);
        ASSERT_TRUE(whole);
        // Counted after the whole load above, so its two records stay out of the comparison with
        // those of the halves.
        const size_t before = records().size();
        SDL_Surface* decoded = decodeImage(path.string());
        ASSERT_NE(decoded, nullptr) << SDL_GetError();
        EXPECT_EQ(records().size(), before + 1) << "only the start is logged before the second half";
        // The decoded surface is handed over here and must not be used or freed through the old
        // pointer afterwards. This half also writes the end record.
        SurfacePtr halves(finishDecodedImage(decoded, path.string()));
        ASSERT_TRUE(halves);
        const Records all = records();
        EXPECT_EQ(Records(all.begin() + long(before), all.end()),
                  (Records{"INFO image_decode_start " + decodeFormatLabel(path.string()),
                           "INFO image_decode_end result=ready"}));
        EXPECT_EQ(halves->format, SDL_PIXELFORMAT_ABGR8888);
        // Asserted before the loop, since its bounds come from whole and are used to read both
        // surfaces.
        ASSERT_EQ(halves->w, whole->w);
        ASSERT_EQ(halves->h, whole->h);
        // Every third row and column is enough to notice a turn or a colour change: 11 rows by 22
        // columns, 242 pixels for this picture.
        for (int y = 0; y < whole->h; y += 3) {
            for (int x = 0; x < whole->w; x += 3) {
                ASSERT_EQ(rgba(halves.get(), x, y), rgba(whole.get(), x, y)) << "(" << x << ", " << y << ")";
            }
        }
    }
    // Finishing a failed decode gives null again rather than a surface.
    EXPECT_EQ(finishDecodedImage(nullptr, jpeg.string()), nullptr);
}

TEST_F(ImageLoaderTest, OnlyUprightPicturesOfPlainPixelFormatsConvertDirectly)
{
    SurfacePtr picture = cornerPicture();
    ASSERT_TRUE(picture);
    const Bytes plain = readBytes(saveJpeg("plain.jpg", picture.get()));
    const fs::path upright = dir / "upright.jpg";
    const fs::path turned = dir / "turned.jpg";
    writeBytes(upright, withExif(plain, "II", 1));
    writeBytes(turned, withExif(plain, "MM", 6));

    // Surfaces as a decoder may give them, with the file they came from.
    auto make = [](SDL_PixelFormat format) { return SurfacePtr(SDL_CreateSurface(8, 4, format)); };
    struct Case {
        const char* name;
        // A factory rather than a finished surface: SurfacePtr cannot be copied out of the braced
        // list, and this way a surface exists only while its own case runs.
        std::function<SurfacePtr()> surface;
        std::string path;
        bool direct;
    };
    // Most refused cases differ from an accepted one in a single trait. The two JPEG files use the
    // same RGB24 surface and differ only in the path, so the answer has to take the file's
    // orientation into account. Palettes, channels wider than 8 bits, colour keys, linear colour
    // and a pending rotation all rule out the direct way.
    const Case cases[] = {
        {"RGB24", [&] { return make(SDL_PIXELFORMAT_RGB24); }, "", true},
        {"ABGR8888", [&] { return make(SDL_PIXELFORMAT_ABGR8888); }, "", true},
        {"ARGB8888", [&] { return make(SDL_PIXELFORMAT_ARGB8888); }, "", true},
        {"upright JPEG file", [&] { return make(SDL_PIXELFORMAT_RGB24); }, upright.string(), true},
        {"JPEG file turned a quarter", [&] { return make(SDL_PIXELFORMAT_RGB24); }, turned.string(), false},
        {"palette", [&] { return make(SDL_PIXELFORMAT_INDEX8); }, "", false},
        {"16 bits a channel", [&] { return make(SDL_PIXELFORMAT_RGBA64); }, "", false},
        {"floats", [&] { return make(SDL_PIXELFORMAT_RGBA128_FLOAT); }, "", false},
        {"colour key",
         [&] {
             SurfacePtr s = make(SDL_PIXELFORMAT_RGB24);
             // The surface format is still RGB24, which passes on its own; the key alone turns the
             // answer to false.
             SDL_SetSurfaceColorKey(s.get(), true, SDL_MapSurfaceRGB(s.get(), 0, 0, 0));
             return s;
         },
         "", false},
        {"linear colour space",
         [&] {
             SurfacePtr s = make(SDL_PIXELFORMAT_ABGR8888);
             // ABGR8888 without this setting is accepted above, so the check cannot rest on the
             // pixel format only.
             SDL_SetSurfaceColorspace(s.get(), SDL_COLORSPACE_SRGB_LINEAR);
             return s;
         },
         "", false},
        {"decoder rotation",
         [&] {
             SurfacePtr s = make(SDL_PIXELFORMAT_RGB24);
             SDL_SetFloatProperty(SDL_GetSurfaceProperties(s.get()), "SDL.surface.rotation", 90.0f);
             return s;
         },
         "", false},
    };
    for (const Case& c : cases) {
        SurfacePtr s = c.surface();
        ASSERT_TRUE(s) << c.name << ": " << SDL_GetError();
        EXPECT_EQ(decodedImageConvertsDirectly(s.get(), c.path), c.direct) << c.name;
    }
    // A null surface is answered with false, so callers may ask before testing the pointer.
    EXPECT_FALSE(decodedImageConvertsDirectly(nullptr, ""));
}

// ------------------------------------------------------------ labels

TEST(DecodeFormatLabel, FromTheLowerCasedExtension)
{
    struct Case {
        const char* path;
        const char* label;
    };
    // Related extensions share one label here, and only the text after the last dot counts, so
    // "a.jpeg.txt" is "other". A dot before the last slash or backslash belongs to a folder and is
    // ignored.
    const Case cases[] = {
        {"a.jpg", "jpeg"}, {"a.jpeg", "jpeg"}, {"a.jpe", "jpeg"}, {"a.jfif", "jpeg"}, {"a.jif", "jpeg"},
        {"a.jps", "jpeg"}, {"a.png", "png"}, {"a.pns", "png"}, {"a.tif", "tiff"}, {"a.tiff", "tiff"},
        {"a.avif", "avif"}, {"a.avifs", "avif"}, {"a.jxl", "jxl"}, {"a.webp", "webp"}, {"a.bmp", "bmp"},
        {"a.dib", "bmp"}, {"a.tga", "tga"}, {"a.qoi", "qoi"}, {"a.ico", "icon"}, {"a.cur", "icon"},
        {"/photos/PHOTO.JPG", "jpeg"},
        {"Mixed.TiFf", "tiff"},
        {"a.gif", "other"},
        {"a.jpeg.txt", "other"},
        {"noextension", "other"},
        {"", "other"},
        {"trailing.", "other"},
        {"/photos/v1.2/readme", "other"},      // the dot is in a folder name
        {"C:\\pics.v2\\file", "other"},        // also behind a backslash
        {"C:\\pics\\file.PNG", "png"},
        {".png", "png"},                       // text after the last dot
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeFormatLabel(c.path), c.label) << "'" << c.path << "'";
    }
}

TEST(ImageFormatLabel, KeepsEachKnownExtensionApart)
{
    struct Case {
        const char* path;
        const char* label;
    };
    // Unlike decodeFormatLabel, this keeps "jpg" and "jpeg" separate and ignores a leading dot:
    // ".png" is "png" there but "other" here. Do not swap one function for the other.
    const Case cases[] = {
        {"a.png", "png"}, {"a.jpg", "jpg"}, {"a.jpeg", "jpeg"}, {"a.jpe", "jpe"}, {"a.jfif", "jfif"},
        {"a.jif", "jif"}, {"a.jps", "jps"}, {"a.pns", "pns"}, {"a.bmp", "bmp"}, {"a.dib", "dib"},
        {"a.tga", "tga"}, {"a.tif", "tif"}, {"a.tiff", "tiff"}, {"a.webp", "webp"}, {"a.avif", "avif"},
        {"a.avifs", "avifs"}, {"a.jxl", "jxl"}, {"a.qoi", "qoi"}, {"a.ico", "ico"}, {"a.cur", "cur"},
        {"/photos/PHOTO.JPG", "jpg"},  // not folded into "jpeg"
        {"a.AVIFS", "avifs"},
        {"a.gif", "other"},
        {"a.jpg.txt", "other"},
        {"noextension", "other"},
        {"", "other"},
        {".png", "other"},              // a dot-name has no extension
        {"folder.png/file", "other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageFormatLabel(c.path), c.label) << "'" << c.path << "'";
    }
}

// ------------------------------------------------------------ home

TEST(HomeDirectory, IsHomeOrEmpty)
{
    const char* saved = std::getenv("HOME");
    // Copied into a string because setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    const std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;

    // The final 1 lets setenv replace an existing value; with 0 the real home directory would
    // remain and the next check would fail.
    ASSERT_EQ(setenv("HOME", "/tmp/stelvano-home-test", 1), 0);
    EXPECT_EQ(homeDirectory(), fs::path("/tmp/stelvano-home-test"));
    ASSERT_EQ(unsetenv("HOME"), 0);
    EXPECT_TRUE(homeDirectory().empty());

    // HOME belongs to the whole process, so it is put back for later tests. If it was not set at
    // the start, the unsetenv above has already restored that state.
    if (original) {
        setenv("HOME", original->c_str(), 1);
    }
}

}  // namespace
