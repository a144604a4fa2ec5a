// Which frames draw a photo's views from the view cache.
#include <gtest/gtest.h>

#include "render/renderer.h"
#include "render/uniforms.h"
#include "render/view_cache.h"

namespace {

// Only a still picture's views are kept: frames of a video (its picture
// texture written again for every frame) and the pictures drawn by other
// modes or with a video's own depth map draw their views themselves.
TEST(ViewCache, OnlyAStillConvertedPhotoAloneInAnAnaglyphModeIsCached)
{
    struct Case {
        const char* name;
        int cells, drawMode, sourceFormat;
        bool depthTexture, still;
        int exportLayout;
        bool cached;
    };
    const Case cases[] = {
        {"Natural Color", 1, OutputNaturalColor, 2, false, true, 0, true},
        {"Vivid Color", 1, OutputVividColor, 2, false, true, 0, true},
        {"a side-by-side pair", 1, OutputNaturalColor, 3, false, true, 0, false},
        {"a flat picture", 1, DrawPlain, 0, false, true, 0, false},
        {"rows interlaced", 1, OutputHorizontal, 2, false, true, 0, false},
        {"two cells", 2, DrawLeftView, 2, false, true, 0, false},
        {"a video's depth map", 1, OutputNaturalColor, 2, true, true, 0, false},
        {"not the still picture", 1, OutputNaturalColor, 2, false, false, 0, false},
        {"an export layout", 1, OutputNaturalColor, 2, false, true, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameUsesViewCache(c.cells, c.drawMode, c.sourceFormat, c.depthTexture, c.still, c.exportLayout),
                  c.cached)
            << c.name;
    }
}

}  // namespace
