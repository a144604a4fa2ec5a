// Export through the real program: a side-by-side (or colour-plus-depth)
// picture on screen, the E key, and the picture file that the save worker
// writes into the "3D Export" folder beside the source, decoded and checked
// cell by cell for the layout and format chosen in the settings.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "anaglyph_mix.h"
#include "colour_checks.h"
#include "program_runner.h"
#include "render/avif_decode.h"
#include "session_records.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;

// Each eye's picture is its own colour with a white patch in one corner: the
// upper-left for the left eye, the lower-right for the right eye. The colour
// tells the eyes apart, the patch shows that a view is upright and whole
// rather than flipped or cut from the other eye. A patch covers its
// quadrant's centre but not the picture's centre.
constexpr int eyeWidth = 480;
constexpr int eyeHeight = 320;
constexpr std::array<int, 3> leftColour{200, 30, 30};
constexpr std::array<int, 3> rightColour{30, 30, 200};
constexpr std::array<int, 3> patchColour{255, 255, 255};

enum class Eye { Left, Right };

void writeSideBySidePicture(const fs::path& path)
{
    SDL_Surface* s = SDL_CreateSurface(2 * eyeWidth, eyeHeight, SDL_PIXELFORMAT_ABGR8888);
    auto fill = [s](int x, int y, int w, int h, const std::array<int, 3>& c) {
        const SDL_Rect r{x, y, w, h};
        SDL_FillSurfaceRect(s, &r, SDL_MapSurfaceRGBA(s, c[0], c[1], c[2], 255));
    };
    fill(0, 0, eyeWidth, eyeHeight, leftColour);
    fill(eyeWidth, 0, eyeWidth, eyeHeight, rightColour);
    const int patchWidth = eyeWidth * 2 / 5, patchHeight = eyeHeight * 2 / 5;
    fill(0, 0, patchWidth, patchHeight, patchColour);
    fill(2 * eyeWidth - patchWidth, eyeHeight - patchHeight, patchWidth, patchHeight, patchColour);
    IMG_SavePNG(s, path.c_str());
    SDL_DestroySurface(s);
}

// The colour of an eye's picture at the centre of a quadrant (0 upper-left,
// 1 upper-right, 2 lower-left, 3 lower-right).
std::array<int, 3> eyeQuadrantColour(Eye eye, int quadrant)
{
    const int patch = eye == Eye::Left ? 0 : 3;
    if (quadrant == patch) return patchColour;
    return eye == Eye::Left ? leftColour : rightColour;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

Surface decodeExport(const fs::path& path)
{
    if (path.extension() == ".avif") return Surface(decodeAvifFile(path.string()));
    return Surface(IMG_Load(path.c_str()));
}

std::array<int, 3> surfacePixel(SDL_Surface* s, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return {r, g, b};
}

// One view of an export: a rectangle of the picture, in fractions of its
// size, that must hold this eye's picture.
struct Cell {
    double x, y, width, height;
    Eye eye;
};

struct ExportCase {
    const char* name;
    const char* source;    // the picture exported; its folder holds no other picture
    int exportFormatItem;  // "Export Format" menu item
    int saveFormatItem;    // "Save Format" menu item: 0 JPG, 1 JXL, 2 AVIF
    const char* sibling;   // a video file in the source's folder, or null
    const char* fileName;
    int width, height;        // of the exported picture
    std::vector<Cell> cells;  // empty for the anaglyph, which mixes the eyes
    // A file named "3D Export" in the source's folder leaves no room there
    // for the export folder.
    bool sourceFolderTaken = false;
};

const std::vector<ExportCase>& exportCases()
{
    static const std::vector<ExportCase> cases = {
        {"SBS Full as JPEG", "beach_sbs.png", 2, 0, nullptr, "beach_sbs.jpg", 2 * eyeWidth, eyeHeight,
         {{0, 0, 0.5, 1, Eye::Left}, {0.5, 0, 0.5, 1, Eye::Right}}},
        {"Free View as JPEG XL", "beach_sbs.png", 4, 1, nullptr, "beach_free_view.jxl", eyeWidth, eyeHeight,
         {{0, 0, 0.5, 0.5, Eye::Left},
          {0.5, 0, 0.5, 0.5, Eye::Right},
          {0, 0.5, 0.5, 0.5, Eye::Right},
          {0.5, 0.5, 0.5, 0.5, Eye::Left}}},
        {"Anaglyph as AVIF", "beach_sbs.png", 0, 2, nullptr, "beach_anaglyph.avif", eyeWidth, eyeHeight, {}},
        // A colour-plus-depth picture exported as one is written as it is
        // shown: the colour half (here the left eye's picture) on the left, the
        // depth half on the right.
        {"Color + Depth as JPEG", "garden_rgbd.png", 1, 0, nullptr, "garden_rgbd.jpg", 2 * eyeWidth, eyeHeight,
         {{0, 0, 0.5, 1, Eye::Left}, {0.5, 0, 0.5, 1, Eye::Right}}},
        // A video of the same name beside it, whose frames would be exported
        // under the same name: the source's own extension goes into the name,
        // so neither export replaces the other.
        {"SBS Half as JPEG beside beach_sbs.mp4", "beach_sbs.png", 3, 0, "beach_sbs.mp4",
         "beach_png_sbs_half_width.jpg", eyeWidth, eyeHeight,
         {{0, 0, 0.5, 1, Eye::Left}, {0.5, 0, 0.5, 1, Eye::Right}}},
    };
    return cases;
}

// Lossy formats move colours a little, never from one eye's colour to another's.
constexpr int colourTolerance = 28;

::testing::AssertionResult cellsHoldTheirEyes(SDL_Surface* s, const std::vector<Cell>& cells)
{
    for (const Cell& cell : cells) {
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const double fx = cell.x + cell.width * (quadrant % 2 == 0 ? 0.25 : 0.75);
            const double fy = cell.y + cell.height * (quadrant < 2 ? 0.25 : 0.75);
            const int x = static_cast<int>(fx * s->w), y = static_cast<int>(fy * s->h);
            const auto wanted = eyeQuadrantColour(cell.eye, quadrant);
            const auto found = surfacePixel(s, x, y);
            if (!closeTo(found, wanted, colourTolerance)) {
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << y << ") the " << (cell.eye == Eye::Left ? "left" : "right")
                       << " eye's " << colourText(wanted) << " was wanted, the file holds " << colourText(found);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A red-cyan Natural Color anaglyph: each quadrant holds the mix of the two
// eyes' colours there (anaglyph_mix.h, from the program's own matrices), so
// eyes exchanged, one eye twice or a wrong matrix show as a wrong colour.
// The quadrants pair the eyes' own colours (upper right, lower left), the left
// eye's white patch (upper left) and the right eye's (lower right).
::testing::AssertionResult isRedCyanAnaglyph(SDL_Surface* s)
{
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const int x = static_cast<int>((quadrant % 2 == 0 ? 0.25 : 0.75) * s->w);
        const int y = static_cast<int>((quadrant < 2 ? 0.25 : 0.75) * s->h);
        const auto wanted =
            naturalAnaglyphMix(eyeQuadrantColour(Eye::Left, quadrant), eyeQuadrantColour(Eye::Right, quadrant));
        const auto found = surfacePixel(s, x, y);
        if (!closeTo(found, wanted, colourTolerance)) {
            return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") the anaglyph " << colourText(wanted)
                                                 << " was wanted, the file holds " << colourText(found);
        }
    }
    return ::testing::AssertionSuccess();
}

// The files in a folder, by name; none when it does not exist.
std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return "[" + text + "]";
}

// How many times the program's output holds `text`.
int occurrences(const std::string& output, const std::string& text)
{
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

// A fresh test home with the case's export settings, and its picture in the
// folder "pictures".
fs::path makeExportHome(const std::string& name, const ExportCase& c)
{
    const fs::path home = makeTempFolder(name);
    fs::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"Export Format\": " << c.exportFormatItem
                                                        << ",\n\"Save Format\": " << c.saveFormatItem << "\n}\n";
    // The user's pictures folder, as the desktop's user-dirs file names it.
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Photos\"\n";
    const fs::path folder = home / "pictures";
    fs::create_directories(folder);
    writeSideBySidePicture(folder / c.source);
    if (c.sourceFolderTaken) std::ofstream(folder / "3D Export") << "not a folder";
    // Only its name matters: it is never opened.
    if (c.sibling) std::ofstream(folder / c.sibling, std::ios::binary) << "not a video";
    return home;
}

// One program run on a case's picture.
class ExportSession {
public:
    ExportSession(const std::string& name, const ExportCase& c)
        : home_(makeExportHome(name, c)), folder_(home_ / "pictures"),
          picture_(folder_ / c.source), run_(stage / "bin" / "stelvano", home_, {picture_.string()}),
          input_(x_.handle())
    {
    }

    // Starts, finds the window and waits until the picture is on screen.
    ::testing::AssertionResult start()
    {
        if (!run_.started()) return ::testing::AssertionFailure() << "the program did not start";
        if (!x_.ok()) return ::testing::AssertionFailure() << "no X display";
        if (!input_.available()) return ::testing::AssertionFailure() << "the X server has no XTEST extension";
        if (!run_.waitForLog("image_ready")) {
            return ::testing::AssertionFailure() << "the picture was not shown\n" << run_.output() << run_.log();
        }
        window_ = x_.findWindow(picture_.filename().string());
        if (!window_) return ::testing::AssertionFailure() << "no window titled " << picture_.filename();
        // Shown, not only loaded: the centre of the window holds one of the eyes' colours.
        std::array<int, 3> centre{};
        const bool shown = waitUntil(
            [&] {
                centre = x_.centrePixel(window_);
                return closeTo(centre, leftColour, 20) || closeTo(centre, rightColour, 20) ||
                       closeTo(centre, patchColour, 20);
            },
            15s);
        if (!shown) {
            return ::testing::AssertionFailure() << "the window shows " << colourText(centre) << "\n" << run_.log();
        }
        // The key would be ignored while a neighbour is pre-loaded; the folder
        // holds no other picture, so none is.
        if (countRecords(run_.log(), "image_decode_start") != 1) {
            return ::testing::AssertionFailure() << "another picture was decoded\n" << run_.log();
        }
        return ::testing::AssertionSuccess();
    }

    void pressExportKey()
    {
        // Other tests' programs on the same display may have taken the focus.
        input_.focus(window_);
        input_.tapKey(XK_e);
    }

    // Waits until the output holds `count` lines saying the export was saved.
    bool waitForSaves(int count, std::chrono::milliseconds timeout = 30s)
    {
        return waitUntil([&] { return occurrences(run_.output(), "Saved export to ") >= count; }, timeout, 50ms);
    }

    ::testing::AssertionResult quit()
    {
        x_.requestClose(window_);
        const auto code = run_.waitForExit(20s);
        if (!code) return ::testing::AssertionFailure() << "the program did not end after its window was closed";
        if (*code != 0) return ::testing::AssertionFailure() << "exit code " << *code << "\n" << run_.output();
        return ::testing::AssertionSuccess();
    }

    fs::path exportFolder() const { return folder_ / "3D Export"; }
    fs::path picturesExportFolder() const { return home_ / "Photos" / "3D Export"; }
    ProgramRun& run() { return run_; }

private:
    fs::path home_, folder_, picture_;
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    Window window_ = 0;
};

TEST(Export, TheEKeyWritesTheShownPictureInTheChosenLayoutAndFormat)
{
    int run = 0;
    for (const ExportCase& c : exportCases()) {
        SCOPED_TRACE(c.name);
        ExportSession session("export-" + std::to_string(run++), c);
        ASSERT_TRUE(session.start());
        session.pressExportKey();
        ASSERT_TRUE(session.waitForSaves(1)) << session.run().output() << session.run().log();

        // The file beside the source, named from it with its tag replaced by
        // the layout's, and nothing else in the folder.
        const fs::path file = session.exportFolder() / c.fileName;
        const std::string output = session.run().output();
        EXPECT_EQ(occurrences(output, "Saved export to " + file.string() + "\n"), 1) << output;
        EXPECT_EQ(fileNames(session.exportFolder()), std::vector<std::string>{c.fileName})
            << joined(fileNames(session.exportFolder()));

        const Surface decoded = decodeExport(file);
        ASSERT_TRUE(decoded) << file << ": " << SDL_GetError();
        EXPECT_EQ(decoded->w, c.width);
        EXPECT_EQ(decoded->h, c.height);
        if (c.cells.empty()) {
            EXPECT_TRUE(isRedCyanAnaglyph(decoded.get()));
        } else {
            EXPECT_TRUE(cellsHoldTheirEyes(decoded.get(), c.cells));
        }
        EXPECT_TRUE(session.quit());
    }
}

TEST(Export, TwoQuickPressesLeaveOneWholeFileUnderTheOneName)
{
    const ExportCase& sbs = exportCases().front();
    ExportSession session("export-twice", sbs);
    ASSERT_TRUE(session.start());
    session.pressExportKey();
    std::this_thread::sleep_for(40ms);
    session.pressExportKey();
    ASSERT_TRUE(session.waitForSaves(2)) << session.run().output() << session.run().log();

    // Both saves went to the same file, the second replacing the first.
    const fs::path file = session.exportFolder() / sbs.fileName;
    const std::string output = session.run().output();
    EXPECT_EQ(occurrences(output, "Saved export to "), 2) << output;
    EXPECT_EQ(occurrences(output, "Saved export to " + file.string() + "\n"), 2) << output;
    EXPECT_EQ(fileNames(session.exportFolder()), std::vector<std::string>{sbs.fileName})
        << joined(fileNames(session.exportFolder()));
    const Surface decoded = decodeExport(file);
    ASSERT_TRUE(decoded) << file << ": " << SDL_GetError();
    EXPECT_EQ(decoded->w, sbs.width);
    EXPECT_EQ(decoded->h, sbs.height);
    EXPECT_TRUE(cellsHoldTheirEyes(decoded.get(), sbs.cells));
    EXPECT_TRUE(session.quit());
}

TEST(Export, WithNoRoomBesideTheSourceThePictureGoesToThePicturesFolder)
{
    ExportCase c = exportCases().front();
    c.sourceFolderTaken = true;
    ExportSession session("export-elsewhere", c);
    ASSERT_TRUE(session.start());
    session.pressExportKey();
    ASSERT_TRUE(session.waitForSaves(1)) << session.run().output() << session.run().log();

    const std::string output = session.run().output();
    EXPECT_NE(output.find("Could not create export directory " + session.exportFolder().string() + ": "),
              std::string::npos)
        << output;
    const fs::path file = session.picturesExportFolder() / c.fileName;
    EXPECT_EQ(occurrences(output, "Saved export to " + file.string() + "\n"), 1) << output;
    EXPECT_EQ(fileNames(session.picturesExportFolder()), std::vector<std::string>{c.fileName})
        << joined(fileNames(session.picturesExportFolder()));
    // The file that took the folder's name is left as it was.
    EXPECT_EQ(readFile(session.exportFolder()), "not a folder");
    const Surface decoded = decodeExport(file);
    ASSERT_TRUE(decoded) << file << ": " << SDL_GetError();
    EXPECT_EQ(decoded->w, c.width);
    EXPECT_EQ(decoded->h, c.height);
    EXPECT_TRUE(cellsHoldTheirEyes(decoded.get(), c.cells));
    EXPECT_TRUE(session.quit());
}

}  // namespace
