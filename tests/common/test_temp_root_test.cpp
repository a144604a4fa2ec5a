// The test programs' own temporary folders: a folder left by a program that
// crashed goes at the next start once it is an hour old; a running
// program's folder and a recent one stay.
#include "temp_folder.h"
#include "test_temp_root.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(TestTempRoot, OnlyAbandonedFoldersAnHourOldAreRemoved)
{
    const TempFolder parent("stelvano-temp-root-test");
    ASSERT_FALSE(parent.path().empty());
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {"stelvano-tests-" + std::to_string(ended), true, true},
        {"stelvano-tests-" + std::to_string(getpid()), true, false},  // still running
        {"stelvano-tests-" + std::to_string(ended) + "0x", true, false},  // not a program's folder
        {"other-" + std::to_string(ended), true, false},
    };
    for (const Case& c : cases) {
        fs::create_directories(parent.path() / c.name / "home");
        if (c.old) fs::last_write_time(parent.path() / c.name, hoursAgo);
    }
    const fs::path recent = parent.path() / ("stelvano-tests-" + std::to_string(endedProcess()));
    fs::create_directories(recent);

    removeAbandonedTestRoots(parent.path(), "stelvano-tests-");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(parent.path() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(recent)) << "changed within the hour";
}

TEST(TestTempRoot, IsOneFolderPerProgramAndTestNamesMakeOneComponent)
{
    const fs::path& root = testTempRoot();
    EXPECT_EQ(root.filename().string(), "stelvano-tests-" + std::to_string(getpid()));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(testNameForPath("Writes/3"), "Writes_3");
    EXPECT_EQ(testNameForPath("Plain"), "Plain");
}
