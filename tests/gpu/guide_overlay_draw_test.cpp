// The guide overlay drawn by the real frame drawing: alone over the content,
// built ahead of the frames, recomposed on input, and in the side-by-side and
// Color + Depth outputs in both halves.
#include "gpu_fixture.h"

#include "app/app_state.h"
#include "layout/guide_layout.h"
#include "render/guide_compose.h"
#include "render/guide_draw.h"
#include "render/install_paths.h"
#include "render/texture_upload.h"
#include "ui/guide_overlay.h"

namespace {

constexpr int W = 640;
constexpr int H = 360;
const Rgb green{40, 200, 60};
const Rgb darkBackground{20, 20, 20};
const Rgb lightBackground{238, 238, 238};
const Rgb accent{255, 23, 111};
const Rgb depthGrey{192, 192, 192};
const Rgb white{255, 255, 255};

using Frame = std::unique_ptr<SDL_Surface, GuideSurfaceDeleter>;

// One frame of the window in an output mode; backgroundMode 2 is the light scheme.
Frame drawFrame(int mode = OutputNaturalColor, bool fullscreen = false, int backgroundMode = 3)
{
    Frame frame(drawFrameInMode(mode, mode != OutputNaturalColor, fullscreen, 0, backgroundMode, W, H));
    EXPECT_NE(frame, nullptr) << SDL_GetError();
    return frame;
}

// The overlay as the last frame drew it is that of this output, fully built.
bool overlayShown(int mode, bool fullscreen, int backgroundMode)
{
    const GuideOverlayState& s = GuideOverlay::state();
    const int layout = guideStereoLayoutFor(fullscreen, mode);
    const GuideContentNeed need = guideContentNeed(s, W, H, installRootPath() / "Assets", backgroundMode == 2,
                                                   layout, 1.0f);
    return !need.colour && !need.depth && s.stereoLayout == layout && s.drawnWidth == W && !s.dirty;
}

// A frame once its page is built: frames show the background alone while
// the builds they wait for (another page built ahead, then theirs) run.
Frame drawBuiltFrame(int mode = OutputNaturalColor, bool fullscreen = false, int backgroundMode = 3)
{
    Frame frame = drawFrame(mode, fullscreen, backgroundMode);
    for (int i = 0; i < 3 && !overlayShown(mode, fullscreen, backgroundMode); ++i) {
        finishGuidePageBuilds();
        frame = drawFrame(mode, fullscreen, backgroundMode);
    }
    EXPECT_TRUE(overlayShown(mode, fullscreen, backgroundMode));
    return frame;
}

int countNear(SDL_Surface* frame, SDL_Rect area, const Rgb& colour, int tolerance = 14)
{
    return countPixels(frame, area, [&](const Rgb& c) { return near(c, colour, tolerance); });
}

// The sampler spreads thin lines and letters over their neighbours a little:
// thin things are told by their hue.
bool reddish(const Rgb& c)
{
    return c[0] > 100 && c[0] > 2 * c[1] + 20;
}

bool lightGreyish(const Rgb& c)
{
    return std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 8 && c[0] > 100;
}

int countWhere(SDL_Surface* frame, SDL_Rect area, bool (*test)(const Rgb&))
{
    return countPixels(frame, area, [&](const Rgb& c) { return test(c); });
}

// A key pressed while the overlay is open, as the program hands it over.
int pressKey(SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    return GuideOverlay::handleEvent(event, nullptr);
}

SDL_Rect whole()
{
    return {0, 0, W, H};
}

SDL_Rect centreOf(const GuideRect& r, int inset)
{
    return {r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
}

class GuideOverlayDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const std::string picture = writeGridPng("guide_green.png", W, H, 1, 1, {green});
        item_ = makeMediaItem(picture);
        ASSERT_EQ(Renderer::showImage(renderer, item_, nullptr, 11), 0);
        hideGettingStarted = false;
        discardGuidePageBuilds();
        GuideOverlay::release();
        GuideOverlay::open(0);
    }
    void TearDown() override
    {
        finishGuidePageBuilds();
        guideOverlayOpen = false;
        GuideOverlay::state().isOpen = false;
        hideGettingStarted = false;
    }
    MediaItem item_;
};

TEST_F(GuideOverlayDraw, ReplacesTheWholeFrameAndIsBuiltAheadOfTheFrames)
{
    // Without the overlay the picture fills the window's middle.
    guideOverlayOpen = false;
    Frame content = drawFrame();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(near(pixelAt(content.get(), W / 2, H / 2), green)) << describe(pixelAt(content.get(), W / 2, H / 2));

    // The first frame of the open overlay starts the page build and shows the
    // overlay's background alone, without waiting for it.
    GuideOverlay::open(0);
    Frame building = drawFrame();
    ASSERT_NE(building, nullptr);
    EXPECT_EQ(countNear(building.get(), whole(), darkBackground, 2), W * H);

    finishGuidePageBuilds();
    Frame built = drawFrame();
    ASSERT_NE(built, nullptr);
    const GuideOverlayState& s = GuideOverlay::state();
    EXPECT_EQ(s.builtPage, 0);
    EXPECT_FLOAT_EQ(s.buildScale, 1.0f);
    ASSERT_NE(s.contentSurface, nullptr);
    EXPECT_EQ(s.contentSurface->w, W);
    EXPECT_GT(s.maxScroll, 0) << "the five steps are taller than a 360 pixel window";
    EXPECT_EQ(s.linkRects.size(), 2u);
    // Nothing of the content shows; the corners are the overlay's background.
    EXPECT_EQ(countNear(built.get(), whole(), green, 40), 0);
    EXPECT_TRUE(near(pixelAt(built.get(), 2, 2), darkBackground, 2)) << describe(pixelAt(built.get(), 2, 2));
    EXPECT_TRUE(near(pixelAt(built.get(), W - 3, H - 3), darkBackground, 2));
    // The footer button in the accent, with its white label.
    EXPECT_EQ(s.buttonRect, (GuideRect{W - 28 - 112, 360 - 86 + 43 - 22, 112, 44}));
    EXPECT_GT(countNear(built.get(), centreOf(s.buttonRect, 2), accent, 6), s.buttonRect.w * s.buttonRect.h / 2);
    EXPECT_GT(countPixels(built.get(), centreOf(s.buttonRect, 2), [](const Rgb& c) { return c[1] > 120; }), 20);
    // The title's letters in the text colour.
    EXPECT_GT(countNear(built.get(), {0, 120, W, 40}, Rgb{245, 245, 245}, 20), 100);
    // The check box border in the secondary colour, its inside in the background.
    EXPECT_TRUE(lightGreyish(pixelAt(built.get(), 28, s.checkBoxRect.y + 22)));
    EXPECT_TRUE(near(pixelAt(built.get(), 28 + 11, s.checkBoxRect.y + 22), darkBackground, 4));

    // Closed, the frame is the content's again.
    guideOverlayOpen = false;
    Frame after = drawFrame();
    EXPECT_TRUE(near(pixelAt(after.get(), W / 2, H / 2), green));
}

TEST_F(GuideOverlayDraw, InputRecomposesFromTheCachedPageIntoTheSameTexture)
{
    Frame first = drawBuiltFrame();
    GuideOverlayState& s = GuideOverlay::state();
    const SDL_Surface* content = s.contentSurface.get();
    const SDL_GPUTexture* texture = gettingStartedTexture;
    const uint64_t generation = GuideOverlay::generation();
    ASSERT_NE(texture, nullptr);

    // An unchanged overlay is neither recomposed nor uploaded.
    Frame same = drawFrame();
    EXPECT_EQ(GuideOverlay::generation(), generation);

    // The pointer on the check box lights its border up in the accent.
    const GuideWindowSize size{W, H, W, H};
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = static_cast<float>(s.checkBoxRect.x + 4);
    motion.motion.y = static_cast<float>(s.checkBoxRect.y + 22);
    bool hide = false;
    handleGuideEvent(s, motion, size, hide);
    ASSERT_EQ(s.hover, GuideTarget::CheckBox);
    Frame hovered = drawFrame();
    EXPECT_EQ(GuideOverlay::generation(), generation + 1);
    EXPECT_EQ(s.contentSurface.get(), content) << "the page text is not rendered again";
    EXPECT_EQ(gettingStartedTexture, texture) << "the upload reuses the texture";
    EXPECT_TRUE(reddish(pixelAt(hovered.get(), 28, s.checkBoxRect.y + 22)))
        << describe(pixelAt(hovered.get(), 28, s.checkBoxRect.y + 22));
    EXPECT_TRUE(lightGreyish(pixelAt(first.get(), 28, s.checkBoxRect.y + 22)));

    // The stored choice draws the check mark in the accent.
    s.focus = GuideTarget::CheckBox;
    EXPECT_EQ(pressKey(SDLK_SPACE), GuideEventResult::HideToggled);
    EXPECT_TRUE(hideGettingStarted);
    Frame checked = drawFrame();
    const SDL_Rect inside{32, s.checkBoxRect.y + 15, 14, 14};  // clear of the border
    EXPECT_EQ(countWhere(hovered.get(), inside, reddish), 0);
    EXPECT_GT(countWhere(checked.get(), inside, reddish), 25);

    // Scrolled to the end, the footer sentence with its link comes into view
    // and the scroll bar's thumb moves to the bottom of its track.
    pressKey(SDLK_END);
    Frame scrolled = drawFrame();
    EXPECT_EQ(s.scroll, s.maxScroll);
    const int viewHeight = H - 86;
    const GuideRect& link = s.linkRects.front();
    const SDL_Rect linkShown{link.x, link.y - s.scroll, link.w, link.h};
    EXPECT_GT(countWhere(scrolled.get(), linkShown, reddish), 20);
    EXPECT_TRUE(lightGreyish(pixelAt(scrolled.get(), W - 8, viewHeight - 28 - 2)));
    EXPECT_TRUE(near(pixelAt(first.get(), W - 8, viewHeight - 28 - 2), darkBackground, 4));
    EXPECT_TRUE(lightGreyish(pixelAt(first.get(), W - 8, 28 + 2)));
    EXPECT_EQ(s.contentSurface.get(), content);
}

TEST_F(GuideOverlayDraw, ThePageSwitchRebuildsForTheControlGuide)
{
    Frame first = drawBuiltFrame();
    EXPECT_EQ(pressKey(SDLK_F2), GuideEventResult::PageChanged);
    Frame control = drawBuiltFrame();
    const GuideOverlayState& s = GuideOverlay::state();
    EXPECT_EQ(s.builtPage, 1);
    EXPECT_EQ(s.checkBoxRect, GuideRect{});
    // No check box in the footer of the control guide.
    EXPECT_TRUE(near(pixelAt(control.get(), 28, s.buttonRect.y + 22), darkBackground, 4));
    EXPECT_TRUE(lightGreyish(pixelAt(first.get(), 28, s.buttonRect.y + 22)));
}

TEST_F(GuideOverlayDraw, TheOtherPageIsBuiltAheadSoThatASwitchShowsAtOnce)
{
    Frame first = drawBuiltFrame();
    finishGuidePageBuilds();  // the control guide, built ahead
    const SDL_Surface* gettingStarted = GuideOverlay::state().contentSurface.get();
    ASSERT_EQ(pressKey(SDLK_F2), GuideEventResult::PageChanged);
    // The very next frame shows it, with no frame of background alone.
    Frame control = drawFrame();
    const GuideOverlayState& s = GuideOverlay::state();
    EXPECT_EQ(s.builtPage, 1);
    EXPECT_NE(s.contentSurface.get(), gettingStarted);
    EXPECT_EQ(s.checkBoxRect, GuideRect{});
    EXPECT_GT(countNear(control.get(), centreOf(s.buttonRect, 2), accent, 6), s.buttonRect.w * s.buttonRect.h / 2);
    // And back: page 0 is built ahead again in its turn.
    finishGuidePageBuilds();
    ASSERT_EQ(pressKey(SDLK_F1), GuideEventResult::PageChanged);
    Frame back = drawFrame();
    EXPECT_EQ(s.builtPage, 0);
    EXPECT_NE(s.checkBoxRect, GuideRect{});
    EXPECT_GT(countNear(back.get(), centreOf(s.buttonRect, 2), accent, 6), s.buttonRect.w * s.buttonRect.h / 2);
}

TEST_F(GuideOverlayDraw, TheLightBackgroundGivesTheLightScheme)
{
    Frame light = drawBuiltFrame(OutputNaturalColor, false, 2);
    EXPECT_TRUE(GuideOverlay::state().lightScheme);
    EXPECT_TRUE(near(pixelAt(light.get(), 2, 2), lightBackground, 2)) << describe(pixelAt(light.get(), 2, 2));
    EXPECT_GT(countNear(light.get(), {0, 120, W, 40}, Rgb{48, 48, 48}, 20), 100);
}

// The two halves of a side-by-side frame: pixels that differ between them.
int halvesDiffer(SDL_Surface* frame, int tolerance)
{
    int differ = 0;
    for (int y = 0; y < H; y += 2) {
        for (int x = 0; x < W / 2; x += 2) {
            if (!near(pixelAt(frame, x, y), pixelAt(frame, x + W / 2, y), tolerance)) ++differ;
        }
    }
    return differ;
}

TEST_F(GuideOverlayDraw, SideBySideOutputsShowTheOverlayInBothHalves)
{
    struct Case {
        int mode;
        int layout;
        int overlayWidth;
    };
    for (const Case& c : {Case{OutputSbsHalf, GuideStereoLayout::SbsHalf, W},
                          Case{OutputSbsFull, GuideStereoLayout::SbsFull, W / 2}}) {
        GuideOverlay::open(0);
        Frame frame = drawBuiltFrame(c.mode, true);
        ASSERT_NE(frame, nullptr);
        const GuideOverlayState& s = GuideOverlay::state();
        EXPECT_EQ(s.stereoLayout, c.layout);
        ASSERT_NE(s.overlaySurface, nullptr);
        EXPECT_EQ(s.overlaySurface->w, c.overlayWidth);
        // Each half shows the same overlay (the drawn pointer may differ a little).
        EXPECT_LT(halvesDiffer(frame.get(), 24), W * H / 4 / 50) << "mode " << c.mode;
        // The button, squeezed into each half for SBS Half, in its own size for SBS Full.
        const float q = c.layout == GuideStereoLayout::SbsHalf ? 0.5f : 1.0f;
        const int bx = static_cast<int>((s.buttonRect.x + s.buttonRect.w / 2) * q);
        const int by = s.buttonRect.y + 4;
        for (int half : {0, W / 2}) {
            EXPECT_TRUE(near(pixelAt(frame.get(), half + bx, by), accent, 10))
                << "mode " << c.mode << " half " << half << " " << describe(pixelAt(frame.get(), half + bx, by));
        }
        EXPECT_EQ(countNear(frame.get(), whole(), green, 40), 0);
    }
}

TEST_F(GuideOverlayDraw, ColorPlusDepthShowsTheOverlayAsADepthPictureOnTheRight)
{
    // First flat: the switch to Color + Depth keeps the colour page (same
    // width) and builds only its depth picture.
    Frame flat = drawBuiltFrame(OutputNaturalColor, true);
    const SDL_Surface* content = GuideOverlay::state().contentSurface.get();
    Frame frame = drawBuiltFrame(OutputColorDepth, true);
    ASSERT_NE(frame, nullptr);
    const GuideOverlayState& s = GuideOverlay::state();
    EXPECT_EQ(s.stereoLayout, GuideStereoLayout::ColorDepth);
    EXPECT_EQ(s.contentSurface.get(), content);
    ASSERT_NE(s.depthContentSurface, nullptr);
    ASSERT_NE(s.depthOverlaySurface, nullptr);
    const int bx = (s.buttonRect.x + s.buttonRect.w / 2) / 2;
    const int by = s.buttonRect.y + 4;
    EXPECT_TRUE(near(pixelAt(frame.get(), bx, by), accent, 10)) << describe(pixelAt(frame.get(), bx, by));
    EXPECT_TRUE(near(pixelAt(frame.get(), W / 2 + bx, by), white, 6)) << describe(pixelAt(frame.get(), W / 2 + bx, by));
    EXPECT_TRUE(near(pixelAt(frame.get(), 2, 2), darkBackground, 2));
    EXPECT_TRUE(near(pixelAt(frame.get(), W / 2 + 2, 2), depthGrey, 2)) << describe(pixelAt(frame.get(), W / 2 + 2, 2));
    // The depth half holds grey and white only (and their blends).
    const int other = countPixels(frame.get(), {W / 2, 0, W / 2, H}, [](const Rgb& c) {
        return !(c[0] == c[1] && c[1] == c[2] && c[0] >= 190);
    });
    EXPECT_LT(other, W * H / 200);
    // White text in the depth half where the colour half has the title.
    EXPECT_GT(countNear(frame.get(), {W / 2, 120, W / 2, 40}, white, 10), 50);
}

}  // namespace
