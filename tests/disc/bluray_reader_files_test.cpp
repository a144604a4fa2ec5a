// A Blu-ray folder's files read through their buffers: the bytes and
// positions libbluray sees whatever its read sizes and seeks.
#include "disc/bluray_reader_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// A file of `size` patterned bytes in the temporary folder, removed at the end.
struct PatternFile {
    fs::path path;
    std::vector<uint8_t> bytes;

    explicit PatternFile(size_t size) : bytes(size)
    {
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 509);
        path = fs::temp_directory_path() / ("stelvano_buffered_" + std::to_string(getpid()) + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    ~PatternFile() { fs::remove(path); }
    int open() const { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
};

// One step: a read of `size` bytes, or (size 0) a seek.
struct Step {
    int64_t size;
    int64_t offset = 0;
    int origin = SEEK_SET;
    int64_t expected = 0;  // the seek's result
};

// Reads and seeks as libbluray might, checked against the file's bytes at
// the position a plain file would be at.
void play(const char* name, const std::vector<Step>& steps, size_t fileSize, size_t bufferSize)
{
    const PatternFile file(fileSize);
    const int fd = file.open();
    ASSERT_GE(fd, 0);
    BufferedDiscFile buffered(fd, bufferSize);
    int64_t at = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.size == 0) {
            EXPECT_EQ(buffered.seek(s.offset, s.origin), s.expected) << name << " step " << i;
            if (s.expected >= 0) at = s.expected;
            EXPECT_EQ(buffered.tell(), at) << name << " step " << i;
            EXPECT_FALSE(buffered.atEnd()) << name << " step " << i;
            continue;
        }
        std::vector<uint8_t> out(static_cast<size_t>(s.size));
        const int64_t got = buffered.read(out.data(), s.size);
        const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(fileSize) - at);
        ASSERT_EQ(got, std::min(s.size, left)) << name << " step " << i << " at " << at;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, file.bytes.begin() + at))
            << name << " step " << i << ": the bytes at " << at;
        at += got;
        EXPECT_EQ(buffered.tell(), at) << name << " step " << i;
        EXPECT_EQ(buffered.atEnd(), got < s.size) << name << " step " << i;
    }
}
}  // namespace

TEST(BufferedDiscFile, HandsOutTheFileAtEveryReadSizeAndSeek)
{
    const int64_t unit = 6144;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A 100,000-byte file through a 10,000-byte buffer.
    const Case cases[] = {
        {"aligned units across buffer refills", {{unit}, {unit}, {unit}, {unit}, {unit}, {unit}, {unit}}},
        {"a read larger than the buffer after part of it", {{100}, {25000}, {7}, {30000}}},
        {"to the end and past it", {{60000}, {50000}, {10}}},
        {"seeks to the start, back from the end and forward",
         {{unit}, {0, 0, SEEK_SET, 0}, {unit},
          {0, -1000, SEEK_END, 99000}, {5000},
          {0, 123, SEEK_SET, 123}, {unit}}},
        // The descriptor is ahead of what was handed out: SEEK_CUR counts
        // from the position handed out.
        {"seeks from the position handed out", {{100}, {0, 50, SEEK_CUR, 150}, {200}, {0, -300, SEEK_CUR, 50}, {unit}}},
        {"refused seeks keep the position and the buffer",
         {{100}, {0, -101, SEEK_CUR, -1}, {0, -1, SEEK_SET, -1}, {0, 0, 9, -1}, {0, -100001, SEEK_END, -1}, {unit}}},
        {"a seek past the end reads nothing, a seek back reads again",
         {{0, 200000, SEEK_SET, 200000}, {100}, {0, 99990, SEEK_SET, 99990}, {100}}},
    };
    for (const Case& c : cases) play(c.name, c.steps, 100000, 10000);
}

TEST(BufferedDiscFile, AFailingDescriptorIsAFailureNotAnEnd)
{
    // A descriptor that cannot be read (a folder) fails before any byte.
    const int fd = ::open(fs::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    BufferedDiscFile buffered(fd, 4096);
    uint8_t out[100];
    EXPECT_EQ(buffered.read(out, 100), -1);
    EXPECT_FALSE(buffered.atEnd());
    EXPECT_EQ(buffered.tell(), 0);
}
