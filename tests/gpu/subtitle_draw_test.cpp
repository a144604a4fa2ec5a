// Subtitles through the renderer: setSubtitle's textures and placement, and
// real frames read back in side-by-side and anaglyph output with the
// subtitle in both eyes' views or over the picture.
#include "gpu_fixture.h"

#include "render/subtitle_texture.h"

#include <SDL3_ttf/SDL_ttf.h>

#include <functional>

namespace {

constexpr int W = 640;
constexpr int H = 360;
const Rgb leftColour{30, 30, 90};   // the left eye's picture
const Rgb rightColour{90, 30, 30};  // the right eye's picture
const Rgb green{0, 255, 0};         // the left eye's caption
const Rgb magenta{255, 0, 255};     // the right eye's caption

// A side-by-side picture (two 640 x 360 views) shown as the program shows it.
MediaItem showSideBySide()
{
    static const std::string path = writeGridPng("subtitle_pair_sbs.png", 2 * W, H, 2, 1, {leftColour, rightColour});
    MediaItem item = makeMediaItem(path);
    EXPECT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    EXPECT_EQ(renderer.stereoFormat, 3);
    return item;
}

MediaItem showFlat()
{
    static const std::string path = writeGridPng("subtitle_flat.png", W, H, 1, 1, {leftColour});
    MediaItem item = makeMediaItem(path);
    EXPECT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    EXPECT_EQ(renderer.stereoFormat, 0);
    return item;
}

// A bitmap subtitle on a canvas with opaque boxes of the given colours
// (canvas rectangles x, y, w, h) inside one bitmap from (x, y), w x h.
std::shared_ptr<VideoSubtitle> bitmapSubtitle(int canvasWidth, int canvasHeight, SDL_Rect bounds,
                                              const std::vector<std::pair<SDL_Rect, Rgb>>& boxes)
{
    auto s = std::make_shared<VideoSubtitle>();
    s->kind = 1;
    s->canvasWidth = canvasWidth;
    s->canvasHeight = canvasHeight;
    s->x = bounds.x;
    s->y = bounds.y;
    s->width = bounds.w;
    s->height = bounds.h;
    s->pixels.assign(static_cast<size_t>(bounds.w) * bounds.h * 4, 0);
    for (const auto& [box, colour] : boxes) {
        for (int y = box.y; y < box.y + box.h; ++y) {
            for (int x = box.x; x < box.x + box.w; ++x) {
                uint8_t* p = &s->pixels[(static_cast<size_t>(y - bounds.y) * bounds.w + (x - bounds.x)) * 4];
                p[0] = static_cast<uint8_t>(colour[0]);
                p[1] = static_cast<uint8_t>(colour[1]);
                p[2] = static_cast<uint8_t>(colour[2]);
                p[3] = 255;
            }
        }
    }
    return s;
}

// Captions at rows 300..340 of a side-by-side video's 1280 x 360 frame: the
// left eye's at columns 100..300, the right eye's at 740..940.
std::shared_ptr<VideoSubtitle> captionPair()
{
    return bitmapSubtitle(2 * W, H, {100, 300, 840, 40},
                          {{{100, 300, 200, 40}, green}, {{740, 300, 200, 40}, magenta}});
}

std::shared_ptr<VideoSubtitle> textSubtitle(const std::string& text)
{
    auto s = std::make_shared<VideoSubtitle>();
    s->text = text;
    return s;
}

void expectCleared()
{
    EXPECT_EQ(subtitleTexture, nullptr);
    EXPECT_EQ(subtitleShadowTexture, nullptr);
    EXPECT_EQ(subtitleSize[0], 0);
    EXPECT_EQ(subtitleSize[1], 0);
    EXPECT_FALSE(subtitleIsBitmap);
    EXPECT_FALSE(subtitleStereoPair);
    EXPECT_EQ(subtitlePosition[0], 0);
    EXPECT_EQ(subtitlePosition[1], 0);
    EXPECT_EQ(subtitleCanvasSize[0], 0);
    EXPECT_EQ(subtitleCanvasSize[1], 0);
}

bool whiteish(const Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }

// Darker than the left eye's picture: where a text's shadow falls on it (the
// text itself only lightens it).
bool shadowed(const Rgb& c) { return c[0] < leftColour[0] && c[2] < leftColour[2] - 8; }

class SubtitleDraw : public ::testing::Test {
protected:
    void SetUp() override { renderer.windowPixelSize = {static_cast<float>(W), static_cast<float>(H)}; }
    void TearDown() override
    {
        setSubtitle(&renderer, nullptr);
        renderer.windowPixelSize = {static_cast<float>(W), static_cast<float>(H)};
    }

    // The picture that `show` puts on screen with the subtitle `text`, whose
    // texture must be made.
    void showText(MediaItem (*show)(), const std::string& text)
    {
        ASSERT_NE(subtitleFont, nullptr);
        show();
        setSubtitle(&renderer, textSubtitle(text));
        ASSERT_NE(subtitleTexture, nullptr);
    }
};

}  // namespace

TEST_F(SubtitleDraw, BitmapStateAndItsStereoPairTest)
{
    showSideBySide();
    setSubtitle(&renderer, captionPair());
    ASSERT_NE(subtitleTexture, nullptr);
    EXPECT_EQ(subtitleShadowTexture, nullptr);
    EXPECT_TRUE(subtitleIsBitmap);
    EXPECT_TRUE(subtitleStereoPair);  // 740 - 299 > 1280 / 8
    EXPECT_EQ(subtitleSize[0], 840);
    EXPECT_EQ(subtitleSize[1], 40);
    EXPECT_EQ(subtitlePosition[0], 100);
    EXPECT_EQ(subtitlePosition[1], 300);
    EXPECT_EQ(subtitleCanvasSize[0], 2 * W);
    EXPECT_EQ(subtitleCanvasSize[1], H);

    // The same bitmap over a flat picture is one caption, not a pair.
    showFlat();
    setSubtitle(&renderer, captionPair());
    ASSERT_NE(subtitleTexture, nullptr);
    EXPECT_FALSE(subtitleStereoPair);

    // Null clears; so does a buffer one byte short, whatever was shown.
    setSubtitle(&renderer, nullptr);
    expectCleared();
    setSubtitle(&renderer, captionPair());
    auto shortBuffer = captionPair();
    shortBuffer->pixels.pop_back();
    setSubtitle(&renderer, shortBuffer);
    expectCleared();
    auto noCanvas = captionPair();
    noCanvas->canvasHeight = 0;
    setSubtitle(&renderer, noCanvas);
    expectCleared();
}

TEST_F(SubtitleDraw, TextStateWrapsAtTheWindowWidth)
{
    ASSERT_NE(subtitleFont, nullptr) << "the subtitle font did not load";
    std::string words;
    for (int i = 0; i < 120; ++i) words += "subtitle ";
    // 95 % of a 1000-pixel window.
    renderer.windowPixelSize = {1000, 600};
    setSubtitle(&renderer, textSubtitle(words));
    ASSERT_NE(subtitleTexture, nullptr);
    ASSERT_NE(subtitleShadowTexture, nullptr);
    EXPECT_FALSE(subtitleIsBitmap);
    // As wide as its widest line, which leaves less room than one more word
    // at the wrap width.
    int wordWidth = 0, wordHeight = 0;
    ASSERT_TRUE(TTF_GetStringSize(subtitleFont, "subtitle ", 0, &wordWidth, &wordHeight));
    EXPECT_LE(subtitleSize[0], 950);
    EXPECT_GT(subtitleSize[0], 950 - wordWidth);
    const float lineHeight = static_cast<float>(TTF_GetFontLineSkip(subtitleFont));
    EXPECT_GT(subtitleSize[1], 3 * lineHeight);
    // A 200-pixel window still wraps at 256.
    renderer.windowPixelSize = {200, 600};
    setSubtitle(&renderer, textSubtitle(words));
    ASSERT_NE(subtitleTexture, nullptr);
    EXPECT_LE(subtitleSize[0], 256);
    EXPECT_GT(subtitleSize[0], 200);

    // An empty text clears like a null subtitle; without a renderer nothing
    // changes.
    setSubtitle(nullptr, textSubtitle(""));
    EXPECT_NE(subtitleTexture, nullptr);
    setSubtitle(&renderer, textSubtitle(""));
    expectCleared();
}

TEST_F(SubtitleDraw, TextSubtitleIsInBothHalvesOfSideBySideOutput)
{
    ASSERT_NO_FATAL_FAILURE(showText(showSideBySide, "HHHH"));
    const int w = static_cast<int>(subtitleSize[0]), h = static_cast<int>(subtitleSize[1]);
    const int s = static_cast<int>(renderer.displayScale);
    SDL_Surface* f = drawFrameInMode(OutputSbsHalf, true, true, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    // Near the top edge (24 s + h from it to the centre), centred in each
    // half, squeezed to half its width; a margin of 3 pixels for the shadow.
    const int top = 24 * s + h / 2 - 3, rows = h + 6;
    const SDL_Rect left{W / 4 - w / 4 - 3, top, w / 2 + 6, rows};
    const SDL_Rect right{3 * W / 4 - w / 4 - 3, top, w / 2 + 6, rows};
    const int inLeft = countPixels(f, left, whiteish), inRight = countPixels(f, right, whiteish);
    EXPECT_GT(inLeft, w * h / 40) << "left half";
    EXPECT_GT(inRight, w * h / 40) << "right half";
    EXPECT_NEAR(inLeft, inRight, inLeft / 5 + 4);
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, whiteish), inLeft + inRight) << "text outside its places";
    // The shadow darkens the picture around the strokes (the text itself
    // only lightens it).
    EXPECT_GT(countPixels(f, left, shadowed), 0);
    // Below the text the picture is untouched.
    EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), leftColour)) << describe(pixelAt(f, W / 4, H / 2));
    SDL_DestroySurface(f);
}

// The first and last columns of the area that hold a whiteish pixel; -1, -1
// when none does.
std::pair<int, int> whiteColumns(SDL_Surface* frame, SDL_Rect area)
{
    int first = -1, last = -1;
    for (int x = area.x; x < area.x + area.w; ++x) {
        if (countPixels(frame, {x, area.y, 1, area.h}, whiteish) == 0) continue;
        if (first < 0) first = x;
        last = x;
    }
    return {first, last};
}

TEST_F(SubtitleDraw, TextSubtitleKeepsItsWidthInEachHalfOfSbsFullOutput)
{
    // Fullscreen SBS Full draws the interface twice as wide into each half
    // and the half squeezes it back: on screen the text is as wide as in 2D.
    ASSERT_NO_FATAL_FAILURE(showText(showFlat, "HHHHHHHH"));
    const int h = static_cast<int>(subtitleSize[1]);
    const int s = static_cast<int>(renderer.displayScale);
    const int top = 24 * s + h / 2 - 3, rows = h + 6;

    SDL_Surface* flat = drawFrameInMode(OutputNone, false, false, 0, 3, W, H);
    ASSERT_NE(flat, nullptr);
    const auto [flatFirst, flatLast] = whiteColumns(flat, {0, top, W, rows});
    SDL_DestroySurface(flat);
    ASSERT_GE(flatFirst, 0) << "no text in 2D output";
    const int width = flatLast - flatFirst + 1;
    EXPECT_GT(width, subtitleSize[0] * 0.7f);
    EXPECT_NEAR((flatFirst + flatLast) / 2.0, W / 2.0, 3);

    SDL_Surface* f = drawFrameInMode(OutputSbsFull, true, true, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    for (int half = 0; half < 2; ++half) {
        const auto [first, last] = whiteColumns(f, {half * W / 2, top, W / 2, rows});
        ASSERT_GE(first, 0) << "half " << half;
        EXPECT_NEAR(last - first + 1, width, 3) << "half " << half;
        EXPECT_NEAR((first + last) / 2.0, half * W / 2 + W / 4.0, 3) << "half " << half;
    }
    // Its shadow is drawn there too.
    EXPECT_GT(countPixels(f, {0, top, W / 2, rows}, shadowed), 0);
    SDL_DestroySurface(f);
}

TEST_F(SubtitleDraw, TextSubtitleIsOverTheAnaglyphPicture)
{
    ASSERT_NO_FATAL_FAILURE(showText(showFlat, "HHHH"));
    const int w = static_cast<int>(subtitleSize[0]), h = static_cast<int>(subtitleSize[1]);
    const int s = static_cast<int>(renderer.displayScale);
    SDL_Surface* f = drawFrameInMode(OutputVividColor, true, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    const SDL_Rect place{W / 2 - w / 2 - 3, 24 * s + h / 2 - 3, w + 6, h + 6};
    const int inPlace = countPixels(f, place, whiteish);
    EXPECT_GT(inPlace, w * h / 20);
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, whiteish), inPlace);
    SDL_DestroySurface(f);
}

TEST_F(SubtitleDraw, StereoPairCaptionsGoToTheirEyesInSideBySideOutput)
{
    showSideBySide();
    setSubtitle(&renderer, captionPair());
    ASSERT_TRUE(subtitleStereoPair);
    // Each half shows its eye's caption where it lies on that eye's picture:
    // canvas columns 100..300 of a view squeezed into 50..150 of the half,
    // rows 300..340.
    struct Case {
        int swapEyes;
        Rgb left, right;
    };
    for (const Case& c : {Case{0, green, magenta}, Case{1, magenta, green}}) {
        SDL_Surface* f = drawFrameInMode(OutputSbsHalf, true, true, c.swapEyes, 3, W, H);
        ASSERT_NE(f, nullptr);
        for (const auto& [x, want] : {std::pair{100, c.left}, std::pair{W / 2 + 100, c.right}}) {
            for (int y : {305, 320, 335}) {
                EXPECT_TRUE(near(pixelAt(f, x, y), want)) << "swap " << c.swapEyes << " at " << x << ", " << y << ": "
                                                          << describe(pixelAt(f, x, y));
            }
            // Outside the caption box: the picture.
            EXPECT_FALSE(near(pixelAt(f, x, 290), want)) << x;
            EXPECT_FALSE(near(pixelAt(f, x + 60, 320), want)) << x;
            EXPECT_FALSE(near(pixelAt(f, x, 345), want)) << x;
        }
        // Neither eye's half shows the other caption.
        auto isColour = [](const Rgb& want) { return [want](const Rgb& p) { return near(p, want, 40); }; };
        EXPECT_EQ(countPixels(f, {0, 0, W / 2, H}, isColour(c.right)), 0);
        EXPECT_EQ(countPixels(f, {W / 2, 0, W / 2, H}, isColour(c.left)), 0);
        SDL_DestroySurface(f);
    }
}

TEST_F(SubtitleDraw, BitmapSubtitleIsOverTheAnaglyphPicture)
{
    // Anaglyph output has one view: the first eye's caption, at its place on
    // that eye's picture (columns 100..300, rows 300..340).
    showSideBySide();
    setSubtitle(&renderer, captionPair());
    SDL_Surface* f = drawFrameInMode(OutputVividColor, true, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 200, 320), green)) << describe(pixelAt(f, 200, 320));
    EXPECT_TRUE(near(pixelAt(f, 110, 305), green)) << describe(pixelAt(f, 110, 305));
    EXPECT_FALSE(near(pixelAt(f, 200, 290), green));
    EXPECT_FALSE(near(pixelAt(f, 320, 320), green));
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, [](const Rgb& p) { return near(p, magenta, 40); }), 0);
    SDL_DestroySurface(f);

    // A flat video's caption over its picture, in its own colours.
    showFlat();
    setSubtitle(&renderer, bitmapSubtitle(W, H, {400, 40, 120, 30}, {{{400, 40, 120, 30}, magenta}}));
    f = drawFrameInMode(OutputVividColor, true, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 460, 55), magenta)) << describe(pixelAt(f, 460, 55));
    EXPECT_FALSE(near(pixelAt(f, 460, 80), magenta));
    SDL_DestroySurface(f);

    // Cleared, the picture is back.
    setSubtitle(&renderer, nullptr);
    f = drawFrameInMode(OutputVividColor, true, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(near(pixelAt(f, 460, 55), magenta));
    SDL_DestroySurface(f);
}

TEST_F(SubtitleDraw, TheIdleScreenIsDrawnIntoEachViewOfSideBySideOutput)
{
    ASSERT_NE(iconTexture, nullptr);
    showFlat();
    SDL_Surface* frame = drawFrameInMode(OutputSbsHalf, true, true, 0, 3, W, H);
    ASSERT_NE(frame, nullptr);
    SDL_DestroySurface(frame);
    // The same frame on the idle screen: the centre icon and the help
    // message, once in the middle of each half and not across the middle.
    helpMessageShown = true;
    frame = drawFrameToSurface(renderer, W, H);
    helpMessageShown = false;
    ASSERT_NE(frame, nullptr);
    auto lit = [](const Rgb& c) { return c[0] > 120 && c[1] > 120 && c[2] > 120; };
    const int band = H / 2 - 60;
    const int left = countPixels(frame, {W / 4 - 60, band, 120, 120}, lit);
    const int right = countPixels(frame, {3 * W / 4 - 60, band, 120, 120}, lit);
    EXPECT_GT(left, 30);
    EXPECT_NEAR(left, right, left / 10 + 4);
    EXPECT_EQ(countPixels(frame, {W / 2 - 20, 0, 40, H}, lit), 0);
    SDL_DestroySurface(frame);
}
