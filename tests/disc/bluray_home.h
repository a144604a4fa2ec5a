#pragma once
// libbluray looks for key and configuration files under the user's home and
// XDG folders; the Blu-ray tests give it an empty home of their own so that
// nothing of the user's is ever read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
    }

private:
    std::filesystem::path home_;
};
