// The size a video frame's planes are converted at for the window it is
// drawn in.
#include "render/video_convert_size.h"

#include <gtest/gtest.h>

namespace {

struct ConvertCase {
    const char* name;
    VideoConvertInput in;
    VideoConvertSize want;
};

// The content size is set to the frame size, which means square pixels. Fields not set here keep
// the defaults of VideoConvertInput, and the cases change them through with().
VideoConvertInput frame(int w, int h, float tw, float th)
{
    VideoConvertInput in;
    in.outputWidth = w;
    in.outputHeight = h;
    in.contentWidth = static_cast<float>(w);
    in.contentHeight = static_cast<float>(h);
    in.targetWidth = tw;
    in.targetHeight = th;
    return in;
}

// Takes the input by value and returns the changed copy, so the shared hd input stays the same for
// the cases after it.
template <typename Change>
VideoConvertInput with(VideoConvertInput in, Change change)
{
    change(in);
    return in;
}

TEST(VideoConvertSize, TheDrawnSizeCappedAtTheFrame)
{
    const VideoConvertInput hd = frame(1920, 1080, 800, 800);
    // 1920 x 1080 fits 800 x 800 at the smaller of 800/1920 and 800/1080, giving 800 x 450. Zoom
    // multiplies that: 2 gives 1600 x 900, while 3 gives 2400 x 1350 and is capped at the frame. A
    // least size raises the result before the cap, so a 640 x 360 frame stays 640 x 360. In the 1
    // x 1 window the height would be 0.56 and still comes out as 1.
    const ConvertCase cases[] = {
        {"1080p letterboxed in 800 x 800", hd, {800, 450}},
        {"1080p pillarboxed in a tall window", frame(1920, 1080, 400, 1000), {400, 225}},
        {"4:3 pillarboxed in a wide window", frame(1440, 1080, 1600, 600), {800, 600}},
        {"a window larger than the frame keeps the frame", frame(1280, 720, 1920, 1080), {1280, 720}},
        {"fullscreen at the frame's size", frame(1920, 1080, 1920, 1080), {1920, 1080}},
        {"zoomed in twice", with(hd, [](auto& in) { in.zoom = 2; }), {1600, 900}},
        {"zoomed past the frame", with(hd, [](auto& in) { in.zoom = 3; }), {1920, 1080}},
        {"zoomed out", with(hd, [](auto& in) { in.zoom = 0.5; }), {400, 225}},
        // Non-square pixels: the content's aspect decides the drawn shape.
        {"anamorphic 1440 x 1080 shown 16:9",
         with(frame(1440, 1080, 800, 800), [](auto& in) { in.contentWidth = 1920; }), {800, 450}},
        {"the depth refinement's least size",
         with(hd, [](auto& in) { in.leastWidth = 1036; in.leastHeight = 588; }), {1036, 588}},
        {"a least size above the frame stops at the frame",
         with(frame(640, 360, 320, 320), [](auto& in) { in.leastWidth = 1036; in.leastHeight = 588; }), {640, 360}},
        {"anaglyph content", with(hd, [](auto& in) { in.stereoFormat = 1; }), {800, 450}},
        {"unspecified layout", with(hd, [](auto& in) { in.stereoFormat = 11; }), {800, 450}},
        {"a tiny window still gets a pixel", frame(1920, 1080, 1, 1), {1, 1}},
    };
    for (const ConvertCase& c : cases) {
        const VideoConvertSize got = videoConvertSize(c.in);
        EXPECT_EQ(got.width, c.want.width) << c.name;
        EXPECT_EQ(got.height, c.want.height) << c.name;
    }
}

TEST(VideoConvertSize, WholeFrameWhereViewsOrOtherReadersNeedIt)
{
    const VideoConvertInput hd = frame(1920, 1080, 800, 800);
    // The 800 x 800 window would allow 800 x 450, but these inputs keep the full frame. A zero
    // window, content side or zoom leaves no drawn size to compute, and the full frame is the
    // fallback instead of an empty size. For format 3 the explicit wish for the whole frame wins
    // over the size of its views.
    const ConvertCase cases[] = {
        {"asked for (export, lenticular output)", with(hd, [](auto& in) { in.wholeFrameWanted = true; }),
         {1920, 1080}},
        {"colour plus depth", with(hd, [](auto& in) { in.stereoFormat = 2; }), {1920, 1080}},
        {"quilt", with(hd, [](auto& in) { in.stereoFormat = 8; }), {1920, 1080}},
        {"free view", with(hd, [](auto& in) { in.stereoFormat = 6; }), {1920, 1080}},
        {"side by side asked whole", with(hd, [](auto& in) { in.stereoFormat = 3; in.wholeFrameWanted = true; }),
         {1920, 1080}},
        {"no window size yet", frame(1920, 1080, 0, 0), {1920, 1080}},
        {"no content size", with(hd, [](auto& in) { in.contentHeight = 0; }), {1920, 1080}},
        {"no zoom", with(hd, [](auto& in) { in.zoom = 0; }), {1920, 1080}},
    };
    for (const ConvertCase& c : cases) {
        const VideoConvertSize got = videoConvertSize(c.in);
        EXPECT_EQ(got.width, c.want.width) << c.name;
        EXPECT_EQ(got.height, c.want.height) << c.name;
    }
}

// A frame of one view per eye, beside or above the other; `views` the size of
// one view as drawn (its aspect).
VideoConvertInput stereoFrame(int w, int h, int format, float viewWidth, float viewHeight, float tw, float th)
{
    // frame() sets the content to the whole frame; for stereo it is replaced by the size of a
    // single view, because each view is fitted into the window on its own.
    VideoConvertInput in = frame(w, h, tw, th);
    in.stereoFormat = format;
    in.contentWidth = viewWidth;
    in.contentHeight = viewHeight;
    return in;
}

TEST(VideoConvertSize, StereoFramesAtTheSizeTheirViewsAreDrawn)
{
    // One 1920 x 1080 view fits 800 x 800 as 800 x 450. Two beside each other need 1600 x 450, two
    // above each other 800 x 900, whatever share of the frame each view takes. In a 1920 x 1080
    // window the pair would need 3840 x 1080, so the width is capped at the frame's 1920.
    const ConvertCase cases[] = {
        {"side by side, full width per eye", stereoFrame(3840, 1080, 3, 1920, 1080, 800, 800), {1600, 450}},
        {"stereo pair", stereoFrame(3840, 1080, 4, 1920, 1080, 800, 800), {1600, 450}},
        // Half width per eye: each half is drawn stretched to the view's width.
        {"side by side, half width per eye", stereoFrame(1920, 1080, 5, 1920, 1080, 800, 800), {1600, 450}},
        {"top and bottom, full height per eye", stereoFrame(1920, 2160, 9, 1920, 1080, 800, 800), {800, 900}},
        {"top and bottom, half height per eye", stereoFrame(1920, 1080, 10, 1920, 1080, 800, 800), {800, 900}},
        {"views drawn larger than a half keep the frame", stereoFrame(1920, 1080, 5, 1920, 1080, 1920, 1080),
         {1920, 1080}},
        {"zoomed side by side", with(stereoFrame(3840, 1080, 3, 1920, 1080, 800, 800), [](auto& in) { in.zoom = 2; }),
         {3200, 900}},
        {"a tall window", stereoFrame(3840, 1080, 3, 1920, 1080, 400, 1000), {800, 225}},
    };
    for (const ConvertCase& c : cases) {
        const VideoConvertSize got = videoConvertSize(c.in);
        EXPECT_EQ(got.width, c.want.width) << c.name;
        EXPECT_EQ(got.height, c.want.height) << c.name;
    }
}

// Fields not given here keep the defaults of ViewCell.
ViewCell cellOf(float x, float width, float height)
{
    ViewCell cell;
    cell.x = x;
    cell.width = width;
    cell.height = height;
    return cell;
}

TEST(LargestViewDrawn, TheContentFittedIntoItsLargestCellTimesTheZoom)
{
    struct Case {
        const char* name;
        std::vector<ViewCell> cells;
        float contentWidth, contentHeight;
        double zoom;
        VideoConvertSize want;
    };
    // In the unequal cells the content would be 300 x 168.75 and 500 x 281.25; the larger counts,
    // and its height is expected as 282, not 281. Zoom is applied after the fit and may exceed the
    // cell: 400 x 225 in a 400 px wide cell becomes 800 x 450. Without cells, content or zoom the
    // result is 0 x 0.
    const Case cases[] = {
        {"one cell letterboxes 16:9", {cellOf(0, 800, 800)}, 1920, 1080, 1, {800, 450}},
        {"Color + Depth halves", {cellOf(0, 400, 800), cellOf(400, 400, 800)}, 1920, 1080, 1, {400, 225}},
        {"a wide cell pillarboxes 4:3", {cellOf(0, 1600, 600)}, 1440, 1080, 1, {800, 600}},
        {"the largest of unequal cells", {cellOf(0, 300, 800), cellOf(300, 500, 800)}, 1920, 1080, 1, {500, 282}},
        {"zoomed in twice", {cellOf(0, 400, 800)}, 1920, 1080, 2, {800, 450}},
        {"no cells", {}, 1920, 1080, 1, {0, 0}},
        {"no content", {cellOf(0, 800, 800)}, 0, 1080, 1, {0, 0}},
        {"no zoom", {cellOf(0, 800, 800)}, 1920, 1080, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure of either side, which would otherwise show only the
        // numbers.
        SCOPED_TRACE(c.name);
        const VideoConvertSize got = largestViewDrawn(c.cells, c.contentWidth, c.contentHeight, c.zoom);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

TEST(RefinedDepthSize, TwiceTheMapButNoLargerThanDrawnNorSmallerThanTheMap)
{
    struct Case {
        const char* name;
        int mapWidth, mapHeight;
        VideoConvertSize drawn, want;
    };
    // Twice the 280 x 158 map is 560 x 316, the upper limit; the map itself is the lower one. A
    // drawn size of 400 x 225 lies between them and is taken as it is. If either drawn side is 0
    // the size counts as unknown, which is also what largestViewDrawn gives when nothing can be
    // fitted.
    const Case cases[] = {
        {"drawn larger than twice the map: twice", 280, 158, {800, 450}, {560, 316}},
        {"drawn between the map and twice: the drawn size", 280, 158, {400, 225}, {400, 225}},
        {"drawn smaller than the map: the map's own size", 280, 158, {160, 90}, {280, 158}},
        {"nothing drawn yet: twice", 280, 158, {0, 0}, {560, 316}},
        {"one side unknown: twice", 280, 158, {400, 0}, {560, 316}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoConvertSize got = refinedDepthSize(c.mapWidth, c.mapHeight, c.drawn);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

}  // namespace
