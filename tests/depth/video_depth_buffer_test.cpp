// The video depth map shown with a video: the cross-fade between maps, the
// warp along the decoder's motion vectors, and the intake and choice of the
// map that belongs to the frame on screen.
#include "depth/video_depth_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds a map with the same value in all its pixels. The token is the generation of the video the
// map was made from, and the functions under test compare it with VideoFrame::generation.
std::unique_ptr<VideoDepthResult> map(uint64_t token, double time, int width = 2, int height = 1, uint16_t fill = 0)
{
    auto result = std::make_unique<VideoDepthResult>();
    result->width = width;
    result->height = height;
    // The cast comes before the multiplication, so the product is formed in size_t and not in int.
    result->values.assign(static_cast<size_t>(width) * height, fill);
    result->frameTime = time;
    result->sourceToken = token;
    return result;
}

VideoFrame frameAt(uint64_t generation, double time)
{
    VideoFrame frame;
    frame.generation = generation;
    frame.timestamp = time;
    return frame;
}

struct Entry {
    uint64_t token;
    double time;
};

// Keeps the order of the entries; the tests list them oldest first, the way takeVideoDepthResult
// appends them.
VideoDepthHistory historyOf(const std::vector<Entry>& entries)
{
    VideoDepthHistory history;
    for (const Entry& e : entries) history.push_back(map(e.token, e.time));
    return history;
}

// Reduces the history to plain pairs, because comparing the stored pointers would compare
// addresses and not maps.
std::vector<std::pair<uint64_t, double>> entriesOf(const VideoDepthHistory& history)
{
    std::vector<std::pair<uint64_t, double>> out;
    for (const auto& r : history) out.emplace_back(r->sourceToken, r->frameTime);
    return out;
}

// A buffer fading from `from` to `to` since `start`.
VideoDepthBuffer fadingBuffer(std::vector<uint16_t> from, std::vector<uint16_t> to, double start)
{
    VideoDepthBuffer buffer;
    buffer.current = from;
    buffer.width = static_cast<int32_t>(from.size());
    buffer.height = 1;
    // Moved last: the copy into current and the width both need `from` while it still has its
    // values.
    buffer.fadeFrom = std::move(from);
    buffer.fadeTo = std::move(to);
    buffer.fadeStart = start;
    buffer.fading = true;
    return buffer;
}

// The share is the elapsed time over 0.05 s, held between 0 and 1, and each value goes that far
// from its old to its new one. After a third of the time 0 -> 60000 stands at 20000 and 60000 -> 0
// at 40000. At one half, 0 -> 5 and 5 -> 0 both give 2.5 and round to 3.
TEST(CrossFadeVideoDepth, BlendsByTheShareOfFiftyMillisecondsAndEndsOnTheTarget)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> from, to;
        double elapsed;
        std::vector<uint16_t> want;
        bool stillFading;
    };
    const Case cases[] = {
        {"a third of the way", {0, 60000, 300}, {60000, 0, 300}, 0.05 / 3, {20000, 40000, 300}, true},
        {"halves round away from zero", {0, 5, 0}, {5, 0, 7}, 0.025, {3, 3, 4}, true},
        // The float just below a half (0.49999997) stays below it.
        {"just under a half rounds down", {0, 0, 0}, {1, 3, 65535}, 0.05 * 0.49999997, {0, 1, 32767}, true},
        {"not started yet counts as the start", {100, 200, 300}, {900, 900, 900}, -0.01, {100, 200, 300}, true},
        {"just short of the end in double, the end in float", {0, 0, 0}, {1000, 2000, 3000},
         0.05 * (1 - 1e-9), {1000, 2000, 3000}, false},
        {"past the end", {0, 0, 0}, {1000, 2000, 3000}, 0.2, {1000, 2000, 3000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDepthBuffer buffer = fadingBuffer(c.from, c.to, 10.0);
        crossFadeVideoDepth(buffer, 10.0 + c.elapsed);
        EXPECT_EQ(buffer.current, c.want);
        EXPECT_EQ(buffer.fading, c.stillFading);
        if (!c.stillFading) {
            // A finished fade gives up both of its maps; from then on only current counts.
            EXPECT_TRUE(buffer.fadeFrom.empty());
            EXPECT_TRUE(buffer.fadeTo.empty());
        }
    }
}

// 4 x 4 map whose value is 1000 y + 100 x.
std::vector<uint16_t> ramp4()
{
    std::vector<uint16_t> d;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) d.push_back(static_cast<uint16_t>(1000 * y + 100 * x));
    return d;
}

// Gives the indices at which the two maps differ. It runs over the length of `before`, so `after`
// must not be shorter.
std::set<int> changedPixels(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after)
{
    std::set<int> changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed.insert(static_cast<int>(i));
    return changed;
}

TEST(WarpDepthByRegions, MovesBlockPixelsTwoThirdsTowardsTheDisplacedSample)
{
    // The whole picture moved one pixel to the left: each pixel is taken
    // from between its right-hand neighbours, and the rows of the sample.
    std::vector<uint16_t> d = ramp4();
    // A vector holds the centre of the block, the centre of the place it is taken from and the
    // size of the block, as shares of the picture: 0.75 - 0.5 = 0.25 of four pixels is one pixel
    // to the right. Columns 2 and 3 keep their values because their samples would need column 4 or
    // beyond, and row 3 because it would need row 4.
    warpDepthByRegions(d, 4, 4, {{0.5f, 0.5f, 0.75f, 0.5f, 1.0f, 1.0f}});
    // The sample of (x, y) is the mean of (x+1..x+2, y..y+1): 650 more than
    // the pixel; 67 % of 650 is 435.5 (a hair more in float) -> 436.
    const std::vector<uint16_t> want = {436,  536,  200,  300,   //
                                        1436, 1536, 1200, 1300,  //
                                        2436, 2536, 2200, 2300,  //
                                        3000, 3100, 3200, 3300};
    EXPECT_EQ(d, want);
}

TEST(WarpDepthByRegions, ChangesOnlyThePixelsItMayAndClipsToThePicture)
{
    struct Case {
        const char* name;
        std::vector<MotionVector> vectors;
        std::set<int> changed;  // indices y * 4 + x
    };
    // The ramp rises by 100 per column and 1000 per row, so a blend with a displaced sample does
    // change the pixel and shows up in the set. For the block on the left edge: centre 0 and a
    // width of two pixels cover columns -1 to 0, and only column 0 exists.
    const Case cases[] = {
        {"a zero-width block does nothing", {{0.5f, 0.5f, 0.75f, 0.5f, 0.0f, 1.0f}}, {}},
        {"a negative block height does nothing", {{0.5f, 0.5f, 0.75f, 0.5f, 1.0f, -0.5f}}, {}},
        // Samples on the last row or column have no neighbour: left alone.
        {"the border rule keeps the last row and the right columns", {{0.5f, 0.5f, 0.75f, 0.5f, 1.0f, 1.0f}},
         {0, 1, 4, 5, 8, 9}},
        // Centred on the left edge, half a picture wide: column 0 only.
        {"a block over the left edge is clipped", {{0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 1.0f}}, {0, 4, 8}},
        // Taken from one row above: row 0's sample lies above the picture.
        {"rows whose sample lies above the top are skipped", {{0.5f, 0.5f, 0.5f, 0.25f, 1.0f, 1.0f}},
         {4, 5, 6, 8, 9, 10, 12, 13, 14}},
        {"a block wholly outside the picture does nothing", {{1.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.0f}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The warp works in place, so an untouched copy is kept to compare with.
        const std::vector<uint16_t> before = ramp4();
        std::vector<uint16_t> d = before;
        warpDepthByRegions(d, 4, 4, c.vectors);
        EXPECT_EQ(changedPixels(before, d), c.changed);
    }
}

// Both vectors cover the whole picture. The second writes columns 0 to 2 of rows 0 to 2, which
// includes the pixels the first one writes, so nothing of the first may remain. Had the second
// blended with the first one's output, pixel (0, 0) would start from 436 instead of 0 and the maps
// would differ.
TEST(WarpDepthByRegions, LaterVectorsWinAndEveryBlendReadsTheUnchangedMap)
{
    const MotionVector moved{0.5f, 0.5f, 0.75f, 0.5f, 1.0f, 1.0f};
    // No displacement, yet not without effect: the sample of a pixel is still the mean of a 2 x 2
    // group, here columns x and x + 1 and rows y and y + 1.
    const MotionVector still{0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    std::vector<uint16_t> both = ramp4();
    warpDepthByRegions(both, 4, 4, {moved, still});
    std::vector<uint16_t> alone = ramp4();
    warpDepthByRegions(alone, 4, 4, {still});
    EXPECT_EQ(both, alone);

    // A map of another size than it claims is left as it is.
    std::vector<uint16_t> wrong = ramp4();
    // The map has 16 values, but 4 x 3 claims 12.
    warpDepthByRegions(wrong, 4, 3, {moved});
    EXPECT_EQ(wrong, ramp4());
}

TEST(TakeVideoDepthResult, KeepsCurrentValidMapsUpToTheLimit)
{
    VideoDepthHistory history;
    // The map carries token 4 while the current generation is 5.
    takeVideoDepthResult(history, map(4, 1.0), false, 5);
    EXPECT_TRUE(history.empty()) << "a map of an old generation is dropped";
    auto broken = map(5, 1.0);
    // Leaves one value where 2 x 1 needs two, so only the size check can reject this map; its
    // token is current.
    broken->values.pop_back();
    takeVideoDepthResult(history, std::move(broken), false, 5);
    takeVideoDepthResult(history, nullptr, false, 5);
    EXPECT_TRUE(history.empty()) << "an invalid map is dropped";

    // Times 0 to 29 go in. The limit leaves the newest 24, so the six oldest, 0 to 5, are dropped
    // from the front.
    for (int i = 0; i < 30; ++i) takeVideoDepthResult(history, map(5, i), false, 5);
    // Fatal, because front() and back() must not be called on an empty history.
    ASSERT_EQ(history.size(), videoDepthHistoryLimit);
    EXPECT_EQ(history.front()->frameTime, 6.0);
    EXPECT_EQ(history.back()->frameTime, 29.0);

    // A live map is kept whatever the player's generation says.
    VideoDepthHistory live;
    takeVideoDepthResult(live, map(9, 1.0), true, 5);
    EXPECT_EQ(live.size(), 1u);
}

// The result points to one of the caller's frames and does not copy it, so the test compares
// addresses and the frames have to outlive it.
TEST(DepthReferenceFrame, IsTheFirstHeldBackFrameOfTheAwaitedGenerationElseTheShownOne)
{
    const VideoFrame f4 = frameAt(4, 1.0), f5a = frameAt(5, 0.0), f5b = frameAt(5, 0.04), f6 = frameAt(6, 0.0);
    // Not among the frames held back, so getting this address means that the search found nothing.
    const VideoFrame shown = frameAt(4, 0.9);
    struct Case {
        const char* name;
        std::deque<const VideoFrame*> held;
        uint64_t awaited;
        const VideoFrame* want;
        bool exact;
    };
    // Generations rise along the queue, so the search may give up at the first newer one: with
    // generation 6 in front, the frame of generation 5 behind it is not reached. An awaited
    // generation of 0 means that nothing is awaited. The exact flag is set only when a frame of
    // the awaited generation was found.
    const Case cases[] = {
        {"first frame of the awaited generation", {&f4, &f5a, &f5b, &f6}, 5, &f5a, true},
        {"awaited generation not held back", {&f4, &f6}, 5, &shown, false},
        {"the search stops at a newer generation", {&f6, &f5a}, 5, &shown, false},
        {"nothing awaited", {&f4, &f5a}, 0, &shown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DepthReference r = depthReferenceFrame(c.held, c.awaited, &shown);
        EXPECT_EQ(r.frame, c.want);
        EXPECT_EQ(r.exact, c.exact);
    }
    // With no frame at all the reference is null, a case chooseVideoDepth has to accept.
    EXPECT_EQ(depthReferenceFrame({}, 0, nullptr).frame, nullptr);
}

// Choosing also cleans up: the chosen map and those before it leave the history, and later ones
// stay for later frames. When nothing fits, the history keeps its maps.
TEST(ChooseVideoDepth, TakesTheNewestMapOfTheFrameAndLeavesLaterOnes)
{
    struct Case {
        const char* name;
        std::vector<Entry> history;
        uint64_t generation;
        double frameTime;
        bool exact, live;
        // The frame time of the map already shown, or -1 if there is none. In these cases it
        // matters only for a live source.
        double bufferTime;
        double wantTime;  // -1: none chosen
        std::vector<std::pair<uint64_t, double>> left;
    };
    // For the frame at 1.05 the limit is 1.051: a map at 1.0505 is taken, one at 1.052 waits. An
    // older generation is dropped even if its times are higher, as 2.0 and 2.1 are here. With the
    // exact flag the frame's time plays no part: 3.4 is chosen for a frame at 0.0. A live source
    // goes by distance: for 1.02, the map at 1.03 is 0.01 away and beats 1.00, while 1.05 is 0.03
    // away and loses to it.
    const Case cases[] = {
        {"two maps between frames: the newer wins", {{5, 1.00}, {5, 1.04}}, 5, 1.05, false, false, -1, 1.04, {}},
        {"a map up to 1 ms after the frame counts", {{5, 1.0}, {5, 1.0505}, {5, 1.1}}, 5, 1.05, false, false, -1,
         1.0505, {{5, 1.1}}},
        {"a map later than that waits", {{5, 1.0}, {5, 1.052}}, 5, 1.05, false, false, -1, 1.0, {{5, 1.052}}},
        {"older generations go first", {{4, 2.0}, {4, 2.1}, {5, 0.5}}, 5, 0.6, false, false, -1, 0.5, {}},
        {"the awaited generation takes every map of it", {{4, 9.0}, {5, 3.0}, {5, 3.2}, {5, 3.4}}, 5, 0.0, true,
         false, -1, 3.4, {}},
        {"a newer generation stays", {{5, 1.0}, {6, 0.1}}, 5, 1.0, false, false, -1, 1.0, {{6, 0.1}}},
        {"nothing fits yet", {{5, 2.0}}, 5, 1.0, false, false, -1, -1, {{5, 2.0}}},
        {"live: a later map closer to the frame wins", {{5, 1.00}, {5, 1.03}}, 5, 1.02, false, true, -1, 1.03, {}},
        {"live: a later map farther away waits", {{5, 1.00}, {5, 1.05}}, 5, 1.02, false, true, -1, 1.00,
         {{5, 1.05}}},
        {"live: closer than the map shown", {{5, 1.05}}, 5, 1.02, false, true, 0.9, 1.05, {}},
        {"live: not closer than the map shown", {{5, 1.05}}, 5, 1.02, false, true, 1.0, -1, {{5, 1.05}}},
        {"not live: a later map never counts", {{5, 1.05}}, 5, 1.02, false, false, 0.9, -1, {{5, 1.05}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDepthHistory history = historyOf(c.history);
        const VideoFrame frame = frameAt(c.generation, c.frameTime);
        std::unique_ptr<VideoDepthResult> chosen =
            chooseVideoDepth(history, {&frame, c.exact}, c.live, c.bufferTime);
        if (c.wantTime < 0) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            // Fatal, because the next lines read through the pointer.
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->frameTime, c.wantTime);
            EXPECT_EQ(chosen->sourceToken, c.generation);
        }
        // Checked for a null result as well, since a map that does not fit yet must not be lost.
        EXPECT_EQ(entriesOf(history), c.left);
    }

    VideoDepthHistory history = historyOf({{5, 1.0}});
    EXPECT_EQ(chooseVideoDepth(history, {nullptr, false}, false, -1), nullptr);
    EXPECT_EQ(history.size(), 1u) << "without a reference frame the history stays";
}

// A fade blends value by value and therefore needs two maps of the same size. Without a previous
// map of that size the new one goes straight into current. The token is an output: it takes the
// generation of the map that was applied.
TEST(ApplyChosenDepth, FirstMapsAndNewSizesReplaceTheBufferWithoutAFade)
{
    VideoDepthBuffer buffer;
    uint64_t token = 0;
    // No chosen map means no work: there is nothing to upload.
    EXPECT_EQ(applyChosenDepth(buffer, nullptr, false, 1.0, token), DepthBufferStep::None);

    EXPECT_EQ(applyChosenDepth(buffer, map(3, 0.5, 2, 1, 700), false, 1.0, token), DepthBufferStep::Upload);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{700, 700}));
    EXPECT_EQ(buffer.width, 2);
    EXPECT_EQ(buffer.height, 1);
    EXPECT_FALSE(buffer.fading);
    EXPECT_EQ(buffer.time, 0.5);
    EXPECT_EQ(token, 3u);

    buffer.lastUpload = 1.0;
    applyChosenDepth(buffer, map(3, 0.6, 1, 2, 900), false, 1.1, token);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{900, 900})) << "1 x 2 is another size than 2 x 1";
    EXPECT_EQ(buffer.width, 1);
    EXPECT_EQ(buffer.height, 2);
    EXPECT_FALSE(buffer.fading);
    // The new size puts this back to -1, which depthUploadDue reads as nothing uploaded yet, so
    // the map does not have to wait for a frame.
    EXPECT_EQ(buffer.lastUpload, -1);

    // A live source's maps never fade.
    applyChosenDepth(buffer, map(3, 0.7, 1, 2, 100), true, 1.2, token);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{100, 100}));
    EXPECT_FALSE(buffer.fading);
}

// A fade does not begin at its old picture but one step of 1/60 s in: (1/60) / 0.05 = 1/3, so the
// first upload already shows a change, 20000 on the way from 0 to 60000.
TEST(ApplyChosenDepth, AMapOfTheSameSizeFadesInAThirdOfTheWayOnArrival)
{
    VideoDepthBuffer buffer;
    uint64_t token = 0;
    // The first map only fills the buffer; the second one, of the same size, starts the fade.
    applyChosenDepth(buffer, map(2, 0.0, 2, 1, 0), false, 10.0, token);
    applyChosenDepth(buffer, map(2, 0.05, 2, 1, 60000), false, 10.0, token);
    EXPECT_TRUE(buffer.fading);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{20000, 20000}));
    EXPECT_EQ(buffer.fadeFrom, (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(buffer.fadeTo, (std::vector<uint16_t>{60000, 60000}));
    // The buffer takes the time of the new map when the fade starts, not when it ends.
    EXPECT_EQ(buffer.time, 0.05);

    // Another map while the fade runs starts from the partly faded picture:
    // at 2/3 the buffer holds 40000, and the new fade towards 0 is a third
    // of the way from there.
    applyChosenDepth(buffer, map(2, 0.1, 2, 1, 0), false, 10.0 + 1.0 / 60.0, token);
    EXPECT_EQ(buffer.fadeFrom, (std::vector<uint16_t>{40000, 40000}));
    // A third of the way from 40000 to 0 is 26666.7, rounded to 26667.
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{26667, 26667}));
    EXPECT_TRUE(buffer.fading);
}

// The fade follows the clock, not the number of calls: after 0.01 s of 0.05 s it stands at 6000 of
// 30000, after 0.02 s at 12000. Only the upload is limited to once in 1/60 s, so a step that comes
// too early changes the buffer and still returns None.
TEST(AdvanceVideoDepth, StepsAFadeAtMostSixtyTimesASecond)
{
    VideoDepthBuffer buffer = fadingBuffer({0, 0}, {30000, 30000}, 10.0);
    buffer.lastUpload = 10.0;
    // This frame has no motion vectors, so only the fade can change the buffer.
    const VideoFrame shown = frameAt(1, 0.0);
    // Not due yet and nothing else to show: the step is computed, not shown.
    EXPECT_EQ(advanceVideoDepth(buffer, &shown, true, 1, 10.01), DepthBufferStep::None);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{6000, 6000}));
    // 0.02 s have passed since the last upload, more than 1/60 s. A fade goes on without a frame.
    EXPECT_EQ(advanceVideoDepth(buffer, nullptr, true, 1, 10.02), DepthBufferStep::Upload);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{12000, 12000}));
    // The time of an upload is entered by hand here, so that the next call measures its wait from
    // it.
    buffer.lastUpload = 10.02;
    // 0.06 s is past the end of the fade, so the buffer lands exactly on the target.
    EXPECT_EQ(advanceVideoDepth(buffer, &shown, true, 1, 10.06), DepthBufferStep::Upload);
    EXPECT_EQ(buffer.current, (std::vector<uint16_t>{30000, 30000}));
    EXPECT_FALSE(buffer.fading);
}

// The conditions have to hold together: the map has been shown, the frame belongs to its
// generation, is later by more than a rounding difference and brings motion vectors. Each case
// after the first breaks just one of them.
TEST(AdvanceVideoDepth, WarpsTheLastMapOnlyForALaterFrameOfItsGeneration)
{
    const std::vector<MotionVector> motion = {{0.5f, 0.5f, 0.75f, 0.5f, 1.0f, 1.0f}};
    struct Case {
        const char* name;
        uint64_t generation;
        double time;
        bool withMotion, ready;
        bool warped;
    };
    const Case cases[] = {
        {"a later frame of the map's generation", 7, 2.1, true, true, true},
        {"a frame of another generation", 8, 2.1, true, true, false},
        {"a frame not later than the map", 7, 2.00005, true, true, false},
        {"a frame without motion vectors", 7, 2.1, false, true, false},
        {"before the first map was shown", 7, 2.1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDepthBuffer buffer;
        buffer.current = ramp4();
        buffer.width = buffer.height = 4;
        buffer.time = 2.0;
        // Half a second before the call, so the limit on uploads cannot be what holds a case back.
        buffer.lastUpload = 5.0;
        VideoFrame shown = frameAt(c.generation, c.time);
        if (c.withMotion) shown.motionVectors = motion;
        const DepthBufferStep step = advanceVideoDepth(buffer, &shown, c.ready, 7, 5.5);
        EXPECT_EQ(step == DepthBufferStep::Upload, c.warped);
        // The map itself must stay as it was in the refused cases, not merely go without an
        // upload.
        EXPECT_EQ(buffer.current != ramp4(), c.warped);
        // A warp moves the buffer's time on to that of the frame. The same frame is then no longer
        // later than the map, so it cannot move the map a second time.
        EXPECT_EQ(buffer.time, c.warped ? c.time : 2.0);
    }
}

TEST(DepthUploadDue, HoldsAChangeOfAPlayingVideoForTheFrameThatShowsIt)
{
    struct Case {
        const char* name;
        DepthUploadMoment moment;
        bool due;
    };
    // live, playing, first map, awaited, new frame shown, seconds since the last upload
    const Case cases[] = {
        {"between two frames of a playing video", {false, true, false, false, false, 0.02}, false},
        {"just before the longest wait", {false, true, false, false, false, 0.099}, false},
        {"with the next frame", {false, true, false, false, true, 0.02}, true},
        {"a tenth of a second without a frame", {false, true, false, false, false, 0.1}, true},
        {"nothing uploaded yet", {false, true, false, false, false, -1}, true},
        {"the first map", {false, true, true, false, false, 0.02}, true},
        {"a map held-back frames wait for", {false, true, false, true, false, 0.02}, true},
        {"a paused video", {false, false, false, false, false, 0.02}, true},
        {"a live source", {true, false, false, false, false, 0.02}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(depthUploadDue(c.moment), c.due);
    }
}

// Fields are set to values other than their cleared ones first, so a field that is not reset shows
// up. The fade flag has to go together with its maps, or the next step would blend two empty ones.
TEST(ClearVideoDepthBuffer, ForgetsMapsTimesAndTheFade)
{
    VideoDepthBuffer buffer = fadingBuffer({1, 2}, {3, 4}, 1.0);
    buffer.lastUpload = 2.0;
    buffer.time = 3.0;
    buffer.uploadPending = true;
    clearVideoDepthBuffer(buffer);
    EXPECT_FALSE(buffer.uploadPending);
    EXPECT_TRUE(buffer.current.empty() && buffer.fadeFrom.empty() && buffer.fadeTo.empty());
    EXPECT_EQ(buffer.width, 0);
    EXPECT_EQ(buffer.height, 0);
    // -1 marks a time that is not set, the same mark applyChosenDepth and depthUploadDue use for
    // the last upload.
    EXPECT_EQ(buffer.fadeStart, -1);
    EXPECT_EQ(buffer.lastUpload, -1);
    EXPECT_EQ(buffer.time, -1);
    EXPECT_FALSE(buffer.fading);
}

}  // namespace
