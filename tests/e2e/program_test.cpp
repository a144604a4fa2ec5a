// The real program in a real window: start-up with a picture, closing the
// window, and start-ups that must fail or must show an error.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "program_runner.h"
#include "x_pointer.h"

#include <algorithm>

namespace {

using namespace e2e;

const fs::path stage = STELVANO_STAGE_DIR;

std::string writeSolidPng(const fs::path& folder, const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, r, g, b, 255));
    const std::string path = (folder / name).string();
    IMG_SavePNG(s, path.c_str());
    SDL_DestroySurface(s);
    return path;
}

// The event names of the log's records, in order.
std::vector<std::string> events(const std::string& log)
{
    std::vector<std::string> names;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string ms, level, event;
        if (words >> ms >> level >> event && ms.size() > 2 && ms.substr(ms.size() - 2) == "ms") names.push_back(event);
    }
    return names;
}

bool inOrder(const std::vector<std::string>& names, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& n : names) {
        if (at < wanted.size() && n == wanted[at]) ++at;
    }
    return at == wanted.size();
}

// A copy of the install layout that a test may damage.
fs::path copyOfInstall(const std::string& name)
{
    const fs::path root = makeTempFolder(name) / "install";
    fs::create_directories(root / "bin");
    fs::copy_file(stage / "bin" / "stelvano", root / "bin" / "stelvano");
    fs::copy(stage / "Assets", root / "Assets", fs::copy_options::recursive);
    fs::copy(stage / "Shaders", root / "Shaders", fs::copy_options::recursive);
    fs::create_directories(root / "Runtimes");
    fs::create_directory_symlink(stage / "Runtimes" / "cpu", root / "Runtimes" / "cpu");
    return root;
}

// Waits up to 10 s for the window's centre to show `wanted` (within 8 a
// channel) and checks that it does.
void expectCentreBecomes(XDisplay& x, Window window, const std::array<int, 3>& wanted)
{
    std::array<int, 3> centre{};
    for (int i = 0; i < 100; ++i) {
        centre = x.centrePixel(window);
        if (std::abs(centre[0] - wanted[0]) < 8 && std::abs(centre[1] - wanted[1]) < 8 &&
            std::abs(centre[2] - wanted[2]) < 8)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], wanted[c], 8) << "channel " << c;
}

TEST(Program, ShowsThePictureAndEndsWithSuccessWhenTheWindowIsClosed)
{
    const fs::path home = makeTempFolder("start");
    const std::string picture = writeSolidPng(home, "picture.png", 800, 600, 40, 160, 220);
    ProgramRun run(stage / "bin" / "stelvano", home, {picture});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();

    XDisplay x;
    ASSERT_TRUE(x.ok());
    const Window window = x.findWindow("picture.png");
    ASSERT_NE(window, 0u) << "no window titled with the picture's name";
    // The picture fades in over a few frames; its colour then fills the window's centre.
    expectCentreBecomes(x, window, {40, 160, 220});

    x.requestClose(window);
    const auto code = run.waitForExit();
    ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*code, 0) << run.output();

    const std::string log = run.log();
    EXPECT_EQ(log.rfind("\n=== Stelvano session ===\n", 0), 0u) << log;
    EXPECT_NE(log.find(" INFO app_start version=3.0.6\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" INFO app_quit result=success\n"), std::string::npos) << log;
    EXPECT_TRUE(inOrder(events(log), {"app_start", "image_decode_start", "image_decode_end", "image_ready",
                                      "app_ready", "app_quit", "app_closed"}))
        << log;
}

// A folder given on the command line opens its own first picture, not one
// of the folder it lies in, given as a path of its own or relative to the
// working folder (as "./run.sh media" gives it).
TEST(Program, AFolderOnTheCommandLineShowsItsFirstPicture)
{
    const fs::path home = makeTempFolder("start-folder");
    writeSolidPng(home, "0-beside.png", 800, 600, 40, 200, 60);
    fs::create_directories(home / "media");
    writeSolidPng(home / "media", "b.png", 800, 600, 220, 60, 40);
    writeSolidPng(home / "media", "a.png", 800, 600, 40, 160, 220);
    for (const std::string& given : {(home / "media").string(), std::string("media")}) {
        SCOPED_TRACE(given);
        const fs::path here = fs::current_path();
        fs::current_path(home);
        ProgramRun run(stage / "bin" / "stelvano", home, {given});
        fs::current_path(here);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();
        XDisplay x;
        ASSERT_TRUE(x.ok());
        const Window window = x.findWindow("a.png");
        ASSERT_NE(window, 0u) << "no window titled with the folder's first picture\n" << run.log();
        expectCentreBecomes(x, window, {40, 160, 220});
        EXPECT_EQ(run.log().find("selected_missing"), std::string::npos) << run.log();
        x.requestClose(window);
        const auto code = run.waitForExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << run.output();
    }
}

// A large JPEG opens from a scaled decode first, which cannot hold detail
// finer than its own pixels; the whole picture must replace it. Stripes one
// pixel wide look flat grey in the fitted window either way, but zoomed in
// they show only when the whole picture is drawn.
TEST(Program, ALargeJpegZoomedInAtStartShowsItsFinestDetail)
{
    const fs::path home = makeTempFolder("start-zoom");
    constexpr int W = 3000, H = 2000;  // opens in a window less than half its size
    SDL_Surface* s = SDL_CreateSurface(W, H, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < H; ++y) {
        auto* row = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * static_cast<size_t>(s->pitch);
        for (int x = 0; x < W; ++x) {
            const Uint8 v = (x % 2) ? 255 : 0;
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            row[4 * x + 3] = 255;
        }
    }
    const std::string picture = (home / "stripes.jpg").string();
    ASSERT_TRUE(IMG_SaveJPG(s, picture.c_str(), 95)) << SDL_GetError();
    SDL_DestroySurface(s);

    ProgramRun run(stage / "bin" / "stelvano", home, {picture});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const Window window = x.findWindow("stripes.jpg");
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x.handle(), window, &attributes);
    const int cx = attributes.width / 2, cy = attributes.height / 2;
    // The spread of grey levels along a short row through the centre.
    const auto contrast = [&] {
        int low = 255, high = 0;
        for (int dx = -20; dx < 20; ++dx) {
            const int v = x.pixel(window, cx + dx, cy)[1];
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return high - low;
    };
    int seen = 0;
    for (int i = 0; i < 100 && !(std::abs(x.centrePixel(window)[1] - 128) < 30); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The pointer away from the centre, where its own icon is drawn.
    PointerInput pointer(x.handle());
    pointer.moveTo(window, attributes.width / 4, attributes.height / 4);
    pointer.wheel(20);  // the zoom's upper end: nearly two window pixels a stripe
    for (int i = 0; i < 100 && seen < 120; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = contrast();
    }
    EXPECT_GE(seen, 120) << "the stripes do not show: the scaled first picture was never replaced";
    x.requestClose(window);
    const auto code = run.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run.output();
}

// Start-ups whose install is missing a file the renderer needs, or holds a
// compiled shader of the wrong stage: that one loads, and only the pipeline
// built from it fails. Every installed file is read and every shader made
// before the first frame, so a missing file ends start-up before any frame.
// The pipelines the first frame does not draw with are made behind it; one
// of them that fails ends the program at a frame after the first, with its
// message, as a failed draw.
TEST(Program, StartUpWithAMissingOrBrokenInstalledFileFailsWithItsMessage)
{
    struct Case {
        const char* file;
        const char* replacement;  // null: the file is removed
        const char* message;
        bool withPicture;
        bool afterFirstFrame;  // a pipeline made behind the first frame
    };
    const Case cases[] = {
        {"Shaders/Compiled/Image.frag.spv", nullptr, "Failed To Create Image Fragment Shader.", false, false},
        {"Shaders/Compiled/Sprite.vert.spv", nullptr, "Failed To Create Sprite Vertex Shader.", false, false},
        {"Shaders/Compiled/Lanczos.frag.spv", nullptr, "Failed To Create Lanczos Fragment Shader.", true, false},
        {"Assets/AppIcons.png", nullptr, "Could Not Load Icon Image.", false, false},
        {"Assets/CircleIcon.png", nullptr, "Could Not Load Slider Image.", false, false},
        {"Shaders/Compiled/Lanczos.frag.spv", "Shaders/Compiled/Image.vert.spv", "Failed To Create Lanczos Pipeline.",
         false, true},
        {"Shaders/Compiled/Image.frag.spv", "Shaders/Compiled/Icon.vert.spv", "Failed To Create Image Pipeline.",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path root = copyOfInstall("missing");
        fs::remove(root / c.file);
        if (c.replacement) fs::copy_file(root / c.replacement, root / c.file);
        const fs::path home = root.parent_path() / "home";
        fs::create_directories(home);
        std::vector<std::string> args;
        if (c.withPicture) args.push_back(writeSolidPng(home, "picture.png", 800, 600, 40, 160, 220));
        ProgramRun run(root / "bin" / "stelvano", home, args);
        ASSERT_TRUE(run.started());
        const auto code = run.waitForExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1);
        EXPECT_NE(run.output().find(c.message), std::string::npos) << run.output();
        const std::string log = run.log();
        EXPECT_NE(log.find(" INFO app_quit result=failure\n"), std::string::npos) << log;
        if (c.afterFirstFrame) {
            // The first frame was drawn; the next one needs the broken pipeline.
            EXPECT_NE(run.output().find("Image Draw Failed."), std::string::npos) << run.output();
            EXPECT_NE(log.find(" ERROR app_draw result=failed\n"), std::string::npos) << log;
            EXPECT_TRUE(inOrder(events(log), {"app_start", "app_ready", "app_draw", "app_quit", "app_closed"}))
                << log;
            EXPECT_EQ(log.find("app_init"), std::string::npos) << log;
        } else {
            EXPECT_NE(run.output().find("Could Not Initialize Image."), std::string::npos) << run.output();
            EXPECT_NE(log.find(" ERROR app_init stage=image\n"), std::string::npos) << log;
            EXPECT_TRUE(inOrder(events(log), {"app_start", "app_init", "app_quit", "app_closed"})) << log;
            // Start-up ends there: it never reports ready, and no frame is
            // drawn (a draw that failed would log app_draw).
            EXPECT_EQ(log.find("app_ready"), std::string::npos) << log;
            EXPECT_EQ(log.find("app_draw"), std::string::npos) << log;
        }
        fs::remove_all(root.parent_path());
    }
}

// A start picture that cannot be shown does not stop the program: it starts
// and reports the picture's problem on screen and in the log.
TEST(Program, StartsAndReportsAPictureThatCannotBeShown)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* record;
    };
    // A PNG header declaring 20000 x 100 pixels, and a file that only claims to be a JPEG.
    std::string hugePng("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\0\x64\x08\x06\0\0\0", 29);
    const Case cases[] = {
        {"huge.png", hugePng, "image_decode_end result=failed stage=dimensions"},
        {"broken.jpg", std::string("\xff\xd8\xff\xe0 this is not a picture", 26), "image_decode result=failed"},
    };
    for (const Case& c : cases) {
        const fs::path home = makeTempFolder("bad");
        const fs::path picture = home / c.name;
        std::ofstream(picture, std::ios::binary) << c.bytes;
        ProgramRun run(stage / "bin" / "stelvano", home, {picture.string()});
        ASSERT_TRUE(run.waitForLog("app_ready")) << c.name << run.output() << run.log();
        EXPECT_NE(run.log().find(c.record), std::string::npos) << run.log();
        XDisplay x;
        const Window window = x.findWindow(c.name);
        ASSERT_NE(window, 0u) << c.name;
        x.requestClose(window);
        const auto code = run.waitForExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << run.output();
    }
}

}  // namespace
