// Writes the seed corpus of every fuzz target: valid (and a few nearly valid)
// inputs that the fuzzer starts from, one file each, made fresh at build time.
//
//   fuzz_write_seeds OUT   ->  OUT/<target>/seed-NN
//
// The image headers come from the same builders as the header parser's unit
// tests; the archives from the model download tests' ZIP writers; the H.264
// streams are hand-made or made by x264 through the ffmpeg command line.

#include "tests/depth/zip_builder.h"
#include "tests/disc/cd_tables.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_seed_streams.h"
#include "tests/render/image_fixtures.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::vector<Bytes> texts(std::initializer_list<std::string_view> documents)
{
    std::vector<Bytes> out;
    for (std::string_view d : documents) out.push_back(text(d));
    return out;
}

// Requests as the extension sends them, and a few that are nearly right.
std::vector<Bytes> browserRequestSeeds()
{
    return texts({
        R"j({"directory":"/run/user/1000/stelvano-firefox-a1","format":"sbs-full","swap":false})j",
        R"j({"directory":"/tmp/stelvano-firefox-p","format":"2d","swap":true,"image":true})j",
        R"j({"directory":"/tmp/stelvano-firefox-h","format":"sbs-half","swap":false,"image":false,"x":[1]})j",
        "\xEF\xBB\xBF{\"directory\":\"/stelvano-firefox-\",\"format\":\"2d\",\"swap\":true}",
        R"j({"directory":"/tmp/stelvano-firefox-a/../stelvano-firefox-b","format":"2d","swap":true})j",
        R"j({"directory":"/tmp/a\u0000/stelvano-firefox-b","format":"2d","swap":"true","image":1})j",
    });
}

// A size-limit byte and an "image.png": a picture header, and bytes that are
// none.
std::vector<Bytes> browserSessionFileSeeds()
{
    Bytes png = makePng(37, 21);
    png.insert(png.begin(), 0xFF);
    Bytes small = makePng(37, 21);
    small.insert(small.begin(), 0x00);
    return {png, small, text("\x10not a picture at all")};
}

std::vector<Bytes> browserOfferSeeds()
{
    return {text("waiting\n"), text(" 007 "), text("18446744073709551616"),
            text("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                 "a=candidate:1 1 UDP 2015363327 127.0.0.1 39785 typ host\n"
                 "a=candidate:2 1 udp 2113937151 mine.local 5000 typ host\n"
                 "a=candidate:3 1 udp 2113937151 other.local 5000 typ host\n"
                 "a=candidate:4 1 udp 1677729535 ::ffff:127.0.0.1 5000 typ srflx raddr 0.0.0.0 rport 0\n")};
}

std::vector<Bytes> imageHeaderSeeds()
{
    return {
        makePng(37, 21),
        makeJpeg({jpegApp0(), Bytes{0xFF, 0xFF}, jpegSegment(0xC4, {0, 1, 2}), jpegFrame(37, 21), jpegScan()}),
        makeJpeg({jpegApp0(), jpegSegment(0xFE, {'h', 'i'}), jpegSegment(0xED, {0, 0}), jpegFrame(1920, 1080, 0xC2),
                  jpegScan()}),
        makeExifJpeg("II", 6),
        makeExifJpeg("MM", 3),
        makeJpeg({exifSegment("MM", {{0x010F, 1}}), exifSegment("II", {{0x0112, 9}, {0x0112, 2}}), jpegFrame(8, 8)}),
        makeTiffSized(true, 37, 21),
        makeTiffSized(false, 37, 21, 4),
        makeTiffSized(true, 37, 21, 16, true),
        makeWebpLossy(37, 21),
        makeWebpLossless(37, 21),
        makeWebpExtended(37, 21),
        makeBmp(37, -21),
        makeBmp(37, 21, 12),
        makeTga(37, 21),
        makeQoi(37, 21),
        makeGif(37, 21, 40, 10),
        makeJxlCodestream(37, 21),
        makeJxlCodestream(64, 32, 7),
        makeJxlContainer(makeJxlCodestream(37, 21)),
        makeJxlContainer(makeJxlCodestream(16385, 300000), true),
        makeAvif({{37, 21}, {64, 8}}),
        concat({avifFileType("avif", {"mif1"}),
                isoLargeBox("meta", concat({Bytes{0, 0, 0, 0},
                                            isoBoxToEnd("iprp", isoBoxToEnd("ipco", avifSpatialExtent(37, 21)))}))}),
        makeIcon({{16, 16, iconBitmapHeader(16, 16)}, {0, 0, makePng(300, 200)}}),
        makeIcon({{32, 32, iconBitmapHeader(32, 32)}}, 2),
    };
}

std::vector<Bytes> calibrationSeeds()
{
    return texts({
        // Looking Glass: members as {"value": n} ...
        R"j({"pitch": {"value": 52.58}, "slope": {"value": -7.2}, "center": {"value": 0.13}, "DPI": {"value": 324},)j"
        R"j( "screenW": {"value": 2560}, "screenH": {"value": 1600}, "viewCone": {"value": 40}, "invView": {"value": 1},)j"
        R"j( "flipImageX": {"value": 0}, "flipImageY": {"value": 0}, "flipSubp": {"value": 0}, "serial": "LKG-2K"})j",
        // ... or as plain numbers with the other spellings of their names
        R"j({"pitch": 80.7, "tilt": -6.6, "center": 0.47, "dpi": 491, "width": 1440, "height": 2560, "viewCount": 2})j",
        R"j({"pitch": 50, "slope": 1e38, "center": -1e38, "DPI": 3e38, "screenW": 3840, "screenH": 2160,)j"
        R"j( "serial": "LKG-J0", "views": 2147483647.5})j",
        // CubeVi: the optics in "config", or at the top level
        R"j({"config": {"lineNumber": 19.6, "obliquity": 0.1, "deviation": 11.2}})j",
        R"j({"line number": {"value": 0.001}, "Obliquity": -100, "Deviation": 1e5, "config": null})j",
        "\xEF\xBB\xBF{\"config\": \"U2FsdGVkX1\"}",
    });
}

std::vector<Bytes> settingsSeeds()
{
    return texts({
        R"j({
    "3D Mode": 2,
    "Export Format": 1,
    "Depth Conversion": 2,
    "Upscale Resolution": 1,
    "Background Color": 3,
    "Sort Order": 3,
    "Slideshow Delay": 1,
    "Swap Eyes": 1,
    "Save Format": 2,
    "AI Engine": 1,
    "Separation": 0.25,
    "Depth": 0.75,
    "Parallax": 1.0,
    "Display Info": false,
    "Borderless Window": true,
    "modelDirectory": "/home/u/models",
    "runtimeDirectory": "",
    "videoVolume": 0.5,
    "losslessDepthmaps": true,
    "pulseIconAnimation": false,
    "hideGettingStarted": true,
    "Last 3D Mode": 4
})j",
        R"j({"AI Engine (Restart Required)": 2, "AI Inference (Restart Required)": 1, "losslessDepthmaps": 0})j",
        R"j({"Sort Order": "2", "Separation": -3e2, "videoVolume": null, "Last 3D Mode": [10], "x": {"y": []}})j",
        R"j({"modelDirectory": "a\u0000b\ud800\"\\", "Swap Eyes": 4294967297, "Save Format": -0})j",
    });
}

std::vector<Bytes> modelDownloadSeeds(const fs::path& scratch)
{
    const std::string digest(64, '7');
    std::vector<Bytes> seeds = {
        text(digest + "  m.zip\n"),
        text("ETag: W/\"1a2b-5f0a;gz\"\r\n"),
        text("host a.invalid\nmodel m.onnx " + digest + " " + digest + "\n"),
        text("host a.invalid\npack cuda c.tar.gz " + digest + "\npack rocm r.tar.gz " + digest + "\n"),
        text(ziptest::buildStoredZip({{.name = "m.onnx", .data = "model bytes"}})),
        text(ziptest::buildStoredZip({{.name = "other", .data = "x"}, {.name = "m.onnx", .data = "model"}})),
    };
    // A deflated archive as ZIP tools write it.
    const fs::path zip = scratch / "deflated.zip";
    if (ziptest::writeDeflatedZip(zip, {{"m.onnx", std::string(300, 'm') + "model"}})) {
        std::ifstream in(zip, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(zip);
    return seeds;
}

std::vector<Bytes> stereoNameSeeds()
{
    return texts({
        "holiday_sbs.mp4",
        "clip_sbs_half_width.mp4",
        "photo_rgbd.jpg",
        "stereo.jps.png",
        "x_anaglyph_tab_half_height_free_view_lrl.jpg",
        "scene_qs8x6a0.75.png",
        "scene(QS5X9A0.5625).png",
        "/media/quilts/beach qs11x6a1.png",
        "/media/trip_sbs/beach_qs.png",
        "scene_qs100000x100000a1.png",
        "scene_qs8x6a0.png",
    });
}

std::vector<Bytes> subtitlePacketSeeds()
{
    std::vector<Bytes> seeds = texts({
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hello\\Nworld",
        "3,0,Default,,0,0,0,,Plain, with a comma",
        "0,0,Default,Name,10,10,10,Effect,{\\an8}{\\b1}Top{\\b0} line{unclosed",
        "only,three,fields",
    });
    // The event line "0,0,Default,,0,0,0,,{\i1}Hello\Nworld" packed by zlib.
    seeds.push_back({0x78, 0x9C, 0x33, 0xD0, 0x31, 0xD0, 0x71, 0x49, 0x4D, 0x4B, 0x2C, 0xCD, 0x29, 0xD1,
                     0x01, 0x32, 0x41, 0x50, 0xA7, 0x3A, 0x26, 0xD3, 0xB0, 0xD6, 0x23, 0x35, 0x27, 0x27,
                     0x3F, 0xC6, 0xAF, 0x3C, 0xBF, 0x28, 0x27, 0x05, 0x00, 0xCA, 0x6B, 0x0B, 0xCA});
    // Three rectangles' geometry, then indices and the video size.
    Bytes rects = {0, 0, 10, 4, 0, 4, 0, 12, 10, 4, 2, 4, 250, 2, 8, 3, 0, 2};
    for (int i = 0; i < 60; ++i) rects.push_back(static_cast<uint8_t>(i % 4));
    rects.push_back(40);
    rects.push_back(30);
    seeds.push_back(rects);
    return seeds;
}

// The audio CD tables of the reader's tests, each followed by a few reads
// and seeks of the stream (see fuzz_cd_toc.cpp): read 1000 bytes, seek 100
// before the end and read 200, seek to byte 40 and read 3000.
std::vector<Bytes> cdTocSeeds()
{
    const Bytes operations = {0x00, 0xE7, 0x03, 0x03, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0xC7, 0x00,
                              0x01, 0x28, 0x00, 0x00, 0x00, 0x00, 0xB7, 0x0B};
    std::vector<Bytes> seeds;
    for (const CdTable& table : cd_tables::all()) seeds.push_back(encodeCdTable(table, operations));
    Bytes scratched = encodeCdTable(cd_tables::audioOnly(), operations);
    scratched[2] |= 2;  // sectors 20 to 39 cannot be read
    seeds.push_back(scratched);
    CdTable unreadable = cd_tables::cdExtra();
    unreadable.headerFails = true;
    seeds.push_back(encodeCdTable(unreadable));
    return seeds;
}

// Video manager files (VIDEO_TS.IFO) of two blocks, the title table in the
// second: a whole one of two titles, and damaged ones whose table header
// libdvdread must not be given (the largest count and last byte made it
// free memory twice), see fuzz_dvd_title_table.cpp.
std::vector<Bytes> dvdTitleTableSeeds()
{
    const auto put = [](Bytes& b, size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    };
    const auto manager = [&](uint32_t tableSector, uint16_t count, uint32_t lastByte) {
        Bytes b(4096, 0);
        const std::string_view id = "DVDVIDEO-VMG";
        std::copy(id.begin(), id.end(), b.begin());
        put(b, 0x0C, 10, 4);    // last sector of the manager set
        put(b, 0x1C, 1, 4);     // last sector of the manager file
        put(b, 0x3E, 1, 2);     // title sets
        put(b, 0x80, 0x1FF, 4); // last byte of the manager header
        put(b, 0xC4, tableSector, 4);
        put(b, 2048, count, 2);
        put(b, 2052, lastByte, 4);
        for (int t = 0; t < 2; ++t) {
            const size_t entry = 2048 + 8 + 12 * t;
            b[entry] = 0x3C;      // playback type
            b[entry + 1] = 1;     // angles
            put(b, entry + 2, 1 + t, 2);  // parts
            b[entry + 6] = 1;     // title set
            b[entry + 7] = static_cast<uint8_t>(1 + t);  // title in the set
            put(b, entry + 8, 2, 4);
        }
        return b;
    };
    return {
        manager(1, 2, 8 + 2 * 12 - 1),
        manager(1, 0xFFFF, 0xFFFFFFFF),
        manager(1, 0, 7),
        manager(1, 2, 4096),
        manager(1, 2, 8),
        manager(9, 2, 8 + 2 * 12 - 1),
    };
}

bool writeSeeds(const fs::path& folder, const std::vector<Bytes>& seeds)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%02zu", i);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
        if (!out) {
            std::fprintf(stderr, "fuzz_write_seeds: cannot write %s\n", (folder / name).c_str());
            return false;
        }
    }
    return true;
}

// A few small x264 streams of the features x264 writes: B pyramids and
// weighted prediction, temporal direct, CAVLC with several slices, an open
// GOP (its I pictures are not IDR), scaling matrices. Their SEI units (the
// encoder's settings as text) are left out to keep the seeds short.
bool x264Streams(std::vector<Bytes>* out)
{
    const char* settings[] = {
        "keyint=30:bframes=3:b-pyramid=normal:weightp=2:ref=3:8x8dct=1:cabac=1:qp=32",
        "keyint=30:bframes=2:weightb=1:direct=temporal:8x8dct=1:cabac=0:qp=32",
        "keyint=30:bframes=0:ref=2:slices=3:cabac=0:qp=32",
        "keyint=4:min-keyint=4:open-gop=1:bframes=2:b-adapt=0:slices=2:cabac=1:deblock=-2,2:qp=32",
        "keyint=1:cqm=jvt:cabac=1:qp=30",
    };
    for (size_t i = 0; i < std::size(settings); ++i) {
        const std::string frames = i == 4 ? "3" : "6";
        const auto file = testMedia("fuzz_seed_x264_" + std::to_string(i) + ".h264",
                                    {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", frames, "-c:v",
                                     "libx264", "-x264-params", std::string("scenecut=0:") + settings[i]});
        if (file.empty()) {
            std::fprintf(stderr, "fuzz_write_seeds: x264 stream %zu could not be made (see %s.log)\n", i,
                         (testMediaDir() / ("fuzz_seed_x264_" + std::to_string(i) + ".h264")).c_str());
            return false;
        }
        Bytes stream;
        for (const auto& unit : avc_test::splitAnnexB(avc_test::readFile(file.string()))) {
            if (!unit.empty() && (unit[0] & 31) != 6) avc_test::appendUnit(stream, unit);
        }
        out->push_back(stream);
    }
    return true;
}

// H.264 streams behind a mode byte: slices decoded on this thread, or
// completing their pictures without decoding, a flush after some unit, or
// two slice workers (see fuzz_avc_nal.cpp).
bool avcNalSeeds(std::vector<Bytes>* out)
{
    const auto add = [&](const std::vector<uint8_t>& stream, std::initializer_list<uint8_t> modes) {
        for (uint8_t mode : modes) {
            Bytes seed{mode};
            seed.insert(seed.end(), stream.begin(), stream.end());
            out->push_back(seed);
        }
    };
    for (const auto& stream : avc_test::seedStreams()) add(stream, {0x00, 0x01, 0x31, 0x02});
    for (const auto& stream : avc_test::mvcSeedStreams()) add(stream, {0x00, 0x02, 0x41});
    std::vector<Bytes> made;
    if (!x264Streams(&made)) return false;
    for (const Bytes& stream : made) add(stream, {0x00, 0x02});
    return true;
}

}  // namespace

// ScreenCast portal answers as D-Bus values: the type string, a zero byte
// and the serialised value.
std::vector<Bytes> portalReplySeeds()
{
    const char* values[] = {
        "(objectpath '/org/freedesktop/portal/desktop/request/1_42/stelvano_812',)",
        "(uint32 0, {'session_handle': <'/org/freedesktop/portal/desktop/session/1_42/stelvano_812_session'>})",
        "(uint32 0, {'session_handle': <objectpath '/org/freedesktop/portal/desktop/session/1_42/s'>})",
        "(uint32 1, @a{sv} {})",
        "(uint32 0, {'streams': <[(uint32 57, {'size': <(1920, 1080)>, 'source_type': <uint32 1>})]>})",
        "(uint32 0, {'streams': <@a(ua{sv}) []>})",
        "{'streams': <[(uint32 57, @a{sv} {}), (uint32 58, @a{sv} {})]>}",
        "{'streams': <[(uint32 57, 'monitor')]>}",
        "(handle 0,)",
        "(handle 3,)",
        "('not a path',)",
    };
    std::vector<Bytes> seeds;
    for (const char* text : values) {
        GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, nullptr);
        if (!value) {
            std::fprintf(stderr, "fuzz_write_seeds: cannot parse %s\n", text);
            continue;
        }
        const std::string type = g_variant_get_type_string(value);
        Bytes seed(type.begin(), type.end());
        seed.push_back(0);
        const auto* data = static_cast<const uint8_t*>(g_variant_get_data(value));
        seed.insert(seed.end(), data, data + g_variant_get_size(value));
        seeds.push_back(seed);
        g_variant_unref(value);
    }
    return seeds;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    fs::create_directories(out, ec);
    std::vector<Bytes> avcNal;
    if (!avcNalSeeds(&avcNal)) return 1;
    const std::map<std::string, std::vector<Bytes>> corpora = {
        {"fuzz_image_header", imageHeaderSeeds()},
        {"fuzz_calibration", calibrationSeeds()},
        {"fuzz_settings", settingsSeeds()},
        {"fuzz_model_download", modelDownloadSeeds(out)},
        {"fuzz_stereo_name", stereoNameSeeds()},
        {"fuzz_subtitle_packet", subtitlePacketSeeds()},
        {"fuzz_avc_nal", avcNal},
        {"fuzz_cd_toc", cdTocSeeds()},
        {"fuzz_dvd_title_table", dvdTitleTableSeeds()},
        {"fuzz_browser_request", browserRequestSeeds()},
        {"fuzz_browser_session_files", browserSessionFileSeeds()},
        {"fuzz_browser_offer", browserOfferSeeds()},
        {"fuzz_portal_replies", portalReplySeeds()},
    };
    for (const auto& [target, seeds] : corpora) {
        if (!writeSeeds(out / target, seeds)) return 1;
    }
    return 0;
}
