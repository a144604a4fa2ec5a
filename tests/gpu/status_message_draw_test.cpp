// A status message over the picture (helpMessageOverlay): it reads on bright
// pictures, on a dark plate, and shows no icon, unlike the empty view's hint
// with its centre icon.
#include "gpu_fixture.h"

#include "render/text_texture.h"
#include "render/ui_fonts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 360;

// Relative luminance of an sRGB colour, 0..1.
double luminance(const Rgb& c)
{
    auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

struct MessageLook {
    bool found = false;
    double text = 0;   // the brightest pixel of the message
    double behind = 0; // what is between its letters (the median of its box)
};

// The message in the lower half of the frame: the box of the pixels within
// 10% of the brightest there, the brightest pixel and the median of the box
// (letters cover far less than half of it).
MessageLook lookAtMessage(SDL_Surface* frame)
{
    MessageLook look;
    const int top = H / 2 + 8;
    double brightest = 0;
    for (int y = top; y < H; ++y) {
        for (int x = 0; x < W; ++x) brightest = std::max(brightest, luminance(pixelAt(frame, x, y)));
    }
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = top; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (luminance(pixelAt(frame, x, y)) < brightest * 0.9) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (x1 < x0 + 40) return look;  // no line of text there
    std::vector<double> box;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) box.push_back(luminance(pixelAt(frame, x, y)));
    }
    std::nth_element(box.begin(), box.begin() + box.size() / 2, box.end());
    look.found = true;
    look.text = brightest;
    look.behind = box[box.size() / 2];
    return look;
}

class StatusMessageDraw : public ::testing::Test {
protected:
    void TearDown() override
    {
        helpMessageShown = helpMessageOverlay = false;
    }
};

}  // namespace

TEST_F(StatusMessageDraw, ReadsOverBrightPicturesOnAPlateAndHasNoIcon)
{
    ASSERT_NE(helpFont, nullptr);
    struct Case {
        const char* name;
        Rgb picture;
    };
    for (const Case& c : {Case{"white", {255, 255, 255}}, Case{"yellow", {255, 235, 0}}}) {
        SCOPED_TRACE(c.name);
        MediaItem item = makeMediaItem(writeGridPng(std::string("status_") + c.name + ".png", W, H, 1, 1, {c.picture}));
        ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
        renderTextTexture(renderer, "Loading Depth Model, Please Wait", helpFont, &helpTexture, helpTextSize,
                          "Help Texture");
        ASSERT_NE(helpTexture, nullptr);
        SDL_Surface* plain = drawFrameInMode(OutputNone, false, false, 0, 3, W, H);
        ASSERT_NE(plain, nullptr);
        helpMessageOverlay = true;
        SDL_Surface* frame = drawFrameToSurface(renderer, W, H);
        helpMessageOverlay = false;
        ASSERT_NE(frame, nullptr);

        const MessageLook look = lookAtMessage(frame);
        ASSERT_TRUE(look.found) << "no message below the centre";
        EXPECT_GE(contrast(look.text, look.behind), 7.0)
            << "text " << look.text << " over " << look.behind << " (relative luminance)";

        // The centre, where the empty view's icon stands, shows the dimmed
        // picture only: one colour throughout.
        const SDL_Rect centre{W / 2 - 40, H / 2 - 40, 80, 80};
        const Rgb middle = pixelAt(frame, W / 2, H / 2);
        EXPECT_EQ(countPixels(frame, centre, [&](const Rgb& p) { return !near(p, middle, 6); }), 0)
            << "something is drawn at the centre over " << describe(middle);
        EXPECT_FALSE(near(middle, pixelAt(plain, W / 2, H / 2), 20)) << "the picture is dimmed under the message";
        SDL_DestroySurface(plain);
        SDL_DestroySurface(frame);
    }
}

TEST_F(StatusMessageDraw, TheEmptyViewsHintKeepsItsIcon)
{
    ASSERT_NE(iconTexture, nullptr);
    renderTextTexture(renderer, "Drag & Drop, Open File, or Open Disc Folder", helpFont, &helpTexture, helpTextSize,
                      "Help Texture");
    SDL_Surface* frame = drawFrameInMode(OutputNone, false, false, 0, 3, W, H, 0.0f);
    ASSERT_NE(frame, nullptr);
    SDL_DestroySurface(frame);
    helpMessageShown = true;
    frame = drawFrameToSurface(renderer, W, H);
    helpMessageShown = false;
    ASSERT_NE(frame, nullptr);
    auto lit = [](const Rgb& c) { return c[0] > 120 && c[1] > 120 && c[2] > 120; };
    EXPECT_GT(countPixels(frame, {W / 2 - 40, H / 2 - 40, 80, 80}, lit), 30) << "the centre icon";
    SDL_DestroySurface(frame);
}
