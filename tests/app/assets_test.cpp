// The pictures made at build time (Assets/generator) and the glyph list they are
// drawn from (Assets/icons.txt).

#include "Assets/generator/icon_list.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Checks the icon list parser, then compares the pictures staged by the build with the list in the
// source tree. The parser tests feed literal text to the parser; the picture tests load a PNG with
// loadPicture, convert it with asRgba and then read bytes through pixel and alphaAt. That order
// matters, because the pixel readers assume four bytes per pixel in R, G, B, A order. SurfacePtr
// owns each surface, and the pointers pixel returns are good only while it lives. As the list and
// the pictures come from different folders, an edited icons.txt needs a fresh build before the
// sheet test can pass.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

std::string stagedAsset(const char* name)
{
    return std::string(STELVANO_STAGE_DIR) + "/Assets/" + name;
}

// Null when the file is missing or cannot be decoded, with the reason left in SDL_GetError.
// Callers therefore assert on the result before they read a size or convert it.
SurfacePtr loadPicture(const char* name)
{
    return SurfacePtr(IMG_Load(stagedAsset(name).c_str()));
}

// A copy in RGBA32 (bytes R, G, B, A) for reading pixels.
SurfacePtr asRgba(SDL_Surface* surface)
{
    return SurfacePtr(SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGBA32));
}

// Rows are stepped by pitch, not by width x 4, because SDL may pad them. There is no bounds check:
// x and y must lie inside the surface.
const Uint8* pixel(const SDL_Surface* surface, int x, int y)
{
    return static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
}

Uint8 alphaAt(const SDL_Surface* surface, int x, int y)
{
    return pixel(surface, x, y)[3];
}

// A file that cannot be opened yields empty text rather than an exception. The sheet test asserts
// that there are entries, so it cannot pass on an unread list. Binary mode hands line endings to
// the parser as they are stored.
icon_list::IconList readIconList()
{
    std::ifstream file(std::string(STELVANO_SOURCE_DIR) + "/Assets/icons.txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return icon_list::parseIconList(text.str());
}

// Every cell the program draws: the control plate and the controls with their
// state variants, the pointer, the logo, the idle icons and the disc button.
const std::set<int> cellsTheProgramDraws = {1,  2,  3,  8,  9,  12, 13, 14, 15, 16, 18, 19, 20, 21, 24,
                                            25, 26, 27, 28, 30, 32, 33, 34, 35, 36, 37, 38, 39, 44};

// The two flags start true and are only ever cleared, so a cell without pixels passes both. That
// is why the coverage count has to be checked as well.
struct CellStats {
    int covered = 0;            // pixels with alpha above 0
    bool borderClear = true;    // the outer two pixel rows and columns are transparent
    bool colourMatches = true;  // every covered pixel has the listed colour
};

// Cells are numbered row by row from the top left. With a grid of 8 on a 1024-pixel sheet, for
// example, a cell is 128 pixels wide and cell 30 is column 6, row 3, starting at x = 768, y = 384.
// A null entry skips the colour check.
CellStats inspectCell(const SDL_Surface* sheet, int index, const icon_list::IconEntry* entry)
{
    const int cellW = sheet->w / icon_list::gridSize;
    const int cellH = sheet->h / icon_list::gridSize;
    const int left = (index % icon_list::gridSize) * cellW;
    const int top = (index / icon_list::gridSize) * cellH;
    CellStats stats;
    for (int y = 0; y < cellH; ++y) {
        for (int x = 0; x < cellW; ++x) {
            const Uint8* p = pixel(sheet, left + x, top + y);
            // The colour bytes of a fully transparent pixel are never seen, so they are not
            // compared.
            if (p[3] == 0) {
                continue;
            }
            ++stats.covered;
            if (x < 2 || y < 2 || x >= cellW - 2 || y >= cellH - 2) {
                stats.borderClear = false;
            }
            // Half-transparent edge pixels must match exactly too, so the sheet has to store plain
            // colours. Colours multiplied by alpha would fail here.
            if (entry && (p[0] != entry->red || p[1] != entry->green || p[2] != entry->blue)) {
                stats.colourMatches = false;
            }
        }
    }
    return stats;
}

}  // namespace

TEST(IconList, ReadsIndexNameCodepointAndOptions)
{
    const icon_list::IconList list = icon_list::parseIconList(
        "# heading comment\n"
        "\n"
        " 2  chevron_left  e5cb   # Previous Image\n"
        "30\tnear_me\tU+E569\tmirror\r\n"
        "34 add_photo 0xe43e colour=1c2d3e scale=0.75 offset=-4,+12 # light background\n");
    ASSERT_EQ(list.error, "");
    ASSERT_EQ(list.entries.size(), 3u);

    EXPECT_EQ(list.entries[0].index, 2);
    EXPECT_EQ(list.entries[0].name, "chevron_left");
    EXPECT_EQ(list.entries[0].codepoint, 0xE5CBu);
    // The first entry gives no options, so this and the next lines pin the defaults: scale 1, no
    // mirroring, and a red value of 255.
    EXPECT_FLOAT_EQ(list.entries[0].scale, 1.0f);
    EXPECT_FALSE(list.entries[0].mirror);
    EXPECT_EQ(list.entries[0].red, 255);
    EXPECT_EQ(list.entries[0].line, 3);

    EXPECT_EQ(list.entries[1].index, 30);
    EXPECT_EQ(list.entries[1].codepoint, 0xE569u);
    EXPECT_TRUE(list.entries[1].mirror);
    EXPECT_EQ(list.entries[1].offsetX, 0);
    EXPECT_EQ(list.entries[1].offsetY, 0);

    EXPECT_EQ(list.entries[2].codepoint, 0xE43Eu);
    EXPECT_FLOAT_EQ(list.entries[2].scale, 0.75f);
    EXPECT_EQ(list.entries[2].red, 0x1c);
    EXPECT_EQ(list.entries[2].green, 0x2d);
    EXPECT_EQ(list.entries[2].blue, 0x3e);
    EXPECT_EQ(list.entries[2].offsetX, -4);
    EXPECT_EQ(list.entries[2].offsetY, 12);
    EXPECT_EQ(list.entries[2].line, 5);
}

TEST(IconList, RejectsBadLinesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* errorStart;
    };
    const Case cases[] = {
        {"64 too_far e5cb\n", "line 1: index '64'"},
        {"-1 negative e5cb\n", "line 1: index '-1'"},
        {"x name e5cb\n", "line 1: index 'x'"},
        {"2 a e5cb\n\n2 b e5cc\n", "line 3: cell 2 is listed twice"},
        {"2 a\n", "line 1: expected"},
        {"2 a g5cb\n", "line 1: 'g5cb' is not a hexadecimal codepoint"},
        {"2 a d800\n", "line 1: 'd800' is not"},
        {"2 a 110000\n", "line 1: '110000' is not"},
        {"2 a e5cb scale=0\n", "line 1: scale"},
        {"2 a e5cb scale=1.6\n", "line 1: scale"},
        {"2 a e5cb scale=big\n", "line 1: scale"},
        {"2 a e5cb colour=12345\n", "line 1: colour"},
        {"2 a e5cb colour=12345z\n", "line 1: colour"},
        {"2 a e5cb offset=3\n", "line 1: offset"},
        {"2 a e5cb offset=3,33\n", "line 1: offset"},
        {"2 a e5cb offset=-33,0\n", "line 1: offset"},
        {"2 a e5cb offset=1,--2\n", "line 1: offset"},
        {"2 a e5cb bold\n", "line 1: unknown option 'bold'"},
    };
    for (const Case& c : cases) {
        const icon_list::IconList list = icon_list::parseIconList(c.text);
        // rfind with position 0 matches only at the start, so the rest of the message may be
        // reworded freely. A line accepted by mistake leaves the error empty, which gives npos and
        // fails.
        EXPECT_EQ(list.error.rfind(c.errorStart, 0), 0u) << "input: " << c.text << "error: " << list.error;
    }
}

// Checks one direction only: a listed cell that is not in the set above is allowed. Each missing
// cell gets its own failure, so one run names them all.
TEST(IconList, ListsEveryCellTheProgramDraws)
{
    const icon_list::IconList list = readIconList();
    ASSERT_EQ(list.error, "");
    std::set<int> listed;
    for (const icon_list::IconEntry& entry : list.entries) {
        listed.insert(entry.index);
    }
    for (int cell : cellsTheProgramDraws) {
        EXPECT_TRUE(listed.count(cell)) << "icons.txt has no glyph for cell " << cell;
    }
}

TEST(Assets, IconSheetHoldsTheListedGlyphsAndNothingElse)
{
    const icon_list::IconList list = readIconList();
    ASSERT_EQ(list.error, "");
    ASSERT_FALSE(list.entries.empty());

    SurfacePtr loaded = loadPicture("AppIcons.png");
    ASSERT_TRUE(loaded) << stagedAsset("AppIcons.png") << ": " << SDL_GetError();
    EXPECT_EQ(loaded->w, 1024);
    EXPECT_EQ(loaded->h, 1024);
    // inspectCell divides the sheet size by the grid with integer division; a remainder would
    // shift the cells and leave a strip at the edge uninspected.
    EXPECT_EQ(loaded->w % icon_list::gridSize, 0);
    EXPECT_EQ(loaded->h % icon_list::gridSize, 0);
    // The renderer draws its disc ring into the sheet only when it decodes to
    // this layout (RGBA bytes); a sheet saved without alpha would lose it.
    EXPECT_EQ(loaded->format, SDL_PIXELFORMAT_RGBA32);

    SurfacePtr sheet = asRgba(loaded.get());
    ASSERT_TRUE(sheet);
    // A null slot means the cell is not listed. The pointers refer into list.entries, so the list
    // must stay unchanged while they are used. The empty error asserted above matters here, since
    // the parser refuses bad and repeated indices.
    const icon_list::IconEntry* byCell[icon_list::cellCount] = {};
    for (const icon_list::IconEntry& entry : list.entries) {
        byCell[entry.index] = &entry;
    }
    const int cellPixels = (sheet->w / icon_list::gridSize) * (sheet->h / icon_list::gridSize);
    for (int cell = 0; cell < icon_list::cellCount; ++cell) {
        const CellStats stats = inspectCell(sheet.get(), cell, byCell[cell]);
        if (!byCell[cell]) {
            EXPECT_EQ(stats.covered, 0) << "cell " << cell << " is not listed but has pixels";
            continue;
        }
        // A fiftieth is 2 percent of the cell: at 128 x 128 pixels, 16384 / 50 = 327, so a glyph
        // needs at least 328 covered pixels.
        EXPECT_GT(stats.covered, cellPixels / 50) << "cell " << cell << " (" << byCell[cell]->name
                                                  << ") is empty or nearly so";
        EXPECT_LT(stats.covered, cellPixels) << "cell " << cell << " is covered edge to edge";
        EXPECT_TRUE(stats.borderClear) << "cell " << cell << " reaches into its neighbours' filtering margin";
        EXPECT_TRUE(stats.colourMatches) << "cell " << cell << " is not drawn in its listed colour";
    }
}

TEST(Assets, PointerTipSitsAtItsHotSpot)
{
    SurfacePtr loaded = loadPicture("AppIcons.png");
    ASSERT_TRUE(loaded) << SDL_GetError();
    SurfacePtr sheet = asRgba(loaded.get());
    ASSERT_TRUE(sheet);
    // The pointer (cell 30) is drawn in a square of toolbar size t centred 9
    // units right of and 16 below the mouse; for the middle size t = 48 the
    // mouse lies at ((t/2 - 9)/t, (t/2 - 16)/t) of the cell. The arrow's tip,
    // its most top-left solid pixel, must be there.
    const int cell = sheet->w / icon_list::gridSize;
    const int left = (30 % icon_list::gridSize) * cell;
    const int top = (30 / icon_list::gridSize) * cell;
    const double t = 48.0;
    // The hot spot is scaled from toolbar units to sheet pixels. With a 128-pixel cell, x = 15 /
    // 48 * 128 = 40 and y = 8 / 48 * 128 = 21.3, each allowed to be 3 pixels off below.
    const double hotX = (t / 2 - 9) / t * cell;
    const double hotY = (t / 2 - 16) / t * cell;
    int tipX = -1, tipY = -1;
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            // The smallest x + y is the pixel nearest the top left corner along the diagonal. On a
            // tie the strict comparison keeps the one scanned first, which is the higher one.
            // Alpha below 128 is taken as edge smoothing, and tipX stays -1 until a solid pixel is
            // found.
            if (alphaAt(sheet.get(), left + x, top + y) >= 128 && (tipX < 0 || x + y < tipX + tipY)) {
                tipX = x;
                tipY = y;
            }
        }
    }
    ASSERT_GE(tipX, 0) << "the pointer cell is empty";
    EXPECT_NEAR(tipX, hotX, 3.0);
    EXPECT_NEAR(tipY, hotY, 3.0);
}

TEST(Assets, SliderKnobIsAFullDisc)
{
    SurfacePtr loaded = loadPicture("CircleIcon.png");
    ASSERT_TRUE(loaded) << stagedAsset("CircleIcon.png") << ": " << SDL_GetError();
    SurfacePtr knob = asRgba(loaded.get());
    ASSERT_TRUE(knob);
    ASSERT_EQ(knob->w, knob->h);
    ASSERT_GE(knob->w, 16);
    const int n = knob->w;
    const int mid = n / 2;

    EXPECT_EQ(alphaAt(knob.get(), mid, mid), 255);
    // With an even width the centre falls between mid - 1 and mid, so the pixels on both sides of
    // it must be opaque.
    EXPECT_EQ(alphaAt(knob.get(), mid - 1, mid - 1), 255);
    for (int x : {0, n - 1}) {
        for (int y : {0, n - 1}) {
            EXPECT_EQ(alphaAt(knob.get(), x, y), 0) << "corner " << x << "," << y;
        }
    }
    // The disc touches every edge: the capsules stretched out of it need a
    // straight, full-height middle column.
    EXPECT_GT(alphaAt(knob.get(), mid, 0), 128);
    EXPECT_GT(alphaAt(knob.get(), mid, n - 1), 128);
    EXPECT_GT(alphaAt(knob.get(), 0, mid), 128);
    EXPECT_GT(alphaAt(knob.get(), n - 1, mid), 128);
    // Anti-aliased edge: along the diagonal the alpha falls from opaque to
    // clear through intermediate values within a couple of pixels.
    int partial = 0;
    // Walks from the top left corner, already known to be clear, to just before the centre. No
    // partial pixel would mean a jagged edge, more than three a blurred one.
    for (int i = 0; i < mid; ++i) {
        const Uint8 a = alphaAt(knob.get(), i, i);
        if (a > 0 && a < 255) {
            ++partial;
        }
    }
    EXPECT_GE(partial, 1);
    EXPECT_LE(partial, 3);
    // White everywhere it covers, so that the tint alone gives its colour.
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Uint8* p = pixel(knob.get(), x, y);
            if (p[3] != 0) {
                // An assertion rather than an expectation, so a wrongly coloured knob stops at its
                // first bad pixel instead of reporting thousands.
                ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
            }
        }
    }
}

TEST(Assets, WindowIconIsDrawn)
{
    SurfacePtr loaded = loadPicture("Stelvano.png");
    ASSERT_TRUE(loaded) << stagedAsset("Stelvano.png") << ": " << SDL_GetError();
    SurfacePtr icon = asRgba(loaded.get());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->w, 256);
    EXPECT_EQ(icon->h, 256);

    int opaque = 0, white = 0;
    for (int y = 0; y < icon->h; ++y) {
        for (int x = 0; x < icon->w; ++x) {
            const Uint8* p = pixel(icon.get(), x, y);
            // Each comparison adds 0 or 1. Only fully opaque pixels count in either total, so
            // white is a subset of opaque.
            opaque += p[3] == 255;
            white += p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    }
    const int total = icon->w * icon->h;
    EXPECT_GT(opaque, total / 2) << "the icon's body is missing";
    EXPECT_GT(white, total / 50) << "the icon's lettering is missing";
    // The upper bound keeps a plain white square from passing: it would satisfy both checks above.
    // At 256 x 256 those ask for more than 32768 opaque and more than 1310 white pixels.
    EXPECT_LT(white, opaque / 2);
}
