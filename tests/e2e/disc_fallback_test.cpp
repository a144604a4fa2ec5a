// Damaged discs in the real program: a Blu-ray whose main feature's first
// clip is missing and a DVD whose default title set has lost its VOBs play
// their next longest title instead of failing whole; a DVD whose title
// table is damaged says "Problem Reading Disc" and the program goes on.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/dvd_disc.h"

#include "colour_checks.h"
#include "disc_fixtures.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"

#include <X11/keysym.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Overwrites the 8-byte header of the title table of a VIDEO_TS.IFO: the
// largest entry count and last byte, which libdvdread cannot survive.
void damageTitleTable(const fs::path& ifo)
{
    std::fstream io(ifo, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char field[4] = {};
    io.seekg(0xC4);
    io.read(reinterpret_cast<char*>(field), 4);
    const std::streamoff table =
        static_cast<std::streamoff>((uint32_t{field[0]} << 24) | (uint32_t{field[1]} << 16) |
                                    (uint32_t{field[2]} << 8) | field[3]) * 2048;
    io.seekp(table);
    const char header[8] = {'\xff', '\xff', 0, 0, '\xff', '\xff', '\xff', '\xff'};
    io.write(header, 8);
}

TEST(DiscFallback, ADiscWithOneUnreadableTitlePlaysItsNextTitle)
{
    const struct Case {
        const char* what;
        fs::path original;
        std::function<void(const fs::path& copy)> damage;
    } cases[] = {
        {"Blu-ray without its main feature's first clip", blurayDisc("disc"),
         [](const fs::path& copy) { fs::remove(copy / "BDMV" / "STREAM" / "00003.m2ts"); }},
        {"DVD without the VOBs of its default title set", dvd_disc::folder(),
         [](const fs::path& copy) { fs::remove(copy / "VIDEO_TS" / "VTS_02_1.VOB"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home("disc-fallback");
        const fs::path disc = home.path / "Damaged";
        fs::copy(c.original, disc, fs::copy_options::recursive);
        c.damage(disc);
        PlayerSession session(home.path, disc, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
        ASSERT_TRUE(session.start("Damaged"));
        EXPECT_TRUE(session.run().waitForLog("playback_first_frame", 30s))
            << session.run().output() << session.run().log();
        const std::string output = session.run().output();
        EXPECT_EQ(output.find("Shown text: Problem Reading Disc"), std::string::npos) << output;
        EXPECT_EQ(output.find("Shown text: Could Not Load Video"), std::string::npos) << output;
    }
}

TEST(DiscFallback, ADamagedDvdTitleTableIsADiscProblemNotACrash)
{
    TempHome home("disc-table");
    const fs::path disc = home.path / "Damaged";
    fs::copy(dvd_disc::folder(), disc, fs::copy_options::recursive);
    damageTitleTable(disc / "VIDEO_TS" / "VIDEO_TS.IFO");
    PlayerSession session(home.path, disc, {}, interfaceProgram);
    ASSERT_TRUE(session.start("Stelvano"));
    EXPECT_TRUE(waitUntil(
        [&] { return session.run().output().find("Shown text: Problem Reading Disc") != std::string::npos; }, 20s))
        << session.run().output() << session.run().log();
    EXPECT_EQ(countRecords(session.run().log(), "video_failed"), 1) << session.run().log();
    // The program still answers: Escape ends it in good order.
    session.input().focus(session.window());
    session.input().tapKey(XK_Escape);
    const auto code = session.run().waitForExit(20s);
    ASSERT_TRUE(code.has_value()) << session.run().output();
    EXPECT_EQ(*code, 0) << session.run().output();
}

}  // namespace
