// Stepping through the media list: same-kind neighbours with wrap-around,
// the step guard, and the slideshow's random picks on changing lists.
#include "app/navigation.h"

#include "app/app_state.h"
#include "app/media_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<MediaItem> itemsNamed(const std::vector<std::string>& names)
{
    std::vector<MediaItem> items;
    for (const std::string& name : names) {
        MediaItem item;
        item.path = "/pictures/" + name;
        item.loadPath = item.path;
        item.fileName = name;
        item.stereoFormat = 0;
        items.push_back(item);
    }
    return items;
}

TEST(IndexOfSameKind, SkipsOtherKindsAndWrapsBothWays)
{
    const auto items = itemsNamed({"a.jpg", "b.mp4", "c.png", "d.mp3", "e.webp", "f.mkv"});
    struct Case {
        int current;
        int direction;
        int expected;
    };
    const Case cases[] = {
        {0, +1, 2},  // over the video
        {2, +1, 4},  // over the audio file
        {4, +1, 0},  // wraps from the last picture to the first
        {0, -1, 4},  // and back
        {1, +1, 5},  // videos step among videos
        {5, +1, 1},
        {3, +1, 3},  // the only audio file: stays
        {3, -1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indexOfSameKind(items, c.current, c.direction), c.expected) << c.current << " " << c.direction;
    }
}

TEST(IndexOfSameKind, EmptyListsAndInvalidIndicesGiveNoTarget)
{
    EXPECT_EQ(indexOfSameKind({}, 0, +1), -1);
    const auto items = itemsNamed({"a.jpg"});
    EXPECT_EQ(indexOfSameKind(items, -1, +1), -1);
    EXPECT_EQ(indexOfSameKind(items, 1, +1), -1);
    EXPECT_EQ(indexOfSameKind(items, 0, +1), 0);  // a single picture has no neighbour
}

TEST(StepGuard, DependsOnTheThreeDFlag)
{
    EXPECT_TRUE(stepGuardHolds(10.0, 10.1, true));
    EXPECT_TRUE(stepGuardHolds(10.0, 10.2, true));
    EXPECT_FALSE(stepGuardHolds(10.0, 10.25, true));
    EXPECT_TRUE(stepGuardHolds(10.0, 10.1, false));
    EXPECT_FALSE(stepGuardHolds(10.0, 10.13, false));
    EXPECT_FALSE(stepGuardHolds(0.0, 0.01, true));  // no change yet: nothing to guard
}

class SlideshowPick : public ::testing::Test {
protected:
    void TearDown() override
    {
        mediaList.clear();
        currentIndex = -1;
        nextRandomPick = -1;
    }
};

TEST_F(SlideshowPick, NeverPicksTheCurrentOrThePreDrawnPicture)
{
    mediaList = itemsNamed({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.mp4"});
    currentIndex = 1;
    nextRandomPick = 2;
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int r = randomSlideshowIndex();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
        EXPECT_NE(r, 1);
        EXPECT_NE(r, 2);
        EXPECT_NE(r, 4) << "a video is no slideshow picture";
        seen.insert(r);
    }
    EXPECT_EQ(seen, (std::set<int>{0, 3}));
}

TEST_F(SlideshowPick, FollowsTheListAsItShrinksAndEmpties)
{
    mediaList = itemsNamed({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"});
    currentIndex = 0;
    randomSlideshowIndex();  // the range is set for eight items
    mediaList.resize(2);
    for (int i = 0; i < 200; ++i) {
        const int r = randomSlideshowIndex();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 2);
    }
    mediaList.clear();
    currentIndex = -1;
    EXPECT_EQ(randomSlideshowIndex(), -1);
}

TEST_F(SlideshowPick, TwoPicturesFallBackToTheLastDraw)
{
    // With the current picture and the pre-drawn pick taken, no draw
    // qualifies; the last draw is used and it is still inside the list.
    mediaList = itemsNamed({"a.jpg", "b.jpg"});
    currentIndex = 0;
    nextRandomPick = 1;
    for (int i = 0; i < 50; ++i) {
        const int r = randomSlideshowIndex();
        ASSERT_TRUE(r == 0 || r == 1);
    }
}

}  // namespace
