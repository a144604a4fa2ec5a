// Export layouts: texture and cell sizes, which eye each cell shows, the quilt
// numbering and sweep, the refusal rules and the read-back surface formats.
#include "render/export_layout.h"

#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct LayoutCase {
    int format;
    float cw, ch;
    double width, height;
    int columns, rows;
    double cellWidth, cellHeight;
    std::vector<int> modes;  // drawMode per cell, rows from the top
    int depthLayout;
};

TEST(ExportLayout, SizesGridsAndViews)
{
    const LayoutCase cases[] = {
        {0, 1920, 1080, 1920, 1080, 1, 1, 1920, 1080, {1}, 0},
        {1, 1920, 1080, 1920, 1080, 1, 1, 1920, 1080, {4}, 0},
        {2, 1920, 1080, 3840, 1080, 1, 1, 3840, 1080, {0}, 1},
        {3, 1920, 1080, 3840, 1080, 2, 1, 1920, 1080, {2, 3}, 0},
        {4, 1920, 1080, 1920, 1080, 1, 1, 1920, 1080, {2}, 0},
        {5, 1920, 1080, 1920, 1080, 2, 1, 960, 1080, {2, 3}, 0},
        {6, 1920, 1080, 1920, 1080, 2, 2, 960, 540, {2, 3, 3, 2}, 0},
        {7, 1920, 1080, 2880, 540, 3, 1, 960, 540, {2, 3, 2}, 0},
        {9, 1920, 1080, 1920, 1080, 1, 1, 1920, 1080, {2}, 0},
        {11, 1920, 1080, 1920, 1080, 1, 1, 1920, 1080, {2}, 0},
        // A 1-pixel-wide colour half: half-width views are half a pixel wide.
        {5, 1, 4, 1, 4, 2, 1, 0.5, 4, {2, 3}, 0},
    };
    for (const LayoutCase& c : cases) {
        const std::string label = "format " + std::to_string(c.format) + " of " + std::to_string(c.cw);
        const ExportLayout layout = exportLayoutFor(c.format, c.cw, c.ch);
        EXPECT_DOUBLE_EQ(layout.width, c.width) << label;
        EXPECT_DOUBLE_EQ(layout.height, c.height) << label;
        EXPECT_EQ(layout.columns, c.columns) << label;
        EXPECT_EQ(layout.rows, c.rows) << label;
        EXPECT_DOUBLE_EQ(layout.cellWidth, c.cellWidth) << label;
        EXPECT_DOUBLE_EQ(layout.cellHeight, c.cellHeight) << label;
        EXPECT_EQ(layout.exportDepthLayout, c.depthLayout) << label;
        ASSERT_EQ(layout.cells.size(), c.modes.size()) << label;
        for (size_t i = 0; i < c.modes.size(); ++i) {
            const ExportCell& cell = layout.cells[i];
            EXPECT_EQ(cell.drawMode, c.modes[i]) << label << " cell " << i;
            // Cells tile the texture row by row from the top-left.
            EXPECT_EQ(cell.column, static_cast<int>(i) % c.columns) << label << " cell " << i;
            EXPECT_EQ(cell.row, static_cast<int>(i) / c.columns) << label << " cell " << i;
            EXPECT_DOUBLE_EQ(cell.x, cell.column * c.cellWidth) << label << " cell " << i;
            EXPECT_DOUBLE_EQ(cell.y, cell.row * c.cellHeight) << label << " cell " << i;
            EXPECT_EQ(cell.quiltView, -1) << label;
        }
    }
}

TEST(ExportLayout, QuiltViewsAre864PixelsOnTheLongerSide)
{
    struct Case {
        float cw, ch;
        double qw, qh;
    };
    for (const Case& c : {Case{1920, 1080, 864, 486}, Case{1080, 1920, 486, 864}, Case{1000, 1000, 864, 864},
                          Case{4000, 3000, 864, 648}}) {
        const ExportLayout layout = exportLayoutFor(8, c.cw, c.ch);
        EXPECT_DOUBLE_EQ(layout.cellWidth, c.qw) << c.cw << "x" << c.ch;
        EXPECT_DOUBLE_EQ(layout.cellHeight, c.qh) << c.cw << "x" << c.ch;
        EXPECT_DOUBLE_EQ(layout.width, 9 * c.qw);
        EXPECT_DOUBLE_EQ(layout.height, 8 * c.qh);
        EXPECT_EQ(layout.columns, 9);
        EXPECT_EQ(layout.rows, 8);
    }
    const ExportLayout landscape = exportLayoutFor(8, 1920, 1080);
    EXPECT_DOUBLE_EQ(landscape.width, 7776);
    EXPECT_DOUBLE_EQ(landscape.height, 3888);
}

TEST(ExportLayout, QuiltViewsCountFromTheBottomLeft)
{
    const ExportLayout layout = exportLayoutFor(8, 1920, 1080);
    ASSERT_EQ(layout.cells.size(), 72u);
    for (size_t k = 0; k < layout.cells.size(); ++k) {
        const ExportCell& cell = layout.cells[k];
        EXPECT_EQ(cell.quiltView, static_cast<int>(k));
        EXPECT_EQ(cell.drawMode, 2);
        EXPECT_EQ(cell.column, static_cast<int>(k % 9)) << "view " << k;
        EXPECT_EQ(cell.row, 7 - static_cast<int>(k / 9)) << "view " << k;
        EXPECT_DOUBLE_EQ(cell.x, cell.column * 864.0);
        EXPECT_DOUBLE_EQ(cell.y, cell.row * 486.0);
    }
    // View 0 in the bottom-left corner, view 71 in the top-right one.
    EXPECT_DOUBLE_EQ(layout.cells.front().y, 7 * 486.0);
    EXPECT_DOUBLE_EQ(layout.cells.front().x, 0);
    EXPECT_DOUBLE_EQ(layout.cells.back().x, 8 * 864.0);
    EXPECT_DOUBLE_EQ(layout.cells.back().y, 0);
}

TEST(ExportLayout, QuiltSweepsStrengthAndParallaxAcrossTheViews)
{
    const double s = 0.5, p = 0.02;
    const std::vector<QuiltViewParameters> views = quiltViewParameters(s, p);
    ASSERT_EQ(views.size(), 72u);
    EXPECT_DOUBLE_EQ(views.front().strength, 8 * s);
    EXPECT_DOUBLE_EQ(views.front().parallaxOffset, 8 * p);
    EXPECT_NEAR(views.back().strength, -8 * s, 1e-12);
    EXPECT_NEAR(views.back().parallaxOffset, -8 * p, 1e-12);
    for (size_t k = 0; k < views.size(); ++k) {
        EXPECT_NEAR(views[k].strength, 8 * s - k * 16 * s / 71, 1e-12) << "view " << k;
        EXPECT_NEAR(views[k].parallaxOffset, 8 * p - k * 16 * p / 71, 1e-12) << "view " << k;
    }
    // The middle of the sweep straddles zero: views 35 and 36 are mirror images.
    EXPECT_NEAR(views[35].strength, -views[36].strength, 1e-12);
}

TEST(ExportLayout, RefusalRules)
{
    struct Case {
        int exportFormat;
        int contentFormat;
        bool helpShown;
        bool allowed;
    };
    const Case cases[] = {
        {3, 3, false, true},   // a side-by-side picture exported side by side
        {1, 3, false, true},
        {6, 5, false, true},
        {3, 2, false, true},   // colour plus depth gives every layout
        {0, 2, false, true},
        {2, 2, false, true},
        {8, 2, false, true},
        {0, 3, false, false},  // flat, colour-plus-depth and quilt need depth
        {2, 3, false, false},
        {8, 6, false, false},
        {3, 0, false, false},  // plain 2D and anaglyph content have no views
        {1, 1, false, false},
        {2, 0, false, false},
        {3, 2, true, false},   // a help message stands in place of the picture
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isExportAllowed(c.exportFormat, c.contentFormat, c.helpShown), c.allowed)
            << "export " << c.exportFormat << " of content " << c.contentFormat << " help " << c.helpShown;
    }
}

TEST(ExportLayout, TextureSizeValidity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double w, h;
        bool valid;
    };
    const Case cases[] = {
        {1, 1, true},         {3840, 1080, true},  {4294967295.0, 1, true}, {0.5, 1080, false},
        {1920, 0, false},     {-1, 10, false},     {nan, 10, false},        {10, inf, false},
        // One more than a 32-bit size would wrap to 0 when truncated.
        {4294967296.0, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isExportTextureSizeValid(c.w, c.h), c.valid) << c.w << " x " << c.h;
    }
    // Content too small for a layout is caught by the check.
    const ExportLayout lrl = exportLayoutFor(7, 1, 1);
    EXPECT_FALSE(isExportTextureSizeValid(lrl.width, lrl.height));
}

// The read-back surface must describe the texture's bytes: a pixel of pure
// red with some green, stored as the GPU stores it, reads back as that colour.
TEST(ExportLayout, ReadbackSurfaceFormatKeepsRedRed)
{
    struct Case {
        SDL_GPUTextureFormat texture;
        Uint8 bytes[4];  // red 255, green 128, blue 0, alpha 255 in the texture's memory layout
    };
    // R10G10B10A2: red 1023 in bits 0..9, green 514 in bits 10..19, alpha 3 in bits 30..31.
    const Uint32 packed = 1023u | (514u << 10) | (3u << 30);
    const Case cases[] = {
        {SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, {0, 128, 255, 255}},
        {SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB, {0, 128, 255, 255}},
        {SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, {255, 128, 0, 255}},
        {SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM_SRGB, {255, 128, 0, 255}},
        {SDL_GPU_TEXTUREFORMAT_R10G10B10A2_UNORM,
         {static_cast<Uint8>(packed), static_cast<Uint8>(packed >> 8), static_cast<Uint8>(packed >> 16),
          static_cast<Uint8>(packed >> 24)}},
    };
    for (const Case& c : cases) {
        const SDL_PixelFormat format = readbackSurfaceFormat(c.texture);
        ASSERT_NE(format, SDL_PIXELFORMAT_UNKNOWN) << "texture format " << c.texture;
        Uint8 pixel[4];
        std::copy(std::begin(c.bytes), std::end(c.bytes), pixel);
        SDL_Surface* s = SDL_CreateSurfaceFrom(1, 1, format, pixel, 4);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        Uint8 r = 0, g = 0, b = 0, a = 0;
        ASSERT_TRUE(SDL_ReadSurfacePixel(s, 0, 0, &r, &g, &b, &a)) << SDL_GetError();
        EXPECT_EQ(r, 255) << "texture format " << c.texture;
        EXPECT_NEAR(g, 128, 1) << "texture format " << c.texture;
        EXPECT_EQ(b, 0) << "texture format " << c.texture;
        EXPECT_EQ(a, 255) << "texture format " << c.texture;
        SDL_DestroySurface(s);
    }
    // The usual swapchain keeps the surface format the savers have always had.
    EXPECT_EQ(readbackSurfaceFormat(SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM), SDL_PIXELFORMAT_ARGB8888);
    for (SDL_GPUTextureFormat other : {SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT, SDL_GPU_TEXTUREFORMAT_R16_UNORM,
                                       SDL_GPU_TEXTUREFORMAT_INVALID}) {
        EXPECT_EQ(readbackSurfaceFormat(other), SDL_PIXELFORMAT_UNKNOWN) << "texture format " << other;
    }
}

}  // namespace
