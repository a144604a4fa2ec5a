#pragma once
// Blu-ray test discs written at test time by tests/disc/make_bluray.py into
// the build's test media folder, once per build tree and variant:
//
//   const auto disc = blurayTestDisc("bd_plain", {});           // BDMV folder
//   const auto iso = blurayTestDisc("bd_plain.iso", {"--iso"});  // its image
//
// A disc that cannot be made gives an empty path; its log is
// <media>/<name>.log.
//
// libbluray looks for key and configuration files under the user's home and
// XDG folders; BlurayTempHome, a test environment, gives it an empty home of
// the test program's own so that nothing of the user's is ever read, and
// removes the program's clip cache at the end.

#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef STELVANO_SOURCE_DIR
#define STELVANO_SOURCE_DIR "."
#endif

// `name` ending in ".iso" makes the folder and its UDF image and gives the
// image; other names give the folder. `options` go to the generator
// ("--encrypted", "--mvc good", "--no-names"; "--iso" is added for images).
inline std::filesystem::path blurayTestDisc(const std::string& name, const std::vector<std::string>& options)
{
    namespace fs = std::filesystem;
    const fs::path dir = testMediaDir();
    const fs::path target = dir / name;
    std::error_code ec;
    if (fs::exists(target, ec)) return target;
    const bool iso = target.extension() == ".iso";
    const std::string stem = std::to_string(getpid()) + "_" + name;
    const fs::path folder = dir / (".partial_" + stem + ".folder");
    const fs::path image = dir / (".partial_" + stem);
    // The clips are encoded once per test program and shared by its discs.
    const fs::path clips = dir / (".bluray_clips_" + std::to_string(getpid()));
    std::vector<std::string> argv{"python3", std::string(STELVANO_SOURCE_DIR) + "/tests/disc/make_bluray.py",
                                  folder.string(), "--clips", clips.string()};
    for (const std::string& option : options) {
        const size_t space = option.find(' ');
        argv.push_back(option.substr(0, space));
        if (space != std::string::npos) argv.push_back(option.substr(space + 1));
    }
    if (iso) {
        argv.push_back("--iso");
        argv.push_back(image.string());
    }
    const bool made = runTool(argv, dir / (name + ".log"));
    if (made) fs::rename(iso ? image : folder, target, ec);
    fs::remove_all(folder);
    fs::remove(image);
    if (!made || ec) return {};
    return target;
}

class BlurayTempHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::filesystem::temp_directory_path() / ("stelvano_bluray_home_" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            setenv(name, (home_ / name).c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (home_ / "xdg").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
        std::filesystem::remove_all(testMediaDir() / (".bluray_clips_" + std::to_string(::getpid())), ec);
    }

private:
    std::filesystem::path home_;
};
