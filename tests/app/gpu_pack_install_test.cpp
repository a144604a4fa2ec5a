// A GPU pack installation from the "Install GPU Runtime Pack" box to the
// report of the frame step, against a local HTTPS server with a test CA: the
// real "RuntimePackInstall" thread, the real installer and the system's tar.
// A pack that installs is listed and its engine chosen and saved; one whose
// archive does not match its digest is reported with the installer's
// sentence; a cancelled one ends without a word.
#include "app/app_state.h"
#include "app/pack_install_step.h"
#include "depth/inference_runtime.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "layout/option_entries.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/ai_engine.h"
#include "ui/gpu_pack_install.h"

#include <gtest/gtest.h>

#include "ai_engine_state.h"
#include "depth/https_test_server.h"
#include "file_helpers.h"
#include "message_box_recorder.h"

#include <SDL3/SDL_timer.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string cudaArchive = "stelvano-cuda-app-test.tar.gz";
const std::string wrongDigest(64, 'a');

class GpuPackInstallFlow : public ::testing::Test {
protected:
    // The server and the tests' folders live until the program ends; the
    // server stops with its object, and the folders go with the last test.
    static void TearDownTestSuite()
    {
        serverHolder.reset();
        server = nullptr;
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void SetUp() override
    {
        if (!serverHolder) {
            base = fs::temp_directory_path() / ("stelvano-pack-flow-" + std::to_string(getpid()));
            fs::remove_all(base);
            serverHolder = std::make_unique<HttpsTestServer>();
            std::string error;
            ASSERT_TRUE(serverHolder->start(base / "server", error)) << "no test server: " << error;
            server = serverHolder.get();
        }
        ASSERT_NE(server, nullptr) << "the test server did not start";
        server->setRules("{}");
        home = base / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(home);
        fs::create_directories(home);
        fs::create_directories(served());
        state.emplace(home);
        runtimes = state->runtimes();
        ASSERT_TRUE(state->runtimeFolderConfigured()) << "the runtime was loaded before the test could configure it";
        renderer.optionsOpen = false;
        updateAiEngineOptions();
    }

    void TearDown() override
    {
        state.reset();
        setDownloadCatalog(nullptr);
        renderer.optionsOpen = false;
    }

    static fs::path served() { return server->root() / "packs"; }

    // Publishes a CUDA pack with every runtime file, its checksum file naming
    // `listedDigest` (the archive's own when empty), and a catalog that lists
    // the pack under that digest. Returns the archive's size.
    uint64_t publishCudaPack(const std::string& listedDigest = {})
    {
        const fs::path membersFile = home / "members.txt";
        writeFile(membersFile,
                  "dir\tcuda\t\n"
                  "file\tcuda/pack.json\t{\"kind\": \"cuda\"}\n"
                  "dir\tcuda/lib\t\n"
                  "file\tcuda/lib/libonnxruntime.so.1\tstand-in runtime\n"
                  "file\tcuda/lib/libonnxruntime_providers_shared.so\tstand-in provider\n"
                  "file\tcuda/lib/libonnxruntime_providers_cuda.so\tstand-in provider\n");
        const std::string command = fmt::format("python3 '{}/tests/depth/make_pack_archive.py' '{}' '{}'",
                                                STELVANO_SOURCE_DIR, (served() / cudaArchive).string(),
                                                membersFile.string());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string digest;
        EXPECT_TRUE(sha256File(served() / cudaArchive, digest));
        if (!listedDigest.empty()) digest = listedDigest;
        writeFile(served() / (cudaArchive + ".sha256"), digest + "  " + cudaArchive + "\n");
        auto catalog = std::make_shared<DownloadCatalog>();
        catalog->host = server->host();
        catalog->caFile = server->caFile().string();
        catalog->packs = {{"cuda", cudaArchive, digest}};
        setDownloadCatalog(catalog);
        return fs::file_size(served() / cudaArchive);
    }

    // Chooses CUDA and answers "Download".
    void chooseCudaAndDownload()
    {
        boxes.answers = {1};
        optionSelection["AI Engine"] = 1;
        menuCallback["AI Engine"](1);
        ASSERT_NE(packInstallJob.thread, nullptr);
        ASSERT_EQ(boxes.titles(), (std::vector<std::string>{"Install GPU Runtime Pack"}));
        boxes.boxes.clear();
    }

    // Runs the frame step every few milliseconds until `done` holds, for up
    // to 20 s; the step's own progress time is kept as the frame loop keeps it.
    bool runFramesUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            servePackInstall(nextProgressTime);
            SDL_Delay(5);
        }
        return true;
    }
    bool runFramesUntilJoined()
    {
        return runFramesUntil([] { return packInstallJob.thread == nullptr; });
    }

    // The runtime folder's entries (staging folders included).
    std::vector<std::string> runtimeEntries() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(runtimes, ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::unique_ptr<HttpsTestServer> serverHolder;
    static inline HttpsTestServer* server = nullptr;  // null while none runs
    static inline fs::path base;
    fs::path home;
    std::optional<AiEngineStateScope> state;
    fs::path runtimes;
    MessageBoxRecorder boxes;
    double nextProgressTime = 0;

};

const OptionEntry& aiEngineEntry()
{
    return *findOptionEntry(optionEntries, "AI Engine");
}

TEST_F(GpuPackInstallFlow, InstalledPackIsListedAndItsEngineChosenAndSaved)
{
    publishCudaPack();
    ASSERT_EQ(optionSelection["Installed Runtime Packs"], 0);
    ASSERT_TRUE(aiEngineEntry().unavailable == false && aiEngineEntry().restartRequired == false);
    chooseCudaAndDownload();
    ASSERT_TRUE(runFramesUntilJoined());

    EXPECT_TRUE(packInstallJob.success) << packInstallJob.error;
    EXPECT_TRUE(fs::is_regular_file(runtimes / "cuda/lib/libonnxruntime_providers_cuda.so"));
    EXPECT_EQ(runtimeEntries(), (std::vector<std::string>{"cuda"})) << "no staging folder is left";
    EXPECT_TRUE(isRuntimePackInstalled(BackendCuda));
    EXPECT_EQ(optionSelection["Installed Runtime Packs"], 1);
    EXPECT_EQ(optionSelection["AI Engine"], 1);
    EXPECT_EQ(chosenAiEngine, 1);
    EXPECT_NE(readFile(settingsPath).find("\"AI Engine\": 1"), std::string::npos);
    EXPECT_EQ(lastHelpText, "Restart Stelvano to apply the AI inference preference");
    EXPECT_FALSE(aiEngineEntry().unavailable);
    EXPECT_TRUE(aiEngineEntry().restartRequired);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
    EXPECT_EQ(boxes.boxes[0].title, "GPU Runtime Packs");
    EXPECT_EQ(boxes.boxes[0].text, "GPU pack installed. Restart Stelvano to use the selected AI engine.");
    const std::vector<std::string> requests = server->requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /packs/" + cudaArchive + ".sha256"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /packs/" + cudaArchive), requests.end());

    // With its pack in place the engine is now taken without a box.
    boxes.boxes.clear();
    menuCallback["AI Engine"](0);
    menuCallback["AI Engine"](1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(optionSelection["AI Engine"], 1);
}

TEST_F(GpuPackInstallFlow, ArchiveThatDoesNotMatchItsDigestIsReported)
{
    publishCudaPack(wrongDigest);
    chooseCudaAndDownload();
    ASSERT_TRUE(runFramesUntilJoined());

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Error);
    EXPECT_EQ(boxes.boxes[0].title, "GPU Runtime Packs");
    EXPECT_EQ(boxes.boxes[0].text, "GPU pack SHA-256 does not match the published archive.");
    EXPECT_TRUE(runtimeEntries().empty()) << "nothing of the attempt is left";
    EXPECT_EQ(optionSelection["Installed Runtime Packs"], 0);
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_FALSE(fs::exists(settingsPath)) << "no engine was chosen";
}

TEST_F(GpuPackInstallFlow, CancelledDownloadEndsSilently)
{
    const uint64_t size = publishCudaPack();
    // The archive stops after its first bytes until the test is long over.
    server->setRules(fmt::format(R"({{"/packs/{}": {{"stall": 60, "stall_after": 16}}}})", cudaArchive));
    renderer.optionsOpen = true;  // the engine is chosen in the menu
    chooseCudaAndDownload();
    EXPECT_FALSE(renderer.optionsOpen) << "the menu closes for the progress line";

    const RuntimePackDownloader::Progress& p = packInstallJob.progress;
    ASSERT_TRUE(runFramesUntil([&] { return p.stage == 1 && p.downloaded == 16 && p.total == size; }));
    // The user opens the menu again while the pack downloads: the frames
    // leave it open, and "GPU Support" shows the progress and cancels it.
    renderer.optionsOpen = true;
    for (int frame = 0; frame < 3; ++frame) servePackInstall(nextProgressTime);
    EXPECT_TRUE(renderer.optionsOpen) << "the menu stays open while a pack installs";

    boxes.answers = {1};
    optionSelection["GPU Support"] = 0;
    menuCallback["GPU Support"](0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, fmt::format("Downloading the GPU pack... {}%", 16 * 100 / size));
    EXPECT_TRUE(packInstallJob.cancel);
    EXPECT_EQ(optionSelection["GPU Support"], -1);

    boxes.boxes.clear();
    renderer.optionsOpen = false;
    ASSERT_TRUE(runFramesUntilJoined());
    EXPECT_EQ(packInstallJob.error, "GPU pack download cancelled.");
    EXPECT_TRUE(boxes.boxes.empty()) << "a cancelled installation shows nothing";
    EXPECT_TRUE(runtimeEntries().empty());
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_EQ(optionSelection["Installed Runtime Packs"], 0);
    // Closing the menu saved the settings; the engine kept is the CPU.
    EXPECT_EQ(readFile(settingsPath).find("\"AI Engine\": 1"), std::string::npos);
    EXPECT_FALSE(aiEngineExplicitlyChanged);
}

}  // namespace
