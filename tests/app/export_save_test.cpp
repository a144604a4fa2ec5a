// The export encoders and the save worker, with real files in a temporary
// folder: pictures decoded back by other decoders, fall-through between
// targets, browser-photo numbering and the hand-off of results.
#include "app/export_save.h"
#include "app/picture_writers.h"
#include "render/avif_decode.h"
#include "test_temp_root.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "file_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Channels are plain ints, so the 0 to 255 values compare as numbers with the Uint8 values read
// back from a decoded picture.
struct Rgb {
    int r, g, b;
};

// Four solid patches: red top left, green top right, blue bottom left, white
// bottom right. The width makes RGB rows need padding (66 x 3 bytes).
constexpr int pictureWidth = 66;
// Both sizes are even, so the halves (33 and 25) tile the whole surface and no pixel is left
// unfilled.
constexpr int pictureHeight = 50;
// The index gives the place: i % 2 is the column and i / 2 the row. The drawing and the checking
// code both rely on this order.
constexpr Rgb patchColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Returns a new surface that the caller must destroy or hand on, or null when SDL cannot create
// one.
SDL_Surface* patchPicture(SDL_PixelFormat format)
{
    SDL_Surface* s = SDL_CreateSurface(pictureWidth, pictureHeight, format);
    if (!s) return nullptr;
    const int halfW = pictureWidth / 2;
    const int halfH = pictureHeight / 2;
    for (int i = 0; i < 4; ++i) {
        // For i = 3 this is the rectangle at (33, 25), 33 wide and 25 high: the bottom right
        // patch.
        const SDL_Rect rect{(i % 2) * halfW, (i / 2) * halfH, halfW, halfH};
        // The colour is mapped through the surface's own format, so the picture looks the same
        // whatever its byte order.
        SDL_FillSurfaceRect(s, &rect, SDL_MapSurfaceRGB(s, patchColours[i].r, patchColours[i].g, patchColours[i].b));
    }
    return s;
}

// Compares the centre of each patch within the codec's tolerance; a swapped
// channel order is off by 255.
void expectPatches(SDL_Surface* decoded, const std::string& what)
{
    // A fatal assertion leaves only this helper. The calling test goes on, so it must still cope
    // with a null surface when it cleans up.
    ASSERT_NE(decoded, nullptr) << what << ": " << SDL_GetError();
    EXPECT_EQ(decoded->w, pictureWidth) << what;
    EXPECT_EQ(decoded->h, pictureHeight) << what;
    constexpr int tolerance = 20;
    for (int i = 0; i < 4; ++i) {
        // Samples well inside each patch, away from the borders where lossy codecs blend
        // neighbouring colours. For i = 3 the point is (33 + 16, 25 + 12) = (49, 37).
        const int x = (i % 2) * (pictureWidth / 2) + pictureWidth / 4;
        const int y = (i / 2) * (pictureHeight / 2) + pictureHeight / 4;
        Uint8 r = 0, g = 0, b = 0, a = 0;
        ASSERT_TRUE(SDL_ReadSurfacePixel(decoded, x, y, &r, &g, &b, &a)) << SDL_GetError();
        EXPECT_NEAR(r, patchColours[i].r, tolerance) << what << " patch " << i;
        EXPECT_NEAR(g, patchColours[i].g, tolerance) << what << " patch " << i;
        EXPECT_NEAR(b, patchColours[i].b, tolerance) << what << " patch " << i;
    }
}

// AVIF goes through the app's own decoder and the rest through SDL_image. The caller destroys the
// returned surface; a null one is reported by expectPatches.
SDL_Surface* decodeSaved(int saveFormat, const fs::path& path)
{
    if (saveFormat == 2) return decodeAvifFile(path.string());
    return IMG_Load(path.c_str());
}

// Whether the file starts like the format it should be in.
bool hasFormatSignature(int saveFormat, const fs::path& path)
{
    // Twelve bytes cover the longest signature checked below. A shorter file just gives a shorter
    // string, which then fails to match.
    const std::string bytes = readFile(path).substr(0, 12);
    switch (saveFormat) {
    case 0:
        return bytes.rfind("\xFF\xD8\xFF", 0) == 0;
    case 1:
        // JPEG XL may be a bare codestream or sit in a container, so either start counts. The
        // explicit length 8 is needed because the container signature begins with zero bytes,
        // which would otherwise end the string at once.
        return bytes.rfind("\xFF\x0A", 0) == 0 || bytes.rfind(std::string("\0\0\0\x0CJXL ", 8), 0) == 0;
    case 2:
        // The size test comes first because substr(4, 8) throws on a string shorter than 4 bytes.
        // The box size in bytes 0 to 3 can vary and is not compared.
        return bytes.size() == 12 && bytes.substr(4, 8) == "ftypavif";
    default:
        return false;
    }
}

// SDL log lines written while it lives, from any thread.
class LogCapture {
public:
    LogCapture()
    {
        // The previous function and its data are read before being replaced, so that the
        // destructor can put them back as a pair.
        SDL_GetLogOutputFunction(&previous_, &previousData_);
        SDL_SetLogOutputFunction(&LogCapture::record, this);
    }
    ~LogCapture() { SDL_SetLogOutputFunction(previous_, previousData_); }
    // Returns a copy made under the lock, so a test can walk the lines without holding it.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    // Static because SDL takes a plain function pointer; the object comes back through the user
    // data. It may run on the save worker's thread while a test reads the lines, hence the lock.
    static void record(void* self, int, SDL_LogPriority, const char* message)
    {
        auto* capture = static_cast<LogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->mutex_);
        capture->lines_.emplace_back(message);
    }
    SDL_LogOutputFunction previous_ = nullptr;
    void* previousData_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ExportSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep apart tests that run at the same time in different
        // processes.
        dir = fs::temp_directory_path() / ("stelvano-export-save-" + std::to_string(getpid()) + "-" +
                                           testNameForPath(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Process ids get reused, so a run that ended early may have left a folder of the same
        // name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The worker is stopped before the folder goes, so that no save is still writing into it.
        // Taking the results afterwards keeps them from being counted in the next test, since they
        // outlive the fixture.
        stopExportSave();
        takeExportResults();
        fs::remove_all(dir);
    }

    // Each job gets its own new surface. The tests pass it on with the job and never destroy it
    // themselves.
    ExportJob job(int saveFormat, std::vector<ExportTarget> targets, const std::string& name = "holiday to 3D")
    {
        ExportJob j;
        j.surface = patchPicture(SDL_PIXELFORMAT_ARGB8888);
        j.saveFormat = saveFormat;
        j.targets = std::move(targets);
        j.displayName = name;
        return j;
    }

    // Saves the queued jobs and takes their results.
    std::vector<ExportResult> finish()
    {
        // Stopping lets the worker save what is still queued, so it serves as the wait for all
        // jobs.
        stopExportSave();
        // A saved job still counts as pending until its result is taken, so the count equals the
        // number queued here and drops to zero only after the take below.
        EXPECT_EQ(pendingExportCount(), static_cast<int>(queued));
        std::vector<ExportResult> results = takeExportResults();
        EXPECT_EQ(pendingExportCount(), 0);
        return results;
    }

    void queue(ExportJob&& j)
    {
        // If the job is refused, the assertion returns before the count goes up, so finish()
        // expects only accepted jobs.
        ASSERT_TRUE(queueExport(std::move(j))) << SDL_GetError();
        ++queued;
    }

    fs::path dir;
    // Jobs accepted since the start of the test. finish() does not reset it, so a test that calls
    // finish() twice must set it to zero in between.
    size_t queued = 0;
};

struct WriterCase {
    int saveFormat;
    SDL_PixelFormat pixelFormat;
};

// Joins the temporary folder and worker clean-up of the fixture with a format and byte order pair
// for each run.
class ExportWriterTest : public ExportSaveTest, public testing::WithParamInterface<WriterCase> {};

TEST_P(ExportWriterTest, WritesPictureThatDecodesToTheSameColours)
{
    const WriterCase c = GetParam();
    SDL_Surface* picture = patchPicture(c.pixelFormat);
    ASSERT_NE(picture, nullptr);
    const fs::path path = dir / "picture.out";
    writeFile(path, std::string(100000, 'x'));  // an older file of the same name is replaced
    // The call saves on this thread, without the worker. The result is kept and the surface
    // destroyed before the assertion, which would otherwise leave the test without freeing it.
    const bool saved = saveExportPicture(picture, c.saveFormat, path);
    SDL_DestroySurface(picture);
    ASSERT_TRUE(saved) << SDL_GetError();
    EXPECT_TRUE(hasFormatSignature(c.saveFormat, path));
    SDL_Surface* decoded = decodeSaved(c.saveFormat, path);
    expectPatches(decoded, std::string(SDL_GetPixelFormatName(c.pixelFormat)) + " format " +
                               std::to_string(c.saveFormat));
    SDL_DestroySurface(decoded);
}

// Every save format from both read-back byte orders: B, G, R, A and R, G, B, A.
const WriterCase writerCases[] = {
    {0, SDL_PIXELFORMAT_ARGB8888}, {0, SDL_PIXELFORMAT_ABGR8888}, {1, SDL_PIXELFORMAT_ARGB8888},
    {1, SDL_PIXELFORMAT_ABGR8888}, {2, SDL_PIXELFORMAT_ARGB8888}, {2, SDL_PIXELFORMAT_ABGR8888},
};

std::string writerCaseName(const testing::TestParamInfo<WriterCase>& info)
{
    // Indexed by the save format number, so the order must be 0, 1, 2. GoogleTest wants unique
    // names made of letters, digits and underscores; {2, ABGR8888} becomes "AvifAbgr".
    static const char* names[] = {"Jpeg", "JpegXl", "Avif"};
    return std::string(names[info.param.saveFormat]) +
           (info.param.pixelFormat == SDL_PIXELFORMAT_ARGB8888 ? "Argb" : "Abgr");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ExportWriterTest, testing::ValuesIn(writerCases), writerCaseName);

TEST_F(ExportSaveTest, WritersFailWithoutLeavingFiles)
{
    SDL_Surface* picture = patchPicture(SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(picture, nullptr);
    // A folder under the target name makes the final step fail even though its parent can be
    // written to.
    fs::create_directories(dir / "taken.jpg");
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        // Clears any message left by the previous round, so the check below proves that this call
        // set one.
        SDL_ClearError();
        // The writer does not create parent folders. Making the folder is part of saving a queued
        // job.
        EXPECT_FALSE(saveExportPicture(picture, format, dir / "missing" / "x.jpg"));
        EXPECT_STRNE(SDL_GetError(), "");
        EXPECT_FALSE(fs::exists(dir / "missing"));
        EXPECT_FALSE(saveExportPicture(picture, format, dir / "taken.jpg"));  // a folder is in the way
        EXPECT_TRUE(fs::is_directory(dir / "taken.jpg"));
        EXPECT_FALSE(saveExportPicture(nullptr, format, dir / "none.jpg"));
        EXPECT_FALSE(fs::exists(dir / "none.jpg"));
    }
    // 3 is the first number past the known formats. The exact text matters, as it also ends the
    // log line checked in JobFailsWhenEveryTargetFails.
    EXPECT_FALSE(saveExportPicture(picture, 3, dir / "x.jpg"));
    EXPECT_STREQ(SDL_GetError(), "Unsupported save format");
    EXPECT_FALSE(fs::exists(dir / "x.jpg"));
    SDL_DestroySurface(picture);
}

// A picture of random bytes, which no writer can squeeze under a few kilobytes.
SDL_Surface* noisePicture(unsigned seed)
{
    SDL_Surface* noise = SDL_CreateSurface(256, 256, SDL_PIXELFORMAT_ABGR8888);
    if (!noise) return nullptr;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    auto* bytes = static_cast<Uint8*>(noise->pixels);
    // Fills 256 x 256 x 4 = 262144 bytes, plus any row padding that the pitch includes. The cast
    // keeps the low 8 bits of each random number.
    for (int i = 0; i < noise->pitch * noise->h; ++i) bytes[i] = static_cast<Uint8>(random());
    return noise;
}

// While it lives, writes past `bytes` in a file fail (as on a full disk)
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // The old limit is saved and the signal ignored before the limit is lowered. In the other
        // order, a write in between could raise SIGXFSZ, which ends the process by default.
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0 || sigaction(SIGXFSZ, &ignore, &previous_) != 0) return;
        rlimit small = saved_;
        // Only the soft limit changes. An ordinary process may raise that again up to the hard
        // limit, but could not undo a lowered hard limit.
        small.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (!active_) return;
        // The limit is lifted before the signal handling is restored, so no write can meet the
        // small limit while SIGXFSZ is deadly again.
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &previous_, nullptr);
    }
    // Tests assert this first: without the limit in force the writes would succeed and the test
    // would prove nothing.
    bool active() const { return active_; }

private:
    rlimit saved_{};
    struct sigaction previous_ {};
    bool active_ = false;
};

// A disk that fills up part-way: writes past a small file-size limit fail.
TEST_F(ExportSaveTest, WritersRemoveAPartlyWrittenFile)
{
    SDL_Surface* noise = noisePicture(7);
    ASSERT_NE(noise, nullptr);
    // Outcomes are stored and checked only after the limit is lifted. The limit holds for the
    // whole process, so failure messages sent to a log file could be cut off by it too.
    bool results[3];
    bool left[3];
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        for (int format : {0, 1, 2}) {
            const fs::path path = dir / ("noise" + std::to_string(format));
            results[format] = saveExportPicture(noise, format, path);
            left[format] = fs::exists(path);
        }
    }
    SDL_DestroySurface(noise);
    for (int format : {0, 1, 2}) {
        EXPECT_FALSE(results[format]) << format;
        EXPECT_FALSE(left[format]) << format;
    }
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list. Links are listed by their own names, not those of their targets.
    std::sort(names.begin(), names.end());
    return names;
}

// A link planted under the export's name, to a file elsewhere or to a name
// not yet taken: the export replaces the link itself and writes nothing
// through it.
TEST_F(ExportSaveTest, WritersReplaceALinkAtTheTargetWithoutWritingThroughIt)
{
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path victim = elsewhere / "victim.txt";
    writeFile(victim, "precious");
    const fs::path exports = dir / "exports";
    SDL_Surface* picture = patchPicture(SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(picture, nullptr);
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        // Each format starts with freshly planted links, as the round before has replaced them
        // with real files. remove_all deletes links without following them.
        fs::remove_all(exports);
        fs::create_directories(exports);
        const fs::path toVictim = exports / "picture_anaglyph.out";
        const fs::path toNothing = exports / "other_anaglyph.out";
        fs::create_symlink(victim, toVictim);
        fs::create_symlink(elsewhere / "created.txt", toNothing);
        for (const fs::path& target : {toVictim, toNothing}) {
            ASSERT_TRUE(saveExportPicture(picture, format, target)) << SDL_GetError();
            // symlink_status looks at the entry itself. A plain status check would follow a link
            // left in place and accept the file behind it.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << target;
            SDL_Surface* decoded = decodeSaved(format, target);
            expectPatches(decoded, target.string());
            SDL_DestroySurface(decoded);
        }
        EXPECT_EQ(readFile(victim), "precious");
        // The absence of created.txt shows that the dangling link was not followed either.
        EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"victim.txt"});
        // The exact list also shows that no temporary file stays beside the two exports.
        EXPECT_EQ(namesIn(exports), (std::vector<std::string>{"other_anaglyph.out", "picture_anaglyph.out"}));
    }
    SDL_DestroySurface(picture);
}

// A write that fails part-way (a small file-size limit, as a full disk would)
// leaves an earlier export of the same name whole, and no temporary file.
TEST_F(ExportSaveTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    SDL_Surface* noise = noisePicture(11);
    ASSERT_NE(noise, nullptr);
    // Each format has an old file of its own, so a writer that damages one cannot hide behind
    // another.
    for (int format : {0, 1, 2}) writeFile(dir / ("old" + std::to_string(format)), "the earlier export");
    bool results[3];
    std::string errors[3];
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        for (int format : {0, 1, 2}) {
            results[format] = saveExportPicture(noise, format, dir / ("old" + std::to_string(format)));
            // Copied at once, because the next round may overwrite SDL's error text.
            errors[format] = SDL_GetError();
        }
    }
    SDL_DestroySurface(noise);
    for (int format : {0, 1, 2}) {
        EXPECT_FALSE(results[format]) << format;
        EXPECT_NE(errors[format], "") << format;
        EXPECT_EQ(readFile(dir / ("old" + std::to_string(format))), "the earlier export") << format;
    }
    // Comparing the whole folder catches a leftover temporary file whatever its name.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"old0", "old1", "old2"}));
}

TEST_F(ExportSaveTest, QueuedJobsAreAllSavedBeforeTheWorkerStops)
{
    for (int i = 0; i < 3; ++i)
        queue(job(1, {{dir / "3D Export" / ("p" + std::to_string(i) + ".jxl"), ""}}, "p" + std::to_string(i)));
    const std::vector<ExportResult> results = finish();
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(results[i].ok);
        EXPECT_EQ(results[i].displayName, "p" + std::to_string(i));  // oldest first
        EXPECT_EQ(results[i].label, "");
        // The folder the message names: the source's folder (its long name
        // cut to 15 bytes) and its "3D Export".
        ASSERT_GT(dir.filename().string().size(), 18u);
        EXPECT_EQ(results[i].folder, dir.filename().string().substr(0, 15) + ".../3D Export");
        SDL_Surface* decoded = IMG_Load((dir / "3D Export" / ("p" + std::to_string(i) + ".jxl")).c_str());
        expectPatches(decoded, "job " + std::to_string(i));
        SDL_DestroySurface(decoded);
    }
    // The worker starts again for a later export.
    queued = 0;
    // A target's label comes back in the result, which tells the user which fallback place was
    // used.
    queue(job(0, {{dir / "later.jpg", "Home"}}));
    const std::vector<ExportResult> later = finish();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(later[0].ok);
    EXPECT_EQ(later[0].label, "Home");
    EXPECT_TRUE(fs::exists(dir / "later.jpg"));
}

TEST_F(ExportSaveTest, ResultsWaitUntilTakenAndKeepTheBatchFlag)
{
    ExportJob single = job(0, {{dir / "a.jpg", ""}}, "a to 3D");
    ExportJob batch = job(0, {{dir / "b.jpg", ""}}, "b");
    batch.batch = true;
    queue(std::move(single));
    queue(std::move(batch));
    // Holds whether or not the worker has already saved a job, as finished jobs stay counted until
    // taken.
    EXPECT_EQ(pendingExportCount(), 2);
    const std::vector<ExportResult> results = finish();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].batch);
    EXPECT_TRUE(results[1].batch);
    EXPECT_TRUE(takeExportResults().empty());
}

TEST_F(ExportSaveTest, FallsThroughToTheNextTargetWithItsLabel)
{
    // A regular file where the source's "3D Export" folder would go, and a
    // folder where the file itself would go.
    writeFile(dir / "blocked", "file");
    fs::create_directories(dir / "occupied" / "3D Export" / "holiday_anaglyph.jpg");
    const fs::path pictures = dir / "Pictures" / "3D Export" / "holiday_anaglyph.jpg";
    // Installed before the first job is queued, since the worker may log as soon as it has one.
    LogCapture log;
    // Here the folder cannot be created, because one part of its path is a regular file.
    queue(job(0, {{dir / "blocked" / "3D Export" / "holiday_anaglyph.jpg", ""}, {pictures, "Pictures"}}));
    // Here the folder exists but the file cannot be put in place, which takes the other failure
    // path and logs a different line. Both jobs end at the same Pictures file, so the second save
    // replaces the first.
    queue(job(0, {{dir / "occupied" / "3D Export" / "holiday_anaglyph.jpg", ""}, {pictures, "Pictures"}}));
    const std::vector<ExportResult> results = finish();
    ASSERT_EQ(results.size(), 2u);
    for (const ExportResult& r : results) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.label, "Pictures");
    }
    SDL_Surface* decoded = IMG_Load(pictures.c_str());
    expectPatches(decoded, "fallback");
    SDL_DestroySurface(decoded);
    const std::vector<std::string> lines = log.lines();
    const auto starts = [&](const std::string& prefix) {
        // Only the start of a line is compared, as the error text after the colon depends on the
        // system.
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(starts("Could not create export directory " + (dir / "blocked" / "3D Export").string() + ": "), 1);
    EXPECT_EQ(starts("Could not save export to " + (dir / "occupied" / "3D Export" / "holiday_anaglyph.jpg").string() +
                     ": "),
              1);
    EXPECT_EQ(starts("Saved export to " + pictures.string()), 2);
}

TEST_F(ExportSaveTest, JobFailsWhenEveryTargetFails)
{
    writeFile(dir / "blocked", "file");
    struct Case {
        const char* what;
        int saveFormat;
        std::vector<ExportTarget> targets;
    };
    const std::vector<Case> cases = {
        {"unknown save format", 7, {{dir / "one" / "a.jpg", ""}, {dir / "two" / "a.jpg", "Pictures"}}},
        {"every folder blocked", 0, {{dir / "blocked" / "a" / "a.jpg", ""}, {dir / "blocked" / "b" / "a.jpg", "Home"}}},
        {"no targets", 0, {}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        // The case's description doubles as the display name, which lets the results be matched to
        // their cases below.
        ExportJob j = job(c.saveFormat, c.targets, c.what);
        j.batch = true;
        queue(std::move(j));
    }
    const std::vector<ExportResult> results = finish();
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(results[i].ok) << cases[i].what;
        EXPECT_TRUE(results[i].batch) << cases[i].what;
        EXPECT_EQ(results[i].displayName, cases[i].what);
        // The label stays empty even where a later target had one, since nothing was saved there.
        EXPECT_EQ(results[i].label, "") << cases[i].what;
    }
    EXPECT_FALSE(fs::exists(dir / "one" / "a.jpg"));
    EXPECT_FALSE(fs::exists(dir / "two" / "a.jpg"));
    const std::vector<std::string> lines = log.lines();
    for (const char* folder : {"one", "two"}) {
        // One such line for each folder shows that an unknown format is still tried at both
        // targets. The message is the writer's own, so the whole line can be compared.
        const std::string line = "Could not save export to " + (dir / folder / "a.jpg").string() + ": Unsupported save format";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

TEST_F(ExportSaveTest, BrowserPhotosAreNumberedPerFolder)
{
    const auto photo = [&](const fs::path& folder) {
        // The file name in the target is only a placeholder: the saved name is built from the base
        // name, a number and the suffix, in the target's folder.
        ExportJob j = job(0, {{folder / "Web_Photo_anaglyph.jpg", "Pictures"}}, "Web_Photo to 3D");
        j.photoBaseName = "Web_Photo";
        j.photoSuffix = "_anaglyph.jpg";
        j.photoLabel = " to 3D";
        return j;
    };
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    const fs::path full = dir / "full";
    fs::create_directories(full);
    // Takes 001 to 999. The format's 3 is a minimum width, so the next name simply grows to four
    // digits: Web_Photo_1000.
    for (int n = 1; n <= 999; ++n) writeFile(full / fmt::format("Web_Photo_{:03}_anaglyph.jpg", n), "");
    // Anything under a name takes it, also a folder or a dangling link.
    fs::create_directories(second / "Web_Photo_001_anaglyph.jpg");
    fs::create_symlink(dir / "nowhere", second / "Web_Photo_002_anaglyph.jpg");

    queue(photo(first));
    // The same folder again: this job has to pass over the name the first one took and gets 002.
    queue(photo(first));
    queue(photo(second));
    queue(photo(full));
    const std::vector<ExportResult> results = finish();
    ASSERT_EQ(results.size(), 4u);
    // The display name is the base name, the chosen number and the photo label. In the second
    // folder 001 and 002 are taken, so the first free number is 003.
    const std::vector<std::string> names = {"Web_Photo_001 to 3D", "Web_Photo_002 to 3D", "Web_Photo_003 to 3D",
                                            "Web_Photo_1000 to 3D"};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_TRUE(results[i].ok) << i;
        EXPECT_EQ(results[i].displayName, names[i]);
        EXPECT_EQ(results[i].label, "Pictures");
    }
    EXPECT_GT(fs::file_size(first / "Web_Photo_001_anaglyph.jpg"), 0u);
    EXPECT_GT(fs::file_size(first / "Web_Photo_002_anaglyph.jpg"), 0u);
    EXPECT_GT(fs::file_size(second / "Web_Photo_003_anaglyph.jpg"), 0u);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));  // not written through the link
    EXPECT_GT(fs::file_size(full / "Web_Photo_1000_anaglyph.jpg"), 0u);
    EXPECT_FALSE(fs::exists(first / "Web_Photo_anaglyph.jpg"));
}

TEST_F(ExportSaveTest, UninspectableNameFailsTheWholeJob)
{
    // A numbered name longer than the file system allows cannot be looked
    // up; the job ends there instead of trying the later targets.
    ExportJob j = job(0, {{dir / "a" / "x.jpg", ""}, {dir / "b" / "x.jpg", "Pictures"}});
    // File names are commonly limited to 255 bytes, so the lookup itself fails. That is different
    // from a name that is merely taken, where the next number is tried.
    j.photoBaseName = std::string(300, 'w');
    j.photoSuffix = "_anaglyph.jpg";
    j.photoLabel = " to 3D";
    LogCapture log;
    queue(std::move(j));
    const std::vector<ExportResult> results = finish();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok);
    // The second target's folder was never created, so the job stopped at the first one.
    EXPECT_FALSE(fs::exists(dir / "b"));
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Could not save export: ", 0) == 0 && l.find("Could not inspect export path") != std::string::npos;
    }));
}

TEST(ExportResultReport, ChoosesTheMessageOrLogLine)
{
    struct Case {
        ExportResult result;
        std::string message;
        std::string logLine;
    };
    // The values are success, batch flag, display name, label and folder. A label takes the place
    // of the display name in the message. A batch picture shows no message, and only its failure
    // gives a log line.
    const std::vector<Case> cases = {
        {{true, false, "holiday to 3D", "", "Trips/3D Export"}, "Saved holiday to 3D in Trips/3D Export", ""},
        {{true, false, "holiday to 3D", "", ""}, "Saved holiday to 3D", ""},
        {{true, false, "holiday to 3D", "Pictures", ""}, "Saved to Pictures/3D Export", ""},
        {{true, false, "holiday to 3D", "Home", ""}, "Saved to Home/3D Export", ""},
        {{false, false, "holiday to 3D", "", ""}, "Could Not Save Export", ""},
        {{true, true, "beach", "", ""}, "", ""},
        {{false, true, "beach", "", ""}, "", "Could not save batch export beach"},
    };
    for (const Case& c : cases) {
        const ExportResultReport report = exportResultReport(c.result);
        EXPECT_EQ(report.message, c.message) << c.result.displayName << " " << c.result.label;
        EXPECT_EQ(report.logLine, c.logLine) << c.result.displayName;
    }
}

// "Batch Export Complete" is kept for a batch that exported every picture;
// any other end says what happened.
TEST(BatchExportReport, SaysWhatTheBatchExported)
{
    struct Case {
        BatchExportTally tally;
        std::string message;
        std::string level;
        std::string details;
    };
    // The values are files, exported pictures and whether the batch was stopped. Two outcomes
    // outrank a stop: an empty batch, and one where both counts match. Otherwise a stop turns
    // "failed" or "partial" into "cancelled".
    const std::vector<Case> cases = {
        {{4, 4, false}, "Batch Export Complete", "INFO", "result=complete files=4 exported=4"},
        {{0, 0, false}, "No Pictures to Export", "WARN", "result=empty files=0 exported=0"},
        {{0, 0, true}, "No Pictures to Export", "WARN", "result=empty files=0 exported=0"},
        {{5, 0, false}, "Batch Export Failed", "ERROR", "result=failed files=5 exported=0"},
        {{5, 0, true}, "Batch Export Cancelled", "WARN", "result=cancelled files=5 exported=0"},
        {{5, 3, false}, "Exported 3 of 5 Pictures", "WARN", "result=partial files=5 exported=3"},
        {{5, 2, true}, "Batch Export Cancelled, 2 of 5 Exported", "WARN", "result=cancelled files=5 exported=2"},
        // Every picture was converted before the stop came: nothing is missing.
        {{3, 3, true}, "Batch Export Complete", "INFO", "result=complete files=3 exported=3"},
    };
    for (const Case& c : cases) {
        const BatchExportReport report = batchExportReport(c.tally);
        EXPECT_EQ(report.message, c.message) << c.details;
        // Converted to a string so that the text is compared rather than a pointer.
        EXPECT_EQ(std::string(report.level), c.level) << c.details;
        EXPECT_EQ(report.details, c.details);
    }
}

}  // namespace
