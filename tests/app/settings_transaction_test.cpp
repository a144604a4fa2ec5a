// The locked, atomic replacement of the settings file: folders made on
// demand, exact content, failures that leave the old file and no temporary
// file behind, clean-up after killed saves, and two processes that save at
// the same time.
#include "app/settings_transaction.h"

#include <gtest/gtest.h>

#include "file_helpers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Names in the folder that look like temporary files of a save.
std::vector<std::string> temporaries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp.") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Runs body in a child process and returns its exit code (-1 when it did
// not exit normally). The child never returns into the test framework.
int runInChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SettingsTransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("stelvano-settings-tx-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

TEST_F(SettingsTransactionTest, WritesExactContentIntoNewFoldersAndKeepsTheLockFile)
{
    std::string binary(300000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 + 7);
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"empty content gives an empty file", ""},
        {"small text", "{\n    \"Sort Order\": 2\n}"},
        {"large binary content with NUL bytes", binary},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / c.what / "home" / ".Stelvano";
        const fs::path file = folder / "Settings.json";
        ASSERT_FALSE(fs::exists(folder));
        {
            std::string error = "stale";
            SettingsTransaction transaction(file, error);
            ASSERT_TRUE(transaction.locked()) << c.what << ": " << error;
            EXPECT_EQ(error, "") << c.what;
            error = "stale";
            ASSERT_TRUE(transaction.commit(c.content, error)) << c.what << ": " << error;
            EXPECT_EQ(error, "") << c.what;
        }
        ASSERT_TRUE(fs::is_regular_file(file)) << c.what;
        EXPECT_EQ(fs::file_size(file), c.content.size()) << c.what;
        EXPECT_TRUE(readFile(file) == c.content) << c.what;
        EXPECT_TRUE(fs::is_regular_file(folder / "Settings.json.lock")) << c.what;
        EXPECT_EQ((fs::status(folder / "Settings.json.lock").permissions() & fs::perms::all),
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.what;
        EXPECT_EQ(temporaries(folder), std::vector<std::string>{}) << c.what;
    }

    // A second save replaces the whole file, also with something shorter.
    const fs::path file = dir / "again" / "Settings.json";
    for (const std::string content : {"first, longer content", "second"}) {
        std::string error;
        SettingsTransaction transaction(file, error);
        ASSERT_TRUE(transaction.commit(content, error)) << error;
    }
    EXPECT_EQ(readFile(file), "second");
}

TEST_F(SettingsTransactionTest, CommitWithoutTheLockWritesNothing)
{
    // The settings folder cannot be made: a file stands where it should be.
    writeFile(dir / "home", "not a folder");
    const fs::path file = dir / "home" / ".Stelvano" / "Settings.json";
    std::string error;
    SettingsTransaction transaction(file, error);
    EXPECT_FALSE(transaction.locked());
    EXPECT_NE(error, "");

    std::string commitError = "stale";
    EXPECT_FALSE(transaction.commit("{}", commitError));
    EXPECT_EQ(commitError, "Settings transaction is not locked");
    EXPECT_EQ(readFile(dir / "home"), "not a folder");
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

TEST_F(SettingsTransactionTest, FailedCommitLeavesTheOldFileAndNoTemporary)
{
    // Failures that can be forced even when the tests run as root.
    struct Case {
        const char* what;
        std::string fileName;
        std::function<void(const fs::path& file)> prepare;
        bool inChildWithSmallFileLimit;
    };
    const std::string oldContent = "{\n    \"Sort Order\": 1\n}";
    const auto writeOld = [&](const fs::path& file) { writeFile(file, oldContent); };
    const Case cases[] = {
        // rename cannot replace a folder that has content.
        {"rename onto a folder", "Settings.json",
         [&](const fs::path& file) {
             fs::create_directories(file);
             writeFile(file / "inside", oldContent);
         },
         false},
        // The lock file's name still fits, the temporary file's does not.
        {"temporary name too long", std::string(241, 's') + ".json", writeOld, false},
        // write fails with EFBIG part way through the content.
        {"write beyond the file size limit", "Settings.json", writeOld, true},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / std::to_string(&c - cases);
        fs::create_directories(folder);
        const fs::path file = folder / c.fileName;
        c.prepare(file);
        const std::string newContent(64 * 1024, 'n');

        std::string error;
        bool committed = true;
        if (c.inChildWithSmallFileLimit) {
            const int code = runInChild([&] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{4096, 4096};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
                std::string childError;
                SettingsTransaction transaction(file, childError);
                if (!transaction.locked()) return 8;
                if (transaction.commit(newContent, childError)) return 7;
                return childError == "File too large" ? 0 : 6;
            });
            ASSERT_EQ(code, 0) << c.what;
            committed = false;
        } else {
            SettingsTransaction transaction(file, error);
            ASSERT_TRUE(transaction.locked()) << c.what << ": " << error;
            committed = transaction.commit(newContent, error);
            EXPECT_NE(error, "") << c.what;
        }
        EXPECT_FALSE(committed) << c.what;
        if (fs::is_directory(file)) {
            EXPECT_EQ(readFile(file / "inside"), oldContent) << c.what;
        } else {
            EXPECT_EQ(readFile(file), oldContent) << c.what;
        }
        EXPECT_EQ(temporaries(folder), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(SettingsTransactionTest, NextSaveRemovesTemporariesOfKilledSaves)
{
    const fs::path file = dir / "Settings.json";
    writeFile(file, "old");
    // Left by saves that were killed between mkstemp and rename.
    writeFile(dir / "Settings.json.tmp.abc123", "{\"half\": ");
    writeFile(dir / "Settings.json.tmp.Zz9_-q", "");
    // Not ours, or not plain files: all of these stay.
    const fs::path outside = dir / "outside" / "precious.txt";
    fs::create_directories(outside.parent_path());
    writeFile(outside, "precious");
    fs::create_symlink(outside, dir / "Settings.json.tmp.link");
    fs::create_directories(dir / "Settings.json.tmp.folder");
    writeFile(dir / "Settings.json.tmp.folder" / "inside", "kept");
    writeFile(dir / "Other.json.tmp.abc123", "other");
    writeFile(dir / "Settings.json.tmpabc123", "no dot");
    writeFile(dir / "xSettings.json.tmp.abc123", "longer prefix");

    // A killed save leaves the old file readable until the next one.
    EXPECT_EQ(readFile(file), "old");
    {
        std::string error;
        SettingsTransaction transaction(file, error);
        ASSERT_TRUE(transaction.commit("new", error)) << error;
    }
    EXPECT_EQ(readFile(file), "new");
    EXPECT_FALSE(fs::exists(dir / "Settings.json.tmp.abc123"));
    EXPECT_FALSE(fs::exists(dir / "Settings.json.tmp.Zz9_-q"));
    EXPECT_TRUE(fs::is_symlink(dir / "Settings.json.tmp.link"));
    EXPECT_EQ(readFile(outside), "precious");
    EXPECT_EQ(readFile(dir / "Settings.json.tmp.folder" / "inside"), "kept");
    EXPECT_EQ(readFile(dir / "Other.json.tmp.abc123"), "other");
    EXPECT_EQ(readFile(dir / "Settings.json.tmpabc123"), "no dot");
    EXPECT_EQ(readFile(dir / "xSettings.json.tmp.abc123"), "longer prefix");
}

// ---- Two processes ----

// Whether /proc/locks shows process pid waiting for a flock on the inode.
bool waitsForLock(pid_t pid, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string pidText = " " + std::to_string(pid) + " ";
    const std::string inodeText = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(pidText) != std::string::npos && line.find(inodeText) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool pollUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char byte = 's';
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
}

TEST_F(SettingsTransactionTest, ConstructorWaitsForALockHeldByAnotherProcessThroughSignals)
{
    if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "/proc/locks is not readable";
    const fs::path file = dir / "Settings.json";
    const fs::path marker = dir / "child released the lock";
    {
        std::string error;
        SettingsTransaction first(file, error);  // makes the lock file
        ASSERT_TRUE(first.locked()) << error;
    }
    struct stat lockInfo{};
    ASSERT_EQ(stat((file.string() + ".lock").c_str(), &lockInfo), 0);

    int lockedPipe[2];
    ASSERT_EQ(pipe(lockedPipe), 0);
    ASSERT_EQ(pipe(signalPipe), 0);
    // The wait must survive a signal: the handler is installed without
    // SA_RESTART, so flock returns EINTR when it arrives.
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const pid_t parent = getpid();
    const pid_t parentThread = static_cast<pid_t>(syscall(SYS_gettid));
    const pid_t child = fork();
    if (child == 0) {
        std::string error;
        SettingsTransaction held(file, error);
        if (!held.locked()) _exit(2);
        const char byte = 'L';
        if (write(lockedPipe[1], &byte, 1) != 1) _exit(3);
        // Interrupt the parent while it waits, then wait until it waits again.
        if (!pollUntil([&] { return waitsForLock(parent, lockInfo.st_ino); })) _exit(4);
        syscall(SYS_tgkill, parent, parentThread, SIGUSR1);
        char got = 0;
        if (read(signalPipe[0], &got, 1) != 1) _exit(5);
        if (!pollUntil([&] { return waitsForLock(parent, lockInfo.st_ino); })) _exit(6);
        writeFile(marker, "released");
        if (!held.commit("from the child", error)) _exit(7);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(lockedPipe[0], &byte, 1), 1);

    std::string error;
    {
        SettingsTransaction waiting(file, error);
        EXPECT_TRUE(waiting.locked()) << error;
        EXPECT_EQ(error, "");
        // Ordering: the lock came only after the child had finished with it.
        EXPECT_TRUE(fs::exists(marker));
        EXPECT_EQ(readFile(file), "from the child");
        EXPECT_TRUE(waiting.commit("from the parent", error)) << error;
    }
    int status = 0;
    waitpid(child, &status, 0);
    sigaction(SIGUSR1, &previous, nullptr);
    for (int fd : {lockedPipe[0], lockedPipe[1], signalPipe[0], signalPipe[1]}) close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's step that failed";
    EXPECT_EQ(readFile(file), "from the parent");
    EXPECT_TRUE(fs::exists(file.string() + ".lock"));
}

// The content a writer commits for a counter value: a header naming the
// value and the writer, then a body whose length and bytes follow from both,
// so a torn or mixed file never matches.
std::string counterContent(int count, int writer)
{
    std::string text = "count=" + std::to_string(count) + " writer=" + std::to_string(writer) + "\n";
    const size_t bodySize = 1000 + static_cast<size_t>(count) * 7919 % 60000;
    for (size_t i = 0; i < bodySize; ++i) text += static_cast<char>('a' + (i + count + writer * 7) % 26);
    return text;
}

// The counter of a whole file, or -1 when the text is not one writer's content.
int wholeCount(const std::string& text)
{
    int count = -1, writer = -1;
    if (std::sscanf(text.c_str(), "count=%d writer=%d\n", &count, &writer) != 2) return -1;
    return text == counterContent(count, writer) ? count : -1;
}

TEST_F(SettingsTransactionTest, TwoProcessesSavingAtOnceNeverTearOrLoseAnUpdate)
{
    const fs::path file = dir / "Settings.json";
    writeFile(file, counterContent(0, 0));
    constexpr int savesPerWriter = 150;

    // Each writer re-reads the file under the lock and writes the next count,
    // as the settings writer does: without exclusion updates would be lost.
    auto writer = [&](int id) {
        for (int i = 0; i < savesPerWriter; ++i) {
            std::string error;
            SettingsTransaction transaction(file, error);
            if (!transaction.locked()) return 2;
            const int count = wholeCount(readFile(file));
            if (count < 0) return 3;
            if (!transaction.commit(counterContent(count + 1, id), error)) return 4;
        }
        return 0;
    };
    std::vector<pid_t> children;
    for (int id = 1; id <= 2; ++id) {
        const pid_t pid = fork();
        if (pid == 0) _exit(writer(id));
        children.push_back(pid);
    }

    // Meanwhile read without the lock, as start-up does.
    int reads = 0, torn = 0, previous = 0, backwards = 0;
    bool running = true;
    while (running) {
        running = false;
        for (pid_t pid : children) running = running || waitpid(pid, nullptr, WNOHANG) == 0;
        const int count = wholeCount(readFile(file));
        ++reads;
        if (count < 0) ++torn;
        if (count >= 0 && count < previous) ++backwards;
        if (count >= 0) previous = count;
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(wholeCount(readFile(file)), 2 * savesPerWriter);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dir / "Settings.json.lock"));
}

}  // namespace
