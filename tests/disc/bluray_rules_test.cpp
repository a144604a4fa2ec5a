// The Blu-ray reader's decisions without a disc: seconds to ticks, byte-seek
// targets, sliced reads that stop, decryption refusal, names, language codes,
// the main feature and the disc root.
#include "disc/bluray_rules.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BlurayRules, SecondsBecomeTicksOnlyWhenFiniteAndInRange)
{
    // A second is 90000 ticks, so 1.5 gives 135000 and 1/180000 is half a tick, which drops to 0.
    // The upper limit is 2^64, about 1.845e19: 2e14 seconds make 1.8e19 and fit, 2.1e14 make
    // 1.89e19 and do not. Finite negative times clamp to 0, but negative infinity is refused like
    // the other values that are not finite.
    const struct {
        double seconds;
        std::optional<uint64_t> ticks;
    } cases[] = {
        {1.5, 135000},
        {1.0 / 180000.0, 0},  // truncated
        {0.0, 0},
        {-5.0, 0},
        {-0.0, 0},
        {2e14, 18000000000000000000ull},
        {2.1e14, std::nullopt},  // past 2^64 ticks
        {std::numeric_limits<double>::max(), std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(blurayTicksFromSeconds(c.seconds), c.ticks) << c.seconds;
}

TEST(BlurayRules, ByteSeekTargets)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // A target before the start clamps to 0, as with 100 - 500, while a sum past the int64_t range
    // gives no target instead of wrapping. AVSEEK_FORCE is a flag on top of the whence value and
    // must be masked off before the comparison. Seeking from the end needs a known size, so size 0
    // has no answer.
    const struct {
        int64_t offset;
        int whence;
        int64_t position;
        uint64_t size;
        std::optional<int64_t> target;
    } cases[] = {
        {500, SEEK_SET, 100, 1000, 500},
        {-3, SEEK_SET, 100, 1000, 0},
        {50, SEEK_CUR, 100, 1000, 150},
        {-500, SEEK_CUR, 100, 1000, 0},
        {-10, SEEK_END, 100, 1000, 990},
        {-5000, SEEK_END, 100, 1000, 0},  // a large negative offset seeks to 0
        {0, SEEK_END, 100, 0, std::nullopt},  // a title of size 0
        {500, SEEK_SET | AVSEEK_FORCE, 0, 1000, 500},
        {0, 7, 0, 1000, std::nullopt},
        {kMax, SEEK_CUR, 10, 1000, std::nullopt},
        {kMax, SEEK_END, 0, 1000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blurayByteSeekTarget(c.offset, c.whence, c.position, c.size), c.target)
            << c.offset << " whence " << c.whence << " at " << c.position << " of " << c.size;
}

// A source of `total` bytes that serves slices and records their sizes; it
// asks for a stop after `stopAfter` slices.
struct SliceSetup {
    int total = 0;
    // Slices are numbered from 0 by call, so -1 matches none and turns the failure off; the same
    // holds for the overrun below.
    int failAtSlice = -1;
    int overrunAtSlice = -1;
    // Here 0 is a real setting that stops before the first slice, and only a negative value means
    // no stop.
    int stopAfter = -1;
};

struct SliceSource {
    SliceSetup setup;
    int served = 0;
    std::vector<int> asked;

    // The request is recorded before any failure is returned, so a failed slice still shows up in
    // the list of sizes. Once all bytes are served the minimum is 0, which is how the end is
    // reported.
    int read(uint8_t* buffer, int size)
    {
        const int slice = static_cast<int>(asked.size());
        asked.push_back(size);
        if (slice == setup.failAtSlice) return BlurayReader::kReadFailed;
        if (slice == setup.overrunAtSlice) return size + 1;
        const int n = std::min(size, setup.total - served);
        // Each byte holds the low eight bits of its position in the source, so a slice written to
        // the wrong place in the buffer shows up in the comparison.
        for (int i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(served + i);
        served += n;
        return n;
    }
    bool stopped() const { return setup.stopAfter >= 0 && static_cast<int>(asked.size()) >= setup.stopAfter; }
};

TEST(BlurayRules, ReadsGoInSlicesAndAStopEndsThemBetweenSlices)
{
    // With slices of 100, a read of 250 asks for 100, 100 and 50. A short slice does not end the
    // read: with 130 bytes in total the slices bring 100 and 30, and a third request, for 100 of
    // the 120 still wanted, returns 0 and ends it. A failure or a stop is reported by its own code
    // only when no byte has arrived before it; otherwise the bytes read so far are the result.
    const struct {
        const char* what;
        SliceSetup setup;
        int size;
        int result;
        std::vector<int> asked;
    } cases[] = {
        {"a whole read in slices", {.total = 1000}, 250, 250, {100, 100, 50}},
        {"the end of the title cuts it short", {.total = 130}, 250, 130, {100, 100, 100}},
        {"at the end", {.total = 0}, 250, 0, {100}},
        {"a failure after bytes keeps them", {.total = 1000, .failAtSlice = 1}, 250, 100, {100, 100}},
        {"a failure first", {.total = 1000, .failAtSlice = 0}, 250, BlurayReader::kReadFailed, {100}},
        {"an overrun is a failure", {.total = 1000, .overrunAtSlice = 0}, 250, BlurayReader::kReadFailed, {100}},
        {"a stop after one slice", {.total = 1000, .stopAfter = 1}, 250, 100, {100}},
        {"a stop before any", {.total = 1000, .stopAfter = 0}, 250, BlurayReader::kReadStopped, {}},
    };
    for (const auto& c : cases) {
        SliceSource source{c.setup, 0, {}};
        // The fill makes bytes that were counted but not written differ from the expected pattern.
        std::vector<uint8_t> buffer(static_cast<size_t>(c.size), 0xEE);
        // Both callbacks capture the source by reference, so the sizes it recorded can be checked
        // after the call.
        const int got = readInSlices(
            buffer.data(), c.size, 100, [&](uint8_t* b, int n) { return source.read(b, n); },
            [&] { return source.stopped(); });
        EXPECT_EQ(got, c.result) << c.what;
        EXPECT_EQ(source.asked, c.asked) << c.what;
        for (int i = 0; i < got; ++i) ASSERT_EQ(buffer[static_cast<size_t>(i)], static_cast<uint8_t>(i)) << c.what;
    }
}

TEST(BlurayRules, ProtectionThatLibblurayDidNotHandleIsRefused)
{
    // Refused and encrypted are separate answers: a handled protection is no longer refused but
    // the disc still counts as encrypted. Finding the library is not enough, since the handled
    // flag decides. An AACS error code refuses the disc even when no detection flag is set.
    const struct {
        BlurayProtection p;
        bool refused;
        bool encrypted;
    } cases[] = {
        {{}, false, false},
        {{.aacsDetected = true}, true, true},  // no libaacs
        {{.aacsDetected = true, .libaacsDetected = true}, true, true},
        {{.aacsDetected = true, .libaacsDetected = true, .aacsHandled = true}, false, true},
        {{.bdplusDetected = true, .libbdplusDetected = true}, true, true},
        {{.bdplusDetected = true, .libbdplusDetected = true, .bdplusHandled = true}, false, true},
        {{.aacsErrorCode = -3}, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(blurayDecryptionRefused(cases[i].p), cases[i].refused) << "case " << i;
        EXPECT_EQ(blurayEncrypted(cases[i].p), cases[i].encrypted) << "case " << i;
    }
}

TEST(BlurayRules, DiscNamesAndLanguageCodes)
{
    // The first name that is neither null nor empty wins, in the order disc title, volume, path.
    // The path must cope with a trailing slash, after which its filename part is empty, and an
    // image loses its extension.
    EXPECT_EQ(blurayDiscName("Feature", "VOLUME", "/media/MOVIE"), "Feature");
    EXPECT_EQ(blurayDiscName("", "VOLUME", "/media/MOVIE"), "VOLUME");
    EXPECT_EQ(blurayDiscName(nullptr, nullptr, "/media/MOVIE"), "MOVIE");
    EXPECT_EQ(blurayDiscName(nullptr, "", "/media/MOVIE/"), "MOVIE");
    EXPECT_EQ(blurayDiscName(nullptr, nullptr, "/x/Film.iso"), "Film");

    // A code ends at the first zero byte or after three bytes, so the fourth byte is ignored even
    // when it is not a terminator. The undetermined code "und" becomes empty, like a code that
    // starts with zero.
    const struct {
        uint8_t lang[4];
        const char* code;
    } codes[] = {{{'e', 'n', 'g', 0}, "eng"}, {{'u', 'n', 'd', 0}, ""}, {{0, 'x', 'x', 0}, ""},
                 {{'f', 'r', 0, 'x'}, "fr"}, {{'d', 'e', 'u', 'x'}, "deu"}};
    for (const auto& c : codes) EXPECT_EQ(blurayLanguageCode(c.lang), c.code);
}

BlurayTitle row(int32_t index, double duration, int chapters, std::vector<std::string> languages = {})
{
    BlurayTitle t;
    t.index = index;
    t.duration = duration;
    t.chapterCount = chapters;
    t.audioLanguages = std::move(languages);
    return t;
}

TEST(BlurayRules, TheMainFeatureIsTheLongestThenMostLanguagesChaptersAndLibblurayMain)
{
    // The result is a position in the table, not a title index: the tie between indexes 3 and 5
    // gives 0. Titles less than one second shorter than the longest compete on the later criteria,
    // so 3599.5 against 3600 does and 3599 does not. An empty table also gives 0, so a caller must
    // check for rows before using the result.
    const struct {
        const char* what;
        std::vector<BlurayTitle> titles;
        int libblurayMain;
        size_t main;
    } cases[] = {
        {"the longest", {row(0, 100, 5), row(1, 3600, 2), row(2, 50, 9)}, 0, 1},
        {"more languages within a second", {row(0, 3600, 9, {"eng"}), row(1, 3599.5, 2, {"eng", "deu"})}, 0, 1},
        {"a second apart is not a candidate", {row(0, 3600, 1, {"eng"}), row(1, 3599, 9, {"eng", "deu"})}, 1, 0},
        {"more chapters", {row(0, 3600, 4), row(1, 3600, 8)}, 0, 1},
        {"libbluray's main title", {row(0, 3600, 4), row(1, 3600, 4), row(2, 3600, 4)}, 2, 2},
        {"ties keep the earlier row", {row(3, 3600, 4), row(5, 3600, 4)}, 9, 0},
        {"an empty table", {}, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(blurayMainFeatureRow(c.titles, c.libblurayMain), c.main) << c.what;
}

TEST(BlurayRules, LanguagesAreCountedOnceOverTheStreamTables)
{
    // The plain list and both stream tables form one set: eng and deu, then fra from the
    // subtitles, make 3. The second deu adds nothing, and "und" and empty codes are not counted.
    BlurayTitle t;
    t.audioLanguages = {"eng", "deu"};
    t.audioLanguageByPid = {{0x1100, "eng"}, {0x1101, "und"}, {0x1102, ""}};
    t.subtitleLanguageByPid = {{0x1200, "fra"}, {0x1201, "deu"}};
    EXPECT_EQ(t.languageCount(), 3);
}

TEST(BlurayRules, AnUnnamedTitleTakesTheOneNameOfItsClipSignature)
{
    // A name is passed on only when a signature has exactly one distinct name among its rows. An
    // empty signature matches nothing, so titles without clips do not share names.
    const struct {
        const char* name;
        const char* signature;
        const char* named;
    } rows[] = {
        {"Feature", "00001:0:90;", "Feature"},
        {"", "00001:0:90;", "Feature"},  // the same clips as the named row
        {"", "00002:0:90;", ""},         // other clips
        {"Extra A", "00003:0:90;", "Extra A"},
        {"Extra B", "00003:0:90;", "Extra B"},  // named rows keep their own
        {"", "00003:0:90;", ""},                // two names for its clips
        {"", "", ""},                           // no clips, no signature
    };
    std::vector<BlurayTitle> titles;
    std::vector<std::string> signatures;
    // The two lists run in parallel, so both must grow by one entry for each row.
    for (const auto& r : rows) {
        titles.emplace_back().name = r.name;
        signatures.push_back(r.signature);
    }
    shareBlurayNamesBySignature(titles, signatures);
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(titles[i].name, rows[i].named) << "row " << i;
}

TEST(BlurayRules, TheDiscRootOfAPath)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("bluray_root_" + std::to_string(::getpid()));
    fs::create_directories(base / "Disc" / "BDMV");
    fs::create_directories(base / "Other");
    // The index name is in upper case to show that letter case does not matter when the files of a
    // disc are recognised.
    std::ofstream(base / "Disc" / "BDMV" / "INDEX.BDMV") << "INDX";
    std::ofstream(base / "Disc" / "BDMV" / "MovieObject.bdmv") << "MOBJ";
    std::ofstream(base / "Other" / "index.bdmv") << "INDX";
    std::ofstream(base / "Film.iso") << "";
    const struct {
        fs::path path, root;
    } cases[] = {
        {base / "Disc" / "BDMV" / "INDEX.BDMV", base / "Disc"},
        {base / "Disc" / "BDMV" / "MovieObject.bdmv", base / "Disc"},
        {base / "Disc" / "BDMV", base / "Disc"},
        {base / "Other" / "index.bdmv", base / "Other"},  // a folder not named BDMV
        {base / "Disc", base / "Disc"},
        {base / "Film.iso", base / "Film.iso"},
        {base / "missing", base / "missing"},
    };
    // A path that is no part of a disc structure comes back unchanged, even when it does not
    // exist, so the later open can report it.
    for (const auto& c : cases) EXPECT_EQ(blurayRootFromPath(c.path), c.root) << c.path;
    fs::remove_all(base);
}
}  // namespace
