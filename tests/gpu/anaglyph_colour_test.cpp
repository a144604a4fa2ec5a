// Natural Color anaglyphs of real stereo pairs, drawn on screen and rendered
// as an anaglyph export, read back and compared with the mix computed on the
// CPU from layout/anaglyph_matrices.h (anaglyph_mix.h): the shader's own copy of the matrices
// must give the same colours, neutral pairs must stay neutral and primaries
// must keep their hue.
#include "gpu_fixture.h"

#include "anaglyph_mix.h"

#include "render/export_render.h"
#include "render/quad_draw.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int W = 640;  // window and content size
constexpr int H = 360;

void showPair(const std::string& name, const Rgb& left, const Rgb& right)
{
    const std::string path = writeGridPng(name + "_sbs.png", 2 * W, H, 2, 1, {left, right});
    MediaItem item = makeMediaItem(path);
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    ASSERT_EQ(renderer.stereoFormat, 3) << path;
}

// The centre of the frame drawn in Natural Color, or nothing when the draw failed.
std::optional<Rgb> naturalColourOnScreen()
{
    SDL_Surface* frame = drawFrameInMode(OutputNaturalColor, true, false, 0, 3, W, H);
    if (!frame) return std::nullopt;
    const Rgb centre = pixelAt(frame, W / 2, H / 2);
    SDL_DestroySurface(frame);
    return centre;
}

// The centre of the anaglyph export (export format 1) of the picture shown.
std::optional<Rgb> naturalColourExported()
{
    imageFragmentUniforms.swapEyes = 0;
    if (renderExport(&renderer, 1, nullptr) != 0) return std::nullopt;
    SDL_Surface* picture = readbackExport(&renderer);
    if (!picture) return std::nullopt;
    const Rgb centre = pixelAt(picture, picture->w / 2, picture->h / 2);
    SDL_DestroySurface(picture);
    return centre;
}

int spread(const Rgb& c)
{
    return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end());
}

TEST(NaturalColour, OnScreenAndExportedMatchTheSharedMatricesAndKeepGreysNeutral)
{
    enum Check { Neutral, StrongestChannel0, StrongestChannel1, StrongestChannel2, MixOnly };
    struct Case {
        const char* name;
        Rgb left, right;
        Check check;
    };
    const Case cases[] = {
        {"white", {255, 255, 255}, {255, 255, 255}, Neutral},
        {"mid_grey", {128, 128, 128}, {128, 128, 128}, Neutral},
        {"dark_grey", {40, 40, 40}, {40, 40, 40}, Neutral},
        {"red", {255, 0, 0}, {255, 0, 0}, StrongestChannel0},
        {"green", {0, 255, 0}, {0, 255, 0}, StrongestChannel1},
        {"blue", {0, 0, 255}, {0, 0, 255}, StrongestChannel2},
        // Different eyes: each eye's matrix on its own view.
        {"red_left_blue_right", {230, 30, 40}, {20, 60, 220}, MixOnly},
        {"blue_left_red_right", {20, 60, 220}, {230, 30, 40}, MixOnly},
    };
    // The GPU reads 8-bit texels and writes 8-bit pixels, and its pow is an
    // approximation: two levels cover the rounding on both sides.
    constexpr int mixTolerance = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showPair(c.name, c.left, c.right);
        const Rgb expected = naturalAnaglyphMix(c.left, c.right);
        const std::optional<Rgb> shown = naturalColourOnScreen();
        const std::optional<Rgb> exported = naturalColourExported();
        ASSERT_TRUE(shown) << SDL_GetError();
        ASSERT_TRUE(exported) << SDL_GetError();
        EXPECT_TRUE(near(*shown, expected, mixTolerance)) << "on screen " << describe(*shown) << ", CPU mix "
                                                          << describe(expected);
        EXPECT_TRUE(near(*exported, expected, mixTolerance)) << "exported " << describe(*exported) << ", CPU mix "
                                                             << describe(expected);
        EXPECT_TRUE(near(*shown, *exported, mixTolerance)) << describe(*shown) << " vs " << describe(*exported);
        for (const Rgb& got : {*shown, *exported}) {
            if (c.check == Neutral) {
                // Every row of the two matrices together sums to 1 (to 1e-4),
                // so a grey pair comes out as the same grey, up to rounding.
                EXPECT_LE(spread(got), 2) << describe(got);
                EXPECT_TRUE(near(got, c.left, 2)) << describe(got);
            } else if (c.check != MixOnly) {
                const int own = c.check - StrongestChannel0;
                for (int other = 0; other < 3; ++other) {
                    if (other != own) {
                        EXPECT_GT(got[own], got[other] + 10) << describe(got);
                    }
                }
            }
        }
    }
}

}  // namespace
