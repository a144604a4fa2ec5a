// Build-time tool that draws the program's pictures:
//   make_assets <output folder> <icons.txt> <icon font> <lettering font>
// writes AppIcons.png (the 8 x 8 icon sheet), CircleIcon.png (the round slider
// knob) and Stelvano.png (the window icon) into the output folder. Any font,
// list or file error ends the tool with a message and status 1, so that the
// build stops instead of installing a partial set.

#include "icon_list.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int sheetCellSize = 128;
constexpr float glyphEmSize = 96.0f;  // the em square of every icon glyph, centred in its cell
constexpr int cellMargin = 2;         // kept clear so that filtering never mixes neighbouring cells
constexpr int knobSize = 128;
constexpr int windowIconSize = 256;
constexpr int subsamples = 16;  // per axis, for the coverage of drawn shapes

struct Rgba {
    Uint8 r, g, b, a;
};

// The program's accent colour (0.996, 0.11, 0.408).
constexpr Rgba accent = {254, 28, 104, 255};

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct FontDeleter {
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

// All canvases are RGBA32: bytes R, G, B, A in memory on every platform.
Uint8* pixelAt(SDL_Surface* surface, int x, int y)
{
    return static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
}

const Uint8* pixelAt(const SDL_Surface* surface, int x, int y)
{
    return static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
}

void putPixel(SDL_Surface* surface, int x, int y, Rgba colour)
{
    Uint8* p = pixelAt(surface, x, y);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
}

SurfacePtr makeCanvas(int width, int height, Rgba fill)
{
    SurfacePtr canvas(SDL_CreateSurface(width, height, SDL_PIXELFORMAT_RGBA32));
    if (canvas) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                putPixel(canvas.get(), x, y, fill);
            }
        }
    }
    return canvas;
}

// Takes ownership of `rendered` and gives it back as RGBA32.
SurfacePtr toRgba(SDL_Surface* rendered)
{
    SurfacePtr source(rendered);
    if (!source) {
        return nullptr;
    }
    return SurfacePtr(SDL_ConvertSurface(source.get(), SDL_PIXELFORMAT_RGBA32));
}

Uint8 toByte(float value)
{
    return static_cast<Uint8>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// Source-over of one colour with the given coverage (0..1), in straight alpha.
void blendPixel(SDL_Surface* canvas, int x, int y, Rgba colour, float coverage)
{
    Uint8* p = pixelAt(canvas, x, y);
    const float sa = coverage * colour.a / 255.0f;
    if (sa <= 0.0f) {
        return;
    }
    const float da = p[3] / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    auto mix = [&](Uint8 s, Uint8 d) { return toByte((s * sa + d * da * (1.0f - sa)) / oa); };
    p[0] = mix(colour.r, p[0]);
    p[1] = mix(colour.g, p[1]);
    p[2] = mix(colour.b, p[2]);
    p[3] = toByte(oa * 255.0f);
}

// Paints `colour` through the alpha of `mask` (RGBA32) with its top-left corner
// at (left, top), clipped to `clip`. Returns false when some covered pixel of
// the mask falls outside `clip`.
bool paintMask(SDL_Surface* canvas, const SDL_Surface* mask, int left, int top, Rgba colour,
               const SDL_Rect& clip)
{
    bool inside = true;
    for (int y = 0; y < mask->h; ++y) {
        for (int x = 0; x < mask->w; ++x) {
            const Uint8 alpha = pixelAt(mask, x, y)[3];
            if (alpha == 0) {
                continue;
            }
            const int cx = left + x;
            const int cy = top + y;
            if (cx < clip.x || cy < clip.y || cx >= clip.x + clip.w || cy >= clip.y + clip.h) {
                inside = false;
                continue;
            }
            blendPixel(canvas, cx, cy, colour, alpha / 255.0f);
        }
    }
    return inside;
}

// The smallest rectangle holding every pixel with alpha; empty (w = 0) when none.
SDL_Rect alphaBounds(const SDL_Surface* surface)
{
    int x0 = surface->w, y0 = surface->h, x1 = -1, y1 = -1;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            if (pixelAt(surface, x, y)[3] != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return SDL_Rect{0, 0, 0, 0};
    }
    return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Share of pixel (x, y) that lies inside a shape, from a grid of sample points.
template <typename Inside>
float pixelCoverage(int x, int y, Inside inside)
{
    int hits = 0;
    for (int sy = 0; sy < subsamples; ++sy) {
        for (int sx = 0; sx < subsamples; ++sx) {
            const float px = x + (sx + 0.5f) / subsamples;
            const float py = y + (sy + 0.5f) / subsamples;
            hits += inside(px, py) ? 1 : 0;
        }
    }
    return static_cast<float>(hits) / (subsamples * subsamples);
}

std::string codepointText(Uint32 codepoint)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codepoint));
    return text;
}

bool drawIconSheet(const icon_list::IconList& list, TTF_Font* iconFont, SurfacePtr& sheet,
                   std::string& error)
{
    const int side = icon_list::gridSize * sheetCellSize;
    // Transparent white: filtering at glyph edges then never pulls in a dark fringe.
    sheet = makeCanvas(side, side, Rgba{255, 255, 255, 0});
    if (!sheet) {
        error = std::string("cannot create the icon sheet: ") + SDL_GetError();
        return false;
    }
    for (const icon_list::IconEntry& icon : list.entries) {
        const std::string where =
            "line " + std::to_string(icon.line) + " (" + icon.name + ", " + codepointText(icon.codepoint) + ")";
        if (!TTF_FontHasGlyph(iconFont, icon.codepoint)) {
            error = where + ": the icon font has no such glyph";
            return false;
        }
        if (!TTF_SetFontSize(iconFont, glyphEmSize * icon.scale)) {
            error = where + ": cannot size the icon font: " + SDL_GetError();
            return false;
        }
        SurfacePtr glyph = toRgba(TTF_RenderGlyph_Blended(iconFont, icon.codepoint, SDL_Color{255, 255, 255, 255}));
        if (!glyph) {
            error = where + ": cannot render the glyph: " + SDL_GetError();
            return false;
        }
        if (icon.mirror && !SDL_FlipSurface(glyph.get(), SDL_FLIP_HORIZONTAL)) {
            error = where + ": cannot mirror the glyph: " + SDL_GetError();
            return false;
        }
        if (alphaBounds(glyph.get()).w == 0) {
            error = where + ": the glyph is empty";
            return false;
        }

        const Rgba colour = {icon.red, icon.green, icon.blue, 255};
        const int cellX = (icon.index % icon_list::gridSize) * sheetCellSize;
        const int cellY = (icon.index / icon_list::gridSize) * sheetCellSize;
        // The transparent part of the cell takes the glyph's colour as well.
        for (int y = 0; y < sheetCellSize; ++y) {
            for (int x = 0; x < sheetCellSize; ++x) {
                putPixel(sheet.get(), cellX + x, cellY + y, Rgba{colour.r, colour.g, colour.b, 0});
            }
        }
        // The rendered glyph is its em square; centring that keeps the font's own
        // optical alignment (a minus sign stays at mid-height, for example).
        const int left = cellX + (sheetCellSize - glyph->w) / 2 + icon.offsetX;
        const int top = cellY + (sheetCellSize - glyph->h) / 2 + icon.offsetY;
        const SDL_Rect inner = {cellX + cellMargin, cellY + cellMargin, sheetCellSize - 2 * cellMargin,
                                sheetCellSize - 2 * cellMargin};
        if (!paintMask(sheet.get(), glyph.get(), left, top, colour, inner)) {
            error = where + ": the glyph does not fit its cell; lower its scale";
            return false;
        }
    }
    return true;
}

// A white disc that touches all four edges, for the slider knob and the
// capsules the program stretches out of it.
bool drawSliderKnob(SurfacePtr& knob, std::string& error)
{
    knob = makeCanvas(knobSize, knobSize, Rgba{255, 255, 255, 0});
    if (!knob) {
        error = std::string("cannot create the slider knob: ") + SDL_GetError();
        return false;
    }
    const float centre = knobSize / 2.0f;
    const float radius = knobSize / 2.0f;
    auto inDisc = [&](float px, float py) {
        const float dx = px - centre, dy = py - centre;
        return dx * dx + dy * dy <= radius * radius;
    };
    for (int y = 0; y < knobSize; ++y) {
        for (int x = 0; x < knobSize; ++x) {
            putPixel(knob.get(), x, y, Rgba{255, 255, 255, toByte(255.0f * pixelCoverage(x, y, inDisc))});
        }
    }
    return true;
}

// Window icon: a rounded square in the accent colour with "3D" in white,
// shadowed by a cyan and a deep red copy to the sides like anaglyph fringes.
bool drawWindowIcon(TTF_Font* letteringFont, SurfacePtr& icon, std::string& error)
{
    icon = makeCanvas(windowIconSize, windowIconSize, Rgba{accent.r, accent.g, accent.b, 0});
    if (!icon) {
        error = std::string("cannot create the window icon: ") + SDL_GetError();
        return false;
    }

    const float inset = 8.0f;
    const float cornerRadius = 52.0f;
    const float half = windowIconSize / 2.0f - inset;
    const float centre = windowIconSize / 2.0f;
    auto inRoundedSquare = [&](float px, float py) {
        const float qx = std::max(std::fabs(px - centre) - (half - cornerRadius), 0.0f);
        const float qy = std::max(std::fabs(py - centre) - (half - cornerRadius), 0.0f);
        return qx * qx + qy * qy <= cornerRadius * cornerRadius;
    };
    // A light top edge fading to a slightly deeper bottom, around the accent.
    const Rgba top = {255, 72, 140, 255};
    const Rgba bottom = {230, 14, 84, 255};
    for (int y = 0; y < windowIconSize; ++y) {
        const float t = (y + 0.5f) / windowIconSize;
        const Rgba shade = {toByte(top.r + (bottom.r - top.r) * t), toByte(top.g + (bottom.g - top.g) * t),
                            toByte(top.b + (bottom.b - top.b) * t), 255};
        for (int x = 0; x < windowIconSize; ++x) {
            const float coverage = pixelCoverage(x, y, inRoundedSquare);
            putPixel(icon.get(), x, y, Rgba{shade.r, shade.g, shade.b, toByte(255.0f * coverage)});
        }
    }

    SurfacePtr lettering = toRgba(TTF_RenderText_Blended(letteringFont, "3D", 0, SDL_Color{255, 255, 255, 255}));
    if (!lettering) {
        error = std::string("cannot render the window icon's lettering: ") + SDL_GetError();
        return false;
    }
    // Centre the inked part, not the line box with its ascent and descent.
    const SDL_Rect ink = alphaBounds(lettering.get());
    if (ink.w == 0 || ink.w > 2 * half - 40 || ink.h > 2 * half - 40) {
        error = "the window icon's lettering is empty or too large for the icon";
        return false;
    }
    const int left = static_cast<int>(centre) - ink.x - ink.w / 2;
    const int topEdge = static_cast<int>(centre) - ink.y - ink.h / 2;
    const SDL_Rect whole = {0, 0, windowIconSize, windowIconSize};
    const int fringe = 7;
    paintMask(icon.get(), lettering.get(), left - fringe, topEdge, Rgba{0, 226, 255, 255}, whole);
    paintMask(icon.get(), lettering.get(), left + fringe, topEdge, Rgba{150, 0, 48, 255}, whole);
    paintMask(icon.get(), lettering.get(), left, topEdge, Rgba{255, 255, 255, 255}, whole);
    return true;
}

bool readText(const std::filesystem::path& path, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path.string();
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        error = "cannot read " + path.string();
        return false;
    }
    text = contents.str();
    return true;
}

bool savePng(SDL_Surface* surface, const std::filesystem::path& path, std::string& error)
{
    if (!IMG_SavePNG(surface, path.string().c_str())) {
        error = "cannot save " + path.string() + ": " + SDL_GetError();
        return false;
    }
    return true;
}

FontPtr openFont(const char* path, float size, std::string& error)
{
    FontPtr font(TTF_OpenFont(path, size));
    if (!font) {
        error = std::string("cannot open the font ") + path + ": " + SDL_GetError();
    }
    return font;
}

bool makeAssets(const std::filesystem::path& outputFolder, const std::filesystem::path& iconListPath,
                const char* iconFontPath, const char* letteringFontPath, std::string& error)
{
    std::string listText;
    if (!readText(iconListPath, listText, error)) {
        return false;
    }
    const icon_list::IconList list = icon_list::parseIconList(listText);
    if (!list.error.empty()) {
        error = iconListPath.string() + ", " + list.error;
        return false;
    }
    if (list.entries.empty()) {
        error = iconListPath.string() + " lists no icons";
        return false;
    }

    FontPtr iconFont = openFont(iconFontPath, glyphEmSize, error);
    if (!iconFont) {
        return false;
    }
    FontPtr letteringFont = openFont(letteringFontPath, 132.0f, error);
    if (!letteringFont) {
        return false;
    }

    std::error_code folderError;
    std::filesystem::create_directories(outputFolder, folderError);
    if (folderError) {
        error = "cannot create " + outputFolder.string() + ": " + folderError.message();
        return false;
    }

    SurfacePtr sheet, knob, windowIcon;
    if (!drawIconSheet(list, iconFont.get(), sheet, error)) {
        error = iconListPath.string() + ", " + error;
        return false;
    }
    return savePng(sheet.get(), outputFolder / "AppIcons.png", error) && drawSliderKnob(knob, error) &&
           savePng(knob.get(), outputFolder / "CircleIcon.png", error) &&
           drawWindowIcon(letteringFont.get(), windowIcon, error) &&
           savePng(windowIcon.get(), outputFolder / "Stelvano.png", error);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <output folder> <icons.txt> <icon font> <lettering font>\n",
                     argc > 0 ? argv[0] : "make_assets");
        return 2;
    }
    if (!TTF_Init()) {
        std::fprintf(stderr, "make_assets: cannot start SDL_ttf: %s\n", SDL_GetError());
        return 1;
    }
    std::string error;
    const bool made = makeAssets(argv[1], argv[2], argv[3], argv[4], error);
    TTF_Quit();
    SDL_Quit();
    if (!made) {
        std::fprintf(stderr, "make_assets: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
