// The AI engine choice and the GPU packs dialog, with the message boxes
// answered by the test: a GPU engine without its pack offers the download and
// starts the installation thread only on "Download"; a running installation
// refuses choices, shows its progress and can be cancelled; accepted choices
// are logged, saved and explained; the settings restore only records; "GPU
// Support" shows the engine box or opens the data folder and never keeps an
// item chosen; the "AI Engine" entry's flags and "Installed Runtime Packs"
// follow the packs present.
#include "ui/ai_engine.h"

#include "app/app_state.h"
#include "app/pack_install_step.h"
#include "depth/inference_runtime.h"
#include "depth/model_catalog.h"
#include "layout/option_entries.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/gpu_pack_install.h"

#include <gtest/gtest.h>

#include "ai_engine_state.h"
#include "file_helpers.h"
#include "message_box_recorder.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// SDL hands back the pointer given at registration, here the fixture's `sdlLog`. Category and
// priority are dropped, so `logged` can match on the message text alone.
void captureSdlLog(void* userdata, int, SDL_LogPriority, const char* message)
{
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
}

// Holds the installation thread back until the test lets it run the real
// thread body, so that the test sees an installation that is still running.
struct GatedThreads {
    // Atomic because the test thread sets it while the held thread polls it.
    std::atomic<bool> open{false};
    // `body` and `data` are filled in before the thread is created, so `run` can read them without
    // a lock once the gate opens.
    SDL_ThreadFunction body = nullptr;
    void* data = nullptr;
    // Counts requests for a thread, raised before SDL is asked for one. Zero therefore proves that
    // no installation was even attempted.
    int started = 0;
    std::string name;

    // Entry point of the held thread. It polls in 1 ms sleeps and then returns the real body's
    // result, so whoever joins the thread gets the same status as without the gate. If `open` is
    // never set, the thread never ends.
    static int run(void* self)
    {
        auto* g = static_cast<GatedThreads*>(self);
        while (!g->open) SDL_Delay(1);
        return g->body(g->data);
    }
    // The returned callable and the thread it starts both keep a pointer to this object, so it has
    // to outlive them. It stores one body and one job, which is enough for a single installation
    // at a time.
    PackInstallThreadStarter starter()
    {
        return [this](SDL_ThreadFunction fn, const char* threadName, void* jobData) {
            ++started;
            name = threadName;
            body = fn;
            data = jobData;
            // The thread runs `run` rather than the requested function. The name the caller asked
            // for is only kept in `name`, where a test can compare it.
            return SDL_CreateThread(run, "GatedInstall", this);
        };
    }
};

// Finds the entry by title, so the tests do not depend on its position in the menu. The reference
// points into the global table, so each use sees the flags as they are at that moment. A missing
// entry throws, which fails the test instead of reading a wrong entry.
const OptionEntry& aiEngineEntry()
{
    for (const OptionEntry& e : optionEntries) {
        if (e.title == "AI Engine") return e;
    }
    throw std::runtime_error("no AI Engine entry");
}

// Gives each test its own folder, a catalog offering both packs, scripted message boxes and a
// captured SDL log. The code under test works on globals, so whatever `SetUp` installs globally
// has to be taken out again in `TearDown`, before the members it points to are destroyed.
class AiEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        home = fs::temp_directory_path() / ("stelvano-ai-" + std::to_string(::getpid()) + "-" + info->name());
        // Process ids are reused, so a folder left by an earlier, interrupted run may carry the
        // same name. Files in it would break the checks that nothing was saved.
        fs::remove_all(home);
        fs::create_directories(home);
        state.emplace(home);
        runtimes = state->runtimes();
        // A failed assertion leaves `SetUp` here. GoogleTest then skips the test body but still
        // calls `TearDown`, which therefore has to cope with the catalog and log function not
        // having been installed yet.
        ASSERT_TRUE(state->runtimeFolderConfigured()) << "the runtime was loaded before the test could configure it";
        lastHelpText.clear();
        // Both packs are published, on a port where nothing listens:
        // downloads are offered and fail at once.
        auto catalog = std::make_shared<DownloadCatalog>();
        catalog->host = "127.0.0.1:9";
        // CUDA comes first and ROCm last. A later test relies on this order when it drops the last
        // entry to get a catalog with CUDA alone.
        catalog->packs = {{"cuda", "cuda.tar.gz", std::string(64, 'c')}, {"rocm", "rocm.tar.gz", std::string(64, 'a')}};
        setDownloadCatalog(catalog);
        SDL_SetLogOutputFunction(captureSdlLog, &sdlLog);
    }

    // The order matters: the gate opens before the state scope ends, because a held thread would
    // otherwise poll forever, and the log function goes back to SDL's default while `sdlLog` still
    // exists.
    void TearDown() override
    {
        renderer.optionsOpen = false;
        gate.open = true;  // a held-back installation may end
        state.reset();
        setPackInstallThreadStarter(nullptr);
        setDownloadCatalog(nullptr);
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test that has already passed.
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // A pack with the files the runtime loader asks for; `complete` false
    // leaves out its provider library.
    void installFakePack(const std::string& kind, bool complete = true)
    {
        // The files hold a single byte, so they count as present but could never be loaded as
        // libraries. Tests using them check how packs are detected, not how a runtime starts.
        const fs::path lib = runtimes / kind / "lib";
        fs::create_directories(lib);
        writeFile(lib / "libonnxruntime.so.1", "x");
        writeFile(lib / "libonnxruntime_providers_shared.so", "x");
        if (complete) writeFile(lib / ("libonnxruntime_providers_" + kind + ".so"), "x");
    }

    // Matches a substring of any captured line, so a test can name just the part of the message it
    // cares about.
    bool logged(const std::string& text) const
    {
        for (const std::string& line : sdlLog) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string savedSettings() const { return readFile(settingsPath); }

    // Starts an installation for `engine` through its "Download" button, held
    // back by the gate.
    void startGatedInstallation(int engine)
    {
        // The starter has to be in place before the choice, since answering the offer with button
        // 1 starts the thread from within `chooseAiEngine`.
        setPackInstallThreadStarter(gate.starter());
        boxes.answers = {1};
        chooseAiEngine(engine);
        // A fatal assertion in a helper returns from the helper only. The calling test carries on,
        // with the failure recorded.
        ASSERT_NE(packInstallJob.thread, nullptr);
        // Forgets the download offer, so that later box counts include only what appears after the
        // start.
        boxes.boxes.clear();
    }

    // Runs the frame step until it has joined the installation thread.
    void finishInstallation()
    {
        gate.open = true;
        // With a due time of zero the first progress line may be shown at once.
        double nextProgressTime = 0;
        // The thread is joined by the frame step, not here, so the loop ends when
        // `servePackInstall` has cleared the handle. With 1 ms of sleep per round, 20000 rounds
        // allow at least 20 seconds before the test gives up instead of hanging.
        for (int i = 0; i < 20000 && packInstallJob.thread; ++i) {
            servePackInstall(nextProgressTime);
            if (packInstallJob.thread) SDL_Delay(1);
        }
        ASSERT_EQ(packInstallJob.thread, nullptr) << "the installation did not end";
    }

    fs::path home;
    // Optional so that it can be built once `home` is known and ended at a chosen point in
    // `TearDown`, rather than whenever the fixture's members are destroyed.
    std::optional<AiEngineStateScope> state;
    fs::path runtimes;
    MessageBoxRecorder boxes;
    GatedThreads gate;
    std::vector<std::string> sdlLog;

};

TEST_F(AiEngineTest, GpuEngineWithoutItsPackOffersTheDownloadAndADeclineChangesNothing)
{
    struct Case {
        int engine;
        bool answered;  // false: the box cannot be shown
        // -7 matches neither button of the box. Only 1 may start a download, so any other result
        // has to count as a decline.
        int button;
        const char* prompt;
    };
    const std::string host = downloadCatalog()->host;
    const Case cases[] = {
        {1, true, 0, "Nvidia CUDA needs a GPU runtime pack (2.3 GiB download)"},
        {2, true, 0, "AMD ROCm needs a GPU runtime pack (1.86 GiB download)"},
        {1, false, 0, "Nvidia CUDA needs a GPU runtime pack (2.3 GiB download)"},
        {2, true, -7, "AMD ROCm needs a GPU runtime pack (1.86 GiB download)"},
    };
    // The folder exists with two of its three libraries. If the folder alone were enough, the ROCm
    // cases would be accepted without an offer.
    installFakePack("rocm", false);  // incomplete: not an installed pack
    setPackInstallThreadStarter(gate.starter());
    for (const Case& c : cases) {
        boxes.boxes.clear();
        boxes.answers.clear();
        if (c.answered) boxes.answers.push_back(c.button);
        // The menu has already stored the new item when the callback runs, so a refusal must
        // actively put the old one back. Without this line the check for 0 below would pass even
        // if nothing were restored.
        optionSelection["AI Engine"] = c.engine;  // as the menu's click sets it
        menuCallback["AI Engine"](c.engine);

        ASSERT_EQ(boxes.boxes.size(), 1u) << c.engine;
        const ShownBox& box = boxes.boxes[0];
        EXPECT_EQ(box.kind, MessageBoxKind::Information);
        EXPECT_EQ(box.title, "Install GPU Runtime Pack");
        EXPECT_EQ(box.text, std::string(c.prompt) + ". Download and install it from " + host +
                                " now?\n\nThe engine will be selected after installation. Restart Stelvano to use it.");
        EXPECT_EQ(box.buttons,
                  (std::vector<MessageBoxButton>{{0, "Cancel", false, true}, {1, "Download", true, false}}));
        EXPECT_EQ(optionSelection["AI Engine"], 0) << "the menu is back on the engine in force";
        EXPECT_EQ(chosenAiEngine, 0);
        EXPECT_FALSE(aiEngineExplicitlyChanged);
        EXPECT_EQ(packInstallJob.thread, nullptr);
    }
    EXPECT_EQ(gate.started, 0);
    EXPECT_FALSE(fs::exists(settingsPath)) << "a refused choice is not saved";
    EXPECT_FALSE(logged("AI Engine explicitly selected"));
}

// A build that cannot download a pack (the shipped catalog has no server,
// or a catalog lists no such pack) never offers the download: the choice and
// the engine box say plainly that there is none, and the engine in force stays.
TEST_F(AiEngineTest, WithoutAPackToDownloadTheChoiceAndTheEngineBoxSaySo)
{
    const std::string cudaMissing =
        "Nvidia CUDA needs a GPU runtime pack, and this Stelvano build has no GPU packs to download.\n\n"
        "A pack placed by hand in the pack folder that GPU Support > Choose AI Engine shows can be chosen there.";
    // The two sentences differ only in the engine name at the start: the 11 characters of "Nvidia
    // CUDA" are cut off and "AMD ROCm" is put in front of the rest.
    const std::string rocmMissing = "AMD ROCm" + cudaMissing.substr(std::string("Nvidia CUDA").size());
    // A copy, because the tests share the installed catalog through a pointer and the other cases
    // need it unchanged.
    auto onlyCuda = std::make_shared<DownloadCatalog>(*downloadCatalog());
    // Drops ROCm, the last entry of the list made in `SetUp`.
    onlyCuda->packs.pop_back();
    auto placeholderDigests = std::make_shared<DownloadCatalog>(*downloadCatalog());
    for (PackTableEntry& pack : placeholderDigests->packs) pack.digest = std::string(64, '0');
    struct Case {
        const char* what;
        std::shared_ptr<const DownloadCatalog> catalog;  // null: the one built into the program
        bool cudaOffered, rocmOffered;
        const char* engineBoxLine;
    };
    const Case cases[] = {
        {"the shipped catalog", nullptr, false, false, "\n\nThis Stelvano build has no GPU packs to download.\n"},
        {"placeholder digests", placeholderDigests, false, false,
         "\n\nThis Stelvano build has no GPU packs to download.\n"},
        {"only a CUDA pack", onlyCuda, true, false,
         "\n\nChoosing Nvidia CUDA without its pack downloads and installs the pack from 127.0.0.1:9. "
         "This Stelvano build has no AMD ROCm pack to download.\n"},
    };
    setPackInstallThreadStarter(gate.starter());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDownloadCatalog(c.catalog);
        for (const int engine : {1, 2}) {
            const bool offered = engine == 1 ? c.cudaOffered : c.rocmOffered;
            boxes.boxes.clear();
            // Button 0 is "Cancel" where a download is offered, so the case with a CUDA pack
            // starts no thread either.
            boxes.answers = {0};
            optionSelection["AI Engine"] = engine;
            menuCallback["AI Engine"](engine);
            ASSERT_EQ(boxes.boxes.size(), 1u) << engine;
            if (offered) {
                EXPECT_EQ(boxes.boxes[0].title, "Install GPU Runtime Pack");
            } else {
                EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
                EXPECT_EQ(boxes.boxes[0].title, "GPU Runtime Packs");
                EXPECT_EQ(boxes.boxes[0].text, engine == 1 ? cudaMissing : rocmMissing);
                // An empty list means that the caller asked for no buttons of its own.
                EXPECT_TRUE(boxes.boxes[0].buttons.empty()) << "only its close button";
            }
            EXPECT_EQ(optionSelection["AI Engine"], 0) << "the menu is back on the engine in force";
        }
        boxes.boxes.clear();
        boxes.answers = {-1};
        showGpuPacksDialog(0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // The expected line carries its surrounding line breaks, so the search also proves that it
        // stands as a paragraph of its own.
        EXPECT_NE(boxes.boxes[0].text.find(c.engineBoxLine), std::string::npos) << boxes.boxes[0].text;
        // That sentence promises a download for every engine, so it may appear only when both
        // packs are offered. None of these catalogs does that.
        EXPECT_EQ(boxes.boxes[0].text.find("Choosing a missing engine"), std::string::npos);
    }
    EXPECT_EQ(gate.started, 0) << "no installation started";
    EXPECT_EQ(packInstallJob.thread, nullptr);
    EXPECT_FALSE(fs::exists(settingsPath));
}

TEST_F(AiEngineTest, DownloadStartsTheInstallationWithAFreshJobAndChoosesNothingYet)
{
    // Fills the job with the remains of an earlier run. Each field set here differs from its
    // starting value, so the checks below fail if the start forgets to reset one. A leftover
    // `cancel`, for example, would be taken for a request to stop the new installation.
    PackInstallJob& job = packInstallJob;
    job.error = "an earlier failure";
    job.cancel = true;
    job.done = true;
    job.engine = 1;
    job.progress.stage = 3;
    job.progress.downloaded = 99;
    job.progress.total = 99;
    // The gate keeps the installer from running, so the values checked below are those the start
    // itself wrote, not later progress.
    startGatedInstallation(2);

    EXPECT_EQ(gate.started, 1);
    EXPECT_EQ(gate.name, "RuntimePackInstall");
    // The thread gets the global job itself, not a copy. That is how the frame step and the dialog
    // can follow its progress and cancel it.
    EXPECT_EQ(gate.data, &job);
    EXPECT_EQ(job.directory, runtimes);
    EXPECT_EQ(job.engine, 2);
    EXPECT_EQ(job.error, "");
    EXPECT_FALSE(job.cancel);
    EXPECT_FALSE(job.done);
    EXPECT_EQ(job.progress.stage, 0);
    EXPECT_EQ(job.progress.downloaded, 0u);
    EXPECT_EQ(job.progress.total, 0u);
    EXPECT_EQ(optionSelection["AI Engine"], 0) << "the engine is chosen only after the installation";
    EXPECT_FALSE(fs::exists(settingsPath));
}

TEST_F(AiEngineTest, FailedInstallationShowsItsSentenceAndChoosesNothing)
{
    // The job's folder is taken by a file, so the installation fails.
    startGatedInstallation(1);
    // The folder can still be swapped because the held thread has not read the job yet. It does so
    // only after `finishInstallation` opens the gate.
    packInstallJob.directory = home / "taken";
    writeFile(packInstallJob.directory, "not a folder");
    finishInstallation();

    EXPECT_FALSE(packInstallJob.success);
    ASSERT_FALSE(packInstallJob.error.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Error);
    EXPECT_EQ(boxes.boxes[0].title, "GPU Runtime Packs");
    // Compared with the job's own error rather than a fixed sentence: the point is that the box
    // passes on what the installer reported.
    EXPECT_EQ(boxes.boxes[0].text, packInstallJob.error);
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_FALSE(fs::exists(settingsPath));
}

// Calls the thread function directly on the test's own thread with a local job, so no gate, frame
// step or message box takes part. A return value of 1 stands for a failed installation.
TEST_F(AiEngineTest, ThreadBodyInstallsThePackOfItsEngineAndSetsDoneLast)
{
    const std::string exists = "A GPU pack folder already exists or cannot be checked. Move it before retrying.";
    // Only CUDA's folder exists. The same directory must therefore stop engine 1 but not engine 2,
    // which shows that the engine number selects the folder.
    fs::create_directories(runtimes / "cuda");
    struct Case {
        int engine;
        fs::path directory;
        const char* error;  // null: any other failure
    };
    const Case cases[] = {
        {1, runtimes, exists.c_str()},  // CUDA's folder is taken
        {2, runtimes, nullptr},         // ROCm's is free: the installation goes on (and fails later)
        {1, fs::path(), "GPU pack folder is unavailable."},
    };
    for (const Case& c : cases) {
        PackInstallJob job;
        job.engine = c.engine;
        job.directory = c.directory;
        // Preset to true, so that the failure has to clear it and cannot pass by leaving the
        // default alone.
        job.success = true;
        EXPECT_EQ(RuntimePackInstall(&job), 1) << c.engine;
        EXPECT_TRUE(job.done);
        EXPECT_FALSE(job.success);
        if (c.error) {
            EXPECT_EQ(job.error, c.error) << c.engine;
        } else {
            // Any error but this one will do: the folder check was passed, and the download then
            // fails because nothing listens at the catalog's host.
            EXPECT_NE(job.error, exists) << c.engine;
            EXPECT_FALSE(job.error.empty());
        }
    }
    EXPECT_TRUE(fs::is_empty(runtimes / "cuda")) << "an existing folder is never touched";
}

TEST_F(AiEngineTest, ThreadThatCannotStartGivesItsErrorBox)
{
    int attempts = 0;
    // A null handle is how SDL reports that a thread could not be created.
    setPackInstallThreadStarter([&](SDL_ThreadFunction, const char*, void*) -> SDL_Thread* {
        ++attempts;
        return nullptr;
    });
    // One answer for the offer. None is left for the error box or for the second offer further
    // down, so the second `chooseAiEngine` call starts nothing.
    boxes.answers = {1};
    chooseAiEngine(1);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(boxes.titles(), (std::vector<std::string>{"Install GPU Runtime Pack", "GPU Runtime Packs"}));
    EXPECT_EQ(boxes.boxes[1].kind, MessageBoxKind::Error);
    EXPECT_EQ(boxes.boxes[1].text, "Could not start the GPU pack download thread.");
    EXPECT_EQ(packInstallJob.thread, nullptr) << "the job stays idle";
    EXPECT_EQ(optionSelection["AI Engine"], 0);

    // Idle again: the next choice offers the download again.
    boxes.boxes.clear();
    chooseAiEngine(1);
    EXPECT_EQ(boxes.titles(), (std::vector<std::string>{"Install GPU Runtime Pack"}));
}

TEST_F(AiEngineTest, ChoicesDuringAnInstallationAreRefused)
{
    installFakePack("cuda");  // even an engine whose pack is there
    startGatedInstallation(2);
    // Covers the engine in force, the one with a pack, the one being installed and a number past
    // the end. All four get the same refusal, so the check for a running installation takes
    // precedence over everything else about the choice.
    for (int choice : {0, 1, 2, 7}) {
        boxes.boxes.clear();
        optionSelection["AI Engine"] = choice;
        chooseAiEngine(choice);
        ASSERT_EQ(boxes.boxes.size(), 1u) << choice;
        EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
        EXPECT_EQ(boxes.boxes[0].title, "GPU Runtime Packs");
        EXPECT_EQ(boxes.boxes[0].text,
                  "A GPU pack installation is in progress. Open GPU Support to view or cancel it.");
        EXPECT_EQ(optionSelection["AI Engine"], 0) << choice;
    }
    EXPECT_EQ(gate.started, 1) << "no second installation";
    EXPECT_FALSE(aiEngineExplicitlyChanged);
    EXPECT_FALSE(fs::exists(settingsPath));
}

// "Download" closes the menu it came from once, for the progress line; the
// user may open it again during the installation, the frames leave it open,
// and its "GPU Support" follows the installation and cancels it.
TEST_F(AiEngineTest, GpuSupportInTheMenuFollowsTheStageAndCancelDownloadEndsSilently)
{
    renderer.optionsOpen = true;
    startGatedInstallation(1);
    EXPECT_FALSE(renderer.optionsOpen) << "the menu closes once the installation starts";
    renderer.optionsOpen = true;
    double nextProgressTime = 0;
    const std::vector<MessageBoxButton> buttons = {{0, "Close", true, true}, {1, "Cancel Download", false, false}};
    // The test may write these fields itself because the thread is still held at the gate and does
    // not touch them.
    RuntimePackDownloader::Progress& p = packInstallJob.progress;

    struct Step {
        int stage;
        // A total of 0 means the size is not known yet, and the text then has no percentage. The
        // other figures are large on purpose: 2469135780 does not fit a signed 32-bit integer, and
        // 1234567890 * 100 does not fit 32 bits at all, yet the result must be 1234567890 /
        // 2469135780 = 50%.
        uint64_t downloaded, total;
        // Alternates between both items. Item 1 normally opens the data folder, but during an
        // installation either one has to show the progress box.
        int item;
        const char* text;
    };
    // The installer's progress as the thread would write it.
    const Step steps[] = {
        {0, 0, 0, 0, "Checking the GPU pack checksum..."},
        {1, 1234567890, 0, 1, "Downloading the GPU pack..."},
        {1, 1234567890, 2469135780, 0, "Downloading the GPU pack... 50%"},
        {2, 2469135780, 2469135780, 1, "Extracting and installing the GPU pack..."},
    };
    for (const Step& s : steps) {
        p.stage = s.stage;
        p.downloaded = s.downloaded;
        p.total = s.total;
        // Several frames per stage, because a menu closed by the frame step rather than by the
        // start would be caught only here.
        for (int frame = 0; frame < 3; ++frame) servePackInstall(nextProgressTime);
        ASSERT_TRUE(renderer.optionsOpen) << "the menu stays open while the pack installs";
        boxes.boxes.clear();
        boxes.answers = {0};
        optionSelection["GPU Support"] = s.item;  // as the menu's click sets it
        menuCallback["GPU Support"](s.item);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "GPU Runtime Packs");
        EXPECT_EQ(boxes.boxes[0].text, s.text);
        EXPECT_EQ(boxes.boxes[0].buttons, buttons);
        EXPECT_EQ(optionSelection["GPU Support"], -1);
        EXPECT_FALSE(packInstallJob.cancel) << "Close leaves the installation running";
    }
    EXPECT_TRUE(boxes.urls.empty()) << "no data folder is opened while an installation runs";

    boxes.boxes.clear();
    boxes.answers = {1};
    menuCallback["GPU Support"](0);
    // Cancelling only raises a flag. The thread is still held at this point and ends in
    // `finishInstallation`, where the frame step joins it.
    EXPECT_TRUE(packInstallJob.cancel);
    EXPECT_TRUE(renderer.optionsOpen);

    boxes.boxes.clear();
    finishInstallation();
    EXPECT_TRUE(boxes.boxes.empty()) << "a cancelled installation shows nothing";
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_EQ(chosenAiEngine, 0);
    // Closing the menu for the installation saved the settings, with the CPU.
    EXPECT_NE(savedSettings().find("\"AI Engine\": 0"), std::string::npos);
    EXPECT_FALSE(fs::exists(runtimes / "cuda"));
}

TEST_F(AiEngineTest, FrameStepShowsAProgressLineEachSecondAndWaitsUnderAnOpenMenu)
{
    startGatedInstallation(1);
    packInstallJob.progress.stage = 1;
    // 300 of 1200 bytes gives the 25% expected below.
    packInstallJob.progress.downloaded = 300;
    packInstallJob.progress.total = 1200;
    double next = 0;
    servePackInstall(next);
    EXPECT_EQ(lastHelpText, "Downloading GPU pack: 25%");
    const double shownAt = SDL_GetTicks() / 1000.0;
    // The next line is due about a second after the first. Asking for only half a second leaves
    // room for a slow machine between the call and the clock reading.
    EXPECT_GE(next, shownAt + 0.5);

    // Within the second nothing new is shown. A menu opened meanwhile stays
    // open with the line waiting under it, which comes at once when it closes.
    packInstallJob.progress.stage = 2;
    servePackInstall(next);
    EXPECT_EQ(lastHelpText, "Downloading GPU pack: 25%");
    renderer.optionsOpen = true;
    for (int frame = 0; frame < 3; ++frame) {
        servePackInstall(next);
        EXPECT_TRUE(renderer.optionsOpen);
        EXPECT_EQ(lastHelpText, "Downloading GPU pack: 25%");
    }
    renderer.optionsOpen = false;
    servePackInstall(next);
    EXPECT_EQ(lastHelpText, "Installing GPU pack");
    // The line shown on closing the menu starts a new waiting time, so the following frames do not
    // repeat it.
    EXPECT_GE(next, SDL_GetTicks() / 1000.0 + 0.5);
}

TEST_F(AiEngineTest, AcceptedChoicesAreLoggedSavedAndExplained)
{
    struct Case {
        const char* what;
        // The engine the process started with. The restart mark compares the choice with this one,
        // not with the previous choice.
        int startup;
        const char* packs;  // fake packs present
        int choice;
        const char* message;
        bool unavailable, restart;
    };
    const Case cases[] = {
        {"CPU, the engine in effect", 0, "", 0, "AI inference preference unchanged", false, false},
        {"CPU after a CUDA start", 1, "", 0, "Restart Stelvano to apply the AI inference preference", false, true},
        {"CUDA with its pack", 0, "cuda", 1, "Restart Stelvano to apply the AI inference preference", false, true},
        // The process started with CUDA but runs on the CPU build.
        {"CUDA fallen back", 1, "cuda", 1, "Restart Stelvano to apply the AI inference preference", true, false},
        {"ROCm with its pack", 0, "rocm", 2, "Restart Stelvano to apply the AI inference preference", false, true},
        {"clamped to ROCm", 0, "rocm", 9, "Restart Stelvano to apply the AI inference preference", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Packs of the previous case would otherwise make an engine look available.
        fs::remove_all(runtimes);
        if (*c.packs) installFakePack(c.packs);
        sdlLog.clear();
        boxes.boxes.clear();
        // Recreates the state right after a start with this engine: the index, the recorded choice
        // and the menu item agree, and the refresh below sets the entry's flags to match before
        // the choice is made.
        aiEngineIndex = c.startup;
        chosenAiEngine = optionSelection["AI Engine"] = c.startup;
        updateAiEngineOptions();

        chooseAiEngine(c.choice);
        // Numbers past the end become the last engine, so 9 is stored as 2. The cases contain no
        // negative choice, so the upper limit is enough here.
        const int stored = std::min(c.choice, 2);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(optionSelection["AI Engine"], stored);
        EXPECT_EQ(chosenAiEngine, stored);
        EXPECT_TRUE(logged("AI Engine explicitly selected: " + std::to_string(stored)));
        // "explicit change=1" shows that the mark was still set while saving. It is cleared only
        // afterwards, as checked below.
        EXPECT_TRUE(logged("Saved AI Engine=" + std::to_string(stored) + " to " + settingsPath +
                           " (explicit change=1)"));
        EXPECT_NE(savedSettings().find("\"AI Engine\": " + std::to_string(stored)), std::string::npos);
        EXPECT_FALSE(aiEngineExplicitlyChanged) << "the save clears the mark";
        EXPECT_EQ(lastHelpText, c.message);
        EXPECT_EQ(aiEngineEntry().unavailable, c.unavailable);
        // The message and the mark may disagree. In "CUDA fallen back" the choice 1 equals the
        // start-up engine 1, so no restart is marked, although the text still asks for one because
        // CUDA is not what is running.
        EXPECT_EQ(aiEngineEntry().restartRequired, c.restart);
    }
}

TEST_F(AiEngineTest, SettingsRestoreOnlyRecords)
{
    applyingStoredSettings = true;
    // No pack is installed, yet 2 and 1 are taken without an offer: a stored preference is
    // recorded as it is, apart from the limits, which turn -4 into 0.
    for (int item : {2, 1, -4}) {
        chooseAiEngine(item);
        EXPECT_EQ(optionSelection["AI Engine"], std::clamp(item, 0, 2));
        EXPECT_EQ(chosenAiEngine, std::clamp(item, 0, 2));
        // The item is set first, so that the return to -1 is seen to happen even though the action
        // itself is skipped.
        optionSelection["GPU Support"] = 1;
        showGpuPacksDialog(1);
        EXPECT_EQ(optionSelection["GPU Support"], -1);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.urls.empty());
    EXPECT_FALSE(aiEngineExplicitlyChanged);
    EXPECT_FALSE(fs::exists(dataFolder)) << "nothing is saved or opened";
    EXPECT_FALSE(logged("AI Engine explicitly selected"));
}

TEST_F(AiEngineTest, InstalledPacksAndEntryFlagsFollowThePackFolders)
{
    struct Case {
        bool cuda, rocm;
        bool rocmComplete;
        // A bit mask: 1 for CUDA, 2 for ROCm, 3 for both. In the last case ROCm lacks its provider
        // library, so only 1 remains.
        int installed;
    };
    const Case cases[] = {
        {false, false, true, 0}, {true, false, true, 1}, {false, true, true, 2},
        {true, true, true, 3},   {true, true, false, 1},
    };
    // ROCm stays chosen throughout, so only the pack folders can change the entry's flags.
    optionSelection["AI Engine"] = 2;
    for (const Case& c : cases) {
        fs::remove_all(runtimes);
        if (c.cuda) installFakePack("cuda");
        if (c.rocm) installFakePack("rocm", c.rocmComplete);
        updateAiEngineOptions();
        EXPECT_EQ(optionSelection["Installed Runtime Packs"], c.installed);
        // Tests the ROCm bit. With 1 installed, 1 & 2 is 0 and the engine is unavailable; with 3
        // it is 2 and the engine can be used.
        EXPECT_EQ(aiEngineEntry().unavailable, (c.installed & 2) == 0) << "ROCm chosen";
        EXPECT_TRUE(aiEngineEntry().restartRequired);
    }
    // A start-up engine whose runtime failed to load is marked as well.
    optionSelection["AI Engine"] = 0;
    aiEngineReady = false;
    updateAiEngineOptions();
    EXPECT_TRUE(aiEngineEntry().unavailable);
    EXPECT_FALSE(aiEngineEntry().restartRequired);
}

TEST_F(AiEngineTest, MenuIsLaidOutAgainOnlyWhenTheRestartMarkChanges)
{
    // A window of the off-screen driver: no display is needed.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    const bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO);
    // Reset before the assertion, so that the hint does not outlive this test even when video
    // fails to start.
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    ASSERT_TRUE(videoUp) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("menu", 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // The renderer's window is put back before the checks below, and before the temporary window
    // is destroyed, so the global never points at a dead window.
    SDL_Window* const savedWindow = renderer.window;
    renderer.window = window;

    // Clears the layout flag of every entry before the choice. If it is set afterwards, the
    // refresh itself laid the menu out.
    auto laidOutAfter = [&](int choice) {
        for (OptionEntry& e : optionEntries) e.laidOut = false;
        optionSelection["AI Engine"] = choice;
        updateAiEngineOptions();
        return aiEngineEntry().laidOut;
    };
    // A braced list is evaluated from left to right, so the calls form a sequence starting from
    // the CPU: 0 to 1 sets the mark, 1 to 2 keeps it, 2 to 0 clears it, 0 to 0 changes nothing and
    // 0 to 1 sets it again.
    const bool changed[] = {laidOutAfter(1), laidOutAfter(2), laidOutAfter(0), laidOutAfter(0), laidOutAfter(1)};
    renderer.window = savedWindow;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_TRUE(changed[0]) << "restart mark set";
    EXPECT_FALSE(changed[1]) << "still set";
    EXPECT_TRUE(changed[2]) << "cleared";
    EXPECT_FALSE(changed[3]) << "still clear";
    EXPECT_TRUE(changed[4]);

    // Without the main window the mark changes and nothing is laid out.
    for (OptionEntry& e : optionEntries) e.laidOut = false;
    // The last choice was 1, so going to 0 does clear the mark. That would have caused a layout
    // had there been a window.
    optionSelection["AI Engine"] = 0;
    updateAiEngineOptions();
    EXPECT_FALSE(aiEngineEntry().restartRequired);
    EXPECT_FALSE(aiEngineEntry().laidOut);
}

TEST_F(AiEngineTest, EngineBoxDescribesTheRuntimeAndItsButtonsChoose)
{
    installFakePack("cuda");
    // Start-up engine 1 and choice 0 differ, which is what brings up the sentence about a waiting
    // restart.
    aiEngineIndex = 1;  // started with CUDA, now fallen back
    chosenAiEngine = optionSelection["AI Engine"] = 0;
    aiEngineReady = false;
    aiEngineStatus = "Could not load the CPU runtime.";
    boxes.answers = {-1};
    showGpuPacksDialog(0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const ShownBox& box = boxes.boxes[0];
    EXPECT_EQ(box.kind, MessageBoxKind::Information);
    EXPECT_EQ(box.title, "AI Engine");
    EXPECT_EQ(box.buttons, (std::vector<MessageBoxButton>{{-1, "Close", true, true},
                                                          {0, "CPU", false, false},
                                                          {1, "Nvidia CUDA", false, false},
                                                          {2, "AMD ROCm", false, false}}));
    const std::string expectedMiddle = "\n\nCould not load the CPU runtime.\n\nNvidia pack: Installed\nAMD ROCm pack: "
                                       "Not installed\n\nData folder: " +
                                       dataFolder.string() + "\nPack folder: " + runtimes.string() +
                                       "\n\nChoosing a missing engine downloads and installs its pack from " +
                                       downloadCatalog()->host + ".";
    // The runtime's own status has to open the text; the remaining parts are searched for wherever
    // they follow it.
    EXPECT_EQ(box.text.substr(0, inferenceRuntimeStatus().size()), inferenceRuntimeStatus());
    EXPECT_NE(box.text.find(expectedMiddle), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("\n\nA preference change is waiting for restart.\n\nChoose an AI engine below"),
              std::string::npos);
    EXPECT_EQ(optionSelection["Installed Runtime Packs"], 1) << "the dialog refreshes the packs first";
    EXPECT_EQ(optionSelection["GPU Support"], -1);
    EXPECT_FALSE(fs::exists(settingsPath)) << "Close chooses nothing";

    // Each engine button goes through the choice: CPU and CUDA (pack there)
    // are taken; ROCm offers its pack; a box that cannot be shown chooses nothing.
    // The box mentions the waiting change only while the chosen engine
    // differs from the start-up one (CUDA).
    struct Case {
        // Answers are used up in order, one per box: {2, 0} picks ROCm in the engine box and then
        // cancels the offer that follows. An empty queue stands for a box that cannot be shown.
        std::deque<int> answers;
        // Each case starts from the choice the previous one left, so their order matters. Choice 0
        // against start-up engine 1 is waiting; taking CUDA makes them equal, so the second box
        // has no such line; going back to the CPU makes it return for the last two.
        bool waitingShown;
        int engine;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {{1}, true, 1, {"AI Engine"}},
        {{0}, false, 0, {"AI Engine"}},
        {{2, 0}, true, 0, {"AI Engine", "Install GPU Runtime Pack"}},
        {{}, true, 0, {"AI Engine"}},
    };
    // `aiEngineStatus` still holds the error text from above. Only the ready flag may keep it out
    // of the box.
    aiEngineReady = true;
    for (const Case& c : cases) {
        boxes.boxes.clear();
        boxes.answers = c.answers;
        showGpuPacksDialog(0);
        EXPECT_EQ(boxes.titles(), c.titles);
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes[0].text.find("A preference change is waiting") != std::string::npos, c.waitingShown);
        EXPECT_EQ(boxes.boxes[0].text.find("Could not load the CPU runtime."), std::string::npos)
            << "a runtime that loaded has no error line";
        EXPECT_EQ(optionSelection["AI Engine"], c.engine);
        EXPECT_EQ(optionSelection["GPU Support"], -1);
    }
    // The CPU was the last choice accepted. The declined ROCm offer and the box that was not shown
    // after it must not have written anything else.
    EXPECT_NE(savedSettings().find("\"AI Engine\": 0"), std::string::npos);
}

TEST_F(AiEngineTest, DataFolderOpensAsAPercentEncodedFileAddress)
{
    // The literal is split because a hex escape takes in every hex digit that follows, so the "e"
    // of "es" would become part of \xA9. The two bytes are the UTF-8 form of é and must each be
    // encoded, the spaces become %20, and the slashes and the colon stay as they are.
    dataFolder = home / "Mes donn\xC3\xA9" "es 3D:x" / ".Stelvano";
    showGpuPacksDialog(1);
    EXPECT_TRUE(fs::is_directory(dataFolder)) << "a first run's data folder is made to be opened";
    ASSERT_EQ(boxes.urls.size(), 1u);
    EXPECT_EQ(boxes.urls[0], "file://" + home.generic_string() + "/Mes%20donn%C3%A9es%203D:x/.Stelvano");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(optionSelection["GPU Support"], -1);

    struct Case {
        const char* what;
        fs::path folder;
        bool opens;
        std::string text;
    };
    // A folder cannot be created below a regular file, which makes the second case fail whatever
    // rights the test runs with.
    writeFile(home / "file", "x");
    const Case cases[] = {
        {"no data folder", fs::path(), true, "Could not create the Stelvano data folder."},
        {"a file in the way", home / "file" / ".Stelvano", true, "Could not create the Stelvano data folder."},
        // Without an opener the folder is named, not the opener's error.
        {"no handler", home / "ok", false, "Could not open the Stelvano data folder. It is " + (home / "ok").string()},
    };
    for (const Case& c : cases) {
        boxes.boxes.clear();
        boxes.urls.clear();
        boxes.urlOpens = c.opens;
        dataFolder = c.folder;
        showGpuPacksDialog(1);
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Error);
        EXPECT_EQ(boxes.boxes[0].title, "Stelvano Data Folder");
        EXPECT_EQ(boxes.boxes[0].text, c.text) << c.what;
        // Where the folder cannot be made, no address may be handed out at all. With no handler,
        // the one recorded address shows that opening was tried before the error box appeared.
        EXPECT_EQ(boxes.urls.size(), c.opens ? 0u : 1u) << c.what;
        EXPECT_EQ(optionSelection["GPU Support"], -1);
    }
}

}  // namespace
