// The batch export's read-ahead hands over the picture it decoded for the
// file asked for, and only for that file.
#include "app/batch_read_ahead.h"

#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class BatchReadAheadTest : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("stelvano-read-ahead-" + std::to_string(getpid()));

    void SetUp() override
    {
        fs::create_directories(folder);
        for (const auto& [name, width] : {std::pair{"a.bmp", 6}, std::pair{"b.bmp", 9}}) {
            SDL_Surface* s = SDL_CreateSurface(width, 4, SDL_PIXELFORMAT_XRGB8888);
            ASSERT_TRUE(SDL_SaveBMP(s, (folder / name).string().c_str()));
            SDL_DestroySurface(s);
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

TEST_F(BatchReadAheadTest, TheFileReadAheadIsHandedOverOnceAndNoOtherIs)
{
    BatchReadAhead ahead;
    ahead.start(folder / "a.bmp");
    SDL_Surface* a = ahead.take(folder / "a.bmp");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->w, 6);
    SDL_DestroySurface(a);
    EXPECT_EQ(ahead.take(folder / "a.bmp"), nullptr) << "handed over twice";

    // Another file asked for: nothing, and what was read ahead is dropped.
    ahead.start(folder / "a.bmp");
    EXPECT_EQ(ahead.take(folder / "b.bmp"), nullptr);
    EXPECT_EQ(ahead.take(folder / "a.bmp"), nullptr);

    // A later start replaces an earlier one.
    ahead.start(folder / "a.bmp");
    ahead.start(folder / "b.bmp");
    SDL_Surface* b = ahead.take(folder / "b.bmp");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->w, 9);
    SDL_DestroySurface(b);
}

TEST_F(BatchReadAheadTest, AFileThatCannotBeDecodedGivesNothing)
{
    BatchReadAhead ahead;
    ahead.start(folder / "missing.qoi");
    EXPECT_EQ(ahead.take(folder / "missing.qoi"), nullptr);
    ahead.start(folder / "a.bmp");
    ahead.clear();
    EXPECT_EQ(ahead.take(folder / "a.bmp"), nullptr) << "cleared";
}

}  // namespace
