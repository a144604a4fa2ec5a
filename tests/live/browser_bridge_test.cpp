// The bridge on a real socket: a client socket plays the extension, sends
// good and bad requests and reads the bridge's real replies.
#include "live/browser_bridge.h"

#include "live/browser_session.h"
#include "tests/file_helpers.h"
#include "tests/live/bridge_client.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The reply to an accepted request. The bridge runs inside the test process, so the id it reports
// is the test's own.
std::string pidReply()
{
    return "{\"pid\":" + std::to_string(getpid()) + "}";
}

// The one sentence for requests the bridge itself refuses; it does not tell which check failed.
const std::string invalidReply = "{\"error\":\"Invalid browser capture request.\"}";

// Escapes quotes and backslashes only, so the string must hold no control characters; the NUL case
// adds its escape after quoting.
std::string jsonQuoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Runs the bridge and its client on one thread: a test sends a datagram, lets the bridge poll
// once, then reads the reply. The handler records what it is given and answers with handlerAnswer.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs on a missing folder, a
        // closed bridge or an unbound client.
        ASSERT_FALSE(temp.path().empty());
        socketFolder = temp.path() / "sockets";
        std::string error;
        // The socket folder is only named here; open() creates it.
        ASSERT_TRUE(bridge.open(socketFolder, error)) << error;
        client = std::make_unique<BridgeClient>(temp.path() / "client.sock");
        ASSERT_TRUE(client->ready());
    }

    // A private session folder holding the given files.
    fs::path session(const std::string& name, const std::vector<std::string>& files)
    {
        const fs::path dir = temp.path() / name;
        fs::create_directory(dir);
        // The mode left by create_directory depends on the umask. Replacing it with exactly 0700
        // keeps the folder acceptable to the bridge, which refuses one open to the group.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        for (const std::string& f : files) writeFile(dir / f, "x");
        return dir;
    }

    // Without a value for `image` the key is left out altogether, so an absent key and an explicit
    // false can be tested apart. The format goes in unescaped and must be a plain word.
    std::string request(const fs::path& dir, const std::string& format, bool swap, std::optional<bool> image)
    {
        std::string text = "{\"directory\":" + jsonQuoted(dir.string()) + ",\"format\":\"" + format +
                           "\",\"swap\":" + (swap ? "true" : "false");
        if (image) text += std::string(",\"image\":") + (*image ? "true" : "false");
        return text + "}";
    }

    // Sends the bytes, polls once, and returns the reply.
    std::optional<std::string> exchange(const std::string& bytes)
    {
        // A null result means that the send failed or that no reply came within 200 ms.
        if (!client->send(bridge.socketPath(), bytes)) return std::nullopt;
        // The datagram is already queued when send returns, so one poll is enough to take it.
        bridge.poll(handler);
        return client->receive(200);
    }

    // Declared first and so destroyed last, after the client, the bridge and the recorded requests
    // that use paths inside it.
    TempFolder temp{"bridge"};
    fs::path socketFolder;
    BrowserBridge bridge;
    std::unique_ptr<BridgeClient> client;
    // Copies of the requests that reached the handler. Each copy keeps its session folder open
    // until it is cleared.
    std::vector<BrowserBridge::Request> seen;
    // Empty accepts the request; any other text is sent back as the error.
    std::string handlerAnswer;
    // Reads handlerAnswer when called, so a test can change the answer between exchanges without
    // replacing the handler.
    BrowserBridge::Handler handler = [this](const BrowserBridge::Request& r) {
        seen.push_back(r);
        return handlerAnswer;
    };
};

TEST_F(BridgeTest, RequestsAreCheckedAndAnswered)
{
    const fs::path video = session("stelvano-firefox-video", {"offer.sdp"});
    const fs::path photo = session("stelvano-firefox-photo", {"image.png"});
    const fs::path both = session("stelvano-firefox-both", {"offer.sdp"});
    const fs::path open = session("stelvano-firefox-open", {"offer.sdp"});
    // Turns 0700 into 0750: the contents are in order and only the group's access is left to
    // refuse.
    fs::permissions(open, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    const fs::path offerDir = session("stelvano-firefox-offerdir", {});
    // The expected name exists but is a folder, so a check for existence alone would let it
    // through.
    fs::create_directory(offerDir / "offer.sdp");
    const fs::path linked = temp.path() / "stelvano-firefox-linked";
    fs::create_directory_symlink(video, linked);
    const fs::path linkedImage = session("stelvano-firefox-linkedimage", {});
    writeFile(temp.path() / "outside.png", "x");
    // The link leads to a readable regular file, so following it would make the request look
    // valid.
    fs::create_symlink(temp.path() / "outside.png", linkedImage / "image.png");
    const fs::path fifoImage = session("stelvano-firefox-fifo", {});
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // check made that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((fifoImage / "image.png").c_str(), 0600), 0);
    const fs::path misnamed = session("xstelvano-firefox-", {"offer.sdp"});

    const std::string good = request(video, "sbs-full", false, std::nullopt);
    std::string exact = good;
    // Pads with spaces before the closing brace, where JSON allows them, so that only the size
    // changes. `good` must be shorter than 4096 bytes, or the unsigned subtraction wraps.
    exact.insert(exact.size() - 1, std::string(4096 - good.size(), ' '));
    std::string over = exact;
    over.insert(over.size() - 1, " ");
    std::string nulInDirectory = good;
    nulInDirectory.replace(nulInDirectory.find("stelvano-firefox-video"), 0, "\\u0000/");

    struct Case {
        const char* name;
        std::string bytes;
        bool taken;
    };
    // The dot-dot path and the linked folder both lead to the accepted video folder, so their
    // refusal comes from the way the folder is reached and not from its contents.
    const std::vector<Case> cases = {
        {"video sbs-full", good, true},
        {"photo 2d", request(photo, "2d", true, true), true},
        {"image false is a video", request(video, "sbs-half", false, false), true},
        {"exactly 4096 bytes", exact, true},
        {"byte-order mark first", "\xEF\xBB\xBF" + good, true},
        {"NUL ends the document", good + std::string(1, '\0') + "garbage", true},
        {"4097 bytes", over, false},
        {"empty datagram", "", false},
        {"not JSON", "directory=/tmp", false},
        {"two documents", good + good, false},
        {"root is an array", "[" + good + "]", false},
        {"swap missing", "{\"directory\":" + jsonQuoted(video.string()) + ",\"format\":\"2d\"}", false},
        {"swap a string", "{\"directory\":" + jsonQuoted(video.string()) + ",\"format\":\"2d\",\"swap\":\"true\"}",
         false},
        {"image a number", "{\"directory\":" + jsonQuoted(photo.string()) + ",\"format\":\"2d\",\"swap\":true,"
                                                                            "\"image\":1}",
         false},
        {"directory a number", "{\"directory\":1,\"format\":\"2d\",\"swap\":true}", false},
        {"format in capitals", request(video, "SBS-half", false, std::nullopt), false},
        {"unknown format", request(video, "tab", false, std::nullopt), false},
        {"relative directory", request("stelvano-firefox-video", "2d", false, std::nullopt), false},
        {"prefix inside the name", request(misnamed, "2d", false, std::nullopt), false},
        {"dot-dot component", request(photo / ".." / "stelvano-firefox-video", "2d", false, std::nullopt), false},
        {"NUL inside the directory", nulInDirectory, false},
        {"folder missing", request(temp.path() / "stelvano-firefox-none", "2d", false, std::nullopt), false},
        {"folder open to the group", request(open, "2d", false, std::nullopt), false},
        {"folder is a link", request(linked, "2d", false, std::nullopt), false},
        {"offer.sdp is a folder", request(offerDir, "2d", false, std::nullopt), false},
        {"photo without image.png", request(both, "2d", false, true), false},
        {"image.png is a link", request(linkedImage, "2d", false, true), false},
        {"image.png is a FIFO", request(fifoImage, "2d", false, true), false},
    };
    // The cases share one bridge, so sessions carry over. The photo case ends the video session
    // and leaves "closed" in its folder, and the next case is still accepted there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        const std::optional<std::string> reply = exchange(c.bytes);
        // Leaves the test when there is no reply, as the next line dereferences it.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, c.taken ? pidReply() : invalidReply);
        // A refused request must not reach the handler at all.
        EXPECT_EQ(seen.size(), c.taken ? 1u : 0u);
        // Exactly one reply per datagram.
        EXPECT_FALSE(client->receive(0).has_value());
    }
}

TEST_F(BridgeTest, HandlerSeesTheRequestAsSent)
{
    const fs::path photo = session("stelvano-firefox-p", {"image.png"});
    struct Case {
        std::string format;
        bool swap;
        bool halfSbs, mono;
    };
    // "2d" sets mono, "sbs-half" sets halfSbs and "sbs-full" sets neither; swap varies
    // independently of them.
    for (const Case& c : std::vector<Case>{{"2d", true, false, true}, {"sbs-half", false, true, false},
                                           {"sbs-full", true, false, false}}) {
        SCOPED_TRACE(c.format);
        seen.clear();
        ASSERT_EQ(exchange(request(photo, c.format, c.swap, true)), pidReply());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].directory, photo.string());
        EXPECT_TRUE(seen[0].image);
        EXPECT_EQ(seen[0].halfSbs, c.halfSbs);
        EXPECT_EQ(seen[0].mono, c.mono);
        EXPECT_EQ(seen[0].swap, c.swap);
        ASSERT_TRUE(seen[0].folder);
        // Looks the file up through the folder object handed over with the request, not through
        // the path again.
        EXPECT_TRUE(seen[0].folder->hasRegularFile("image.png"));
    }
}

// A handler that defers the reply (a photo still decoding): nothing is sent
// until it is answered, then exactly one reply, the error or the process id;
// a sentence returned after all goes at once, and a reply still waiting when
// the bridge closes gets the invalid-request sentence.
TEST_F(BridgeTest, DeferredRepliesAreSentOnceWhenAnswered)
{
    const fs::path photo = session("stelvano-firefox-photo", {"image.png"});
    const std::string decodeError = "Could not decode the browser image.";
    struct Case {
        const char* name;
        std::string later;  // the answer given once the decode is done
        std::string reply;
    };
    const Case cases[] = {
        {"decoded", "", pidReply()},
        {"not decoded", decodeError, "{\"error\":\"" + decodeError + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t ticket = 0;
        // Captures the ticket of this round by reference, so the handler must be replaced before
        // any poll that follows the round.
        handler = [&](const BrowserBridge::Request&) {
            ticket = bridge.deferReply();
            // After deferReply an empty answer leaves the request waiting; without it the same
            // answer would accept at once.
            return std::string();
        };
        EXPECT_EQ(exchange(request(photo, "sbs-full", false, true)), std::nullopt);
        // Zero is what deferReply returns when nothing can be deferred.
        ASSERT_NE(ticket, 0u);
        bridge.answerLater(ticket, c.later);
        EXPECT_EQ(client->receive(1000), c.reply);
        // The ticket was used up by the first answer, so a second one sends nothing.
        bridge.answerLater(ticket, "again");
        EXPECT_EQ(client->receive(200), std::nullopt);
        EXPECT_TRUE(bridge.activeSession().empty());
    }

    handler = [&](const BrowserBridge::Request&) {
        bridge.deferReply();
        return std::string("Busy.");
    };
    EXPECT_EQ(exchange(request(photo, "sbs-full", false, true)), "{\"error\":\"Busy.\"}");

    handler = [&](const BrowserBridge::Request&) {
        bridge.deferReply();
        return std::string();
    };
    EXPECT_EQ(exchange(request(photo, "sbs-full", false, true)), std::nullopt);
    // The client has its own socket, so it can still read the reply sent while the bridge closes.
    bridge.close();
    EXPECT_EQ(client->receive(1000), "{\"error\":\"Invalid browser capture request.\"}");
    // Outside a handler nothing can be deferred.
    EXPECT_EQ(bridge.deferReply(), 0u);
}

TEST_F(BridgeTest, HandlerSentencePassesThroughEscaped)
{
    const fs::path video = session("stelvano-firefox-v", {"offer.sdp"});
    handlerAnswer = "Say \"no\" \\ twice.";
    EXPECT_EQ(exchange(request(video, "2d", false, std::nullopt)), "{\"error\":\"Say \\\"no\\\" \\\\ twice.\"}");
    EXPECT_TRUE(bridge.activeSession().empty());
}

TEST_F(BridgeTest, SessionsEndWithAClosedFile)
{
    // Holds both files because it serves first as a video session and at the end as a photo.
    const fs::path a = session("stelvano-firefox-a", {"offer.sdp", "image.png"});
    const fs::path b = session("stelvano-firefox-b", {"offer.sdp"});
    ASSERT_EQ(exchange(request(a, "sbs-full", false, std::nullopt)), pidReply());
    EXPECT_EQ(bridge.activeSession(), a);
    EXPECT_FALSE(fs::exists(a / "closed"));
    // The same folder again stays active without a "closed".
    ASSERT_EQ(exchange(request(a, "sbs-full", false, std::nullopt)), pidReply());
    EXPECT_FALSE(fs::exists(a / "closed"));
    // A refused request changes nothing.
    handlerAnswer = "Busy.";
    ASSERT_EQ(exchange(request(b, "sbs-full", false, std::nullopt)), "{\"error\":\"Busy.\"}");
    EXPECT_EQ(bridge.activeSession(), a);
    handlerAnswer.clear();
    // A leftover of three bytes: ending the session must leave an empty regular file, so an
    // existing "closed" cannot simply be kept.
    writeFile(a / "closed", "old");
    ASSERT_EQ(exchange(request(b, "sbs-full", false, std::nullopt)), pidReply());
    ASSERT_TRUE(fs::is_regular_file(a / "closed"));
    EXPECT_EQ(fs::file_size(a / "closed"), 0u);
    EXPECT_EQ(bridge.activeSession(), b);
    // A photo request on another folder ends the video session and starts none.
    ASSERT_EQ(exchange(request(a, "2d", false, true)), pidReply());
    EXPECT_TRUE(fs::exists(b / "closed"));
    EXPECT_TRUE(bridge.activeSession().empty());
}

TEST_F(BridgeTest, ClosedIsNotWrittenThroughAPlantedLink)
{
    const fs::path a = session("stelvano-firefox-a", {"offer.sdp"});
    ASSERT_EQ(exchange(request(a, "2d", false, std::nullopt)), pidReply());
    const fs::path victim = temp.path() / "victim";
    writeFile(victim, "keep");
    // Planted while the session is active, so the checks made on the request could not have seen
    // it.
    fs::create_symlink(victim, a / "closed");
    bridge.closeSession();
    // Unchanged contents show that the link's target was neither truncated nor written; the
    // session ends all the same.
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_TRUE(bridge.activeSession().empty());

    // The folder swapped for a link after the request was taken: "closed"
    // goes into the folder that was checked, not where the link points.
    const fs::path b = session("stelvano-firefox-b", {"offer.sdp"});
    ASSERT_EQ(exchange(request(b, "2d", false, std::nullopt)), pidReply());
    const fs::path elsewhere = session("elsewhere", {});
    // Renaming keeps the directory itself, so the folder opened for the request is now the one
    // called "moved".
    fs::rename(b, temp.path() / "moved");
    fs::create_directory_symlink(elsewhere, b);
    bridge.closeSession();
    EXPECT_FALSE(fs::exists(elsewhere / "closed"));
    EXPECT_TRUE(fs::exists(temp.path() / "moved" / "closed"));
}

TEST_F(BridgeTest, OtherUsersAreNotAnswered)
{
    const fs::path video = session("stelvano-firefox-v", {"offer.sdp"});
    const std::string good = request(video, "2d", false, std::nullopt);
    // The kernel lets only a privileged process send a user id that is not its own.
    if (getuid() != 0) GTEST_SKIP() << "forging another user's credentials needs root";
    struct Case {
        uid_t uid;
        bool answered;
    };
    // The second case attaches credentials in the same way but with the real user, which shows
    // that the id, not the attachment, causes the silence.
    for (const Case& c : std::vector<Case>{{65534, false}, {getuid(), true}}) {
        SCOPED_TRACE(c.uid);
        // The buffer is accessed as a cmsghdr and needs its alignment. CMSG_SPACE counts the
        // trailing padding, while cmsg_len below takes CMSG_LEN, which does not.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_CREDENTIALS;
        header->cmsg_len = CMSG_LEN(sizeof(ucred));
        const ucred credentials{getpid(), c.uid, c.uid};
        std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
        seen.clear();
        ASSERT_TRUE(client->send(bridge.socketPath(), good, control, sizeof control));
        bridge.poll(handler);
        const std::optional<std::string> reply = client->receive(100);
        EXPECT_EQ(reply.has_value(), c.answered);
        EXPECT_EQ(seen.size(), c.answered ? 1u : 0u);
    }
    EXPECT_EQ(bridge.activeSession(), video);
}

TEST_F(BridgeTest, PassedDescriptorsAreClosed)
{
    // A photo request: it keeps no session folder open afterwards.
    const fs::path photo = session("stelvano-firefox-p", {"image.png"});
    const int passed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(passed, 0);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
    // The queued message holds its own reference to the open file, so closing the local descriptor
    // next does not take it away from the receiver.
    ASSERT_TRUE(client->send(bridge.socketPath(), request(photo, "2d", false, true), control, sizeof control));
    ::close(passed);
    // The lowest free descriptor number before and after the poll is the
    // same: the received copy was closed.
    const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(before);
    bridge.poll(handler);
    EXPECT_EQ(client->receive(200), pidReply());
    seen.clear();  // the requests kept by the handler hold the folder open
    // A copy kept by the bridge would occupy the number in `before`, and this open would return a
    // higher one.
    const int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(after);
    EXPECT_EQ(after, before);
}

// A sleeping frame loop waits for SDL events: a waiting datagram pushes one,
// once per poll, not over and over.
TEST_F(BridgeTest, AWaitingRequestWakesTheFrameLoopOnce)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    // Clears what SDL_Init may have queued, so that the first wait below is quiet unless the
    // bridge pushes something.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    const fs::path video = session("stelvano-firefox-v", {"offer.sdp"});
    SDL_Event event{};
    EXPECT_FALSE(SDL_WaitEventTimeout(&event, 100));
    // The second round shows that a poll makes the wake-up ready for the next datagram.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(client->send(bridge.socketPath(), request(video, "2d", false, std::nullopt)));
        // Two seconds is only the upper limit; the wait returns as soon as the event arrives.
        ASSERT_TRUE(SDL_WaitEventTimeout(&event, 2000));
        EXPECT_EQ(event.type, SDL_EVENT_USER);
        // Not polled yet: no second wake-up.
        EXPECT_FALSE(SDL_WaitEventTimeout(&event, 100));
        bridge.poll(handler);
        EXPECT_EQ(client->receive(200), pidReply());
        EXPECT_FALSE(SDL_WaitEventTimeout(&event, 100));
    }
    SDL_Quit();
}

TEST_F(BridgeTest, NothingPendingDoesNothing)
{
    bridge.poll(handler);
    EXPECT_TRUE(seen.empty());
    // A bridge that was never opened has no socket, and polling it must do nothing too.
    BrowserBridge closed;
    closed.poll(handler);
    EXPECT_TRUE(seen.empty());
}

TEST_F(BridgeTest, CloseRemovesTheSocketAndOpenBindsAgain)
{
    // Kept as a copy because the path is checked again after close().
    const fs::path socket = bridge.socketPath();
    EXPECT_EQ(socket, socketFolder / (std::to_string(getpid()) + ".sock"));
    EXPECT_TRUE(fs::is_socket(socket));
    bridge.close();
    EXPECT_FALSE(fs::exists(socket));
    // Closing removes just the socket; the folder stays and is accepted when the bridge opens
    // again.
    EXPECT_TRUE(fs::is_directory(socketFolder));
    EXPECT_FALSE(bridge.isOpen());
    std::string error;
    // Binding to a path that still exists fails, so opening under the same name depends on close()
    // having removed the socket.
    ASSERT_TRUE(bridge.open(socketFolder, error)) << error;
    const fs::path video = session("stelvano-firefox-v", {"offer.sdp"});
    EXPECT_EQ(exchange(request(video, "2d", false, std::nullopt)), pidReply());
}

TEST(BridgeOpen, RefusesFoldersThatAreNotPrivate)
{
    TempFolder temp("bridge_open");
    const fs::path shared = temp.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(0755), fs::perm_options::replace);
    const fs::path privateDir = temp.path() / "private";
    fs::create_directory(privateDir);
    fs::permissions(privateDir, fs::perms(0700), fs::perm_options::replace);
    const fs::path linked = temp.path() / "linked";
    fs::create_directory_symlink(privateDir, linked);
    // A name of 100 characters is valid for a folder, but with the path before it and the socket
    // name after it exceeds the 108 bytes of sun_path on Linux.
    const fs::path tooLong = privateDir / std::string(100, 'd');

    struct Case {
        const char* name;
        fs::path folder;
        std::string error;
    };
    // The last case shows that open() creates only the final folder; a missing parent comes back
    // as the system's own error text.
    for (const Case& c : std::vector<Case>{
             {"mode 0755", shared, "Browser bridge requires a private runtime directory."},
             {"link to a private folder", linked, "Browser bridge requires a private runtime directory."},
             {"socket path too long", tooLong, "Browser bridge socket path is too long."},
             {"parent missing", temp.path() / "none" / "sockets", "No such file or directory"},
         }) {
        SCOPED_TRACE(c.name);
        BrowserBridge bridge;
        std::string error;
        EXPECT_FALSE(bridge.open(c.folder, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(bridge.isOpen());
    }
    // A refused folder keeps its mode: open() does not tighten it to make it fit.
    EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0755));
    BrowserBridge bridge;
    std::string error;
    ASSERT_TRUE(bridge.open(temp.path() / "made", error)) << error;
    EXPECT_EQ(fs::status(temp.path() / "made").permissions(), fs::perms::owner_all);
}

TEST(BridgeFolder, NamedAfterTheRuntimeFolderAndUser)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards
    // `saved` only tells whether the variable was set.
    const std::string kept = saved ? saved : "";
    const std::string user = "stelvano-browser-" + std::to_string(getuid());
    struct Case {
        const char* value;  // null: unset
        fs::path expected;
    };
    // An empty variable counts as unset and leads to /tmp, not to a path relative to the working
    // folder.
    for (const Case& c : std::vector<Case>{{"/run/user/1000", fs::path("/run/user/1000") / user},
                                           {"", fs::path("/tmp") / user},
                                           {nullptr, fs::path("/tmp") / user}}) {
        if (c.value) setenv("XDG_RUNTIME_DIR", c.value, 1);
        else unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(bridgeSocketDirectory(), c.expected);
    }
    // Restores an unset variable as unset and not as empty, since later tests share this
    // environment.
    if (saved) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
