#pragma once
// What the end-to-end tests of discs set up alike: the generated Blu-ray
// discs (tests/disc/make_bluray.py), the interface variant of the program,
// which logs the texts it shows, and a home folder for the program that goes
// when the test ends.

#include "program_runner.h"

#include <string>
#include <system_error>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace e2e {

inline const fs::path interfaceProgram = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test";

// A generated Blu-ray by its name in the fixture folder: "disc", "disc.iso",
// "restart", "aacs", ... (tests/disc/bluray_fixtures.cmake).
inline fs::path blurayDisc(const std::string& name)
{
    return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name;
}

// A temporary home folder, removed when the test ends, also when it fails.
struct TempHome {
    fs::path path;
    explicit TempHome(const std::string& name) : path(makeTempFolder(name)) {}
    ~TempHome()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
};

}  // namespace e2e
