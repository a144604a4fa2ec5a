// The renderer's shader programs drawn one quad at a time into small
// off-screen targets with the real pipelines, and their pixels checked:
// the Lanczos upscale, the guided depth refinement, icons, sprites, the
// Image program's opacity, background and export details, and the
// lenticular weave. (Eye placement per output mode, YUV conversion and the
// refined depth size are checked by frame_modes_test.cpp and
// video_upload_test.cpp.) The renderer itself is brought up once for the test
// program by the GpuEnvironment of gpu_fixture.h.
#include "offscreen_draw.h"

#include "render/guide_average.h"
#include "render/interlacer_uniforms.h"
#include "render/quad_draw.h"
#include "render/stereo_format.h"
#include "render/texture_upload.h"

#include <functional>
#include <optional>

namespace {

constexpr SDL_GPUTextureFormat Rgba8 = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
constexpr SDL_GPUTextureFormat R16 = SDL_GPU_TEXTUREFORMAT_R16_UNORM;
constexpr float OneLevel = 1.0f / 255;

// Colours made of multiples of 1/255 so that 8-bit textures hold them exactly.
constexpr float level(int byte) { return static_cast<float>(byte) / 255.0f; }

// Two colours side by side (`first` on the left), or one above the other
// (`first` on top) when `stacked`.
Picture split(int width, int height, Rgba first, Rgba second, bool stacked = false)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inSecond = stacked ? y >= height / 2 : x >= width / 2;
            p.at(x, y) = inSecond ? second : first;
        }
    }
    return p;
}

Rgba grey(float v) { return {v, v, v, 1.0f}; }

// What pixel (x, y) must show; nothing where it is not checked.
using PixelRule = std::function<std::optional<Rgba>(int x, int y)>;

// Pixels of `picture` that miss their rule by more than `tolerance`; reports
// the count and the first one.
::testing::AssertionResult everyPixel(const Picture& picture, const PixelRule& want, float tolerance = 2.5f / 255,
                                      bool withAlpha = false)
{
    if (picture.width == 0) return ::testing::AssertionFailure() << "nothing was read back";
    int bad = 0;
    std::string first;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::optional<Rgba> expected = want(x, y);
            if (!expected) continue;
            const auto result = near(picture.at(x, y), *expected, tolerance, withAlpha);
            if (!result && bad++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + result.message();
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " of " << picture.pixels.size() << " pixels differ, first "
                                         << first;
}

class ShaderProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(renderer.device, nullptr) << "the renderer was not brought up";
        const SDL_GPUTextureFormat format = swapchainFormat();
        ASSERT_TRUE(format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM)
            << "swapchain format " << format << " is not read back by these tests";
    }
};

// ---------------------------------------------------------------------------
// Lanczos upscale

class ShaderProgramsLanczos : public ShaderProgramsTest {
protected:
    static Picture resample(const Picture& source, int width, int height)
    {
        const GpuTexture texture = makeTexture(source);
        const ResampleUniforms sizes{{static_cast<float>(source.width), static_cast<float>(source.height),
                                      static_cast<float>(width), static_cast<float>(height)}};
        return drawOffscreen(width, height, Rgba8, {0, 0, 0, 0},
                             {quad(lanczosPipeline, {texture.get()}, fullTargetBlock(1.0f, 1.0f, 0), sizes)});
    }
};

TEST_F(ShaderProgramsLanczos, ConstantPictureStaysConstantAtEveryScale)
{
    const Rgba colour{level(51), level(153), level(204), 1.0f};
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    const Case cases[] = {
        {4, 4, 16, 16},   // 4x upscale
        {8, 8, 8, 8},     // same size
        {6, 3, 64, 20},   // uneven ratios per axis
        {32, 32, 8, 8},   // reduction: the widened kernel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " -> " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const Picture out = resample(Picture(c.sourceWidth, c.sourceHeight, colour), c.width, c.height);
        EXPECT_TRUE(everyPixel(out, [&](int, int) { return colour; }, 1.01f * OneLevel, true));
    }
}

// A hard edge between two colours, upscaled 4x across and along the rows.
TEST_F(ShaderProgramsLanczos, EdgeBetweenTwoColoursStaysInPlaceWithBoundedRinging)
{
    // Red falls where green rises: r + g = 1 on both sides, blue is the same.
    const Rgba first{level(204), level(51), level(153), 1.0f};
    const Rgba second{level(51), level(204), level(153), 1.0f};
    const float step = first[0] - second[0];
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "top / bottom" : "left / right");
        const int across = 8, along = 4, scale = 4;
        const Picture source = stacked ? split(along, across, first, second, true) : split(across, along, first, second);
        const Picture out = resample(source, source.width * scale, source.height * scale);
        ASSERT_EQ(out.width, source.width * scale);
        const int n = across * scale;
        std::vector<Rgba> profile;
        for (int i = 0; i < n; ++i) profile.push_back(stacked ? out.at(out.width / 2, i) : out.at(i, out.height / 2));

        int between = 0;
        for (int i = 0; i < n; ++i) {
            const Rgba& p = profile[i];
            SCOPED_TRACE("pixel " + std::to_string(i) + " " + describe(p));
            // More than three source texels from the edge only one colour is in reach.
            if (i < 4) {
                EXPECT_TRUE(near(p, first, 1.5f * OneLevel, true));
            }
            if (i >= n - 4) {
                EXPECT_TRUE(near(p, second, 1.5f * OneLevel, true));
            }
            // The same weights for every channel, normalised to one.
            EXPECT_NEAR(p[2], first[2], 1.5f * OneLevel);
            EXPECT_NEAR(p[0] + p[1], 1.0f, 2.5f * OneLevel);
            EXPECT_NEAR(p[3], 1.0f, OneLevel);
            // Overshoot of the negative lobes stays a small share of the step.
            EXPECT_GE(p[0], second[0] - 0.15f * step);
            EXPECT_LE(p[0], first[0] + 0.15f * step);
            if (p[0] > 0.3f && p[0] < 0.7f) ++between;
        }
        // The edge sits between the two middle pixels, half way on each side.
        EXPECT_GT(profile[n / 2 - 1][0], 0.5f);
        EXPECT_LT(profile[n / 2][0], 0.5f);
        EXPECT_NEAR(profile[n / 2 - 1][0] + profile[n / 2][0], first[0] + second[0], 0.03f);
        // A smooth transition, not a copied block edge, and falling all the way across it.
        EXPECT_GE(between, 2);
        for (int i = n / 2 - 4; i < n / 2 + 3; ++i) {
            EXPECT_LE(profile[i + 1][0], profile[i][0] + OneLevel) << "rises again at pixel " << i + 1;
        }
    }
}

TEST_F(ShaderProgramsLanczos, AlphaIsKeptAndTransparentTexelsDoNotDarkenColours)
{
    // Uniform translucency: colour and alpha both unchanged (straight, not premultiplied).
    const Rgba translucent{level(51), level(102), level(153), level(153)};
    Picture out = resample(Picture(4, 4, translucent), 16, 16);
    EXPECT_TRUE(everyPixel(out, [&](int, int) { return translucent; }, 1.01f * OneLevel, true));

    // Transparent black beside opaque white: wherever anything shows, it is white.
    out = resample(split(8, 4, {0, 0, 0, 0}, {1, 1, 1, 1}), 32, 16);
    ASSERT_EQ(out.width, 32);
    int shown = 0;
    for (int x = 0; x < 32; ++x) {
        const Rgba& p = out.at(x, 8);
        if (x < 4) {
            EXPECT_LE(p[3], OneLevel) << "pixel " << x;
        }
        if (x >= 28) {
            EXPECT_GE(p[3], 1.0f - OneLevel) << "pixel " << x;
        }
        if (p[3] >= 2 * OneLevel) {
            ++shown;
            EXPECT_TRUE(near(p, {1, 1, 1, 1}, 1.5f * OneLevel)) << "pixel " << x << " darkened by the transparent side";
        }
    }
    EXPECT_GE(shown, 16);
    EXPECT_NEAR(out.at(15, 8)[3] + out.at(16, 8)[3], 1.0f, 0.03f);
}

TEST_F(ShaderProgramsLanczos, ReductionAveragesFineDetailInsteadOfAliasing)
{
    // One-pixel stripes reduced 3x: sampling without widening the kernel would
    // land on alternate stripes and give black and white columns.
    Picture stripes(24, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 24; ++x) stripes.at(x, y) = grey(static_cast<float>(x % 2));
    }
    const Picture out = resample(stripes, 8, 4);
    ASSERT_EQ(out.width, 8);
    for (int x = 1; x < 7; ++x) {
        EXPECT_NEAR(out.at(x, 2)[0], 0.5f, 0.06f) << "column " << x;
    }
}

// ---------------------------------------------------------------------------
// Depth refinement guided by the colour picture

class ShaderProgramsDepthRefine : public ShaderProgramsTest {
protected:
    struct Target {
        const char* name;
        SDL_GPUGraphicsPipeline* const* pipeline;
        SDL_GPUTextureFormat format;  // of the target and of the depth input
        float tolerance;
    };
    static constexpr Target targets[] = {
        {"RGBA8 (photo)", &depthRefinePipeline, Rgba8, 1.01f * OneLevel},
        {"R16 (video)", &depthRefineR16Pipeline, R16, 0.002f},
    };

    // The photo pipeline's second texture as upscaleDepthOnGpu makes it: per
    // depth texel the guide's average colour over it, and the depth in alpha.
    static Picture packedWithGuide(const Picture& guide, const Picture& depth)
    {
        const auto bytesOf = [](const Picture& p) {
            std::vector<uint8_t> bytes;
            for (const Rgba& c : p.pixels) {
                for (float v : c) bytes.push_back(offscreen_detail::toByte(v));
            }
            return bytes;
        };
        const std::vector<uint8_t> guideBytes = bytesOf(guide), depthBytes = bytesOf(depth);
        std::vector<uint8_t> packed(depthBytes.size());
        packGuideWithDepth({guideBytes.data(), guide.width, guide.height, static_cast<size_t>(guide.width) * 4},
                           {depthBytes.data(), depth.width, depth.height, static_cast<size_t>(depth.width) * 4},
                           packed.data(), 1);
        Picture out(depth.width, depth.height);
        for (size_t i = 0; i < out.pixels.size(); ++i) {
            for (size_t c = 0; c < 4; ++c) out.pixels[i][c] = static_cast<float>(packed[i * 4 + c]) / 255.0f;
        }
        return out;
    }

    static Picture refine(const Target& target, const Picture& guide, const Picture& depth, int width, int height)
    {
        const GpuTexture guideTexture = makeTexture(guide);
        const GpuTexture depthTexture =
            makeTexture(target.format == Rgba8 ? packedWithGuide(guide, depth) : depth, target.format);
        const ResampleUniforms refineBlock{{static_cast<float>(depth.width), static_cast<float>(depth.height), 1.35f,
                                            0.12f}};
        return drawOffscreen(width, height, target.format, {0, 0, 0, 0},
                             {quad(*target.pipeline, {guideTexture.get(), depthTexture.get()}, fullTargetBlock(1.0f, 1.0f, 0),
                                   refineBlock)});
    }
};

TEST_F(ShaderProgramsDepthRefine, ConstantDepthStaysConstantWhateverTheGuide)
{
    // A busy guide: every pixel a different colour.
    Picture guide(32, 16);
    unsigned seed = 12345;
    for (Rgba& p : guide.pixels) {
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            p[c] = level(static_cast<int>((seed >> 16) & 255u));
        }
    }
    const float depth = level(102);
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const Picture out = refine(target, guide, Picture(16, 8, grey(depth)), 32, 16);
        // The RGBA8 target carries the depth as grey, opaque.
        const Rgba want = target.format == R16 ? Rgba{depth, 0, 0, 1} : grey(depth);
        EXPECT_TRUE(everyPixel(out, [&](int, int) { return want; }, target.tolerance, true));
    }
}

// A depth step doubled along and across the rows, with a guide that either
// has a colour edge on the step or no edge at all.
TEST_F(ShaderProgramsDepthRefine, DepthStepIsKeptInPlaceAndSharpOnAColourEdge)
{
    const float farDepth = level(51), nearDepth = level(204);
    for (const Target& target : targets) {
        for (const bool stacked : {false, true}) {
            for (const bool colourEdge : {true, false}) {
                SCOPED_TRACE(std::string(target.name) + (stacked ? ", top / bottom" : ", left / right") +
                             (colourEdge ? ", colour edge on the step" : ", guide of one colour"));
                const int w = stacked ? 16 : 32, h = stacked ? 32 : 16;
                const Picture guide = colourEdge ? split(w, h, grey(level(26)), grey(level(230)), stacked)
                                                 : Picture(w, h, grey(level(128)));
                const Picture depth = split(w / 2, h / 2, grey(farDepth), grey(nearDepth), stacked);
                const Picture out = refine(target, guide, depth, w, h);
                ASSERT_EQ(out.width, w);
                const int n = stacked ? h : w;
                std::vector<float> profile;
                for (int i = 0; i < n; ++i) profile.push_back(stacked ? out.at(w / 2, i)[0] : out.at(i, h / 2)[0]);
                if (colourEdge) {
                    // Each side keeps its own depth up to the edge. Plain bilinear
                    // doubling would blend the two pixels next to it a quarter of
                    // the way towards the other side (0.35 and 0.65).
                    for (int i = 0; i < n; ++i) {
                        EXPECT_NEAR(profile[i], i < n / 2 ? farDepth : nearDepth, 0.03f) << "pixel " << i;
                    }
                } else {
                    // Without a colour edge the step is smoothed, but only near
                    // it, and it stays centred where it was.
                    for (int i = 0; i < n; ++i) {
                        if (i < n / 2 - 8) {
                            EXPECT_NEAR(profile[i], farDepth, target.tolerance) << "pixel " << i;
                        }
                        if (i >= n / 2 + 8) {
                            EXPECT_NEAR(profile[i], nearDepth, target.tolerance) << "pixel " << i;
                        }
                    }
                    EXPECT_NEAR(profile[n / 2 - 5], farDepth, 0.05f) << "smoothed too far from the step";
                    EXPECT_NEAR(profile[n / 2 + 4], nearDepth, 0.05f) << "smoothed too far from the step";
                    EXPECT_NEAR(profile[n / 2 - 1] + profile[n / 2], farDepth + nearDepth, 0.02f);
                    EXPECT_GT(profile[n / 2 - 1], farDepth + 0.1f);
                    EXPECT_LT(profile[n / 2], nearDepth - 0.1f);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Icons from the 8 x 8 icon sheet

class ShaderProgramsIcon : public ShaderProgramsTest {
protected:
    static constexpr int Cell = 8;      // texels per icon cell
    static constexpr int Size = 32;     // target pixels per icon

    // Alpha of the top half of icon i's cell in the synthetic sheet: distinct for every icon.
    static float iconAlpha(int icon) { return level(255 - 3 * icon); }

    // 64 x 64 sheet: in every cell the top half has the icon's own alpha, the bottom half is clear.
    static const Picture& sheet()
    {
        static const Picture picture = [] {
            Picture p(iconGridSize * Cell, iconGridSize * Cell, {1, 1, 1, 0});
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const int icon = (y / Cell) * iconGridSize + x / Cell;
                    if (y % Cell < Cell / 2) p.at(x, y)[3] = iconAlpha(icon);
                }
            }
            return p;
        }();
        return picture;
    }

    static Picture drawIcon(int icon, const IconFragmentUniforms& block, Rgba clear)
    {
        const GpuTexture texture = makeTexture(sheet());
        const float grid = static_cast<float>(iconGridSize);
        const VertexUniforms vertex =
            uiBlock(Size, Size, {Size / 2.0f, Size / 2.0f, 0}, {Size, Size, 1},
                    {grid, grid, static_cast<float>(icon % iconGridSize) / grid,
                     static_cast<float>(icon / iconGridSize) / grid});
        return drawOffscreen(Size, Size, swapchainFormat(), clear, {quad(iconPipeline, {texture.get()}, vertex, block)});
    }

    static IconFragmentUniforms plainIcon()
    {
        IconFragmentUniforms block{};
        block.colour[0] = block.colour[1] = block.colour[2] = block.colour[3] = 1.0f;
        block.opacity = 1.0f;
        return block;
    }

    // Pixels well inside the icon's top and bottom halves (clear of the
    // filtering across the cell's border and across its middle).
    static bool inTopHalf(int x, int y) { return x >= 2 && x < Size - 2 && y >= 2 && y < Size / 2 - 2; }
    static bool inBottomHalf(int x, int y) { return x >= 2 && x < Size - 2 && y >= Size / 2 + 2 && y < Size - 2; }
};

TEST_F(ShaderProgramsIcon, IconIndexSelectsItsCellOfTheSheet)
{
    // Index i is column i % 8, row i / 8: icon 32 is the first of the fifth row.
    for (const int icon : {0, 5, 9, 32, 44, 63}) {
        SCOPED_TRACE("icon " + std::to_string(icon));
        const Picture out = drawIcon(icon, plainIcon(), {0, 0, 0, 1});
        const float a = iconAlpha(icon);
        int checked = 0;
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                if (inTopHalf(x, y)) {
                    ++checked;
                    ASSERT_TRUE(near(out.at(x, y), grey(a), 1.2f * OneLevel)) << "top half at (" << x << ", " << y << ")";
                } else if (inBottomHalf(x, y)) {
                    ASSERT_TRUE(near(out.at(x, y), {0, 0, 0, 1}, OneLevel)) << "bottom half at (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_GT(checked, 0);
    }
}

TEST_F(ShaderProgramsIcon, TintOpacityAndSilhouetteApplyThroughTheIconAlpha)
{
    const Rgba clear{0.0f, level(51), level(153), 1.0f};
    struct Case {
        const char* name;
        int icon;
        Rgba colour;
        float opacity;
        int silhouette;
    };
    const Case cases[] = {
        {"tint", 0, {1.0f, 0.5f, 0.0f, 1.0f}, 1.0f, 0},
        {"tint alpha and opacity multiply", 0, {1.0f, 0.5f, 0.0f, 0.8f}, 0.5f, 0},
        {"with the sheet's alpha too", 32, {0.2f, 1.0f, 0.4f, 1.0f}, 0.5f, 0},
        {"silhouette is white whatever the tint", 0, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 1},
        {"silhouette through the sheet's alpha", 32, {0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconFragmentUniforms block = plainIcon();
        std::copy(c.colour.begin(), c.colour.end(), block.colour);
        block.opacity = c.opacity;
        block.depthSilhouette = c.silhouette;
        const Picture out = drawIcon(c.icon, block, clear);
        const float a = iconAlpha(c.icon) * c.colour[3] * c.opacity;
        const Rgba shape = c.silhouette ? Rgba{1, 1, 1, 1} : c.colour;
        const Rgba top = mix(clear, shape, a);
        EXPECT_TRUE(everyPixel(out, [&](int x, int y) -> std::optional<Rgba> {
            if (inTopHalf(x, y)) return top;
            if (inBottomHalf(x, y)) return clear;
            return std::nullopt;  // cell border and middle: filtered
        }));
    }
}

TEST_F(ShaderProgramsIcon, SpinningTurnsTheIconAboutItsCentre)
{
    // The phase runs in seconds and wraps at 2 for one clockwise turn.
    struct Case {
        float phase;
        int shownX, shownY;  // a pixel of the icon's opaque half after the turn
        int clearX, clearY;  // a pixel of its clear half
    };
    const Case cases[] = {
        {0.0f, 16, 6, 16, 26},  // top half stays on top
        {0.5f, 26, 16, 6, 16},  // quarter turn: top half to the right
        {1.0f, 16, 26, 16, 6},  // half turn: top half at the bottom
        {2.0f, 16, 6, 16, 26},  // a full turn is back where it started
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("phase " + std::to_string(c.phase));
        IconFragmentUniforms block = plainIcon();
        block.spinning = 1;
        block.spinPhase = c.phase;
        const Picture out = drawIcon(0, block, {0, 0, 0, 1});
        ASSERT_EQ(out.width, Size);
        EXPECT_TRUE(near(out.at(c.shownX, c.shownY), {1, 1, 1, 1}, 0.02f));
        EXPECT_TRUE(near(out.at(c.clearX, c.clearY), {0, 0, 0, 1}, 0.02f));
    }
}

// ---------------------------------------------------------------------------
// Sprites: interface rectangles and textured parts

class ShaderProgramsSprite : public ShaderProgramsTest {
protected:
    static SpriteFragmentUniforms sprite(int shapeMode, Rgba colour, float opacity = 1.0f)
    {
        SpriteFragmentUniforms block{};
        std::copy(colour.begin(), colour.end(), block.colour);
        block.opacity = opacity;
        block.shapeMode = shapeMode;
        block.shapeParam[0] = block.shapeParam[1] = 0.5f;
        return block;
    }
};

TEST_F(ShaderProgramsSprite, SolidRectangleLandsWhereItsTransformPutsIt)
{
    constexpr int W = 64, H = 48;
    const Rgba clear{0, 0, 0, 1};
    // The bound texture must not show in a solid rectangle.
    const GpuTexture unused = makeTexture(Picture(2, 2, {0, 1, 0, 1}));
    struct Case {
        float centreX, centreY, width, height;  // pixels, origin at the bottom-left, y up
        Rgba colour;
        float opacity;
    };
    const Case cases[] = {
        {20, 12, 24, 8, {level(51), level(153), 1.0f, 1.0f}, 1.0f},   // low in the target
        {44, 30, 16, 20, {1.0f, level(102), level(51), 0.5f}, 0.5f},  // high, quarter strength
        // Past every edge: the whole target, clipped.
        {32, 24, 80, 64, {level(102), level(204), level(51), 0.75f}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("centre (" + std::to_string(c.centreX) + ", " + std::to_string(c.centreY) + ")");
        const VertexUniforms vertex =
            uiBlock(W, H, {c.centreX, c.centreY, 0}, {c.width, c.height, 1}, {0, 0, 1, 1});
        const Picture out = drawOffscreen(W, H, swapchainFormat(), clear,
                                          {quad(spritePipelineFor(SpriteSolid), {unused.get()}, vertex, sprite(0, c.colour, c.opacity))});
        // Read-back rows run top-down: row r is y = H - r - 0.5 from the bottom.
        const int left = static_cast<int>(c.centreX - c.width / 2), right = static_cast<int>(c.centreX + c.width / 2);
        const int topRow = H - static_cast<int>(c.centreY + c.height / 2);
        const int bottomRow = H - static_cast<int>(c.centreY - c.height / 2);
        const Rgba inside = mix(clear, c.colour, c.colour[3] * c.opacity);
        EXPECT_TRUE(everyPixel(out, [&](int x, int y) {
            return x >= left && x < right && y >= topRow && y < bottomRow ? inside : clear;
        }));
    }
}

TEST_F(ShaderProgramsSprite, TexturedModeMultipliesTheTextureColours)
{
    constexpr int S = 32;
    // 4 x 4 texture in four 2 x 2 blocks.
    const Rgba topLeft{1.0f, level(51), level(153), 1.0f}, topRight{level(102), level(204), 1.0f, 1.0f};
    const Rgba bottomLeft{level(153), level(153), level(51), 1.0f}, bottomRight{1.0f, 1.0f, 1.0f, level(102)};
    Picture blocks(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) blocks.at(x, y) = y < 2 ? (x < 2 ? topLeft : topRight) : (x < 2 ? bottomLeft : bottomRight);
    }
    const GpuTexture texture = makeTexture(blocks);
    const Rgba clear{0, 0, 0, 1};
    const Rgba tint{1.0f, 0.5f, 0.8f, 1.0f};
    auto shaded = [&](const Rgba& texel, float opacity) {
        const Rgba product{texel[0] * tint[0], texel[1] * tint[1], texel[2] * tint[2], 1};
        return mix(clear, product, texel[3] * tint[3] * opacity);
    };
    struct Case {
        const char* name;
        std::array<float, 4> part;  // u, v offset and extent of the part drawn
        float opacity;
        Rgba want[4];               // at the top-left, top-right, bottom-left, bottom-right probes
    };
    const Case cases[] = {
        {"whole texture", {0, 0, 1, 1}, 1.0f,
         {shaded(topLeft, 1), shaded(topRight, 1), shaded(bottomLeft, 1), shaded(bottomRight, 1)}},
        {"half opacity", {0, 0, 1, 1}, 0.5f,
         {shaded(topLeft, 0.5f), shaded(topRight, 0.5f), shaded(bottomLeft, 0.5f), shaded(bottomRight, 0.5f)}},
        {"top-right part only", {0.5f, 0, 0.5f, 0.5f}, 1.0f,
         {shaded(topRight, 1), shaded(topRight, 1), shaded(topRight, 1), shaded(topRight, 1)}},
    };
    // Probes one texel in from the part's corners, clear of filtering across blocks.
    const int probes[4][2] = {{10, 10}, {21, 10}, {10, 21}, {21, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VertexUniforms vertex = uiBlock(S, S, {S / 2.0f, S / 2.0f, 0}, {S, S, 1}, c.part);
        const Picture out = drawOffscreen(S, S, swapchainFormat(), clear,
                                          {quad(spritePipelineFor(SpriteTextured), {texture.get()}, vertex, sprite(2, tint, c.opacity))});
        ASSERT_EQ(out.width, S);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(near(out.at(probes[i][0], probes[i][1]), c.want[i])) << "probe " << i;
        }
    }
}

TEST_F(ShaderProgramsSprite, StretchedRoundKnobBecomesACapsule)
{
    // A white disc filling a 32 x 32 texture, with a one-texel soft rim, drawn tinted.
    constexpr int K = 32;
    Picture knob(K, K, {1, 1, 1, 0});
    for (int y = 0; y < K; ++y) {
        for (int x = 0; x < K; ++x) {
            const float d = std::hypot(x + 0.5f - K / 2.0f, y + 0.5f - K / 2.0f);
            knob.at(x, y)[3] = std::clamp(15.5f - d, 0.0f, 1.0f);
        }
    }
    const GpuTexture texture = makeTexture(knob);
    const Rgba tint{1.0f, level(204), level(51), 1.0f};
    auto draw = [&](int width, float r) {
        SpriteFragmentUniforms block = sprite(1, tint);
        block.shapeParam[0] = r;
        block.shapeParam[1] = 1.0f - r;
        const VertexUniforms vertex = uiBlock(static_cast<float>(width), K, {width / 2.0f, K / 2.0f, 0},
                                              {static_cast<float>(width), K, 1}, {0, 0, 1, 1});
        // Cleared transparent: the target's alpha is then the shape's alpha.
        return drawOffscreen(width, K, swapchainFormat(), {0, 0, 0, 0},
                             {quad(spritePipelineFor(SpriteTintedAlpha), {texture.get()}, vertex, block)});
    };
    // The knob as it is (stretch points 0.5, 0.5) and three times as wide (r = 0.5 * height / width).
    const Picture round = draw(K, 0.5f);
    constexpr int W = 3 * K;
    const Picture capsule = draw(W, 0.5f * K / W);
    ASSERT_EQ(round.width, K);
    ASSERT_EQ(capsule.width, W);
    EXPECT_GE(round.at(K / 2, K / 2)[3], 0.98f);
    EXPECT_LE(round.at(0, 0)[3], 0.02f);
    EXPECT_LE(round.at(K - 1, K - 1)[3], 0.02f);

    for (int y = 0; y < K; ++y) {
        for (int x = 0; x < W; ++x) {
            float want;
            const char* part;
            if (x < K / 2) {
                want = round.at(x, y)[3];  // left end: the knob's left half
                part = "left end";
            } else if (x >= W - K / 2) {
                want = round.at(x - (W - K), y)[3];  // right end: its right half
                part = "right end";
            } else {
                want = round.at(K / 2 - 1, y)[3];  // the middle column, repeated
                part = "middle";
            }
            ASSERT_NEAR(capsule.at(x, y)[3], want, 2.5f * OneLevel) << part << " at (" << x << ", " << y << ")";
            // The shape is drawn in the colour (blended over transparent black).
            const Rgba& p = capsule.at(x, y);
            ASSERT_TRUE(near(p, {tint[0] * p[3], tint[1] * p[3], tint[2] * p[3], 1})) << "(" << x << ", " << y << ")";
        }
    }
    // One unbroken body along the middle row, from rim to rim.
    for (int x = 2; x < W - 2; ++x) EXPECT_GE(capsule.at(x, K / 2)[3], 0.98f) << "column " << x;
}

// ---------------------------------------------------------------------------
// Image program: opacity, background fill, export layout, missing depth

class ShaderProgramsImage : public ShaderProgramsTest {
protected:
    static Picture draw(int width, int height, Rgba clear, std::vector<SDL_GPUTexture*> slots,
                        const VertexUniforms& vertex, const ImageFragmentUniforms& block,
                        SDL_GPUGraphicsPipeline* pipeline = imagePipeline)
    {
        return drawOffscreen(width, height, swapchainFormat(), clear, {quad(pipeline, std::move(slots), vertex, block)});
    }
};

TEST_F(ShaderProgramsImage, OpacityBlendsTheContentOverTheClearColour)
{
    constexpr int S = 32;
    const Rgba clear{0.0f, level(204), level(51), 1.0f};
    struct Case {
        float texelAlpha, opacity;
    };
    const Case cases[] = {{1.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 0.25f}, {1.0f, 0.0f}, {level(153), 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("texel alpha " + std::to_string(c.texelAlpha) + ", opacity " + std::to_string(c.opacity));
        const Rgba colour{level(230), level(26), level(102), c.texelAlpha};
        const GpuTexture content = makeTexture(Picture(8, 8, colour));
        ImageFragmentUniforms block = imageBlock(S, S);
        block.opacity = c.opacity;
        const Picture out = draw(S, S, clear, {content.get(), content.get(), content.get(), content.get()},
                                 contentBlock(S, S, 1.0f), block);
        const Rgba want = mix(clear, colour, c.texelAlpha * c.opacity);
        EXPECT_TRUE(everyPixel(out, [&](int, int) { return want; }));
    }
}

TEST_F(ShaderProgramsImage, BackgroundPassFillsTheTargetWithTheBlurTextures)
{
    // A square picture in a 2:1 target: as content it would be pillarboxed;
    // its background fill covers everything, from the blur textures only.
    constexpr int W = 48, H = 24;
    const Rgba current{level(204), level(51), level(51), 1.0f}, next{level(51), level(102), 1.0f, 1.0f};
    const GpuTexture content = makeTexture(Picture(16, 16, {0, 1, 0, 1}));
    const GpuTexture blurCurrent = makeTexture(Picture(32, 32, current));
    const GpuTexture blurNext = makeTexture(Picture(32, 32, next));
    for (const float fade : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE("blurFade " + std::to_string(fade));
        ImageFragmentUniforms block = imageBlock(W, H);
        block.contentSize[0] = block.contentSize[1] = 16;
        block.backgroundPass = 1;
        block.blurFade = fade;
        const Picture out = draw(W, H, {0, 0, 0, 1}, {content.get(), blurCurrent.get(), blurNext.get(), content.get()},
                                 fullTargetBlock(2.0f, 1.0f, 1), block);
        const Rgba want = mix(current, next, fade);
        EXPECT_TRUE(everyPixel(out, [&](int, int) { return want; }));
    }
}

TEST_F(ShaderProgramsImage, BackgroundIsCroppedToTheTargetNotStretched)
{
    // Blur texture with red = u and green = v: the fill of a target twice as
    // wide as the picture shows all of u and the middle half of v, and the
    // other way round for a tall target.
    Picture ramp(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) ramp.at(x, y) = {(x + 0.5f) / 32, (y + 0.5f) / 32, 0, 1};
    }
    const GpuTexture blur = makeTexture(ramp);
    struct Case {
        int width, height;
        float uLow, uHigh, vLow, vHigh;  // texture range across and down the target
    };
    const Case cases[] = {{64, 32, 0.0f, 1.0f, 0.25f, 0.75f}, {32, 64, 0.25f, 0.75f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ImageFragmentUniforms block = imageBlock(static_cast<float>(c.width), static_cast<float>(c.height));
        block.contentSize[0] = block.contentSize[1] = 32;
        block.backgroundPass = 1;
        const Picture out = draw(c.width, c.height, {0, 0, 0, 1}, {blur.get(), blur.get(), blur.get(), blur.get()},
                                 fullTargetBlock(static_cast<float>(c.width) / c.height, 1.0f, 1), block);
        ASSERT_EQ(out.width, c.width);
        // Pixel centres; the ramp is clamped half a texel inside the texture.
        auto expectedU = [&](int x) {
            return std::clamp(c.uLow + (c.uHigh - c.uLow) * (x + 0.5f) / c.width, 0.5f / 32, 31.5f / 32);
        };
        auto expectedV = [&](int y) {
            return std::clamp(c.vLow + (c.vHigh - c.vLow) * (y + 0.5f) / c.height, 0.5f / 32, 31.5f / 32);
        };
        for (const int x : {0, c.width / 4, c.width / 2, c.width - 1}) {
            for (const int y : {0, c.height / 2, c.height - 1}) {
                EXPECT_NEAR(out.at(x, y)[0], expectedU(x), 0.015f) << "red at (" << x << ", " << y << ")";
                EXPECT_NEAR(out.at(x, y)[1], expectedV(y), 0.015f) << "green at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(ShaderProgramsImage, BackgroundOfAStereoPairShowsOnlyTheLeftPicture)
{
    // The blur textures are small copies of the whole side-by-side texture.
    constexpr int S = 32;
    const Rgba left{level(204), level(51), level(51), 1.0f}, right{level(51), level(102), 1.0f, 1.0f};
    const GpuTexture blur = makeTexture(split(32, 32, left, right));
    ImageFragmentUniforms block = imageBlock(S, S);
    block.backgroundPass = 1;
    block.sourceFormat = SideBySide;
    const Picture out =
        draw(S, S, {0, 0, 0, 1}, {blur.get(), blur.get(), blur.get(), blur.get()}, fullTargetBlock(1, 1, 1), block);
    EXPECT_TRUE(everyPixel(out, [&](int, int) { return left; }));
}

TEST_F(ShaderProgramsImage, PairViewsDoNotBleedIntoEachOtherAtTheirEdges)
{
    // The two views of a side-by-side pair meet in the middle of the texture:
    // each eye's picture must stay its own colour up to its edge columns.
    constexpr int W = 32, H = 16;
    const Rgba left{level(204), level(51), level(51), 1.0f}, right{level(51), level(102), 1.0f, 1.0f};
    const GpuTexture pair = makeTexture(split(2 * W, H, left, right));
    for (const int mode : {DrawLeftView, DrawRightView}) {
        SCOPED_TRACE(mode == DrawLeftView ? "left view" : "right view");
        ImageFragmentUniforms block = imageBlock(W, H);
        block.sourceFormat = SideBySide;
        block.drawMode = mode;
        const Picture out = draw(W, H, {0, 0, 0, 1}, {pair.get(), pair.get(), pair.get(), pair.get()},
                                 contentBlock(W, H, static_cast<float>(W) / H), block);
        EXPECT_TRUE(everyPixel(out, [&](int, int) { return mode == DrawLeftView ? left : right; }));
    }
}

TEST_F(ShaderProgramsImage, ColourPlusDepthExportPutsColourLeftAndDepthRight)
{
    // One view of 32 x 16: colour red | green, depth 0.2 | 0.6. The export
    // target is two views wide: red, green, dark grey, light grey quarters.
    constexpr int W = 32, H = 16;
    const Rgba red{level(204), level(51), level(51), 1.0f}, green{level(51), level(204), level(102), 1.0f};
    const float farDepth = level(51), nearDepth = level(153);
    const Rgba quarters[4] = {red, green, grey(farDepth), grey(nearDepth)};

    // A colour-plus-depth picture: both halves in one texture.
    Picture picture(2 * W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < 2 * W; ++x) picture.at(x, y) = quarters[x / (W / 2)];
    }
    const GpuTexture pictureTexture = makeTexture(picture);
    // A video being converted: the colour frame and its own (smaller) 16-bit depth map.
    const GpuTexture frameTexture = makeTexture(split(W, H, red, green));
    const GpuTexture depthTexture = makeTexture(split(W / 2, H / 2, grey(farDepth), grey(nearDepth)), R16);

    struct Case {
        const char* name;
        SDL_GPUTexture* colour;
        SDL_GPUTexture* depth;
        int hasDepthTexture;
    };
    const Case cases[] = {
        {"picture", pictureTexture.get(), pictureTexture.get(), 0},
        {"video with its depth texture", frameTexture.get(), depthTexture.get(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFragmentUniforms block = imageBlock(W, H);
        block.sourceFormat = ColorDepth;
        block.drawMode = DrawPlain;
        block.exportDepthLayout = 1;
        block.hasDepthTexture = c.hasDepthTexture;
        // The export cell: the quad scaled to the whole 2W x H target.
        VertexUniforms vertex = contentBlock(2 * W, H, 2.0f * W / H);
        const Picture out = draw(2 * W, H, {0, 0, 0, 1}, {c.colour, c.colour, c.colour, c.depth}, vertex, block);
        ASSERT_EQ(out.width, 2 * W);
        for (int y = 1; y < H - 1; ++y) {
            for (int x = 0; x < 2 * W; ++x) {
                if (x % (W / 2) < 2 || x % (W / 2) >= W / 2 - 2) continue;  // filtered across a boundary
                ASSERT_TRUE(near(out.at(x, y), quarters[x / (W / 2)])) << "(" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(ShaderProgramsImage, DepthMapViewIsMidGreyWhenTheDepthIsMissing)
{
    constexpr int W = 32, H = 16;
    const float depth = level(204);
    const GpuTexture picture = makeTexture(split(2 * W, H, {level(204), level(51), level(51), 1}, grey(depth)));
    const GpuTexture frame = makeTexture(Picture(W, H, {level(204), level(51), level(51), 1}));
    const GpuTexture depthMap = makeTexture(Picture(W / 2, H / 2, grey(depth)), R16);
    struct Case {
        const char* name;
        SDL_GPUTexture* colour;
        SDL_GPUTexture* depth;
        int hasDepthTexture, depthMissing;
        float want;
    };
    const Case cases[] = {
        {"picture, depth shown", picture.get(), picture.get(), 0, 0, depth},
        {"picture, depth missing", picture.get(), picture.get(), 0, 1, 0.5f},
        {"video, depth shown", frame.get(), depthMap.get(), 1, 0, depth},
        {"video, depth missing", frame.get(), depthMap.get(), 1, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFragmentUniforms block = imageBlock(W, H);
        block.sourceFormat = ColorDepth;
        block.drawMode = DrawDepthMap;
        block.hasDepthTexture = c.hasDepthTexture;
        block.depthMissing = c.depthMissing;
        const Picture out =
            draw(W, H, {0, 0, 0, 1}, {c.colour, c.colour, c.colour, c.depth}, contentBlock(W, H, 2.0f), block);
        EXPECT_TRUE(everyPixel(out, [&](int, int) { return grey(c.want); }));
    }
}

TEST_F(ShaderProgramsImage, ShortBuildsDrawWhatTheGeneralProgramDraws)
{
    // The background, plain and depth-map builds take the frame's most common
    // draws from the general program: for those draws they must give its pixels.
    Picture ramp(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) ramp.at(x, y) = {level(x * 8), level(y * 8), level(90), 1.0f};
    }
    const GpuTexture blurRamp = makeTexture(ramp);
    const GpuTexture blurSolid = makeTexture(Picture(32, 32, {level(200), level(40), level(120), 1.0f}));
    const GpuTexture blurPair =
        makeTexture(split(32, 32, {level(204), level(51), level(51), 1.0f}, {level(51), level(102), 1.0f, 1.0f}));
    // Content with detail and translucent texels, once with a mip chain.
    Picture detail(64, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            detail.at(x, y) = {level((x * 37 + y * 11) % 256), level((x ^ y) * 4 % 256), level(y * 8),
                               level(128 + (x % 4) * 40)};
        }
    }
    const GpuTexture content = makeTexture(detail);
    SDL_Surface* surface = surfaceOf(detail);
    ASSERT_NE(surface, nullptr);
    SDL_GPUTexture* chained = nullptr;
    ASSERT_EQ(uploadSurfaceTexture(&renderer, surface, &chained, "Mip Chain Content", false, true, true), 0);
    SDL_DestroySurface(surface);
    const GpuTexture contentWithChain(chained);

    struct Case {
        const char* name;
        SDL_GPUGraphicsPipeline* shortBuild;
        int width, height;
        std::vector<SDL_GPUTexture*> slots;
        VertexUniforms vertex;
        std::function<void(ImageFragmentUniforms&)> set;
    };
    const auto background = [](ImageFragmentUniforms& b) {
        b.backgroundPass = 1;
        b.contentSize[0] = b.contentSize[1] = 16;
    };
    const Case cases[] = {
        {"background, part way from one blur to the next", imageBackgroundPipeline, 48, 24,
         {content.get(), blurRamp.get(), blurSolid.get(), content.get()}, fullTargetBlock(2.0f, 1.0f, 1),
         [&](ImageFragmentUniforms& b) {
             background(b);
             b.blurFade = 0.4f;
         }},
        {"background of a side-by-side pair, half opaque", imageBackgroundPipeline, 24, 48,
         {content.get(), blurPair.get(), blurPair.get(), content.get()}, fullTargetBlock(0.5f, 1.0f, 1),
         [&](ImageFragmentUniforms& b) {
             background(b);
             b.sourceFormat = SideBySide;
             b.opacity = 0.5f;
         }},
        {"plain content 1:1, translucent, faded", imagePlainPipeline, 64, 32,
         {content.get(), blurRamp.get(), blurSolid.get(), content.get()}, contentBlock(64, 32, 2.0f),
         [](ImageFragmentUniforms& b) { b.opacity = 0.6f; }},
        {"plain content minified through its mip chain", imagePlainPipeline, 16, 8,
         {contentWithChain.get(), blurRamp.get(), blurSolid.get(), contentWithChain.get()}, contentBlock(16, 8, 2.0f),
         [](ImageFragmentUniforms& b) {
             b.contentSize[0] = 64;
             b.contentSize[1] = 32;
         }},
        {"plain content magnified into a wider target", imagePlainPipeline, 96, 24,
         {content.get(), blurRamp.get(), blurSolid.get(), content.get()}, contentBlock(96, 24, 2.0f),
         [](ImageFragmentUniforms& b) {
             b.contentSize[0] = 64;
             b.contentSize[1] = 32;
         }},
        {"depth map of its own texture, magnified, translucent", imageDepthMapPipeline, 96, 48,
         {content.get(), blurRamp.get(), blurSolid.get(), blurRamp.get()}, contentBlock(96, 48, 2.0f),
         [](ImageFragmentUniforms& b) {
             b.drawMode = DrawDepthMap;
             b.hasDepthTexture = 1;
             b.opacity = 0.7f;
         }},
        {"depth half of a colour-plus-depth picture", imageDepthMapPipeline, 32, 32,
         {content.get(), blurRamp.get(), blurSolid.get(), content.get()}, contentBlock(32, 32, 2.0f),
         [](ImageFragmentUniforms& b) {
             b.drawMode = DrawDepthMap;
             b.sourceFormat = ColorDepth;
             b.contentSize[0] = 32;
             b.contentSize[1] = 32;
         }},
        {"depth map missing: mid grey", imageDepthMapPipeline, 32, 16,
         {content.get(), blurRamp.get(), blurSolid.get(), blurRamp.get()}, contentBlock(32, 16, 2.0f),
         [](ImageFragmentUniforms& b) {
             b.drawMode = DrawDepthMap;
             b.hasDepthTexture = 1;
             b.depthMissing = 1;
         }},
    };
    const Rgba clear{level(30), level(60), level(90), 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFragmentUniforms block = imageBlock(static_cast<float>(c.width), static_cast<float>(c.height));
        c.set(block);
        const Picture general = draw(c.width, c.height, clear, c.slots, c.vertex, block, imagePipeline);
        const Picture shortBuild = draw(c.width, c.height, clear, c.slots, c.vertex, block, c.shortBuild);
        EXPECT_TRUE(samePicture(shortBuild, general, 1.01f * OneLevel));
        // And the draw is not empty: the content or background does show.
        EXPECT_FALSE(samePicture(general, Picture(c.width, c.height, clear), 2.0f * OneLevel));
    }
}

// ---------------------------------------------------------------------------
// Lenticular weave

class ShaderProgramsInterlacer : public ShaderProgramsTest {
protected:
    static constexpr int W = 32, H = 16;

    // The left and right pictures of the side-by-side source; every channel tells them apart.
    static constexpr Rgba left{level(204), level(204), level(51), 1.0f};
    static constexpr Rgba right{level(51), level(51), level(204), 1.0f};

    // A two-view display showing a side-by-side pair of W x H views.
    static InterlacerUniforms pairOnTwoViews()
    {
        InterlacerUniforms block{};
        block.targetSize[0] = block.contentSize[0] = W;
        block.targetSize[1] = block.contentSize[1] = H;
        block.quiltGrid[0] = 2;
        block.quiltGrid[1] = 1;
        block.quiltScale[0] = 0.5f;
        block.quiltScale[1] = 1.0f;
        block.viewCount = 2;
        block.quiltColumnCount = 2;
        block.quiltRowCount = 1;
        block.sourceFormat = SideBySide;
        block.strength = 0.5f;
        block.depthRange = 0.5f;
        return block;
    }

    static Picture weave(SDL_GPUTexture* content, const InterlacerUniforms& block)
    {
        return drawOffscreen(W, H, swapchainFormat(), {0, 0, 0, 1},
                             {quad(interlacerPipeline, {content, content}, fullTargetBlock(2.0f, 2.0f, 0), block)});
    }

    // 0 when subpixel `channel` of the pixel shows the left picture, 1 the right, -1 neither.
    static int eyeOf(const Rgba& pixel, int channel)
    {
        if (std::fabs(pixel[channel] - left[channel]) <= 2.5f * OneLevel) return 0;
        if (std::fabs(pixel[channel] - right[channel]) <= 2.5f * OneLevel) return 1;
        return -1;
    }

    static const GpuTexture& pairTexture()
    {
        static const GpuTexture texture = makeTexture(split(2 * W, H, left, right));
        return texture;
    }
};

TEST_F(ShaderProgramsInterlacer, NeighbouringSubpixelsAlongTheLensPhaseTakeDifferentEyes)
{
    // Lens settings whose phases sit a quarter lens from either view boundary,
    // and the eye each subpixel must then show. x, y are read-back pixels
    // (rows top-down), c the channel.
    struct Case {
        const char* name;
        std::function<void(InterlacerUniforms&)> set;
        std::function<int(int x, int y, int c)> eye;
    };
    const Case cases[] = {
        {"two pixel columns per lens", [](InterlacerUniforms& u) { u.lensPitch = 0.5f; },
         [](int x, int, int) { return x & 1; }},
        {"lens centre moved by half a lens",
         [](InterlacerUniforms& u) {
             u.lensPitch = 0.5f;
             u.lensCenter = 0.5f;
         },
         [](int x, int, int) { return 1 - (x & 1); }},
        {"views inverted",
         [](InterlacerUniforms& u) {
             u.lensPitch = 0.5f;
             u.invertViews = 1;
         },
         [](int x, int, int) { return 1 - (x & 1); }},
        {"eyes swapped",
         [](InterlacerUniforms& u) {
             u.lensPitch = 0.5f;
             u.swapEyes = 1;
         },
         [](int x, int, int) { return 1 - (x & 1); }},
        {"tilt alone: rows alternate, the bottom row first", [](InterlacerUniforms& u) { u.lensTilt = 0.5f; },
         [](int, int y, int) { return (H - 1 - y) & 1; }},
        {"subpixel step alone: red, green, blue alternate",
         [](InterlacerUniforms& u) {
             u.subpixelPhase = 0.5f;
             u.lensCenter = -0.25f;
         },
         [](int, int, int c) { return c & 1; }},
        {"CubeVi: six subpixels per lens",
         [](InterlacerUniforms& u) {
             u.cubeViMode = 1;
             u.lensPitch = 6.0f;
             u.lensCenter = -0.5f;
         },
         [](int x, int, int) { return x & 1; }},
        {"CubeVi: two subpixels per lens",
         [](InterlacerUniforms& u) {
             u.cubeViMode = 1;
             u.lensPitch = 2.0f;
             u.lensCenter = -0.5f;
         },
         [](int x, int, int c) { return (3 * x + c) & 1; }},
        {"CubeVi: slant of one subpixel per row, from the top",
         [](InterlacerUniforms& u) {
             u.cubeViMode = 1;
             u.lensPitch = 2.0f;
             u.lensTilt = 1.0f / 3.0f;
             u.lensCenter = -0.5f;
         },
         [](int x, int y, int c) { return (3 * x + c + y) & 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterlacerUniforms block = pairOnTwoViews();
        c.set(block);
        const Picture out = weave(pairTexture().get(), block);
        ASSERT_EQ(out.width, W);
        int bad = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    if (eyeOf(out.at(x, y), ch) != c.eye(x, y, ch) && bad++ < 3) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << " "
                                      << describe(out.at(x, y)) << ", want eye " << c.eye(x, y, ch);
                    }
                }
                EXPECT_FLOAT_EQ(out.at(x, y)[3], 1.0f);
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(ShaderProgramsInterlacer, CalibratedLensesGiveEverySubpixelOneEye)
{
    // A real Looking Glass calibration (pitch 49.8, dpi 324, slope -7).
    InterlacerUniforms block = pairOnTwoViews();
    block.lensPitch = 0.1521589f;
    block.lensTilt = -0.0217370f;
    block.subpixelPhase = 0.0507196f;
    block.lensCenter = 0.13f;
    const Picture out = weave(pairTexture().get(), block);
    // Half a lens further on, every subpixel shows the other eye.
    block.lensCenter += 0.5f;
    const Picture shifted = weave(pairTexture().get(), block);
    ASSERT_EQ(out.width, W);
    ASSERT_EQ(shifted.width, W);
    int leftCount = 0, unknown = 0, notExchanged = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int eye = eyeOf(out.at(x, y), ch);
                if (eye < 0) ++unknown;
                if (eye == 0) ++leftCount;
                if (eye >= 0 && eyeOf(shifted.at(x, y), ch) != 1 - eye) ++notExchanged;
            }
        }
    }
    const int total = 3 * W * H;
    EXPECT_EQ(unknown, 0) << "subpixels showing neither picture";
    EXPECT_EQ(notExchanged, 0);
    EXPECT_GT(leftCount, total * 35 / 100);
    EXPECT_LT(leftCount, total * 65 / 100);
}

TEST_F(ShaderProgramsInterlacer, FlatOutputShowsTheFlatPicture)
{
    // A plain picture with two halves (not a pair): shown as it is.
    const Rgba a{level(230), level(102), level(26), 1.0f}, b{level(26), level(153), level(230), 1.0f};
    const GpuTexture plain = makeTexture(split(W, H, a, b));
    auto plainPicture = [&](int x, int) { return x < W / 2 ? a : b; };
    auto leftEverywhere = [](int, int) { return left; };
    struct Case {
        const char* name;
        SDL_GPUTexture* content;
        int output2D, flatSource, sourceFormat;
        std::function<Rgba(int, int)> want;
    };
    const Case cases[] = {
        {"2D output of a pair: its left picture", pairTexture().get(), 1, 0, SideBySide, leftEverywhere},
        {"2D output of a plain picture", plain.get(), 1, 1, Plain2D, plainPicture},
        {"woven flat source: the same picture in every view", plain.get(), 0, 1, Plain2D, plainPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterlacerUniforms block = pairOnTwoViews();
        block.lensPitch = 0.5f;  // would alternate the eyes per column if woven
        block.output2D = c.output2D;
        block.flatSource = c.flatSource;
        block.sourceFormat = c.sourceFormat;
        const Picture out = weave(c.content, block);
        EXPECT_TRUE(everyPixel(out, [&](int x, int y) -> std::optional<Rgba> {
            // Filtering across the plain picture's middle is not checked.
            if (c.content == plain.get() && std::abs(x - W / 2) <= 1) return std::nullopt;
            return c.want(x, y);
        }, 2.5f * OneLevel, true));
    }
}

}  // namespace
