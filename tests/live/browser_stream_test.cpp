// The browser stream against a real WebRTC sending peer on loopback (the
// Python webrtcbin sender), and its session loop's ends and restarts through
// the session folder's files.
#include "common/session_log.h"
#include "common/video_frame.h"
#include "live/browser_candidates.h"
#include "live/browser_session.h"
#include "live/browser_stream.h"
#include "live/screen_capture.h"

#include "tests/file_helpers.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The sender's counter: bit i is the 16 x 16 block i of the top row.
int frameCounter(const VideoFrame& frame)
{
    int value = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const uint8_t luma = framePlane(frame, 0)[static_cast<size_t>(8) * frame.width + bit * 16 + 8];
        if (luma > 128) value |= 1 << bit;
    }
    return value;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class Sender {
public:
    Sender(const fs::path& folder, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {"/usr/bin/python3", STELVANO_WEBRTC_SENDER, folder.string()};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Sender() { end(); }
    void signal(int number)
    {
        if (pid_ > 0) kill(pid_, number);
    }
    void end()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);  // a stopped sender takes the SIGTERM only once it runs
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The session folder opened and checked, as the bridge hands it on.
std::shared_ptr<const BrowserSessionFolder> checkedFolder(const fs::path& dir)
{
    std::string error;
    std::shared_ptr<const BrowserSessionFolder> folder = BrowserSessionFolder::open(dir.string(), error);
    EXPECT_TRUE(folder) << error;
    return folder;
}

class BrowserStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every WebRTC test runs where nothing but loopback is up.
        for (const std::string& address : ownInterfaceAddresses())
            ASSERT_TRUE(isLoopbackAddress(address)) << "run through tests/live/in_loopback_namespace.sh: " << address;
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path() / "stelvano-firefox-w";
        makeFolder();
    }

    // A new, empty private session folder.
    void makeFolder()
    {
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    }

    // Starts a sender and waits for its offer.
    std::unique_ptr<Sender> startSender(const std::vector<std::string>& options = {},
                                        const std::string& offer = "offer.sdp")
    {
        auto sender = std::make_unique<Sender>(dir, options);
        EXPECT_TRUE(waitFor([&] { return fs::exists(dir / offer); }, 15s)) << "no offer from the sender";
        return sender;
    }

    // Frames from the stream until one of generation `generation` whose
    // counter is at least `advance` past the first one seen.
    bool framesAdvance(BrowserStream& stream, uint64_t generation, int advance, std::shared_ptr<VideoFrame>& last)
    {
        int first = -1;
        return waitFor(
            [&] {
                std::shared_ptr<VideoFrame> frame = stream.takeFrame();
                if (!frame || frame->generation != generation) return false;
                last = frame;
                const int counter = frameCounter(*frame);
                if (first < 0) first = counter;
                return counter >= first + advance;
            },
            20s);
    }

    // Starts the stream on the folder and waits until the sender's frames
    // flow.
    void startStreaming(BrowserStream& stream)
    {
        std::string error;
        ASSERT_TRUE(stream.start(checkedFolder(dir), error, false)) << error;
        std::shared_ptr<VideoFrame> frame;
        ASSERT_TRUE(framesAdvance(stream, 1, 3, frame)) << errorText();
    }

    std::string errorText() const { return fs::exists(dir / "error") ? readFile(dir / "error") : std::string(); }

    TempFolder temp{"browser_stream"};
    fs::path dir;
};

TEST_F(BrowserStreamTest, PatternFramesArriveWithAdvancingCounter)
{
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        makeFolder();
        auto sender = startSender({"--width", "322", "--height", "242"});
        BrowserStream stream;
        std::string error;
        ASSERT_TRUE(stream.start(checkedFolder(dir), error, mono)) << error;
        std::shared_ptr<VideoFrame> frame;
        ASSERT_TRUE(framesAdvance(stream, 1, 10, frame)) << errorText();
        EXPECT_TRUE(fs::exists(dir / "answer.sdp"));
        EXPECT_FALSE(fs::exists(dir / "answer.sdp.pending"));
        EXPECT_EQ(frame->layout, I420);
        EXPECT_EQ(frame->width, 322);
        EXPECT_EQ(frame->height, 242);
        EXPECT_EQ(framePlane(*frame, 0).size(), 322u * 242u);
        EXPECT_EQ(framePlane(*frame, 1).size(), 161u * 121u);
        EXPECT_EQ(framePlane(*frame, 2).size(), 161u * 121u);
        if (!mono) {
            EXPECT_TRUE(frame->depthRgba.empty());
        }
        // Mono frames carry the copy at most every 50 ms: wait for one.
        if (mono) {
            ASSERT_TRUE(waitFor(
                [&] {
                    auto f = stream.takeFrame();
                    if (f && !f->depthRgba.empty()) frame = f;
                    return f && !f->depthRgba.empty();
                },
                5s));
            EXPECT_EQ(frame->depthWidth, 322);
            EXPECT_EQ(frame->depthHeight, 242);
            EXPECT_EQ(frame->depthRgba.size(), 322u * 242u * 4);
        }
        EXPECT_TRUE(stream.isRunning());
        const std::string answer = readFile(dir / "answer.sdp");
        EXPECT_NE(answer.find("a=fmtp:96 max-fs=16320;max-fr=60"), std::string::npos);
        stream.stop();
        EXPECT_FALSE(stream.isRunning());
        EXPECT_FALSE(stream.takeFrame());
        EXPECT_EQ(errorText(), "");
    }
}

// Each dropped candidate leaves a log record with its address, and no SDP
// text (it holds the ICE password) reaches the log.
TEST_F(BrowserStreamTest, OfferWithoutCandidateOnThisMachineIsRefused)
{
    const fs::path logDir = temp.path() / "log";
    SessionLog::resetForTesting();
    SessionLog::open(logDir);
    writeFile(dir / "offer.sdp",
              "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
              "c=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\na=ice-pwd:hushhushpassword\r\n"
              "a=candidate:1 1 UDP 2015363327 192.0.2.1 39785 typ host\r\n"
              "a=candidate:2 1 UDP 2015363327 elsewhere.local 39786 typ host\r\n"
              "a=candidate:3 1 UDP 1677729535 127.0.0.1 39787 typ srflx raddr 0.0.0.0 rport 0\r\n");
    BrowserStream stream;
    std::string error;
    ASSERT_TRUE(stream.start(checkedFolder(dir), error, false)) << error;
    ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 5s));
    EXPECT_EQ(errorText(), "The browser offer has no candidate on this machine.");
    EXPECT_FALSE(fs::exists(dir / "answer.sdp"));
    SessionLog::resetForTesting();
    const std::string log = readFile(logDir / "error_log.txt");
    for (const char* address : {"192.0.2.1", "elsewhere.local", "127.0.0.1"})
        EXPECT_NE(log.find(std::string("browser_candidate_dropped ") + address), std::string::npos) << log;
    EXPECT_EQ(log.find("hushhush"), std::string::npos) << log;
    EXPECT_EQ(log.find("candidate:"), std::string::npos) << log;
}

// A "waiting" state pauses the stream: no frames are taken from the
// connection until the word goes.
TEST_F(BrowserStreamTest, WaitingStatePausesFrames)
{
    auto sender = startSender();
    BrowserStream stream;
    ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
    writeFile(dir / "state", "waiting\n");
    std::this_thread::sleep_for(200ms);
    stream.takeFrame();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(stream.takeFrame());
    EXPECT_TRUE(stream.isRunning());
    writeFile(dir / "state", "0\n");
    std::shared_ptr<VideoFrame> frame;
    EXPECT_TRUE(framesAdvance(stream, 1, 3, frame)) << errorText();
}

TEST_F(BrowserStreamTest, StartRefusesAMissingOrIrregularOffer)
{
    BrowserStream stream;
    std::string error;
    EXPECT_FALSE(stream.start(checkedFolder(dir), error, false));
    EXPECT_EQ(error, "Browser WebRTC offer is missing. Reload the extension and restart the connection.");
    ASSERT_EQ(mkfifo((dir / "offer.sdp").c_str(), 0600), 0);
    error.clear();
    EXPECT_FALSE(stream.start(checkedFolder(dir), error, false));
    EXPECT_EQ(error, "Browser WebRTC offer is missing. Reload the extension and restart the connection.");
    EXPECT_FALSE(stream.isRunning());
}

// The stream works in the folder the bridge checked, even when another
// folder has taken its path since: the offer is read from it and the session's
// end is written into it.
TEST_F(BrowserStreamTest, StreamWorksInTheCheckedFolder)
{
    writeFile(dir / "offer.sdp", std::string("v=0\0", 4));
    const std::shared_ptr<const BrowserSessionFolder> folder = checkedFolder(dir);
    const fs::path moved = temp.path() / "moved";
    fs::rename(dir, moved);
    makeFolder();
    writeFile(dir / "offer.sdp", "v=0\r\n");
    BrowserStream stream;
    std::string error;
    ASSERT_TRUE(stream.start(folder, error, false)) << error;
    ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 5s));
    EXPECT_EQ(readFile(moved / "error"), "Invalid browser SDP offer.");
    EXPECT_FALSE(fs::exists(dir / "error"));
}

TEST_F(BrowserStreamTest, InvalidOffersFailTheSession)
{
    struct Case {
        std::string offer;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {std::string("v=0\0", 4), "Invalid browser SDP offer."},
             {std::string(65537, 'v'), "Invalid browser SDP offer."},
             {"v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n",
              "Expected one WebRTC video track."},
         }) {
        fs::remove(dir / "error");
        writeFile(dir / "offer.sdp", c.offer);
        BrowserStream stream;
        std::string error;
        ASSERT_TRUE(stream.start(checkedFolder(dir), error, false)) << error;
        ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 5s));
        EXPECT_EQ(errorText(), c.error);
        EXPECT_FALSE(fs::exists(dir / "error.pending"));
    }
}

// Each way the extension's side of the session can end it.
TEST_F(BrowserStreamTest, SessionEndsWithTheExtension)
{
    struct Case {
        std::string name;
        std::vector<std::string> senderOptions;
        std::function<void(const fs::path&)> end; // what the extension does
        std::string error;                        // left in "error"
    };
    for (const Case& c : std::vector<Case>{
             {"stale heartbeat", {"--heartbeat-seconds", "2"}, [](const fs::path&) {}, "The browser connection closed."},
             {"heartbeat removed", {}, [](const fs::path& d) { fs::remove(d / "heartbeat"); },
              ""},
             {"closed", {}, [](const fs::path& d) { writeFile(d / "closed", ""); }, ""},
         }) {
        SCOPED_TRACE(c.name);
        makeFolder();
        auto sender = startSender(c.senderOptions);
        BrowserStream stream;
        ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
        // Past the sender's last heartbeat.
        std::this_thread::sleep_for(1s);
        c.end(dir);
        ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 10s));
        EXPECT_EQ(errorText(), c.error);
    }
}

// A "closed" already in the folder when the stream starts (the session it
// replaces on the same folder was just closed) leaves it playing; the bridge
// closing this stream's own session ends it quietly.
TEST_F(BrowserStreamTest, OnlyAClosedMarkerMadeAfterTheStartEndsTheStream)
{
    const std::shared_ptr<const BrowserSessionFolder> folder = checkedFolder(dir);
    ASSERT_TRUE(folder->markClosed());
    auto sender = startSender();
    BrowserStream stream;
    ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
    std::shared_ptr<VideoFrame> frame;
    EXPECT_TRUE(framesAdvance(stream, 1, 30, frame)) << errorText();
    EXPECT_TRUE(stream.isRunning());
    ASSERT_TRUE(folder->markClosed());
    ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 5s));
    EXPECT_EQ(errorText(), "");
}

// A peer that goes away without a word, with no heartbeat watched and its
// ICE state left as it was, ends the stream as an ended stream ends, a few
// seconds after its last packet.
TEST_F(BrowserStreamTest, APeerThatStopsSendingEndsTheStream)
{
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case& c : {Case{"stopped", SIGSTOP}, Case{"killed", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        makeFolder();
        auto sender = startSender({"--no-heartbeat"});
        BrowserStream stream;
        ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
        const auto gone = std::chrono::steady_clock::now();
        sender->signal(c.signal);
        ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 15s));
        const auto took = std::chrono::steady_clock::now() - gone;
        EXPECT_GE(took, 4s);
        EXPECT_LE(took, 8s);
        EXPECT_EQ(errorText(), "Browser video stream ended.");
    }
}

TEST_F(BrowserStreamTest, RemovedFolderEndsTheSessionQuietly)
{
    auto sender = startSender();
    BrowserStream stream;
    ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
    sender->end();
    fs::rename(dir, temp.path() / "moved");
    ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 3s));
    EXPECT_FALSE(fs::exists(temp.path() / "moved" / "error"));
}

TEST_F(BrowserStreamTest, NewConnectionNumberRestartsWithNewGeneration)
{
    auto first = startSender();
    ScreenCapture capture;
    std::string error;
    ASSERT_TRUE(capture.startBrowser(checkedFolder(dir), error, false)) << error;
    ASSERT_TRUE(waitFor(
        [&] {
            auto f = capture.takeFrame();
            return f && f->generation == 1;
        },
        20s))
        << errorText();
    auto second = startSender({"--number", "3"}, "offer-3.sdp");
    int firstCounter = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            auto f = capture.takeFrame();
            if (!f || f->generation != 4) return false;
            if (firstCounter < 0) firstCounter = frameCounter(*f);
            return frameCounter(*f) >= firstCounter + 3;
        },
        20s))
        << errorText();
    EXPECT_TRUE(capture.isRunning());
    EXPECT_FALSE(fs::exists(dir / "offer.sdp"));
    EXPECT_FALSE(fs::exists(dir / "answer.sdp"));
    EXPECT_TRUE(fs::exists(dir / "answer-3.sdp"));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

// A stop that may not wait (the frame loop's) returns at once and leaves the
// stream idle. Its worker, still tearing its pipeline down, keeps its own
// state: the stream starts again on the folder at once, and the old worker is
// joined when awaited, as quitting does, never left running.
TEST_F(BrowserStreamTest, AStopThatCannotWaitLeavesItsWorkerToBeAwaited)
{
    auto sender = startSender();
    BrowserStream stream;
    ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
    stream.stop(0ms);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_FALSE(stream.takeFrame());
    EXPECT_EQ(stoppedBrowserStreamsLeft(), 1u);

    sender->end();
    fs::remove(dir / "offer.sdp");
    fs::remove(dir / "answer.sdp");
    auto next = startSender();
    ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
    EXPECT_TRUE(awaitStoppedBrowserStreams(10s));
    EXPECT_EQ(stoppedBrowserStreamsLeft(), 0u);
    std::shared_ptr<VideoFrame> frame;
    EXPECT_TRUE(framesAdvance(stream, 1, 3, frame)) << errorText();
    stream.stop();
    EXPECT_EQ(errorText(), "");
}

// The largest stream is taken (its depth copy 392 pixels long); a wider one
// is dropped and, kept up for 5 s, ends the stream.
TEST_F(BrowserStreamTest, StreamSizeLimit)
{
    struct Case {
        std::string width;
        bool taken;
    };
    for (const Case& c : std::vector<Case>{{"3840", true}, {"3842", false}}) {
        SCOPED_TRACE(c.width);
        makeFolder();
        auto sender = startSender({"--width", c.width, "--height", "1080", "--fps", "5"});
        BrowserStream stream;
        std::string error;
        ASSERT_TRUE(stream.start(checkedFolder(dir), error, true)) << error;
        std::shared_ptr<VideoFrame> frame;
        if (c.taken) {
            // Frames that come in a burst carry no copy: wait for one that does.
            ASSERT_TRUE(waitFor(
                [&] {
                    frame = stream.takeFrame();
                    return frame && !frame->depthRgba.empty();
                },
                20s))
                << errorText();
            EXPECT_EQ(frame->width, 3840);
            EXPECT_EQ(frame->depthWidth, 392);
            EXPECT_EQ(frame->depthHeight, 110);
            EXPECT_EQ(frame->depthRgba.size(), 392u * 110u * 4);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "answer.sdp"); }, 15s));
        const auto answered = std::chrono::steady_clock::now();
        bool anyFrame = false;
        ASSERT_TRUE(waitFor(
            [&] {
                anyFrame = anyFrame || stream.takeFrame();
                return !stream.isRunning();
            },
            20s));
        EXPECT_FALSE(anyFrame);
        EXPECT_GT(std::chrono::steady_clock::now() - answered, 5s);
        EXPECT_EQ(errorText(), "Browser video stayed above the supported 3840x1080 stream size.");
    }
}

// The offer of an announced connection is read only when it is a regular
// file of its own: a FIFO neither blocks the worker nor is read, a link is
// not followed, a missing one fails the stream.
TEST_F(BrowserStreamTest, AnnouncedOfferMustBeARegularFile)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> plant;
    };
    for (const Case& c : std::vector<Case>{
             {"missing", [](const fs::path&) {}},
             {"fifo", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "offer-3.sdp").c_str(), 0600), 0); }},
             {"link",
              [](const fs::path& d) { fs::create_symlink(d.parent_path() / "offer-copy.sdp", d / "offer-3.sdp"); }},
         }) {
        SCOPED_TRACE(c.name);
        makeFolder();
        auto sender = startSender();
        BrowserStream stream;
        ASSERT_NO_FATAL_FAILURE(startStreaming(stream));
        // A real offer outside the folder, for the link.
        fs::copy_file(dir / "offer.sdp", temp.path() / "offer-copy.sdp", fs::copy_options::overwrite_existing);
        c.plant(dir);
        writeFile(dir / "state", "3\n");
        ASSERT_TRUE(waitFor([&] { return !stream.isRunning(); }, 5s));
        EXPECT_EQ(errorText(), "Invalid browser SDP offer.");
        EXPECT_FALSE(fs::exists(dir / "answer-3.sdp"));
    }
}

// A FIFO or a huge file under "state" neither blocks the worker nor is read
// whole: frames keep coming and stop returns at once.
TEST_F(BrowserStreamTest, PlantedStateFilesNeitherBlockNorPause)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "huge");
        makeFolder();
        auto sender = startSender();
        if (fifo) {
            ASSERT_EQ(mkfifo((dir / "state").c_str(), 0600), 0);
        } else {
            // "waiting" that would pause the stream if the file were read.
            writeFile(dir / "state", "waiting" + std::string(1 << 20, ' '));
        }
        BrowserStream stream;
        std::string error;
        ASSERT_TRUE(stream.start(checkedFolder(dir), error, false)) << error;
        std::shared_ptr<VideoFrame> frame;
        EXPECT_TRUE(framesAdvance(stream, 1, 3, frame)) << errorText();
        const auto before = std::chrono::steady_clock::now();
        stream.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    }
}

} // namespace
