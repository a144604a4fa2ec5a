#pragma once
// The DVD that tests/disc/make_dvd_fixture.sh authors at build time, and
// what the tests know of it.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#ifndef STELVANO_DVD_FIXTURE_DIR
#define STELVANO_DVD_FIXTURE_DIR "/tmp/stelvano_dvd_fixture"
#endif

namespace dvd_disc {

inline std::filesystem::path dir() { return STELVANO_DVD_FIXTURE_DIR; }
inline std::filesystem::path folder() { return dir() / "DVD"; }
inline std::filesystem::path iso() { return dir() / "dvd.iso"; }
// The disc of one title made of two clips whose timestamps each start near
// 0: a red band for 8 s, then a blue one for 6 s.
inline std::filesystem::path joinedFolder() { return dir() / "JOINED"; }
inline std::filesystem::path joinedIso() { return dir() / "joined.iso"; }
constexpr double kJoinedFirstCell = 8.0;
constexpr double kJoinedLength = 14.0;
inline std::filesystem::path vob(int titleSet)
{
    return folder() / "VIDEO_TS" / ("VTS_0" + std::to_string(titleSet) + "_1.VOB");
}

// One title as the script authors it.
struct Title {
    int titleSet;
    int vtsTitle;
    double seconds;
    std::vector<double> chapterMarks;  // the chapter points asked of dvdauthor
    std::vector<std::string> languages;
    bool commentary;
    std::string subpictureLanguage;  // its one subpicture stream's, "" for none
    std::array<int, 3> colour;       // RGB of the band across the middle of its pictures
};

inline const std::vector<Title>& titles()
{
    static const std::vector<Title> table = {
        {1, 1, 3.0, {0}, {"en", "de"}, false, "", {0xE6, 0x32, 0x28}},
        {1, 2, 12.0, {0, 3, 6, 9}, {"en", "de"}, false, "en", {0x28, 0xBE, 0x3C}},
        {1, 3, 5.0, {0, 2}, {"en", "de"}, false, "", {0x32, 0x5A, 0xE6}},
        {1, 4, 2.0, {0}, {"en", "de"}, false, "", {0xE6, 0xD2, 0x28}},
        {2, 1, 7.0, {0, 3}, {"fr", "es"}, true, "", {0x28, 0xD2, 0xD2}},
        {2, 2, 4.0, {0}, {"fr", "es"}, true, "", {0xFA, 0x8C, 0x1E}},
        {2, 3, 11.5, {0, 2, 4, 6, 8}, {"fr", "es"}, true, "", {0xD2, 0xD2, 0xD2}},
        {2, 4, 1.0, {0}, {"fr", "es"}, true, "", {0xF0, 0x78, 0xDC}},
    };
    return table;
}

// 11.5 s with five chapters is within a second of the 12 s title with four,
// so it is the disc's default title.
constexpr int kDefaultTitle = 6;
constexpr int kTwelveSecondTitle = 1;

// The image's volume label; a folder has none and is named after itself.
inline const char* kIsoLabel = "STELVANO_DVD";

}  // namespace dvd_disc
