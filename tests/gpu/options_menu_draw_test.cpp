// The open options menu drawn by the renderer from its text atlas: the shade
// over the whole window, the chosen item's capsule in the soft accent, the
// hovered item's text in the accent, grey capsules and no texts in the depth
// half of Color + Depth, and nothing of the menu without an atlas.
#include "gpu_fixture.h"

#include "app/app_state.h"
#include "layout/option_entries.h"
#include "layout/theme.h"
#include "render/texture_upload.h"
#include "render/ui_fonts.h"
#include "ui/controls_state.h"
#include "ui/options_menu.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Frames' looks for the menu's atlas until the build asked for has landed,
// every few milliseconds, up to 20 s.
bool awaitMenuAtlas()
{
    for (int i = 0; i < 4000; ++i) {
        pollMenuAtlasBuild(renderer);
        if (!menuAtlasBuildPending()) return true;
        SDL_Delay(5);
    }
    return false;
}

// Holds the atlas worker at the start of its fill until released.
class HeldFill {
public:
    HeldFill()
    {
        setMenuAtlasFillGate([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~HeldFill()
    {
        release();
        setMenuAtlasFillGate(nullptr);
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

constexpr int W = 960;
constexpr int H = 600;
const Rgb background{28, 28, 28};  // the dark background, 0.11 grey
// The shade (black at 0.67) over the background.
const Rgb shaded{9, 9, 9};
// The soft accent (0.996, 0.11, 0.408 at 0.67) over the shade.
const Rgb accentCapsule{173, 22, 73};

bool accentRed(const Rgb& c) { return c[0] > 150 && c[1] < 90 && c[2] < 160; }
// The shade, the capsules and the accent all have little green; white text
// over any of them has much.
bool whiteText(const Rgb& c) { return c[1] > 120 && c[2] > 120; }

class OptionsMenuDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const std::string path = writeGridPng("menu_background.png", 512, 512, 1, 1, {background});
        MediaItem item = makeMediaItem(path);
        ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
        renderer.optionEntries = &optionEntries;
        renderer.optionSelection = &optionSelection;
        renderer.optionHover = &optionHover;
        ASSERT_TRUE(awaitMenuAtlas()) << "start-up asks for the menu's atlas";
        ASSERT_NE(menuTexture, nullptr) << "start-up builds the menu's atlas";
        for (auto& [title, index] : optionHover) index = -1;
        layoutAt(OutputNone, false);
        renderer.optionsOpen = true;
    }
    void TearDown() override
    {
        renderer.optionsOpen = false;
        renderer.optionEntries = nullptr;
        renderer.optionSelection = nullptr;
        renderer.optionHover = nullptr;
        optionSelection = savedSelection;
        optionHover = savedHover;
        renderer.windowPixelSize = {640, 360};
        renderer.outputMode = OutputNone;
        renderer.fullscreen = false;
        layoutOptionsMenu(renderer);
    }
    // The menu laid out for the frame's window and output mode.
    void layoutAt(int mode, bool fullscreen)
    {
        renderer.windowPixelSize = {static_cast<float>(W), static_cast<float>(H)};
        renderer.outputMode = mode;
        renderer.fullscreen = fullscreen;
        menuScrollRequest = menuScroll = 0;
        layoutOptionsMenu(renderer);
    }
    SDL_Surface* draw(int mode = OutputNone, bool fullscreen = false)
    {
        return drawFrameInMode(mode, mode != OutputNone, fullscreen, 0, 3, W, H);
    }
    const OptionEntry& threeDMode() const { return optionEntries[0]; }
    // An item's centre in frame pixels (rows from the top).
    SDL_Point itemPixel(size_t item) const
    {
        const auto& r = threeDMode().itemRects.at(item);
        return {static_cast<int>(r[0]), H - static_cast<int>(r[1])};
    }
    // The item's text rectangle in frame pixels.
    SDL_Rect itemTextArea(size_t item) const
    {
        const auto& r = threeDMode().itemRects.at(item);
        return {static_cast<int>(r[0] - r[3] / 2), H - static_cast<int>(r[1] + r[4] / 2), static_cast<int>(r[3]),
                static_cast<int>(r[4])};
    }

    const std::unordered_map<std::string, int> savedSelection = optionSelection;
    const std::unordered_map<std::string, int> savedHover = optionHover;
};

TEST_F(OptionsMenuDraw, TheMenuShadesTheWindowAndMarksTheChosenItem)
{
    optionSelection["3D Mode"] = 10;  // "Disabled"
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 8, H / 2), shaded, 4)) << describe(pixelAt(f, 8, H / 2));
    EXPECT_TRUE(near(pixelAt(f, W - 8, H - 8), shaded, 4)) << describe(pixelAt(f, W - 8, H - 8));

    // The capsule reaches past the text on both sides of the chosen item;
    // the other items have none.
    const SDL_Point chosen = itemPixel(10);
    for (const int dx : {-50, 50}) {
        EXPECT_TRUE(near(pixelAt(f, chosen.x + dx, chosen.y), accentCapsule, 16))
            << dx << " " << describe(pixelAt(f, chosen.x + dx, chosen.y));
    }
    const SDL_Point other = itemPixel(0);
    EXPECT_TRUE(near(pixelAt(f, other.x - 50, other.y), shaded, 4)) << describe(pixelAt(f, other.x - 50, other.y));

    // Texts come from the atlas: white on the items, none in the accent.
    EXPECT_GT(countPixels(f, itemTextArea(0), whiteText), 20) << "\"Natural Color\"";
    EXPECT_GT(countPixels(f, itemTextArea(10), whiteText), 20) << "\"Disabled\"";
    EXPECT_EQ(countPixels(f, itemTextArea(0), accentRed), 0);
    SDL_DestroySurface(f);

    // Another choice moves the capsule.
    optionSelection["3D Mode"] = 0;
    f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, other.x - 50, other.y), accentCapsule, 16)) << describe(pixelAt(f, other.x - 50, other.y));
    EXPECT_TRUE(near(pixelAt(f, chosen.x - 50, chosen.y), shaded, 4)) << describe(pixelAt(f, chosen.x - 50, chosen.y));
    SDL_DestroySurface(f);
}

// The capsule is the round knob stretched: along its middle row it is the
// accent from one end to the other, with no darker column just inside its
// ends (the squeezed caps sampled past the disc's edge drew one at the left).
TEST_F(OptionsMenuDraw, TheChosenCapsuleIsWholeFromEndToEnd)
{
    optionSelection["3D Mode"] = 10;
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    const SDL_Point chosen = itemPixel(10);
    const int half = static_cast<int>(UiTheme::menuItemWidth(uiSizeClass()) * renderer.displayScale / 2);
    // The capsule's ends: the outermost pixels of the row with more red than
    // the shade, looked for a little beyond its half width.
    int left = -1, right = -1;
    for (int x = chosen.x - half - 8; x <= chosen.x + half + 8; ++x) {
        if (pixelAt(f, x, chosen.y)[0] > 60) {
            if (left < 0) left = x;
            right = x;
        }
    }
    ASSERT_GE(left, 0);
    EXPECT_GE(right - left, 2 * half - 4) << "the capsule spans the item's width";
    // Inside its two edge pixels every pixel beside the text is the accent.
    const SDL_Rect text = itemTextArea(10);
    for (int x = left + 1; x < right; ++x) {
        if (x >= text.x - 2 && x <= text.x + text.w + 2) continue;
        const Rgb c = pixelAt(f, x, chosen.y);
        EXPECT_TRUE(near(c, accentCapsule, 24)) << "x " << x - chosen.x << " " << describe(c);
    }
    SDL_DestroySurface(f);
}

TEST_F(OptionsMenuDraw, TheHoveredItemsTextIsDrawnInTheAccent)
{
    optionSelection["3D Mode"] = 10;
    optionHover["3D Mode"] = 1;
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_GT(countPixels(f, itemTextArea(1), accentRed), 20) << "\"Vivid Color\" hovered";
    EXPECT_EQ(countPixels(f, itemTextArea(1), whiteText), 0);
    EXPECT_EQ(countPixels(f, itemTextArea(2), accentRed), 0);
    SDL_DestroySurface(f);
}

TEST_F(OptionsMenuDraw, TheDepthHalfOfColorPlusDepthShowsGreyCapsulesAndNoText)
{
    layoutAt(OutputColorDepth, true);
    SDL_Surface* f = draw(OutputColorDepth, true);
    ASSERT_NE(f, nullptr);
    // Each half holds the menu squeezed to half width.
    for (const size_t item : {size_t{0}, size_t{5}}) {
        const SDL_Point p = itemPixel(item);
        const int x = W / 2 + p.x / 2;
        const Rgb c = pixelAt(f, x, p.y);
        EXPECT_TRUE(c[0] > 150 && std::abs(c[0] - c[1]) < 6 && std::abs(c[1] - c[2]) < 6) << item << " " << describe(c);
        SDL_Rect text = itemTextArea(item);
        text.x = W / 2 + text.x / 2;
        text.w /= 2;
        // Nothing brighter than the capsule's grey (0.75, about 191) on it.
        EXPECT_EQ(countPixels(f, text, [](const Rgb& px) { return px[0] > 210 || px[1] > 210; }), 0) << item;
        // The colour half draws the texts.
        text.x -= W / 2;
        EXPECT_GT(countPixels(f, text, whiteText), 5) << item;
    }
    SDL_DestroySurface(f);
}

TEST_F(OptionsMenuDraw, WithoutAnAtlasNothingOfTheMenuIsDrawn)
{
    SDL_GPUTexture* atlas = menuTexture;
    menuTexture = nullptr;
    SDL_Surface* f = draw();
    menuTexture = atlas;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 8, H / 2), background, 3)) << describe(pixelAt(f, 8, H / 2));
    const SDL_Point chosen = itemPixel(10);
    EXPECT_TRUE(near(pixelAt(f, chosen.x - 50, chosen.y), background, 3));
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, accentRed), 0);
    EXPECT_EQ(countPixels(f, {0, 0, W, H / 2}, whiteText), 0) << "no titles or items";
    SDL_DestroySurface(f);
}

// Opened before its atlas has come (the worker held mid-build, as at start-up
// with no atlas yet), the menu draws nothing of itself while frames go on;
// once the atlas lands it is laid out anew and shows its entries.
TEST_F(OptionsMenuDraw, AMenuOpenedBeforeItsAtlasShowsItsEntriesOnceItLands)
{
    const float scale = renderer.displayScale;
    {
        HeldFill held;
        releaseTexture(renderer.device, menuTexture);
        renderer.displayScale = 1.5f * scale;  // a font size no build has had
        loadUiFonts(renderer);
        resetMenuTextAtlas();
        renderMenuTextures(renderer);
        ASSERT_TRUE(held.waitEntered());
        layoutAt(OutputNone, false);
        optionSelection["3D Mode"] = 10;

        // Frames while the worker is held: each look returns at once.
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(pollMenuAtlasBuild(renderer));
            EXPECT_TRUE(menuAtlasBuildPending());
            SDL_Surface* f = draw();
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(near(pixelAt(f, 8, H / 2), background, 3)) << describe(pixelAt(f, 8, H / 2));
            EXPECT_EQ(countPixels(f, {0, 0, W, H}, accentRed), 0);
            SDL_DestroySurface(f);
        }
        EXPECT_EQ(menuTexture, nullptr);
        EXPECT_EQ(threeDMode().itemRects.at(0)[3], 0) << "laid out without texts";
    }
    ASSERT_TRUE(awaitMenuAtlas());
    ASSERT_NE(menuTexture, nullptr);
    ASSERT_GT(threeDMode().itemRects.at(0)[3], 0) << "laid out again when the atlas landed";
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 8, H / 2), shaded, 4)) << describe(pixelAt(f, 8, H / 2));
    EXPECT_GT(countPixels(f, itemTextArea(0), whiteText), 20) << "\"Natural Color\"";
    const SDL_Point chosen = itemPixel(10);
    EXPECT_TRUE(near(pixelAt(f, chosen.x - 50, chosen.y), accentCapsule, 16))
        << describe(pixelAt(f, chosen.x - 50, chosen.y));
    SDL_DestroySurface(f);

    renderer.displayScale = scale;
    loadUiFonts(renderer);
    resetMenuTextAtlas();
    renderMenuTextures(renderer);
    ASSERT_TRUE(awaitMenuAtlas());
}

// A relayout for another font size (the display scale changed) asks for a
// new atlas on the worker; until that one has landed the menu keeps drawing
// the one it has, rectangles and pixels together: its texts stay on screen
// and its items keep their hover boxes.
TEST_F(OptionsMenuDraw, ARelayoutKeepsTheMenusTextsUntilItsNewAtlasLands)
{
    const float scale = renderer.displayScale;
    const auto before = menuAtlasPacking().rects;
    SDL_GPUTexture* const texture = menuTexture;
    const float itemWidth = threeDMode().itemRects.at(0)[3];
    ASSERT_GT(itemWidth, 0);
    {
        HeldFill held;
        renderer.displayScale = 1.5f * scale;
        relayoutUi();
        ASSERT_TRUE(held.waitEntered());
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(pollMenuAtlasBuild(renderer));
            EXPECT_EQ(menuAtlasPacking().rects, before) << "the old atlas stays";
            EXPECT_EQ(menuTexture, texture);
            EXPECT_FLOAT_EQ(threeDMode().itemRects.at(0)[3], itemWidth) << "laid out with the old texts";
            SDL_Surface* f = draw();
            ASSERT_NE(f, nullptr);
            EXPECT_GT(countPixels(f, itemTextArea(0), whiteText), 20) << "\"Natural Color\" is still drawn";
            SDL_DestroySurface(f);
        }
    }
    ASSERT_TRUE(awaitMenuAtlas());
    EXPECT_GT(threeDMode().itemRects.at(0)[3], itemWidth) << "the new atlas's larger texts";

    renderer.displayScale = scale;
    relayoutUi();
    ASSERT_TRUE(awaitMenuAtlas());
}

// A new atlas whose pixels cannot be uploaded is not taken: the menu keeps
// the rectangles of the pixels its texture holds. The next relayout for the
// same font puts the built atlas in place once the upload works.
TEST_F(OptionsMenuDraw, AnAtlasThatCannotBeUploadedLeavesTheOldOneWhole)
{
    const float scale = renderer.displayScale;
    const auto before = menuAtlasPacking().rects;
    SDL_GPUTexture* const texture = menuTexture;
    renderer.displayScale = 1.5f * scale;
    relayoutUi();
    // Without a device neither the upload buffer nor the upload can be made.
    SDL_GPUDevice* const device = renderer.device;
    renderer.device = nullptr;
    const bool ended = awaitMenuAtlas();
    renderer.device = device;
    ASSERT_TRUE(ended);
    EXPECT_EQ(menuAtlasPacking().rects, before) << "no rectangles without their pixels";
    EXPECT_EQ(menuTexture, texture);
    layoutAt(OutputNone, false);
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_GT(countPixels(f, itemTextArea(0), whiteText), 20) << "\"Natural Color\" is still drawn";
    SDL_DestroySurface(f);

    relayoutUi();
    EXPECT_FALSE(menuAtlasBuildPending()) << "the atlas built for this font is taken at once";
    EXPECT_GT(menuAtlasPacking().rects.at("Natural Color")[3], before.at("Natural Color")[3]);
    EXPECT_NE(menuTexture, nullptr);

    renderer.displayScale = scale;
    relayoutUi();
    ASSERT_TRUE(awaitMenuAtlas());
}

}  // namespace

namespace {

// The atlas rebuilt the way a relayout does it: emptied, then filled with
// the menu's texts. The same font gives the same atlas (kept from the last
// build, the texture as it was); a larger font gives larger texts.
TEST(OptionsMenuAtlas, ARebuildAfterAResetHoldsEveryTextAgain)
{
    ASSERT_NE(menuFont, nullptr);
    resetMenuTextAtlas();
    ASSERT_NE(menuAtlasSurface(), nullptr);
    EXPECT_EQ(menuAtlasSurface()->w, 1024);
    EXPECT_EQ(menuAtlasSurface()->h, 1024);
    EXPECT_TRUE(menuAtlasPacking().rects.empty());
    renderMenuTextures(renderer);
    ASSERT_TRUE(awaitMenuAtlas());
    const auto first = menuAtlasPacking().rects;
    ASSERT_FALSE(first.empty());
    SDL_GPUTexture* texture = menuTexture;
    ASSERT_NE(texture, nullptr);
    for (const char* text : {"3D Mode", "Disabled", "AI Engine: CPU", "GPU Support:", versionLineTitle}) {
        ASSERT_TRUE(first.contains(text)) << text;
        EXPECT_GT(first.at(text)[2], 0) << text;
        EXPECT_GT(first.at(text)[3], 0) << text;
    }

    resetMenuTextAtlas();
    renderMenuTextures(renderer);
    EXPECT_EQ(menuAtlasPacking().rects, first);
    EXPECT_EQ(menuTexture, texture);

    const float scale = renderer.displayScale;
    renderer.displayScale = 2 * scale;
    loadUiFonts(renderer);
    resetMenuTextAtlas();
    renderMenuTextures(renderer);
    ASSERT_TRUE(awaitMenuAtlas());
    EXPECT_GT(menuAtlasPacking().rects.at("Disabled")[3], first.at("Disabled")[3]) << "a larger font";
    EXPECT_NE(menuTexture, nullptr);

    // A text wider than the atlas doubles its width before it is packed; the
    // texts packed before it keep their places.
    const MenuAtlasRect disabled = menuAtlasPacking().rects.at("Disabled");
    addMenuAtlasText(menuFont, std::string(100, 'W'));
    EXPECT_EQ(menuAtlasPacking().rects.at("Disabled"), disabled);
    EXPECT_GE(menuAtlasSurface()->w, 2048);
    EXPECT_EQ(menuAtlasPacking().width, menuAtlasSurface()->w);

    renderer.displayScale = scale;
    loadUiFonts(renderer);
    resetMenuTextAtlas();
    renderMenuTextures(renderer);
    ASSERT_TRUE(awaitMenuAtlas());
    EXPECT_EQ(menuAtlasPacking().rects, first) << "the first font's atlas again";
}

}  // namespace
