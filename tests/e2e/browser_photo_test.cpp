// Photos sent by the browser extension, in the real program: the test plays
// the extension on the bridge socket, with a private session folder. A photo
// request is answered with the program's process id and the photo is shown
// in 3D as the request says (side by side, half width, eyes swapped; a flat
// photo converted through its depth); bad requests get the error reply and
// change nothing on screen or in the runtime folder.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "anaglyph_mix.h"
#include "browser_extension.h"
#include "colour_checks.h"
#include "fullscreen_wm.h"
#include "player_session.h"
#include "test_pictures.h"

#include <fstream>

#include <X11/keysym.h>
#include <optional>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const Colour leftEye{210, 70, 40};
const Colour rightEye{40, 130, 210};
const Colour startColour{90, 90, 90};

fs::path runtimeFolders(const fs::path& home)
{
    return home / ".local" / "share" / "Brevark" / "Stelvano" / "Runtime";
}

// Every file under the program's runtime folders whose name contains `part`.
std::vector<fs::path> runtimeFiles(const fs::path& home, const std::string& part)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(runtimeFolders(home), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().find(part) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

// Whether "WebPhoto-<n>/<file>" was made in a runtime folder.
bool hasPhotoFile(const fs::path& home, int n, const std::string& file)
{
    for (const fs::path& p : runtimeFiles(home, file)) {
        if (p.parent_path().filename() == "WebPhoto-" + std::to_string(n)) return true;
    }
    return false;
}

bool isGrey(const Colour& c)
{
    return std::abs(c[0] - c[1]) <= 6 && std::abs(c[1] - c[2]) <= 6;
}

TEST(BrowserPhoto, PhotosAreShownIn3DAsTheRequestSays)
{
    const fs::path home = makeTempFolder("browser-photo");
    writeSettings(home, 0);
    const fs::path start = home / "start.png";
    ASSERT_TRUE(writeHalvesPng(start, 640, 480, startColour, startColour));
    PlayerSession session(home, start);
    ASSERT_TRUE(session.start("start.png"));
    ASSERT_TRUE(session.waitForCentre(startColour, 30s, 12));
    Extension extension(home, session.run().pid());
    ASSERT_TRUE(extension.socketReady()) << session.run().log();
    const std::string taken = "{\"pid\":" + std::to_string(session.run().pid()) + "}";

    struct Case {
        const char* name;
        std::string format;
        bool swap;
        int width;
        std::string file;  // the photo's file name in its runtime folder
        Colour shown;
    };
    const std::vector<Case> cases = {
        {"side by side", "sbs-full", false, 1600, "Photo_sbs.png", naturalAnaglyphMix(leftEye, rightEye)},
        {"side by side, eyes swapped", "sbs-full", true, 1600, "Photo_sbs.png", naturalAnaglyphMix(rightEye, leftEye)},
        {"half width", "sbs-half", false, 800, "Photo_sbs_half_width.png", naturalAnaglyphMix(leftEye, rightEye)},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = extension.session("case" + std::to_string(count));
        ASSERT_TRUE(writeHalvesPng(dir / "image.png", c.width, 600, leftEye, rightEye));
        // A request made while the previous photo is still loading is told
        // to wait; it is sent again until taken.
        std::optional<std::string> reply;
        ASSERT_TRUE(waitUntil(
            [&] {
                reply = extension.photo(dir, c.format, c.swap);
                return reply == taken;
            },
            20s, 200ms))
            << reply.value_or("no reply");
        ++count;
        EXPECT_TRUE(hasPhotoFile(home, count, c.file));
        EXPECT_TRUE(session.waitForTitle(c.file, 20s));
        EXPECT_TRUE(session.waitForCentre(c.shown, 20s, 30));
    }

    // Bad requests: the error reply, and the photo shown stays.
    const Colour shownNow = cases.back().shown;
    const fs::path notPng = extension.session("bad");
    std::ofstream(notPng / "image.png") << "this is no picture";
    // A good header with its body cut short: only the decode finds it out,
    // and the reply waits for the decode.
    const fs::path cut = extension.session("cut");
    ASSERT_TRUE(writeHalvesPng(cut / "image.png", 1600, 600, leftEye, rightEye));
    fs::resize_file(cut / "image.png", fs::file_size(cut / "image.png") / 2);
    const fs::path noImage = extension.session("empty");
    const fs::path linked = extension.session("linked");
    fs::create_symlink(extension.session("case0") / "image.png", linked / "image.png");
    struct Bad {
        const char* name;
        std::string request;
        std::string reply;
    };
    const std::string invalid = "{\"error\":\"Invalid browser capture request.\"}";
    const std::vector<Bad> bad = {
        {"not a picture",
         "{\"directory\":\"" + notPng.string() + "\",\"format\":\"sbs-full\",\"swap\":false,\"image\":true}",
         "{\"error\":\"Could not decode the browser image.\"}"},
        {"body cut short",
         "{\"directory\":\"" + cut.string() + "\",\"format\":\"sbs-full\",\"swap\":false,\"image\":true}",
         "{\"error\":\"Could not decode the browser image.\"}"},
        {"no image.png", "{\"directory\":\"" + noImage.string() + "\",\"format\":\"2d\",\"swap\":false,\"image\":true}",
         invalid},
        {"image.png a link",
         "{\"directory\":\"" + linked.string() + "\",\"format\":\"2d\",\"swap\":false,\"image\":true}", invalid},
        {"unknown format",
         "{\"directory\":\"" + notPng.string() + "\",\"format\":\"tab\",\"swap\":false,\"image\":true}", invalid},
        {"not JSON", "{\"directory\":", invalid},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(extension.send(b.request), b.reply);
    }
    EXPECT_TRUE(runtimeFiles(home, "WebPhoto-" + std::to_string(count + 1)).empty());
    EXPECT_TRUE(runtimeFiles(home, "WebPhoto-" + std::to_string(count + 2)).empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.display().title(session.window()), cases.back().file);
    EXPECT_TRUE(closeTo(session.centre(), shownNow, 30)) << colourText(session.centre());
    // Nothing of the session folders reaches the event log.
    EXPECT_EQ(session.run().log().find("stelvano-firefox-"), std::string::npos) << session.run().log();

    session.display().requestClose(session.window());
    EXPECT_EQ(session.run().waitForExit(), 0) << session.run().output();
    EXPECT_FALSE(fs::exists(home / "stelvano-browser-0" / (std::to_string(session.run().pid()) + ".sock")));
}

#ifdef STELVANO_CATALOG_EXECUTABLE
// A flat photo ("2d") is converted to 3D through its depth.
TEST(BrowserPhoto, AFlatPhotoIsConvertedTo3D)
{
    const fs::path home = makeTempFolder("browser-photo-mono");
    ASSERT_TRUE(installPlanesModel(home, 4));
    // Xvfb has no window manager, and going fullscreen needs one.
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();
    const fs::path start = home / "start.png";
    ASSERT_TRUE(writeHalvesPng(start, 640, 480, startColour, startColour));
    PlayerSession session(home, start, catalogEnvironment(home), STELVANO_CATALOG_EXECUTABLE);
    ASSERT_TRUE(session.start("start.png"));
    Extension extension(home, session.run().pid());
    ASSERT_TRUE(extension.socketReady()) << session.run().log();

    const fs::path dir = extension.session("mono");
    ASSERT_TRUE(writeHalvesPng(dir / "image.png", 640, 480, leftEye, rightEye));
    EXPECT_EQ(extension.photo(dir, "2d", false), "{\"pid\":" + std::to_string(session.run().pid()) + "}");
    EXPECT_TRUE(session.waitForTitle("Photo_rgb.png", 20s));
    // Its colour-plus-depth picture is made from the photo's file and shown.
    EXPECT_TRUE(waitUntil([&] { return !runtimeFiles(home, "Photo_rgb_").empty(); }, 60s))
        << session.run().output() << session.run().log();
    ASSERT_TRUE(session.run().waitForLog("depth_model_ready size=560 provider=CPU")) << session.run().log();
    ASSERT_TRUE(session.run().waitForLog("depth_file_written result=ready", 30s)) << session.run().log();
    // "Color + Depth" draws in fullscreen: the photo's colour in the left half
    // of the window, its depth (grey, the warm half nearer) in the right half.
    session.input().focus(session.window());
    session.input().tapKey(XK_f);
    ASSERT_TRUE(session.run().waitForLog("fullscreen_event kind=entered", 10s)) << session.run().log();
    Colour colour{}, depthNear{}, depthFar{};
    const bool shown = waitUntil(
        [&] {
            colour = session.colourAt(0.125, 0.5);
            depthNear = session.colourAt(0.625, 0.5);
            depthFar = session.colourAt(0.875, 0.5);
            return closeTo(colour, leftEye, 30) && isGrey(depthNear) && isGrey(depthFar) &&
                   depthNear[0] > depthFar[0] + 100;
        },
        20s);
    EXPECT_TRUE(shown) << "colour " << colourText(colour) << ", depth near " << colourText(depthNear)
                       << ", depth far " << colourText(depthFar) << "\n"
                       << session.run().log();
    session.display().requestClose(session.window());
    EXPECT_EQ(session.run().waitForExit(), 0) << session.run().output();
}

// The centre row of the window, left to right.
std::vector<Colour> centreRow(PlayerSession& session, int width)
{
    std::vector<Colour> row;
    for (int x = 0; x < width; ++x) row.push_back(session.colourAt((x + 0.5) / width, 0.5));
    return row;
}

// How many colours of `row` between the fractions `from` and `to` are close to `wanted`.
int countNear(const std::vector<Colour>& row, double from, double to, const Colour& wanted, int tolerance)
{
    int count = 0;
    for (size_t x = static_cast<size_t>(from * row.size()); x < static_cast<size_t>(to * row.size()); ++x) {
        if (closeTo(row[x], wanted, tolerance)) ++count;
    }
    return count;
}

// A flat photo converted and shown in Natural Color in a window: away from
// the border between the halves both eyes see the same colour; at the border
// the near (warm) half stands out, so the left eye sees it further right
// than the right eye does, and a band between the two shows the warm colour
// to the left eye and the cold one to the right eye (crossed when the
// request swaps the eyes).
TEST(BrowserPhoto, AMonoPhotoIsConvertedAndShownInNaturalColor)
{
    const fs::path home = makeTempFolder("browser-photo-natural");
    // The strongest separation, most of the depth in front of the screen and
    // no parallax offset: the band is 0.054 of the photo's width.
    ASSERT_TRUE(installPlanesModel(home, 0, ",\n\"Separation\": 1.0,\n\"Depth\": 1.0,\n\"Parallax\": 1.0"));
    const fs::path start = home / "start.png";
    ASSERT_TRUE(writeHalvesPng(start, 640, 480, startColour, startColour));
    PlayerSession session(home, start, catalogEnvironment(home), STELVANO_CATALOG_EXECUTABLE);
    ASSERT_TRUE(session.start("start.png"));
    Extension extension(home, session.run().pid());
    ASSERT_TRUE(extension.socketReady()) << session.run().log();
    const std::string taken = "{\"pid\":" + std::to_string(session.run().pid()) + "}";

    struct Case {
        const char* name;
        bool swap;
        Colour band;  // the anaglyph at the border between the halves
    };
    const Case cases[] = {
        {"eyes as sent", false, naturalAnaglyphMix(leftEye, rightEye)},
        {"eyes swapped", true, naturalAnaglyphMix(rightEye, leftEye)},
    };
    const Colour warm = naturalAnaglyphMix(leftEye, leftEye);
    const Colour cold = naturalAnaglyphMix(rightEye, rightEye);
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = extension.session("natural" + std::to_string(count));
        ASSERT_TRUE(writeHalvesPng(dir / "image.png", 640, 480, leftEye, rightEye));
        std::optional<std::string> reply;
        ASSERT_TRUE(waitUntil(
            [&] {
                reply = extension.photo(dir, "2d", c.swap);
                return reply == taken;
            },
            30s, 200ms))
            << reply.value_or("no reply");
        ++count;
        EXPECT_TRUE(hasPhotoFile(home, count, "Photo_rgb.png"));
        EXPECT_TRUE(session.waitForTitle("Photo_rgb.png", 20s));
        // The window is 800 pixels wide and the photo fills its width: the
        // band is about 43 pixels wide around the centre.
        std::vector<Colour> row;
        const bool shown = waitUntil(
            [&] {
                row = centreRow(session, 200);
                return countNear(row, 0.05, 0.4, warm, 30) > 60 && countNear(row, 0.6, 0.95, cold, 30) > 60 &&
                       countNear(row, 0.45, 0.55, c.band, 30) >= 6;
            },
            60s, 100ms);
        std::string seen;
        for (size_t x = 80; x < 120 && x < row.size(); ++x) seen += colourText(row[x]) + " ";
        EXPECT_TRUE(shown) << "around the centre: " << seen << "\n" << session.run().log();
    }
    EXPECT_TRUE(session.run().waitForLog("depth_file_written result=ready", 30s)) << session.run().log();
    session.display().requestClose(session.window());
    EXPECT_EQ(session.run().waitForExit(), 0) << session.run().output();
}
#endif

}  // namespace
