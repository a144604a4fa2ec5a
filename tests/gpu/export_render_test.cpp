// Off-screen export renders of real pictures in every export layout, read
// back and checked for their size and for which view lands in which cell.
#include "gpu_fixture.h"
#include "offscreen_draw.h"

#include "render/background.h"
#include "render/export_layout.h"
#include "render/export_render.h"
#include "render/texture_upload.h"

#include <mutex>
#include <vector>

namespace {

// Each source picture is 2 * W by H, so one view is 320 x 180, and the expected export sizes are
// worked out from these two: three half-size views in a row, for instance, are 3 * W / 2 = 480 by
// H / 2 = 90.
constexpr int W = 320;  // content size of the test pictures
constexpr int H = 180;
const Rgb red{255, 0, 0};
const Rgb blue{0, 0, 255};
const Rgb colourHalf{40, 200, 90};
const Rgb depthHalf{128, 128, 128};

// captureLog runs on whichever thread logs, so each access to logLines takes this lock.
std::mutex logMutex;
std::vector<std::string> logLines;

void captureLog(void*, int, SDL_LogPriority, const char* message)
{
    // The text is copied into a string because the message pointer is only good for the length of
    // the call.
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.emplace_back(message);
}

// A colour-plus-depth picture whose colour half has a fully transparent
// left quarter, for the parts of an export the picture leaves empty.
std::string writeHoleRgbd()
{
    SDL_Surface* s = SDL_CreateSurface(2 * W, H, SDL_PIXELFORMAT_ABGR8888);
    // The order of the fills matters: this one covers the whole surface, and the hole and the
    // depth half then overwrite their parts of it.
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, colourHalf[0], colourHalf[1], colourHalf[2], 255));
    const SDL_Rect hole{0, 0, W / 4, H};
    // A fill stores the pixel value without blending, so alpha 0 really ends up in columns 0 to
    // 79.
    SDL_FillSurfaceRect(s, &hole, SDL_MapSurfaceRGBA(s, 0, 0, 0, 0));
    const SDL_Rect depth{W, 0, W, H};
    SDL_FillSurfaceRect(s, &depth, SDL_MapSurfaceRGBA(s, depthHalf[0], depthHalf[1], depthHalf[2], 255));
    // The layout is detected from the file name, so the _rgbd ending is what makes show() find
    // format 2.
    const std::string path = (gpuTestFolder() / "hole_rgbd.png").string();
    EXPECT_TRUE(IMG_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    return path;
}

// Puts the shared renderer into a known state and captures the log around each test. A test shows
// a picture, renders an export into the global exportTexture and reads it back as a surface that
// the test must destroy.
class ExportRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The renderer is a global that outlives a test, and some tests change it, so every value
        // the expected colours rest on is set again here.
        renderer.backgroundMode = 3;
        renderer.stereoStrength = 0.5;
        renderer.depthRange = 0.5;
        renderer.parallaxOffset = 0.0;
        renderer.swapEyes = 0;
        // The eye swap is held in the shader uniforms as well as in the renderer, so both are
        // reset together.
        imageFragmentUniforms.swapEyes = 0;
        helpMessageShown = false;
        {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.clear();
        }
        SDL_SetLogOutputFunction(captureLog, nullptr);
    }
    void TearDown() override
    {
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        // A texture is still here only when a test ended between rendering and reading back.
        // Pointer and size are cleared together so that the next test starts without an export.
        if (exportTexture) SDL_ReleaseGPUTexture(renderer.device, exportTexture);
        exportTexture = nullptr;
        exportTextureWidth = exportTextureHeight = 0;
        helpMessageShown = false;
    }

    // A failed ASSERT returns from this function only; the calling test goes on.
    static void show(const std::string& path, int expectedFormat)
    {
        MediaItem item = makeMediaItem(path);
        ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
        ASSERT_EQ(renderer.stereoFormat, expectedFormat) << path;
    }
    static void showSbs()
    {
        static const std::string path = writeGridPng("pair_sbs.png", 2 * W, H, 2, 1, {red, blue});
        show(path, 3);
    }
    static void showRgbd()
    {
        // The depth half is one even grey, so every colour pixel shifts alike and a synthesised
        // view keeps the flat colour at its centre.
        static const std::string path = writeGridPng("scene_rgbd.png", 2 * W, H, 2, 1, {colourHalf, depthHalf});
        show(path, 2);
    }

    // Renders and reads back one export; null (with a failure) when either step failed.
    static SDL_Surface* exportAs(int format)
    {
        // The null texture asks for the picture on screen; only the batch test hands in one of its
        // own.
        if (renderExport(&renderer, format, nullptr) != 0) {
            ADD_FAILURE() << "renderExport of format " << format << " failed";
            return nullptr;
        }
        SDL_Surface* s = readbackExport(&renderer);
        EXPECT_NE(s, nullptr) << "readbackExport of format " << format;
        return s;
    }

    // Returns the captured lines and empties the list under one lock. Tests also call it just to
    // drop earlier lines, so that the next check sees only what came after.
    static std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return std::exchange(logLines, {});
    }
};

struct CellColour {
    // Fractions let one table serve exports of different sizes: 0.25 is column 160 of a 640 wide
    // export and column 80 of a 320 wide one.
    double fx, fy;  // position as a fraction of the export's width and height
    Rgb colour;
};

TEST_F(ExportRender, StereoPairViewsLandInTheirCells)
{
    showSbs();
    struct Case {
        int format;
        int width, height;
        std::vector<CellColour> cells;
    };
    const Case cases[] = {
        {3, 2 * W, H, {{0.25, 0.5, red}, {0.75, 0.5, blue}}},
        {5, W, H, {{0.25, 0.5, red}, {0.75, 0.5, blue}}},
        {6, W, H, {{0.25, 0.25, red}, {0.75, 0.25, blue}, {0.25, 0.75, blue}, {0.75, 0.75, red}}},
        {7, 3 * W / 2, H / 2, {{1.0 / 6, 0.5, red}, {0.5, 0.5, blue}, {5.0 / 6, 0.5, red}}},
        {4, W, H, {{0.5, 0.5, red}}},
    };
    for (const Case& c : cases) {
        SDL_Surface* s = exportAs(c.format);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->w, c.width) << "format " << c.format;
        EXPECT_EQ(s->h, c.height) << "format " << c.format;
        for (const CellColour& cell : c.cells) {
            // The cast truncates, which may lose a pixel on fractions such as 1.0 / 6. That does
            // no harm, as the points lie well inside their cells: about column 80 of a cell 160
            // wide.
            const int x = static_cast<int>(cell.fx * s->w), y = static_cast<int>(cell.fy * s->h);
            const Rgb got = pixelAt(s, x, y);
            EXPECT_TRUE(near(got, cell.colour))
                << "format " << c.format << " at " << x << "," << y << ": " << describe(got) << " want "
                << describe(cell.colour);
        }
        SDL_DestroySurface(s);
    }
}

TEST_F(ExportRender, AnaglyphTakesRedFromTheLeftViewAndBlueFromTheRight)
{
    showSbs();
    SDL_Surface* s = exportAs(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, W);
    EXPECT_EQ(s->h, H);
    const Rgb got = pixelAt(s, W / 2, H / 2);
    // Left red, right blue: strong red and blue. Eyes exchanged (blue left,
    // red right) would give little of either; one view twice no blue or no red.
    EXPECT_GT(got[0], 150) << describe(got);
    EXPECT_GT(got[2], 200) << describe(got);
    // Neither source colour holds any green, so hardly any may appear in the mix.
    EXPECT_LT(got[1], 60) << describe(got);
    SDL_DestroySurface(s);
}

TEST_F(ExportRender, ColourPlusDepthLayouts)
{
    showRgbd();
    SDL_Surface* flat = exportAs(0);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->w, W);
    EXPECT_EQ(flat->h, H);
    EXPECT_TRUE(near(pixelAt(flat, W / 2, H / 2), colourHalf)) << describe(pixelAt(flat, W / 2, H / 2));
    SDL_DestroySurface(flat);

    SDL_Surface* rgbd = exportAs(2);
    ASSERT_NE(rgbd, nullptr);
    EXPECT_EQ(rgbd->w, 2 * W);
    EXPECT_EQ(rgbd->h, H);
    EXPECT_TRUE(near(pixelAt(rgbd, W / 2, H / 2), colourHalf)) << describe(pixelAt(rgbd, W / 2, H / 2));
    // The depth half covers columns 320 to 639, so 3 * W / 2 = 480 is its centre.
    EXPECT_TRUE(near(pixelAt(rgbd, 3 * W / 2, H / 2), depthHalf)) << describe(pixelAt(rgbd, 3 * W / 2, H / 2));
    SDL_DestroySurface(rgbd);

    // Every view of the side-by-side export is synthesised from the colour.
    SDL_Surface* sbs = exportAs(3);
    ASSERT_NE(sbs, nullptr);
    EXPECT_EQ(sbs->w, 2 * W);
    EXPECT_TRUE(near(pixelAt(sbs, W / 2, H / 2), colourHalf)) << describe(pixelAt(sbs, W / 2, H / 2));
    EXPECT_TRUE(near(pixelAt(sbs, 3 * W / 2, H / 2), colourHalf)) << describe(pixelAt(sbs, 3 * W / 2, H / 2));
    SDL_DestroySurface(sbs);
}

TEST_F(ExportRender, QuiltOfColourPlusDepth)
{
    showRgbd();
    SDL_Surface* s = exportAs(8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 7776);  // 9 views of 864 x 486
    // 8 rows of 486, which with 9 columns makes 72 views.
    EXPECT_EQ(s->h, 3888);
    // The centres of the corner views and of one inside.
    for (const auto& [column, row] : {std::pair{0, 0}, {8, 0}, {0, 7}, {8, 7}, {4, 3}}) {
        // Column 4, row 3 gives x = 3888 and y = 1701. As the picture is one flat colour, this
        // shows that the views are filled, not which view is in which cell.
        const int x = column * 864 + 432, y = row * 486 + 243;
        EXPECT_TRUE(near(pixelAt(s, x, y), colourHalf)) << "view at column " << column << " row " << row << ": "
                                                        << describe(pixelAt(s, x, y));
    }
    SDL_DestroySurface(s);
}

TEST_F(ExportRender, RefusedExportsLogNothing)
{
    struct Case {
        const char* what;
        bool rgbd;
        int format;
        bool helpShown;
    };
    const Case cases[] = {
        {"flat of side by side", false, 0, false},
        {"colour plus depth of side by side", false, 2, false},
        {"quilt of side by side", false, 8, false},
        {"behind a help message", true, 3, true},
    };
    for (const Case& c : cases) {
        if (c.rgbd) showRgbd(); else showSbs();
        helpMessageShown = c.helpShown;
        // Drops whatever showing the picture logged, so that only lines from renderExport count
        // below.
        takeLog();
        EXPECT_EQ(renderExport(&renderer, c.format, nullptr), -1) << c.what;
        // A refused export must not leave a texture behind, or a later readback would take it for
        // a finished rendering.
        EXPECT_EQ(exportTexture, nullptr) << c.what;
        EXPECT_TRUE(takeLog().empty()) << c.what;
        // The last case turns the help message on. Left on, it could cause the refusal below in
        // place of the flat content.
        helpMessageShown = false;
    }
    // Plain 2D content has no views to export.
    show(writeGridPng("flat.png", W, H, 1, 1, {red}), 0);
    EXPECT_EQ(renderExport(&renderer, 3, nullptr), -1);
    // The log was last emptied before the flat picture was shown, so showing it must be silent
    // too.
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(ExportRender, ReadbackTakesTheRenderingOnce)
{
    showSbs();
    ASSERT_EQ(renderExport(&renderer, 3, nullptr), 0);
    SDL_Surface* first = readbackExport(&renderer);
    ASSERT_NE(first, nullptr);
    // The surface declares the texture's own byte order, so red stays red.
    EXPECT_EQ(first->format, readbackSurfaceFormat(swapchainFormat()));
    // Compared exactly, not with near(): full red and blue must come through the export unchanged.
    EXPECT_EQ(pixelAt(first, W / 2, H / 2), red) << describe(pixelAt(first, W / 2, H / 2));
    EXPECT_EQ(pixelAt(first, 3 * W / 2, H / 2), blue) << describe(pixelAt(first, 3 * W / 2, H / 2));
    SDL_DestroySurface(first);
    // Reading back also gives up the texture, which is why the second call below finds nothing.
    EXPECT_EQ(exportTexture, nullptr);

    takeLog();
    EXPECT_EQ(readbackExport(&renderer), nullptr);
    const std::vector<std::string> log = takeLog();
    // An ASSERT, because log[0] is read next.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Export readback requested without a valid rendered texture.");
}

TEST_F(ExportRender, ANewRenderReplacesTheOneNotReadBack)
{
    showSbs();
    ASSERT_EQ(renderExport(&renderer, 3, nullptr), 0);
    // The second layout differs in size, 480 x 90 against 640 x 180, so the size alone tells which
    // rendering came back.
    ASSERT_EQ(renderExport(&renderer, 7, nullptr), 0);
    SDL_Surface* s = readbackExport(&renderer);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 3 * W / 2);
    EXPECT_EQ(s->h, H / 2);
    SDL_DestroySurface(s);
}

TEST_F(ExportRender, EmptyPartsTakeTheBackgroundColour)
{
    show(writeHoleRgbd(), 2);
    struct Case {
        int mode;
        Rgb clear;
    };
    for (const Case& c : {Case{3, {28, 28, 28}}, Case{2, {252, 252, 252}}}) {
        // Set after the picture is shown, so the export has to pick up the mode at render time.
        renderer.backgroundMode = c.mode;
        SDL_Surface* s = exportAs(0);
        ASSERT_NE(s, nullptr);
        // W / 8 = 40 is the middle of the 80 columns wide hole, while W / 2 = 160 below lies well
        // outside it.
        EXPECT_TRUE(near(pixelAt(s, W / 8, H / 2), c.clear, 1)) << "mode " << c.mode << " "
                                                               << describe(pixelAt(s, W / 8, H / 2));
        EXPECT_TRUE(near(pixelAt(s, W / 2, H / 2), colourHalf)) << describe(pixelAt(s, W / 2, H / 2));
        // The export's clear colour is the one the frames go on with.
        EXPECT_NEAR(baseBackgroundColor[0] * 255, c.clear[0], 1);
        SDL_DestroySurface(s);
    }
}

// A picture of its own (the batch export's) is drawn with its own content
// description, whatever is on screen, and with its own depth even while a
// converted video's depth map exists.
TEST_F(ExportRender, AHandedInTextureIsDrawnWithItsOwnDepth)
{
    // The pair on screen is red and blue, so an export drawn from it instead of from the handed-in
    // picture would fail the colour checks.
    showSbs();
    SDL_Surface* picture = SDL_CreateSurface(2 * W, H, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillSurfaceRect(picture, nullptr, SDL_MapSurfaceRGBA(picture, colourHalf[0], colourHalf[1], colourHalf[2], 255));
    const SDL_Rect depth{W, 0, W, H};
    SDL_FillSurfaceRect(picture, &depth, SDL_MapSurfaceRGBA(picture, depthHalf[0], depthHalf[1], depthHalf[2], 255));
    SDL_GPUTexture* own = nullptr;
    ASSERT_EQ(uploadPictureCopyTexture(renderer, picture, &own, "Batch Image Texture"), 0);
    SDL_DestroySurface(picture);
    GpuTexture ownTexture(own);
    // Its content differs from the picture's own grey depth, so the depth half would show it if it
    // were used.
    GpuTexture videoDepth = makeTexture(Picture(8, 8, {1, 1, 1, 1}));
    videoDepthTexture = videoDepth.get();

    // The content description is changed on a copy, which leaves the global renderer describing
    // the pair on screen.
    Renderer content = renderer;
    content.stereoFormat = 2;
    // The size of one half, not of the 2 * W wide texture.
    content.contentSize = {static_cast<float>(W), static_cast<float>(H)};
    const int rendered = renderExport(&content, 2, own);
    SDL_Surface* s = rendered == 0 ? readbackExport(&content) : nullptr;
    // Cleared before an ASSERT can end the test, so that the global does not go on pointing at a
    // texture local to this test.
    videoDepthTexture = nullptr;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 2 * W);
    EXPECT_EQ(s->h, H);
    EXPECT_TRUE(near(pixelAt(s, W / 2, H / 2), colourHalf)) << describe(pixelAt(s, W / 2, H / 2));
    EXPECT_TRUE(near(pixelAt(s, 3 * W / 2, H / 2), depthHalf)) << describe(pixelAt(s, 3 * W / 2, H / 2));
    SDL_DestroySurface(s);
}

TEST_F(ExportRender, WithoutAContextNothingIsDrawn)
{
    Renderer none;
    EXPECT_EQ(renderExport(&none, 3, nullptr), -1);
    EXPECT_EQ(renderExport(nullptr, 3, nullptr), -1);
    const std::vector<std::string> log = takeLog();
    // One line for each of the two calls, unlike the refusals in RefusedExportsLogNothing, which
    // stay silent.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Export render requested without a valid GPU context.");
}

}  // namespace
