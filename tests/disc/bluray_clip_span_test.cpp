// A title read straight from its clip files: when the choice to do so is
// made, and the bytes and positions across clip boundaries, at the end, and
// when a file shrinks or fails underneath.
#include "disc/bluray_clip_span.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Covers two steps: deciding from a title's facts whether its clip files, laid end to end, are
// exactly the title, and then reading those files as one stream. The decision is a pure function
// tried on a table, while the reading tests write real files through ClipFiles and compare what
// BlurayClipSpan returns with the same bytes kept in memory. A span is opened with paths and
// sizes, and seek and read then share one title position. The later tests break the files or the
// descriptor to see that a failure shows as a short count or -1.
TEST(BlurayClipSpan, OnlyWholeClipsOfAnUnencryptedSingleAngleTitleAreReadStraight)
{
    // The facts are the clip's name, its packet count and its file size; at 192 bytes a packet
    // 1000 packets make 192000 bytes. Clips a and b together give the title size 193920 used in
    // most cases.
    const BlurayClipFacts a{"00003", 1000, 192000};
    const BlurayClipFacts b{"00004", 10, 1920};
    struct Case {
        const char* name;
        std::vector<BlurayClipFacts> clips;
        uint64_t titleSize;
        bool encrypted;
        int angles;
        bool straight;
    };
    // Each clip has to match by itself, not just the sum: in "parts that add up" the files hold
    // 1001 and 9 packets where 1000 and 10 are played, yet the total is still 193920. A size of -1
    // stands for a missing file, and an empty clip is refused although its zeros agree.
    const Case cases[] = {
        {"two whole clips", {a, b}, 193920, false, 1, true},
        {"one whole clip", {a}, 192000, false, 1, true},
        {"an encrypted disc", {a, b}, 193920, true, 1, false},
        {"several angles", {a, b}, 193920, false, 2, false},
        {"no clip", {}, 0, false, 1, false},
        {"the title is shorter than its files (a clip played in part)", {a, b}, 193920 - 6144, false, 1, false},
        {"the title is longer than its files", {a}, 192000 + 192, false, 1, false},
        {"libbluray plays fewer packets than the file holds", {{"00003", 999, 192000}, b}, 193920, false, 1, false},
        // Sizes that add up although each clip is played in part.
        {"parts that add up", {{"00003", 1000, 192192}, {"00004", 10, 1728}}, 193920, false, 1, false},
        {"a missing file", {a, {"00004", 10, -1}}, 193920, false, 1, false},
        {"an empty file", {{"00005", 0, 0}}, 0, false, 1, false},
        {"a clip name that is not five digits", {{"0003a", 1000, 192000}}, 192000, false, 1, false},
        {"a clip name that climbs out of the folder", {{"../00", 1000, 192000}}, 192000, false, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blurayTitleIsWholeClips(c.clips, c.titleSize, c.encrypted, c.angles), c.straight) << c.name;
}

// Clip files of patterned bytes in a folder of their own, removed at the end.
struct ClipFiles {
    fs::path folder;
    std::vector<fs::path> paths;
    std::vector<int64_t> sizes;
    std::vector<uint8_t> title;  // the files end to end

    explicit ClipFiles(const std::vector<size_t>& lengths)
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("stelvano_clip_span_" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (size_t f = 0; f < lengths.size(); ++f) {
            std::vector<uint8_t> bytes(lengths[f]);
            // Multiples of 7 repeat every 256 bytes, so i / 251 is added to shift the repeats, and
            // f * 101 sets the files apart. Byte 256 of the first file is 1 where byte 0 is 0, so
            // a read from a wrong offset shows up.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + f * 101 + i / 251);
            paths.push_back(folder / (std::to_string(f) + ".m2ts"));
            // The stream is a temporary, so it is flushed and closed at the end of the statement
            // and the file has its full size before a span opens it.
            std::ofstream(paths.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            sizes.push_back(static_cast<int64_t>(bytes.size()));
            title.insert(title.end(), bytes.begin(), bytes.end());
        }
    }
    ~ClipFiles() { fs::remove_all(folder); }
};

TEST(BlurayClipSpan, ReadsCrossClipBoundariesAndSeeksLandOnTheTitleByte)
{
    // A one-byte clip between two larger ones.
    const ClipFiles files({10000, 1, 7000});
    // The total is 17001 bytes: the first clip covers 0 to 9999, the second is byte 10000 alone
    // and the third covers 10001 to 17000.
    const auto total = static_cast<int64_t>(files.title.size());
    BlurayClipSpan span;
    ASSERT_TRUE(span.open(files.paths, files.sizes));
    EXPECT_EQ(span.size(), total);
    EXPECT_EQ(span.position(), 0);

    // A read of `size` bytes, or (size 0) a seek to `to`.
    struct Step {
        int size;
        int64_t to = 0;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the whole title in one read", {{20000}}},
        {"reads that end on a boundary, then cross two", {{10000}, {3}, {100}}},
        {"a read of the one-byte clip alone", {{0, 10000}, {1}, {50}}},
        {"seeks into each clip and back", {{0, 16999}, {10}, {0, 5}, {9999}, {0, 10001}, {4}, {0, 0}, {6}}},
        {"at the end nothing is read", {{0, total}, {100}, {0, total - 3}, {100}}},
    };
    for (const auto& c : cases) {
        // One span serves all the cases, so each starts by going back to byte 0.
        ASSERT_TRUE(span.seek(0));
        int64_t at = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.size == 0) {
                ASSERT_TRUE(span.seek(s.to)) << c.name << " step " << i;
                at = s.to;
                continue;
            }
            std::vector<uint8_t> out(static_cast<size_t>(s.size));
            const int got = span.read(out.data(), s.size);
            // A read fills the whole request across clips and comes up short only at the end of
            // the title: from 16999 a read of 10 gives 2 bytes, while 9999 bytes from 5 run
            // through all three clips.
            ASSERT_EQ(got, std::min<int64_t>(s.size, total - at)) << c.name << " step " << i;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, files.title.begin() + at))
                << c.name << " step " << i << ": the bytes at " << at;
            at += got;
            EXPECT_EQ(span.position(), at) << c.name << " step " << i;
        }
    }
    // Outside the title the position stays.
    ASSERT_TRUE(span.seek(123));
    EXPECT_FALSE(span.seek(-1));
    // Seeking to `total` itself is allowed, as the case at the end shows; one byte further is not.
    EXPECT_FALSE(span.seek(total + 1));
    EXPECT_EQ(span.position(), 123);
}

TEST(BlurayClipSpan, FilesThatDoNotMatchAreRefused)
{
    const ClipFiles files({300, 400});
    BlurayClipSpan span;
    EXPECT_FALSE(span.open(files.paths, {300, 401})) << "another size than the title's check saw";
    EXPECT_FALSE(span.open({files.paths[0], files.folder / "missing.m2ts"}, {300, 400}));
    EXPECT_FALSE(span.open(files.paths, {300})) << "a size for every file";
    // In the second attempt the first file is fine and only the next is missing, so a size of 0
    // also shows that a failed open keeps none of the clips.
    EXPECT_EQ(span.size(), 0);
}

TEST(BlurayClipSpan, AFileThatShrinksOrFailsIsAFailureNeverOtherBytes)
{
    const ClipFiles files({5000, 5000});
    {
        BlurayClipSpan span;
        ASSERT_TRUE(span.open(files.paths, files.sizes));
        // The first clip loses its second half under the open descriptor.
        fs::resize_file(files.paths[0], 2500);
        std::vector<uint8_t> out(8000);
        // The request would reach into the second clip, but the read must stop at the lost bytes;
        // carrying on would put the second clip's bytes at the wrong title positions.
        const int got = span.read(out.data(), 8000);
        ASSERT_EQ(got, 2500) << "the bytes still there, then the failure";
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, files.title.begin()));
        EXPECT_EQ(span.read(out.data(), 8000), -1) << "not the second clip's bytes in place of the lost ones";
        // The failed read leaves the position at the first lost byte, so reading again would fail
        // again; only a seek gets past the gap.
        EXPECT_EQ(span.position(), 2500);
        // Past the lost bytes the second clip reads as it is.
        ASSERT_TRUE(span.seek(5000));
        ASSERT_EQ(span.read(out.data(), 100), 100);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, files.title.begin() + 5000));
    }
    {
        // A descriptor that cannot be read (opened for writing only).
        BlurayClipSpan span;
        const int fd = ::open(files.paths[1].c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // addClip takes a descriptor that is already open, so the fault shows up in the read
        // itself and not when the file is opened.
        span.addClip(fd, 5000);
        uint8_t out[100];
        // Nothing was read before the failure, so the result is -1 and not a short count, and the
        // position does not move.
        EXPECT_EQ(span.read(out, 100), -1);
        EXPECT_EQ(span.position(), 0);
    }
}
}  // namespace
