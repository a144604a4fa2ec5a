// A text subtitle of two lines in the real program: each line is centred in
// the window, the short one as well as the long one. The lines are found in
// the window's pixels as bands of the subtitle's white over a dark picture.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "media_fixtures.h"

#include "colour_checks.h"
#include "player_session.h"
#include "private_display.h"
#include "program_runner.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path tracksProgram = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_tracks_test";
const Colour picture{0, 0, 128};

// 20 s of a dark blue picture under one SubRip cue of two lines, a short
// one over a long one, from 0.5 s to 19.5 s.
fs::path twoLineClip()
{
    const fs::path srt = testMediaInput("subtitle_lines.srt",
                                        "1\n00:00:00,500 --> 00:00:19,500\nHHHH\nHHHHHHHHHHHHHHHHHHHHHHHH\n\n");
    return testMedia("subtitle_lines.mkv",
                     {"-f", "lavfi", "-i", fmt::format("color=c={}:s=384x216:r=24:d=20", hex(picture)), "-i",
                      srt.string(), "-map", "0:v", "-map", "1:s", "-c:v", "libx264", "-preset", "ultrafast",
                      "-pix_fmt", "yuv420p", "-c:s", "srt", "-metadata:s:s:0", "language=eng"});
}

// One line of the subtitle: the rows it covers and its white's horizontal
// extent.
struct TextLine {
    int top = 0;
    int bottom = 0;  // past the last row
    int left = 0;
    int right = 0;  // past the last column
    double centre() const { return (left + right) / 2.0; }
    int width() const { return right - left; }
};

std::string linesText(const std::vector<TextLine>& lines)
{
    std::string text;
    for (const TextLine& l : lines)
        text += fmt::format("[rows {}-{}, columns {}-{}] ", l.top, l.bottom, l.left, l.right);
    return text.empty() ? "none" : text;
}

// The lines of near-white text in the upper half of the window: runs of
// rows with white, split by rows without any.
std::vector<TextLine> whiteLines(PlayerSession& session)
{
    Display* display = session.display().handle();
    const auto [w, h] = session.display().size(session.window());
    const int height = h / 2;
    std::vector<TextLine> lines;
    if (w <= 0 || height <= 0) return lines;
    XImage* image = XGetImage(display, session.window(), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return lines;
    bool inLine = false;
    for (int y = 0; y < height; ++y) {
        int left = w, right = -1;
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const Colour c{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                           static_cast<int>(p & 0xff)};
            if (!closeTo(c, {255, 255, 255}, 40)) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
        }
        if (right < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) lines.push_back({y, y, left, right});
        TextLine& line = lines.back();
        line.bottom = y + 1;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
        inLine = true;
    }
    XDestroyImage(image);
    // Letters are several rows tall: a run of a row or two is no line.
    std::erase_if(lines, [](const TextLine& l) { return l.bottom - l.top < 4; });
    return lines;
}

TEST(SubtitleLines, EachLineOfATwoLineCueIsCentredInTheWindow)
{
    const fs::path clip = twoLineClip();
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("subtitle-lines");
    // A display of the test's own: on the shared one another test's window
    // can take the focus between focusing this window and the key press.
    PrivateXServer server(1920, 1080);
    ASSERT_TRUE(server.ok()) << server.error();
    DisplaySwitch onServer(server.name());
    PlayerSession session(home, clip, {}, tracksProgram);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.waitForCentre(picture, 30s));
    session.input().focus(session.window());
    session.input().tapKey(XK_F7);
    ASSERT_TRUE(waitUntil([&] { return session.run().output().find("Caption track: English") != std::string::npos; },
                          20s))
        << session.run().output();

    // Two lines of text, the short one above the long one.
    std::vector<TextLine> lines;
    const bool twoLines = waitUntil(
        [&] {
            lines = whiteLines(session);
            return lines.size() == 2 && lines[0].width() > 0 && lines[1].width() > 2 * lines[0].width();
        },
        30s, 50ms);
    ASSERT_TRUE(twoLines) << "lines of white seen: " << linesText(lines) << "\n"
                          << session.run().output() << session.run().log();
    const int width = session.display().size(session.window()).first;
    for (const TextLine& line : lines) {
        EXPECT_NEAR(line.centre(), width / 2.0, width * 0.02)
            << "a line of " << line.width() << " pixels in a window " << width << " wide: " << linesText(lines);
    }
}

}  // namespace
