// The session folder's file primitives against planted links, FIFOs, ".."
// and a folder swapped after it was opened.
#include "live/browser_session.h"

#include "tests/file_helpers.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the session folder's operations on a real directory in a temporary place and checks the
// disk afterwards. The fixture makes a folder with owner-only permissions, opens it once, and puts
// a victim file beside it, outside the folder. Tests plant links, FIFOs or folders under the names
// the code uses, call the opened folder, then check both the result and that the victim still
// reads "keep". The tests without the fixture cover the path rules and the opening itself.
class SessionFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use folder
        // without a null check.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path() / "stelvano-firefox-s";
        fs::create_directory(dir);
        // Sets the mode to exactly 0700 whatever the umask left. This has to come before open,
        // which refuses a folder that others have rights on.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        std::string error;
        folder = BrowserSessionFolder::open(dir.string(), error);
        ASSERT_TRUE(folder) << error;
        victim = temp.path() / "victim";
        writeFile(victim, "keep");
    }
    // Declared first and so destroyed last, after the opened folder.
    TempFolder temp{"session"};
    fs::path dir;
    fs::path victim;
    std::unique_ptr<BrowserSessionFolder> folder;
};

TEST(SessionFolderPath, Rules)
{
    struct Case {
        std::string path;
        bool ok;
    };
    // The path must be absolute and its last component must start with the prefix; nothing need
    // follow it. Doubled slashes and "." pass, while a trailing slash or a ".." component does
    // not. Two dots at the end of a longer name are just part of that name. The NUL case needs its
    // explicit length, or the string would end at the NUL. Its 24 bytes stop at the bare prefix,
    // which the second case accepts, so the NUL alone causes the refusal.
    for (const Case& c : std::vector<Case>{
             {"/run/user/1000/stelvano-firefox-abc", true},
             {"/stelvano-firefox-", true},
             {"//tmp//stelvano-firefox-x", true},
             {"/tmp/./stelvano-firefox-x", true},
             {"stelvano-firefox-x", false},
             {"", false},
             {"/tmp/stelvano-firefox-x/", false},
             {"/tmp/xstelvano-firefox-x", false},
             {"/tmp/stelvano-firefo", false},
             {"/tmp/stelvano-firefox-a/../stelvano-firefox-b", false},
             {"/../tmp/stelvano-firefox-b", false},
             {"/tmp/stelvano-firefox-..", true},
             {std::string("/tmp/\0/stelvano-firefox-b", 24), false},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isSessionFolderPath(c.path), c.ok);
    }
}

TEST(SessionFolderOpen, RefusesWhatIsNotAPrivateFolder)
{
    TempFolder temp("session_open");
    const fs::path good = temp.path() / "stelvano-firefox-good";
    fs::create_directory(good);
    fs::permissions(good, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path open = temp.path() / "stelvano-firefox-open";
    fs::create_directory(open);
    // A single execute bit for others is enough to be refused.
    fs::permissions(open, fs::perms(0701), fs::perm_options::replace);
    const fs::path linked = temp.path() / "stelvano-firefox-linked";
    // The target would be accepted under its own name, so the refusal comes from the link itself.
    fs::create_directory_symlink(good, linked);
    const fs::path file = temp.path() / "stelvano-firefox-file";
    writeFile(file, "x");
    struct Case {
        fs::path path;
        bool ok;
    };
    // The last path leads back to the good folder and is still refused for its "..".
    for (const Case& c : std::vector<Case>{{good, true},
                                           {open, false},
                                           {linked, false},
                                           {file, false},
                                           {temp.path() / "stelvano-firefox-none", false},
                                           {temp.path() / "stelvano-firefox-good" / ".." / "stelvano-firefox-good",
                                            false}}) {
        SCOPED_TRACE(c.path);
        std::string error;
        const auto folder = BrowserSessionFolder::open(c.path.string(), error);
        EXPECT_EQ(folder != nullptr, c.ok);
        // An error text is set exactly when opening fails.
        EXPECT_EQ(error.empty(), c.ok);
    }
}

TEST_F(SessionFolderTest, RegularFilesOnly)
{
    writeFile(dir / "image.png", "png");
    fs::create_symlink(victim, dir / "linked.png");
    fs::create_directory(dir / "folder.png");
    // A plain open of a FIFO for reading waits for a writer. There is none here, so a read that
    // did so would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    struct Case {
        std::string name;
        bool regular;
    };
    // "../victim" names an existing regular file, so only the name can be the reason for refusing
    // it.
    for (const Case& c : std::vector<Case>{{"image.png", true},
                                           {"linked.png", false},
                                           {"folder.png", false},
                                           {"fifo.png", false},
                                           {"missing.png", false},
                                           {"../victim", false},
                                           {"..", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder->hasRegularFile(c.name), c.regular);
        std::string bytes, error;
        EXPECT_EQ(folder->readFile(c.name, 1024, bytes, error), c.regular);
        // A refused read leaves the output empty.
        EXPECT_EQ(bytes, c.regular ? "png" : "");
    }
}

TEST_F(SessionFolderTest, ReadIsCappedBySize)
{
    writeFile(dir / "image.png", std::string(1000, 'p'));
    std::string bytes, error;
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999.
    EXPECT_TRUE(folder->readFile("image.png", 1000, bytes, error));
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(folder->readFile("image.png", 999, bytes, error));
    // bytes still held the 1000 bytes of the earlier read, so this shows that a failed read clears
    // it.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(error, "file too large");
}

TEST_F(SessionFolderTest, WriteGoesThroughAFreshPendingFile)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and get both paths as arguments.
        void (*plant)(const fs::path& dir, const fs::path& victim);
    };
    const std::vector<Case> cases = {
        {"nothing there", [](const fs::path&, const fs::path&) {}},
        {"stale pending file", [](const fs::path& d, const fs::path&) { writeFile(d / "answer.sdp.pending", "old"); }},
        {"pending is a link",
         [](const fs::path& d, const fs::path& v) { fs::create_symlink(v, d / "answer.sdp.pending"); }},
        {"target is a link", [](const fs::path& d, const fs::path& v) { fs::create_symlink(v, d / "answer.sdp"); }},
        {"older answer", [](const fs::path& d, const fs::path&) { writeFile(d / "answer.sdp", "old answer text"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears what the previous case left. Removing a symbolic link takes away the link and not
        // the victim behind it.
        fs::remove(dir / "answer.sdp", ec);
        fs::remove(dir / "answer.sdp.pending", ec);
        c.plant(dir, victim);
        std::string error;
        ASSERT_TRUE(folder->writeFile("answer.sdp", "v=0\r\n", error)) << error;
        // Checked separately because reading the file below would follow a link and could not tell
        // the difference.
        EXPECT_FALSE(fs::is_symlink(dir / "answer.sdp"));
        EXPECT_EQ(readFile(dir / "answer.sdp"), "v=0\r\n");
        // symlink_status does not follow links, so even a dangling link left under the pending
        // name would count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "answer.sdp.pending")));
        EXPECT_EQ(readFile(victim), "keep");
    }
}

TEST_F(SessionFolderTest, WriteFailureNamesTheResponse)
{
    // A folder under the pending name cannot be removed as a file, so the
    // pending file cannot be made.
    fs::create_directory(dir / "error.pending");
    // With a file inside, the folder cannot be removed as an empty directory either.
    writeFile(dir / "error.pending" / "inside", "x");
    std::string error;
    EXPECT_FALSE(folder->writeFile("error", "The browser connection closed.", error));
    EXPECT_EQ(error, "Could not write browser connection response.");
    EXPECT_FALSE(fs::exists(dir / "error"));
    // A name that leaves the folder is refused; had it been followed, the file would have appeared
    // beside the folder, where the next line looks.
    EXPECT_FALSE(folder->writeFile("../error", "x", error));
    EXPECT_FALSE(fs::exists(temp.path() / "error"));
}

TEST_F(SessionFolderTest, FilesStayInTheFolderThatWasChecked)
{
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    EXPECT_TRUE(folder->stillInPlace());
    // After these two steps the old path is a link to another folder, while the opened object
    // still refers to the moved one.
    fs::rename(dir, temp.path() / "moved");
    fs::create_directory_symlink(elsewhere, dir);
    EXPECT_FALSE(folder->stillInPlace());
    std::string error;
    // Writing still succeeds after the swap and lands in the moved folder. writeFile does not
    // report the change; only stillInPlace does.
    ASSERT_TRUE(folder->writeFile("error", "x", error)) << error;
    EXPECT_TRUE(folder->markClosed());
    EXPECT_TRUE(fs::exists(temp.path() / "moved" / "error"));
    EXPECT_TRUE(fs::exists(temp.path() / "moved" / "closed"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// "closed" is written as a new file renamed into place, over nothing or over
// a marker of its own kind only; whatever else is planted under the name is
// refused and left as it was, and nothing it points at is emptied.
TEST_F(SessionFolderTest, ClosedMarker)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const fs::path&)> plant;
        bool written;
    };
    // The hard link shows that being a regular file is not enough: it shares the victim's inode,
    // whose link count is then 2. An earlier marker has a count of 1 and is replaced.
    const Case cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, true},
        {"an earlier marker", [](const fs::path& closed, const fs::path&) { writeFile(closed, "left over"); }, true},
        {"a hard link to another file",
         [](const fs::path& closed, const fs::path& victim) { fs::create_hard_link(victim, closed); }, false},
        {"a symbolic link", [](const fs::path& closed, const fs::path& victim) { fs::create_symlink(victim, closed); },
         false},
        {"a FIFO", [](const fs::path& closed, const fs::path&) { ASSERT_EQ(mkfifo(closed.c_str(), 0600), 0); }, false},
        {"a folder", [](const fs::path& closed, const fs::path&) { fs::create_directory(closed); }, false},
    };
    const fs::path closed = dir / "closed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a planted link without following it, so the victim survives from case to case.
        fs::remove_all(closed);
        c.plant(closed, victim);
        struct stat before {};
        // lstat describes the planted entry itself rather than a link's target. With nothing
        // planted it fails and before stays zeroed.
        const bool existed = lstat(closed.c_str(), &before) == 0;
        EXPECT_EQ(folder->markClosed(), c.written);
        EXPECT_EQ(readFile(victim), "keep");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "closed.pending")));
        struct stat after {};
        ASSERT_EQ(lstat(closed.c_str(), &after), 0);
        if (c.written) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_size, 0);
            EXPECT_EQ(after.st_nlink, 1u);
            // Renamed into place, not emptied in place.
            if (existed) {
                // The new file is made while the old one still exists, so the two cannot share an
                // inode number.
                EXPECT_NE(after.st_ino, before.st_ino);
            }
        } else {
            // The same inode and mode mean the refused entry was neither replaced nor changed in
            // kind.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
}

// Another user's file under the name (only a test run as the real root can
// plant one) is not replaced either.
TEST_F(SessionFolderTest, ClosedMarkerLeavesAnotherUsersFile)
{
    const fs::path closed = dir / "closed";
    writeFile(closed, "theirs");
    if (chown(closed.c_str(), 4321, 4321) != 0) GTEST_SKIP() << "planting another user's file needs root";
    // Apart from its owner this file is like the earlier marker in the previous test, which is
    // replaced, so ownership decides here.
    EXPECT_FALSE(folder->markClosed());
    EXPECT_EQ(readFile(closed), "theirs");
}

TEST_F(SessionFolderTest, SameFolderByIdentity)
{
    std::string error;
    // The added "." makes the path text differ while it leads to the same directory, so comparing
    // path strings would not be enough.
    const auto again = BrowserSessionFolder::open((temp.path() / "." / "stelvano-firefox-s").string(), error);
    ASSERT_TRUE(again);
    EXPECT_TRUE(folder->sameFolder(*again));
    const fs::path other = temp.path() / "stelvano-firefox-t";
    fs::create_directory(other);
    // Without the private mode open would refuse this folder and there would be nothing to
    // compare.
    fs::permissions(other, fs::perms::owner_all, fs::perm_options::replace);
    const auto different = BrowserSessionFolder::open(other.string(), error);
    ASSERT_TRUE(different);
    EXPECT_FALSE(folder->sameFolder(*different));
}

}  // namespace
