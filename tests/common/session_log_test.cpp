/*
 * Tests a log that is one state for the whole process, judged by the file it leaves on disk:
 * header, timed record lines, trimming of a large old file, and behaviour without a usable folder.
 * The fixture resets that state around each test and provides a folder of the test's own. Tests
 * then open the log there, write records and read error_log.txt back while the log is still open,
 * so a record must have reached the file when write returns.
 */
#include "common/session_log.h"

#include <gtest/gtest.h>

#include "file_helpers.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The leading line feed puts the header on a line of its own even when the old content stops in
// mid-line, as in the trim case whose tail is all x.
const std::string header = "\n=== Stelvano session ===\n";
constexpr size_t MiB = 1024 * 1024;

// Line feeds are dropped and a final one adds no empty entry: "a\nb\n" gives two lines. A last
// line without its line feed counts too.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whole lines of 16 bytes, n of them.
std::string lines16(size_t n)
{
    std::string text;
    text.reserve(n * 16);
    for (size_t i = 0; i < n; ++i) {
        text += "0123456789abcde\n";
    }
    return text;
}

// Each test gets an empty folder and a log in its unopened state.
class SessionLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep apart the folders of tests and of test programs that run
        // at the same time.
        dir = fs::temp_directory_path() /
              ("stelvano-session-log-" + std::to_string(::getpid()) + "-" + info->name());
        // A crashed run with the same process id may have left the folder behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
        SessionLog::resetForTesting();
    }
    void TearDown() override
    {
        SessionLog::resetForTesting();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path logFile() const { return dir / "error_log.txt"; }

    fs::path dir;
};

TEST(AppendSanitized, KeepsPrintableAsciiOnly)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // The text with a NUL is built with its length, 3; from the bare literal the string would end
    // at the NUL and hold only "a".
    const Case cases[] = {
        {"result=failed", "result=failed"},
        {" ~", " ~"},  // 0x20 and 0x7E are the bounds
        {"a\tb", "a?b"},
        {"a\nb", "a?b"},
        {"a\r\nb", "a??b"},
        {"\x1f", "?"},
        {"\x7f", "?"},
        {"\x80\xff", "??"},
        {"é", "??"},        // each byte of a two-byte character
        {"名", "???"},
        {std::string("a\0b", 3), "a?b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The prefix shows that the function adds to the string and leaves alone what it held.
        std::string out = "keep:";
        appendSanitized(out, c.text);
        EXPECT_EQ(out, "keep:" + c.expected) << c.expected;
    }
}

TEST_F(SessionLogTest, OpenCreatesFoldersAndAppendsTheHeader)
{
    const fs::path nested = dir / "home" / ".Stelvano";
    SessionLog::open(nested);
    EXPECT_EQ(readFile(nested / "error_log.txt"), header);
    EXPECT_EQ(header.size(), 26u);

    // A later session appends to what is there.
    SessionLog::resetForTesting();
    writeFile(logFile(), "12ms INFO app_start\n");
    SessionLog::open(dir);
    EXPECT_EQ(readFile(logFile()), "12ms INFO app_start\n" + header);
}

TEST_F(SessionLogTest, RecordLinesCountFromProcessStart)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SessionLog::open(dir);
    SessionLog::write("INFO", "app_ready", "");
    SessionLog::write("WARN", "media_scan", "source=drop count=1");
    SessionLog::write("ERROR", "media_load", "name=a\tb\nc é");
    // Level and event are cleaned like the details: a raw line feed in the level would split this
    // record and make five lines of four.
    SessionLog::write("IN\nFO", "ev\x7fnt", "");

    const std::string content = readFile(logFile());
    ASSERT_EQ(content.substr(0, header.size()), header);
    const std::vector<std::string> lines = splitLines(content.substr(header.size()));
    ASSERT_EQ(lines.size(), 4u) << content;

    const std::string tails[] = {
        "ms INFO app_ready",  // no trailing space without details
        "ms WARN media_scan source=drop count=1",
        "ms ERROR media_load name=a?b?c ??",
        "ms IN?FO ev?nt",
    };
    long previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, std::regex("([0-9]+)(ms .*)"))) << lines[i];
        EXPECT_EQ(match[2].str(), tails[i]);
        const long ms = std::stol(match[1].str());
        // Counted from the start of the process, not from the opening, which
        // came 30 ms after this test began.
        EXPECT_GE(ms, 30);
        EXPECT_GE(ms, previous);
        previous = ms;
    }
    EXPECT_EQ(content.find('\r'), std::string::npos);
}

TEST_F(SessionLogTest, TrimsOnlyLogsAboveTwoMebibytes)
{
    struct Case {
        const char* what;
        std::string before;
        std::string kept;  // expected content ahead of the new header
        size_t beforeSize;
    };
    // Each case but the first is 2 MiB + 1 bytes long, so its last 1 MiB starts at offset 1 MiB +
    // 1, just after the p bytes or the lone line feed. In the second case that tail is this
    // 16-byte line end plus tailLines, 16 + (1 MiB - 16) bytes; it is cut after its first line
    // feed, which leaves tailLines. With no line feed in the tail all of it stays, and with one
    // only at its very end nothing does.
    const std::string partialLine = "end of old line\n";  // 16 bytes
    const std::string tailLines = lines16(MiB / 16 - 1);
    const std::string noLineFeed(MiB, 'x');
    const Case cases[] = {
        {"exactly 2 MiB", lines16(2 * MiB / 16), lines16(2 * MiB / 16), 2 * MiB},
        // The last 1 MiB starts with the end of a line cut in two.
        {"one byte more", std::string(MiB + 1, 'p') + partialLine + tailLines, tailLines, 2 * MiB + 1},
        {"tail without line feed", lines16(MiB / 16) + "\n" + noLineFeed, noLineFeed, 2 * MiB + 1},
        {"tail ends at its only line feed", lines16(MiB / 16) + "\n" + std::string(MiB - 1, 'x') + "\n", "",
         2 * MiB + 1},
    };
    for (const Case& c : cases) {
        SessionLog::resetForTesting();
        writeFile(logFile(), c.before);
        ASSERT_EQ(fs::file_size(logFile()), c.beforeSize) << c.what;
        SessionLog::open(dir);
        SessionLog::write("INFO", "app_start", "");
        const std::string content = readFile(logFile());
        // Keeps the substr positions below within the content; past its end substr throws.
        ASSERT_GE(content.size(), c.kept.size() + header.size()) << c.what;
        // Compared to a bool, so a mismatch prints the case name and not megabytes of text.
        EXPECT_TRUE(content.compare(0, c.kept.size(), c.kept) == 0) << c.what;
        EXPECT_EQ(content.substr(c.kept.size(), header.size()), header) << c.what;
        EXPECT_TRUE(std::regex_match(content.substr(c.kept.size() + header.size()),
                                     std::regex("[0-9]+ms INFO app_start\n")))
            << c.what;
    }
}

TEST_F(SessionLogTest, RecordsBeforeOpenAreDropped)
{
    EXPECT_NO_THROW(SessionLog::write("INFO", "before_open", "x=1"));
    EXPECT_NO_THROW(SessionLog::write("INFO", "before_open", "x=2"));
    EXPECT_FALSE(fs::exists(logFile()));

    SessionLog::open(dir);
    SessionLog::write("INFO", "after_open", "");
    const std::string content = readFile(logFile());
    EXPECT_EQ(content.find("before_open"), std::string::npos);
    const std::vector<std::string> lines = splitLines(content.substr(header.size()));
    ASSERT_EQ(lines.size(), 1u) << content;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]+ms INFO after_open")));
}

TEST_F(SessionLogTest, UnusableFolderLeavesTheLogUnopened)
{
    // No folder can be made below a regular file, so opening blocker/sub has to fail.
    writeFile(dir / "blocker", "a file, not a folder");
    fs::create_directories(dir / "taken" / "error_log.txt");  // a folder where the file should be
    const fs::path folders[] = {dir / "blocker" / "sub", dir / "taken"};
    for (const fs::path& folder : folders) {
        SessionLog::resetForTesting();
        EXPECT_NO_THROW(SessionLog::open(folder));
        EXPECT_NO_THROW(SessionLog::write("INFO", "lost", ""));
        // Asks for a regular file, not for existence: in "taken" a folder of that name does exist.
        EXPECT_FALSE(fs::is_regular_file(folder / "error_log.txt")) << folder;
    }
    EXPECT_EQ(readFile(dir / "blocker"), "a file, not a folder");

    // Opening a usable folder later still works, without the lost records.
    SessionLog::open(dir);
    SessionLog::write("INFO", "found", "");
    const std::string content = readFile(logFile());
    EXPECT_EQ(content.find("lost"), std::string::npos);
    EXPECT_NE(content.find("ms INFO found\n"), std::string::npos);
}

TEST_F(SessionLogTest, OpeningAgainMovesToTheNewFolder)
{
    SessionLog::open(dir / "first");
    // Opened again with no reset in between; the first file keeps its header and gets no record.
    SessionLog::open(dir / "second");
    SessionLog::write("INFO", "moved", "");
    EXPECT_EQ(readFile(dir / "first" / "error_log.txt"), header);
    EXPECT_NE(readFile(dir / "second" / "error_log.txt").find("ms INFO moved\n"), std::string::npos);
}

TEST_F(SessionLogTest, ConcurrentWritersProduceWholeLinesInTimeOrder)
{
    SessionLog::open(dir);
    constexpr int perThread = 2000;
    // Makes each record longer than 200 bytes, so that two threads mixing their output would show
    // as lines the pattern refuses.
    const std::string padding(200, 'z');
    auto writer = [&](const char* event) {
        for (int i = 0; i < perThread; ++i) {
            SessionLog::write("INFO", event, "n=" + std::to_string(i) + " pad=" + padding);
        }
    };
    std::thread a(writer, "worker_a");
    std::thread b(writer, "worker_b");
    a.join();
    b.join();

    const std::string content = readFile(logFile());
    ASSERT_EQ(content.substr(0, header.size()), header);
    const std::vector<std::string> lines = splitLines(content.substr(header.size()));
    ASSERT_EQ(lines.size(), 2u * perThread);
    const std::regex record("([0-9]+)ms INFO (worker_a|worker_b) n=([0-9]+) pad=" + padding);
    long previousMs = 0;
    // The number expected next from each writer, so a lost, doubled or swapped record fails at its
    // line.
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, record)) << line;
        const long ms = std::stol(match[1].str());
        // Holds across both threads, so taking the time and adding the line must act as one step:
        // a thread that took 5 ms and then waited while the other wrote 6 ms would put 5 after 6.
        EXPECT_GE(ms, previousMs);
        previousMs = ms;
        // Each writer's records appear in the order it wrote them.
        const int writerIndex = match[2].str() == "worker_a" ? 0 : 1;
        EXPECT_EQ(std::stoi(match[3].str()), next[writerIndex]);
        ++next[writerIndex];
    }
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
}

}  // namespace
