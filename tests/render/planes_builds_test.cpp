// Which build of the planes program a video frame's cell is drawn with, and
// which builds a stereo video's frames need in an output mode (what a video
// start warms up).
#include "render/planes_builds.h"

#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/uniforms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* buildName(PlanesBuild build)
{
    switch (build) {
    case PlanesBuild::Plain: return "plain";
    case PlanesBuild::Pair: return "pair";
    case PlanesBuild::Anaglyph: return "anaglyph";
    case PlanesBuild::PackedAnaglyph: return "packed anaglyph";
    }
    return "?";
}

std::string names(const std::vector<PlanesBuild>& builds)
{
    std::string text;
    for (const PlanesBuild build : builds) text += std::string(text.empty() ? "" : ", ") + buildName(build);
    return text.empty() ? "none" : text;
}

TEST(PlanesBuildOfCell, EachDrawModeGetsTheBuildThatDrawsIt)
{
    struct Case {
        int drawMode;
        bool packed;
        PlanesBuild build;
    };
    const Case cases[] = {
        {DrawPlain, false, PlanesBuild::Plain},
        {DrawColourOnly, false, PlanesBuild::Pair},
        {DrawLeftView, false, PlanesBuild::Pair},
        {DrawRightView, false, PlanesBuild::Pair},
        {OutputHorizontal, false, PlanesBuild::Pair},
        {OutputCheckerboard, false, PlanesBuild::Pair},
        {OutputNaturalColor, false, PlanesBuild::Anaglyph},
        {OutputVividColor, false, PlanesBuild::Anaglyph},
        // Packed eyes are drawn only as anaglyphs, by their own build.
        {OutputNaturalColor, true, PlanesBuild::PackedAnaglyph},
        {OutputVividColor, true, PlanesBuild::PackedAnaglyph},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planesBuildOfCell(c.drawMode, c.packed), c.build)
            << "draw mode " << c.drawMode << (c.packed ? ", packed" : "");
    }
}

TEST(VideoPlanesBuilds, AStereoVideoNeedsTheBuildsOfItsOutputsCells)
{
    struct Case {
        const char* name;
        int outputMode;
        int sourceFormat;
        bool fullscreen;
        std::vector<PlanesBuild> builds;
    };
    const Case cases[] = {
        // SBS Full in a window shows one view of the pair (3D Mode Disabled's view).
        {"one view of a side-by-side video", OutputDisabled, SideBySideHalf, false, {PlanesBuild::Pair}},
        {"SBS Full fullscreen", OutputSbsFull, SideBySideHalf, true, {PlanesBuild::Pair}},
        {"Free View's four cells", OutputFreeView, SideBySide, false, {PlanesBuild::Pair}},
        {"interlaced rows", OutputHorizontal, TopBottom, false, {PlanesBuild::Pair}},
        // The depth column of a pair is the flat grey of a missing map: only the colour cell reads the planes.
        {"Color + Depth of a pair", OutputColorDepth, SideBySide, true, {PlanesBuild::Pair}},
        // Side-by-side and top-and-bottom eyes pack for an anaglyph; free view's do not.
        {"Natural Color of side by side", OutputNaturalColor, SideBySideHalf, false, {PlanesBuild::PackedAnaglyph}},
        {"Vivid Color of top and bottom", OutputVividColor, TopBottomHalf, true, {PlanesBuild::PackedAnaglyph}},
        {"Natural Color of free view", OutputNaturalColor, FreeView, false, {PlanesBuild::Anaglyph}},
        {"a flat video", OutputDisabled, Plain2D, false, {PlanesBuild::Plain}},
        // A quilt's views are drawn from its converted picture, not from the planes.
        {"a quilt", OutputNaturalColor, Quilt, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(videoPlanesBuilds(c.outputMode, c.sourceFormat, c.fullscreen)), names(c.builds)) << c.name;
    }
}

}  // namespace
