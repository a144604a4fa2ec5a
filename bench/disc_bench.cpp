// Discs: the generated Blu-ray folder and the authored DVD ISO image (eight
// titles or more each, written at build time into the build folder by the
// disc tests' generators), each opened by the real program in a real window.
//
// The first frames (bd_first_frame_ms, dvd_first_frame_ms on the last line)
// are seen from outside, by the same function as mpv's beside them
// (mpv_bd_first_frame_ms, mpv_dvd_first_frame_ms; bd:// and dvd:// with the
// same title, through the same Vulkan device under the same display): from
// the moment before the player's process is made to its main feature's first
// picture seen in its window, the band the title starts with across the
// window's middle (bandShown: a picture fading in counts once it is nearly
// opaque). Medians of five launches of each after a warm-up, alternating.
// The program's own first-frame record (STELVANO_PLAYBACK_RECORDS=1, written
// once the frame is uploaded, before it is drawn) is printed beside them.
//
// Then, for each disc, the median time from a seek key to the first frame of
// the new position over ten seeks, from the program's own records. The main
// features are 10 and 11.5 s long, so the seeks are chapter keys (next,
// previous: the chapters are 2 s apart) rather than the 15 s steps of the
// arrow keys, which would leave the title.
//
// Next to them the read-ahead's throughput over the Blu-ray reader's title
// stream of the main feature against a plain sequential read of the same
// clip files (the title's bytes are theirs), alternating in the same run,
// and the reader read straight, to show what the read-ahead adds of its own.
// These passes read a second generated folder whose main feature's first
// clip is padded with null packets to 100 Mbit/s: its title is about 77 MB,
// dozens of read-ahead blocks and more than the processor's caches, so that
// what a pass costs once (a seek to the start, the first block, which
// nothing overlaps) stays small beside the reading itself, as on a real
// title of gigabytes. The ratio reported is that of passes that each begin
// with the clip files dropped from the page cache, so that both sides read
// from the storage as a disc's first playing does; the same passes from the
// page cache are printed beside it, where they count only the copies made.
//
// The title browser, from the program's own records: on each disc, from the
// Track Selection control (over the playing main feature) to the browser's
// first page drawn and to the page with every title's preview drawn; on the
// Blu-ray, from choosing a title with the keys to its first frame; and, on a
// copy of the Blu-ray whose other clips are pipes that never answer, the
// time from closing the window while a preview probe hangs to the end of the
// program, seen from outside.

#include "outside_view.h"
#include "recorded_playback.h"
#include "report_text.h"
#include "vulkan_device.h"

#include "e2e/control_points.h"
#include "e2e/stuck_disc.h"
#include "e2e/x_pointer.h"

#include "disc/bluray_reader.h"
#include "disc/disc_read_ahead.h"
#include "layout/controls.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
}

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path blurayFolder = STELVANO_BENCH_BLURAY_DIR;
const fs::path paddedBlurayFolder = STELVANO_BENCH_PADDED_BLURAY_DIR;
const fs::path dvdImage = fs::path(STELVANO_BENCH_DVD_DIR) / "dvd.iso";

// The program playing one disc in a window of its own.
class DiscRun {
public:
    DiscRun(const fs::path& disc, const fs::path& home) : launched_(Clock::now()), program_(disc, home) {}

    // Waits for the main feature's first frame and then for the window.
    bool start(std::string& error)
    {
        if (!program_.ready(error)) return false;
        const auto end = launched_ + 60s;
        while (Clock::now() < end) {
            if (program_.run().log().find("playback_first_frame") != std::string::npos) {
                firstFrameMs_ = outside::msBetween(launched_, Clock::now());
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (firstFrameMs_ < 0) {
            error = "no frame of " + program_.media().string() + " was shown\n" + program_.run().output() +
                    program_.run().log();
            return false;
        }
        return program_.findWindow(20s, error);
    }

    // From the launch to the moment the first-frame record was seen.
    double firstFrameMs() const { return firstFrameMs_; }
    std::optional<SessionRecord> firstFrameRecord() const
    {
        return firstRecord(program_.run().log(), "playback_first_frame");
    }

    // Sends a seek key and waits for the first frame of the new position;
    // the program's own latency in milliseconds and the media time shown,
    // or a latency of -1.
    std::pair<double, double> seek(KeySym key)
    {
        const std::optional<SessionRecord> r = program_.seek(key);
        if (!r) return {-1, -1};
        const std::string details = " " + r->text;
        return {recordField(details, "latency_ms"), recordField(details, "media_time")};
    }

    void close() { program_.close(); }
    std::string log() const { return program_.run().log(); }

private:
    // Taken before the program is launched.
    Clock::time_point launched_;
    RecordedPlayback program_;
    double firstFrameMs_ = -1;
};

struct DiscFigures {
    double firstFrameMs = -1, seekMedianMs = -1;
};

DiscFigures playDisc(const char* label, const fs::path& disc, const fs::path& home)
{
    DiscFigures figures;
    fs::create_directories(home);
    DiscRun run(disc, home);
    std::string error;
    if (!run.start(error)) {
        std::fprintf(stderr, "%s: %s\n", label, error.c_str());
        return figures;
    }
    figures.firstFrameMs = run.firstFrameMs();
    const std::optional<SessionRecord> first = run.firstFrameRecord();
    std::printf("%s: first-frame record seen in the log %.0f ms after the launch (its time there: %.0f ms, %s)\n",
                label, figures.firstFrameMs, first ? first->ms : -1.0, first ? first->text.c_str() : "");
    std::this_thread::sleep_for(1500ms);
    std::vector<double> latencies;
    std::string list;
    for (int i = 0; i < 10; ++i) {
        // Next chapter, then back: within 3 s of a chapter's start the
        // previous-chapter key goes to the chapter before, so the position
        // moves back and forth between the same two chapters.
        const auto [ms, landed] = run.seek(i % 2 == 0 ? XK_bracketright : XK_bracketleft);
        if (ms < 0) {
            std::fprintf(stderr, "%s: seek %d showed no frame\n%s\n", label, i + 1, run.log().c_str());
            run.close();
            return figures;
        }
        latencies.push_back(ms);
        list += fmt::format(" {:.0f} (at {:.2f} s)", ms, landed);
        std::this_thread::sleep_for(1s);
    }
    run.close();
    figures.seekMedianMs = outside::median(latencies);
    std::printf("%s: seek key to first frame (ms):%s\n", label, list.c_str());
    return figures;
}

// Whether the window shows the band across its centre: every pixel of the
// window's middle row from 40 % to 60 % of its width within 40 of the band's
// colour in every channel. A span rather than one pixel, so that text drawn
// over the centre (the program's "Reading Disc..." while the disc opens,
// light like the DVD's grey band) is not taken for it; a picture still
// fading in over another is not either, until it is nearly opaque.
bool bandShown(outside::ScreenReader& screen, Window window, const outside::Colour& band)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(screen.handle(), window, &attributes) || attributes.width < 10 ||
        attributes.height < 2) {
        return false;
    }
    const int x = attributes.width * 2 / 5, width = std::max(1, attributes.width / 5);
    XImage* image = XGetImage(screen.handle(), window, x, attributes.height / 2, width, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    bool shown = true;
    for (int i = 0; i < width && shown; ++i) {
        const unsigned long p = XGetPixel(image, i, 0);
        const outside::Colour seen = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                                      static_cast<int>(p & 0xff)};
        for (int c = 0; c < 3; ++c) shown = shown && std::abs(seen[c] - band[c]) <= 40;
    }
    XDestroyImage(image);
    return shown;
}

// One launch of a player on a disc seen from outside, the same for the
// program and for mpv: from the moment before its process is made to its
// main feature's first picture seen in its window titled `title`
// (bandShown), read every half millisecond; -1 when none shows within 30 s.
// The player is closed through its window afterwards.
double firstPictureMs(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& title, const outside::Colour& band, const fs::path& output)
{
    outside::ScreenReader screen;
    if (!screen.ok()) return -1;
    outside::Launched player(argv, env, output);
    const Clock::time_point end = player.start() + 30s;
    double ms = -1;
    Window window = 0;
    while (player.started() && Clock::now() < end && ms < 0) {
        const Clock::time_point at = Clock::now();
        if (!window) window = screen.findWindow(title);
        if (window && bandShown(screen, window, band)) ms = outside::msBetween(player.start(), at);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    player.close(screen, title);
    return ms;
}

// The program on the disc, with its playback records; the figure seen from
// outside, and the time of its own first-frame record (from its start).
struct OwnFirstPicture {
    double outsideMs = -1, recordMs = -1;
};

OwnFirstPicture ownFirstPicture(const fs::path& disc, const outside::Colour& band, const fs::path& home)
{
    fs::remove_all(home);
    fs::create_directories(home);
    const std::vector<std::string> argv = {(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano").string(),
                                           disc.string()};
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(),
                                    "SDL_AUDIO_DRIVER=dummy", "STELVANO_PLAYBACK_RECORDS=1"};
    for (const std::string& kept : inheritedEnvironment({"VK_"})) env.push_back(kept);
    OwnFirstPicture figures;
    figures.outsideMs = firstPictureMs(argv, env, disc.filename().string(), band, home / "output.txt");
    const std::optional<SessionRecord> record =
        firstRecord(readFile(home / ".Stelvano" / "error_log.txt"), "playback_first_frame");
    if (record) figures.recordMs = record->ms;
    return figures;
}

// mpv on the same disc as a baseline, through the same Vulkan device.
double mpvFirstPicture(const std::string& label, const std::vector<std::string>& disc, const outside::Colour& band,
                       const fs::path& home)
{
    fs::create_directories(home);
    const std::string title = "mpv-baseline-" + label;
    std::vector<std::string> argv = {"mpv",        "--no-config", "--really-quiet", "--vo=gpu",
                                     "--gpu-api=vulkan", "--geometry=960x540", "--keep-open=yes",
                                     "--ao=null",  "--title=" + title};
    static const std::string device = firstVulkanDeviceName();
    if (!device.empty()) argv.push_back("--vulkan-device=" + device);
    argv.insert(argv.end(), disc.begin(), disc.end());
    std::vector<std::string> env = {"HOME=" + home.string()};
    for (const std::string& kept : inheritedEnvironment({"XDG_RUNTIME_DIR="})) env.push_back(kept);
    return firstPictureMs(argv, env, title, band, home / "mpv.log");
}

// The first-frame figures of one disc: medians of `runs` launches of each
// player after one of each as a warm-up (the disc's files and the players'
// libraries into the page cache), alternating; -1 when a launch showed no
// picture.
struct FirstPictures {
    double ownMs = -1, recordMs = -1, mpvMs = -1;
};

FirstPictures firstPictures(const char* label, const fs::path& disc, const std::vector<std::string>& mpvDisc,
                            const outside::Colour& band, const fs::path& home, int runs)
{
    std::vector<double> own, records, mpv;
    std::string ownList, mpvList;
    for (int run = -1; run < runs; ++run) {
        const OwnFirstPicture o = ownFirstPicture(disc, band, home / "stelvano");
        const double m = mpvFirstPicture(label, mpvDisc, band, home / "mpv");
        if (o.outsideMs < 0 || m < 0) {
            std::fprintf(stderr, "%s: %s showed no picture of the main feature (logs in %s)\n", label,
                         o.outsideMs < 0 ? "the program" : "mpv", home.c_str());
            return {};
        }
        if (run < 0) continue;
        own.push_back(o.outsideMs);
        records.push_back(o.recordMs);
        mpv.push_back(m);
        ownList += fmt::format(" {:.0f} (record {:.0f})", o.outsideMs, o.recordMs);
        mpvList += fmt::format(" {:.0f}", m);
    }
    FirstPictures figures{outside::median(own), outside::median(records), outside::median(mpv)};
    std::printf("%s: launch to the main feature's first picture seen in the window (ms, %d runs each after a "
                "warm-up, alternating):\n  stelvano%s; median %.0f (its own record median %.0f)\n  mpv%s; median "
                "%.0f\n",
                label, runs, ownList.c_str(), figures.ownMs, figures.recordMs, mpvList.c_str(), figures.mpvMs);
    return figures;
}

// The title browser's figures of one disc, in milliseconds; -1 when not measured.
struct BrowserFigures {
    double firstPageMs = -1, allPreviewsMs = -1, chooseToFrameMs = -1;
};

// The record's time after `from` (its index in the records), or nothing.
std::optional<SessionRecord> recordAfter(const std::vector<SessionRecord>& records, size_t from,
                                         const std::string& event, size_t* at = nullptr)
{
    for (size_t i = from; i < records.size(); ++i) {
        if (records[i].event() != event) continue;
        if (at) *at = i;
        return records[i];
    }
    return std::nullopt;
}

// Waits up to `timeout` for a record of `event` after the record `from`.
std::optional<SessionRecord> waitForRecordAfter(const ProgramRun& run, size_t from, const std::string& event,
                                                std::chrono::seconds timeout, size_t* at = nullptr)
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (auto r = recordAfter(sessionRecords(run.log()), from, event, at)) return r;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Presses the Track Selection control of the program's window where its
// placement puts it, once the pointer has rested over it.
void pressTrackSelection(RecordedPlayback& program)
{
    const auto [w, h] = program.windowSize();
    const ControlPoint at = controlPoint(IdTrackSelection, w, h);
    PointerInput pointer(program.display().handle());
    for (int i = 0; i < 2; ++i) {
        pointer.moveTo(program.window(), at.x + i, at.y);
        std::this_thread::sleep_for(300ms);
    }
    pointer.click();
}

// Launches the program on the disc, waits for the main feature's first
// frame and opens the browser over it; the index of the
// "title_list_requested" record, or nothing.
std::optional<size_t> openBrowser(const char* label, RecordedPlayback& program)
{
    std::string error;
    if (!program.ready(error) || !program.run().waitForLog("playback_first_frame", 60s) ||
        !program.findWindow(20s, error)) {
        std::fprintf(stderr, "%s: the main feature did not play %s\n%s\n", label, error.c_str(),
                     program.run().log().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(1500ms);
    pressTrackSelection(program);
    size_t requested = 0;
    if (!waitForRecordAfter(program.run(), 0, "title_list_requested", 10s, &requested)) {
        std::fprintf(stderr, "%s: Track Selection did not open the title list\n", label);
        return std::nullopt;
    }
    return requested;
}

BrowserFigures browseDisc(const char* label, const fs::path& disc, const fs::path& home, bool choose)
{
    BrowserFigures figures;
    fs::create_directories(home);
    RecordedPlayback program(disc, home);
    const std::optional<size_t> requested = openBrowser(label, program);
    if (!requested) return figures;
    const ProgramRun& run = program.run();
    const SessionRecord asked = sessionRecords(run.log())[*requested];
    const auto firstPage = waitForRecordAfter(run, *requested, "title_browser_first_page", 20s);
    const auto allPreviews = waitForRecordAfter(run, *requested, "title_browser_all_previews", 60s);
    if (!firstPage || !allPreviews) {
        std::fprintf(stderr, "%s: the browser's pages were not drawn\n%s\n", label, run.log().c_str());
        program.close();
        return figures;
    }
    figures.firstPageMs = firstPage->ms - asked.ms;
    figures.allPreviewsMs = allPreviews->ms - asked.ms;
    std::printf("%s: Track Selection to the browser's first page %.0f ms (%s), to every preview %.0f ms (%s)\n",
                label, figures.firstPageMs, firstPage->text.c_str(), figures.allPreviewsMs,
                allPreviews->text.c_str());
    if (choose) {
        // The second title, chosen with the keys.
        XInput input(program.display().handle());
        input.focus(program.window());
        input.tapKey(XK_Tab);
        std::this_thread::sleep_for(300ms);
        input.tapKey(XK_Return);
        size_t chosenAt = 0;
        const auto chosen = waitForRecordAfter(run, *requested, "title_browser_choice", 10s, &chosenAt);
        const auto frame = chosen ? waitForRecordAfter(run, chosenAt, "playback_first_frame", 30s) : std::nullopt;
        if (frame) {
            figures.chooseToFrameMs = frame->ms - chosen->ms;
            std::printf("%s: choosing a title (%s) to its first frame %.0f ms (%s)\n", label, chosen->text.c_str(),
                        figures.chooseToFrameMs, frame->text.c_str());
        } else {
            std::fprintf(stderr, "%s: the chosen title showed no frame\n%s\n", label, run.log().c_str());
        }
    }
    program.close();
    return figures;
}

// Closing the window while a preview probe hangs: from the close request to
// the program's end, seen from outside; -1 when it did not end within 20 s.
double stalledQuitMs(const fs::path& home)
{
    fs::create_directories(home);
    const fs::path disc = stuckBlurayCopy(blurayFolder, home);
    if (disc.empty()) {
        std::fprintf(stderr, "stalled quit: the stuck copy could not be made\n");
        return -1;
    }
    RecordedPlayback program(disc, home);
    const std::optional<size_t> requested = openBrowser("stalled quit", program);
    if (!requested) return -1;
    if (!waitForRecordAfter(program.run(), *requested, "title_browser_first_page", 20s)) {
        std::fprintf(stderr, "stalled quit: no page was drawn\n");
        return -1;
    }
    // The main feature's probe ends; the next one hangs in the pipe.
    std::this_thread::sleep_for(1500ms);
    const auto asked = Clock::now();
    program.display().requestClose(program.window());
    if (!program.run().waitForExit(20s)) {
        std::fprintf(stderr, "stalled quit: the program did not end\n");
        return -1;
    }
    const double ms = outside::msBetween(asked, Clock::now());
    const bool letGo = program.run().log().find("disc_scans_let_go") != std::string::npos;
    std::printf("stalled quit: the window closed to the program's end %.0f ms (%s)\n", ms,
                letGo ? "the stuck scan was let go" : "no scan was let go: the probe was not stuck");
    return letGo ? ms : -1;
}

constexpr int kChunk = 32768;               // what FFmpeg's I/O asks for at a time
constexpr int kBlockSize = 2 * 1024 * 1024;  // the player's read-ahead block

// MB/s of reading `bytes` of the open reader's title from its start through
// the read-ahead, or -1.
double readAheadPass(BlurayReader& reader, int64_t bytes, std::vector<uint8_t>& chunk)
{
    if (reader.seek(0, SEEK_SET) != 0) return -1;
    const auto begin = Clock::now();
    std::unique_ptr<DiscReadAhead> ra = makeDiscReadAhead(
        [&reader](uint8_t* buffer, int size) { return blurayAvioRead(&reader, buffer, size); },
        [&reader](int64_t offset, int whence) { return blurayAvioSeek(&reader, offset, whence); }, kBlockSize, 0);
    int64_t got = 0;
    while (got < bytes) {
        const int n = discRead(ra.get(), chunk.data(), static_cast<int>(std::min<int64_t>(kChunk, bytes - got)));
        if (n <= 0) break;
        got += n;
    }
    destroyDiscReadAhead(ra);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return got == bytes ? bytes / 1e6 / seconds : -1;
}

// MB/s of reading `bytes` of the title from its start straight from the
// reader, without the read-ahead (where the rest of the difference to the
// plain read goes), or -1.
double readerPass(BlurayReader& reader, int64_t bytes, std::vector<uint8_t>& chunk)
{
    if (reader.seek(0, SEEK_SET) != 0) return -1;
    const auto begin = Clock::now();
    int64_t got = 0;
    while (got < bytes) {
        const int n = blurayAvioRead(&reader, chunk.data(), static_cast<int>(std::min<int64_t>(kChunk, bytes - got)));
        if (n <= 0) break;
        got += n;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return got == bytes ? bytes / 1e6 / seconds : -1;
}

// libbluray reports every seek to the start of the title's first clip on
// stderr (the clip's first packet carries no timestamp of its own); the
// passes below seek there thousands of times, so stderr is set aside for them.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0 && saved_ >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr()
    {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
};

// MB/s of a plain sequential read of the files one after another, or -1.
double plainPass(const std::vector<fs::path>& files, int64_t bytes, std::vector<uint8_t>& chunk)
{
    const auto begin = Clock::now();
    int64_t got = 0;
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        ssize_t n = 0;
        while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) got += n;
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return got == bytes ? bytes / 1e6 / seconds : -1;
}

// The clip files of a playlist's play items in order (the play list's item
// table: its length, two reserved bytes, the item count and the sub-path
// count, then per item its length and the clip's five-digit name); empty
// when the file cannot be read that way.
std::vector<fs::path> playlistClips(const fs::path& disc, uint32_t playlist)
{
    std::ifstream in(disc / "BDMV" / "PLAYLIST" / fmt::format("{:05d}.mpls", playlist), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto byte = [&data](size_t at) { return static_cast<uint8_t>(data[at]); };
    const auto be16 = [&byte](size_t at) { return static_cast<size_t>(byte(at) << 8 | byte(at + 1)); };
    if (data.size() < 12 || data.compare(0, 4, "MPLS") != 0) return {};
    const size_t table = be16(8) << 16 | be16(10);
    if (table + 10 > data.size()) return {};
    std::vector<fs::path> clips;
    size_t at = table + 10;
    for (size_t i = 0, count = be16(table + 6); i < count; ++i) {
        if (at + 11 > data.size()) return {};
        clips.push_back(disc / "BDMV" / "STREAM" / (data.substr(at + 2, 5) + ".m2ts"));
        at += 2 + be16(at);
    }
    return clips;
}

// Drops the files' pages from the page cache (written back first, since only
// clean pages can be dropped), so that the next read of them comes from the
// storage as a disc's first reading does; the share of their pages still
// resident afterwards, or -1 when that cannot be asked.
double dropFromPageCache(const std::vector<fs::path>& files)
{
    size_t pages = 0, resident = 0;
    const size_t pageSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat st {};
        bool asked = ::fstat(fd, &st) == 0 && st.st_size > 0;
        if (asked) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            const size_t size = static_cast<size_t>(st.st_size);
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            std::vector<unsigned char> present((size + pageSize - 1) / pageSize);
            asked = map != MAP_FAILED && ::mincore(map, size, present.data()) == 0;
            if (map != MAP_FAILED) ::munmap(map, size);
            pages += present.size();
            for (const unsigned char p : present) resident += p & 1;
        }
        ::close(fd);
        if (!asked) return -1;
    }
    return pages ? static_cast<double>(resident) / static_cast<double>(pages) : -1;
}

// Medians of the three kinds of pass, in MB/s.
struct ReadFigures {
    double ahead = -1, direct = -1, plain = -1;
};

// Alternating passes of the read-ahead, the reader alone and the plain read,
// for at least `least` and `rounds`; with `cold` every pass starts with the
// clips dropped from the page cache. All -1 when a pass came short.
ReadFigures readPasses(BlurayReader& reader, const std::vector<fs::path>& clips, int64_t bytes, bool cold,
                       std::chrono::seconds least, size_t rounds)
{
    std::vector<uint8_t> chunk(kChunk);
    std::vector<double> ahead, direct, plain;
    const QuietStderr quiet;
    const auto prepare = [&] {
        if (cold) dropFromPageCache(clips);
    };
    const auto end = Clock::now() + least;
    while (Clock::now() < end || ahead.size() < rounds) {
        prepare();
        const double a = readAheadPass(reader, bytes, chunk);
        prepare();
        const double d = readerPass(reader, bytes, chunk);
        prepare();
        const double p = plainPass(clips, bytes, chunk);
        if (a <= 0 || d <= 0 || p <= 0) return {};
        ahead.push_back(a);
        direct.push_back(d);
        plain.push_back(p);
    }
    return {outside::median(ahead), outside::median(direct), outside::median(plain)};
}

// The read-ahead's throughput over the plain read's (medians of alternating
// passes, each the whole main feature of the disc), or -1: with the clips
// dropped from the page cache before every pass, as a disc's bytes come the
// first time they are played (the figure reported), and from the page cache,
// where the passes measure only how many times the bytes are copied.
struct ReadAheadRatios {
    double cold = -1, cached = -1;
};

ReadAheadRatios readAheadRatios(const fs::path& disc)
{
    BlurayReader reader;
    std::string error;
    if (!reader.open(disc, error, -1)) {
        std::fprintf(stderr, "read-ahead: %s\n", error.c_str());
        return {};
    }
    const int selected = reader.selectedTitle();
    const auto title = std::find_if(reader.titles().begin(), reader.titles().end(),
                                    [selected](const BlurayTitle& t) { return t.index == selected; });
    if (title == reader.titles().end()) {
        std::fprintf(stderr, "read-ahead: no selected title\n");
        return {};
    }
    // The title's bytes are its clips' whole, so a plain read of the clip
    // files reads the same bytes.
    const std::vector<fs::path> clips = playlistClips(disc, title->playlist);
    int64_t clipBytes = 0;
    bool sized = !clips.empty();
    std::string names;
    for (const fs::path& clip : clips) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(clip, ec);
        sized = sized && !ec;
        if (!ec) clipBytes += static_cast<int64_t>(size);
        names += ' ';
        names += clip.filename().string();
    }
    const int64_t titleBytes = reader.seek(0, AVSEEK_SIZE);
    if (!sized || titleBytes != clipBytes) {
        std::fprintf(stderr, "read-ahead: the clips of playlist %05u (%s) hold %lld bytes, the title %lld\n",
                     title->playlist, names.c_str(), static_cast<long long>(clipBytes),
                     static_cast<long long>(titleBytes));
        return {};
    }
    const double left = dropFromPageCache(clips);
    std::printf("read-ahead over title %d (playlist %05u of %s, %lld bytes; clip files%s, %.1f%% of their pages "
                "resident after a drop from the page cache), %d-byte reads, %d-byte blocks:\n",
                selected, title->playlist, disc.c_str(), static_cast<long long>(titleBytes), names.c_str(),
                left * 100, kChunk, kBlockSize);
    ReadAheadRatios ratios;
    for (const bool cold : {true, false}) {
        const ReadFigures f = readPasses(reader, clips, clipBytes, cold, 4s, cold ? 5 : 15);
        if (f.plain <= 0) {
            std::fprintf(stderr, "read-ahead: a pass came short\n");
            return {};
        }
        std::printf("  %s: read-ahead %.0f MB/s, the reader without it %.0f MB/s, plain read %.0f MB/s; ratio %.2f\n",
                    cold ? "from storage" : "from the page cache", f.ahead, f.direct, f.plain, f.ahead / f.plain);
        (cold ? ratios.cold : ratios.cached) = f.ahead / f.plain;
    }
    reader.close();
    return ratios;
}

}  // namespace

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int main()
{
    XSetErrorHandler(ignoreXErrors);
    if (!fs::is_directory(blurayFolder / "BDMV") || !fs::is_directory(paddedBlurayFolder / "BDMV") ||
        !fs::is_regular_file(dvdImage)) {
        std::fprintf(stderr, "the benchmark's discs are missing (%s, %s, %s)\n", blurayFolder.c_str(),
                     paddedBlurayFolder.c_str(), dvdImage.c_str());
        return 1;
    }
    const fs::path folder = makeTempFolder("bench-disc");
    std::printf("load at start: %s\n", loadText().c_str());
    // The main features start with a blue band (the Blu-ray's) and a light
    // grey one (the DVD's seventh title, mpv's title 6, counted from 0).
    const outside::Colour bdBand = {50, 90, 230}, dvdBand = {0xD2, 0xD2, 0xD2};
    const FirstPictures bdFirst =
        firstPictures("Blu-ray folder", blurayFolder, {"--bluray-device=" + blurayFolder.string(), "bd://"}, bdBand,
                      folder / "first-bluray", 5);
    const FirstPictures dvdFirst = firstPictures(
        "DVD ISO", dvdImage, {"--dvd-device=" + dvdImage.string(), "dvd://6"}, dvdBand, folder / "first-dvd", 5);
    const DiscFigures bd = playDisc("Blu-ray folder", blurayFolder, folder / "bluray");
    const DiscFigures dvd = playDisc("DVD ISO", dvdImage, folder / "dvd");
    const BrowserFigures bdBrowser = browseDisc("Blu-ray folder", blurayFolder, folder / "bluray-browser", true);
    const BrowserFigures dvdBrowser = browseDisc("DVD ISO", dvdImage, folder / "dvd-browser", false);
    const double stalledQuit = stalledQuitMs(folder / "stalled");
    const ReadAheadRatios ratios = readAheadRatios(paddedBlurayFolder);
    const double ratio = ratios.cold;
    std::printf("load at end: %s\n", loadText().c_str());
    std::printf("disc bd_first_frame_ms=%.0f dvd_first_frame_ms=%.0f bd_seek_median_ms=%.0f dvd_seek_median_ms=%.0f "
                "readahead_ratio=%.2f bd_first_page_ms=%.0f bd_all_previews_ms=%.0f dvd_first_page_ms=%.0f "
                "dvd_all_previews_ms=%.0f choose_to_frame_ms=%.0f stalled_quit_ms=%.0f mpv_bd_first_frame_ms=%.0f "
                "mpv_dvd_first_frame_ms=%.0f\n",
                bdFirst.ownMs, dvdFirst.ownMs, bd.seekMedianMs, dvd.seekMedianMs, ratio, bdBrowser.firstPageMs,
                bdBrowser.allPreviewsMs, dvdBrowser.firstPageMs, dvdBrowser.allPreviewsMs,
                bdBrowser.chooseToFrameMs, stalledQuit, bdFirst.mpvMs, dvdFirst.mpvMs);
    fs::remove_all(folder);
    const bool browsed = bdBrowser.allPreviewsMs >= 0 && dvdBrowser.allPreviewsMs >= 0 &&
                         bdBrowser.chooseToFrameMs >= 0 && stalledQuit >= 0;
    const bool firstShown = bdFirst.ownMs >= 0 && dvdFirst.ownMs >= 0;
    return firstShown && bd.seekMedianMs >= 0 && dvd.seekMedianMs >= 0 && ratio > 0 && ratios.cached > 0 && browsed ? 0 : 1;
}
