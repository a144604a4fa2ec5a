// The rules and texts of the AI engine choice: the runtime and pack of each
// engine index, the "AI Engine" entry's flags, the status line after a
// choice, and the texts of the install offer, the progress box, the
// progress line and the summary box.
#include "ui/ai_engine_texts.h"

#include "depth/inference_runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Indexes outside 0 to 2 fall back to the CPU in all three lookups, tried here with -1 and 3, so a
// bad stored choice still gives a name and a runtime. Pack kind 1 is returned for the CPU as well
// as for ROCm. The kind alone therefore cannot tell whether an engine needs a pack; check the
// engine index first.
TEST(AiEngineTexts, EachIndexNamesItsRuntimeAndPack)
{
    struct Case {
        int engine;
        int backend;
        int packKind;
        const char* name;
    };
    const Case cases[] = {
        {0, BackendCpu, 1, "CPU"},           {1, BackendCuda, 0, "Nvidia CUDA"}, {2, BackendRocm, 1, "AMD ROCm"},
        {-1, BackendCpu, 1, "CPU"},          {3, BackendCpu, 1, "CPU"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inferenceBackendForAiEngine(c.engine), c.backend) << c.engine;
        EXPECT_EQ(packKindForAiEngine(c.engine), c.packKind) << c.engine;
        EXPECT_STREQ(aiEngineName(c.engine), c.name) << c.engine;
    }
}

// The two flags are independent. In each row restartRequired equals choice != startup. For a
// choice still waiting for restart, unavailable depends on that engine's own pack; for the engine
// started with, it depends on whether the runtime loaded and the active backend is the chosen one.
// So CUDA with its pack present is still unavailable when the active backend is the CPU.
TEST(AiEngineTexts, EntryFlagsFollowThePacksAndTheStartUpEngine)
{
    struct Case {
        const char* what;
        int choice;
        bool cuda, rocm;
        int startup;
        bool loaded;
        int active;
        bool unavailable, restart;
    };
    // The ROCm row without its pack has the CUDA pack set, and the CUDA row without its pack has
    // the ROCm one, so a rule that accepted just any installed pack, or mixed up the two bools,
    // would fail.
    const Case cases[] = {
        {"CPU in effect", 0, false, false, 0, true, BackendCpu, false, false},
        {"CPU chosen, runtime failed to load", 0, false, false, 0, false, BackendCpu, true, false},
        {"CUDA chosen without its pack", 1, false, true, 0, true, BackendCpu, true, true},
        {"CUDA chosen with its pack, waiting for restart", 1, true, false, 0, true, BackendCpu, false, true},
        {"CUDA started but fell back to the CPU", 1, true, false, 1, true, BackendCpu, true, false},
        {"CUDA started and running", 1, true, false, 1, true, BackendCuda, false, false},
        {"ROCm without its pack while CUDA is there", 2, true, false, 0, true, BackendCpu, true, true},
        {"ROCm started and running", 2, false, true, 2, true, BackendRocm, false, false},
        {"CPU chosen after CUDA started", 0, true, false, 1, true, BackendCuda, false, true},
    };
    for (const Case& c : cases) {
        // The arguments are the choice, the two pack bools, the startup engine, the loaded flag
        // and the active backend. Choice and startup are engine indexes, while active is a backend
        // constant, and all three pass as plain int here, so the compiler would not catch a swap.
        const AiEngineEntryFlags f = aiEngineEntryFlags(c.choice, c.cuda, c.rocm, c.startup, c.loaded, c.active);
        EXPECT_EQ(f.unavailable, c.unavailable) << c.what;
        EXPECT_EQ(f.restartRequired, c.restart) << c.what;
    }
}

// "Unchanged" needs both conditions: the choice equals the startup engine, and the active backend
// is the one that engine maps to. After a fallback, choice 1 with startup 1 and the CPU active
// gives the restart text, although aiEngineEntryFlags reports restartRequired as false for the
// same state.
TEST(AiEngineTexts, ChoiceMessageSaysUnchangedOnlyForTheEngineRunning)
{
    const std::string unchanged = "AI inference preference unchanged";
    const std::string restart = "Restart Stelvano to apply the AI inference preference";
    EXPECT_EQ(aiEngineChoiceMessage(0, 0, BackendCpu), unchanged);
    EXPECT_EQ(aiEngineChoiceMessage(1, 1, BackendCuda), unchanged);
    EXPECT_EQ(aiEngineChoiceMessage(2, 2, BackendRocm), unchanged);
    EXPECT_EQ(aiEngineChoiceMessage(1, 1, BackendCpu), restart) << "CUDA started but fell back to the CPU";
    EXPECT_EQ(aiEngineChoiceMessage(0, 1, BackendCpu), restart) << "CPU runs, but another engine was started with";
    EXPECT_EQ(aiEngineChoiceMessage(2, 0, BackendCpu), restart);
}

// The engine index selects both the name and the download size, and the host is inserted as given,
// including a port such as :8443.
TEST(AiEngineTexts, InstallOfferNamesEngineSizeAndHost)
{
    EXPECT_EQ(installPackPrompt(1, "packs.example:8443"),
              "Nvidia CUDA needs a GPU runtime pack (2.3 GiB download). Download and install it from "
              "packs.example:8443 now?\n\nThe engine will be selected after installation. Restart Stelvano to use it.");
    EXPECT_EQ(installPackPrompt(2, "dl.brevark.invalid"),
              "AMD ROCm needs a GPU runtime pack (1.86 GiB download). Download and install it from "
              "dl.brevark.invalid now?\n\nThe engine will be selected after installation. Restart Stelvano to use it.");
}

// A percentage appears only in stage 1 with a non-zero total; a total of 0 drops it instead of
// dividing by zero. Stage 2 ignores the byte counts, and the unlisted stage 3 reads like a
// download without a percentage, even with 7 of 7 bytes.
TEST(AiEngineTexts, ProgressTextsByStage)
{
    struct Case {
        int stage;
        uint64_t downloaded, total;
        const char* box;
        const char* line;
    };
    // The percentage is cut to its integer part: 2469135779 of 2469135780 stays at 99%, so 100%
    // appears only when the counts are equal. The 5368709120 rows exceed 32 bits, and even
    // 1234567890 times 100 would overflow there, so the arithmetic must stay wider.
    const Case cases[] = {
        {0, 0, 0, "Checking the GPU pack checksum...", "Checking GPU pack checksum"},
        {1, 1234567890, 2469135780, "Downloading the GPU pack... 50%", "Downloading GPU pack: 50%"},
        {1, 1234567890, 0, "Downloading the GPU pack...", "Downloading GPU pack"},
        {1, 0, 5368709120, "Downloading the GPU pack... 0%", "Downloading GPU pack: 0%"},
        {1, 2469135779, 2469135780, "Downloading the GPU pack... 99%", "Downloading GPU pack: 99%"},
        {1, 5368709120, 5368709120, "Downloading the GPU pack... 100%", "Downloading GPU pack: 100%"},
        {2, 7, 7, "Extracting and installing the GPU pack...", "Installing GPU pack"},
        {3, 7, 7, "Downloading the GPU pack...", "Downloading GPU pack"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packInstallProgressText(c.stage, c.downloaded, c.total), c.box) << c.stage << " " << c.downloaded;
        EXPECT_EQ(packInstallStatusLine(c.stage, c.downloaded, c.total), c.line) << c.stage << " " << c.downloaded;
    }
}

TEST(AiEngineTexts, SummaryListsEverythingInOrder)
{
    // Neither download flag is set in this test, yet the text offers both packs, so both flags
    // must default to true.
    AiEngineSummary s;
    s.runtimeStatus = "CPU fallback: GPU runtime unavailable\nGPU runtime pack is missing or incomplete: /p/cuda";
    // installedPacks is not a count: 2 reads as ROCm installed and Nvidia not, and 1 below reads
    // as the reverse.
    s.installedPacks = 2;
    s.dataFolder = "/home/u/.Stelvano";
    s.packFolder = "/home/u/.Stelvano/Runtimes";
    s.downloadHost = "packs.example";
    s.changeWaiting = true;
    // Both expected texts share this part because the folders, the host and the download flags do
    // not change between the two calls.
    const std::string tail =
        "\n\nData folder: /home/u/.Stelvano\nPack folder: /home/u/.Stelvano/Runtimes"
        "\n\nChoosing a missing engine downloads and installs its pack from packs.example."
        "\nAn installed pack still needs a compatible GPU and driver.\n"
        "Restart Stelvano after installing a pack or changing the inference preference.";
    EXPECT_EQ(aiEngineSummaryText(s), s.runtimeStatus + "\n\nNvidia pack: Not installed\nAMD ROCm pack: Installed" +
                                          tail + "\n\nA preference change is waiting for restart." +
                                          "\n\nChoose an AI engine below to apply after restart.");

    // The same record is reused with only these four fields changed. A non-empty runtimeError adds
    // its own paragraph between the status and the pack lines; in the first text it was unset and
    // left no extra blank line.
    s.runtimeStatus = "Inference unavailable: CPU runtime could not load";
    s.runtimeError = "Could not load /opt/libonnxruntime.so.1: no such file";
    s.installedPacks = 1;
    s.changeWaiting = false;
    EXPECT_EQ(aiEngineSummaryText(s), s.runtimeStatus + "\n\n" + s.runtimeError +
                                          "\n\nNvidia pack: Installed\nAMD ROCm pack: Not installed" + tail +
                                          "\n\nChoose an AI engine below to apply after restart.");
}

// A build that can download no pack, or only one kind, says so where the
// summary would offer the download.
TEST(AiEngineTexts, SummaryAndBoxSayWhichPacksThisBuildCannotDownload)
{
    // The pack folder stays unset, so the expected sentence follows directly after the "Pack
    // folder: " label in the search below.
    AiEngineSummary s;
    s.runtimeStatus = "CPU runtime 1.22.0";
    s.downloadHost = "packs.example";
    struct Case {
        bool cuda, rocm;
        const char* line;
    };
    const Case cases[] = {
        {true, true, "\n\nChoosing a missing engine downloads and installs its pack from packs.example.\n"},
        {false, false, "\n\nThis Stelvano build has no GPU packs to download.\n"},
        {true, false,
         "\n\nChoosing Nvidia CUDA without its pack downloads and installs the pack from packs.example. This "
         "Stelvano build has no AMD ROCm pack to download.\n"},
        {false, true,
         "\n\nChoosing AMD ROCm without its pack downloads and installs the pack from packs.example. This "
         "Stelvano build has no Nvidia CUDA pack to download.\n"},
    };
    for (const Case& c : cases) {
        s.cudaDownloadable = c.cuda;
        s.rocmDownloadable = c.rocm;
        const std::string text = aiEngineSummaryText(s);
        // Searching for the sentence together with the text on both sides of it checks its
        // position too, and shows that nothing else stands between the folder and the driver note.
        EXPECT_NE(text.find(std::string("\nPack folder: ") + c.line + "An installed pack still needs"), std::string::npos)
            << text;
    }
    EXPECT_EQ(packNotDownloadableText(1),
              "Nvidia CUDA needs a GPU runtime pack, and this Stelvano build has no GPU packs to download.\n\n"
              "A pack placed by hand in the pack folder that GPU Support > Choose AI Engine shows can be chosen "
              "there.");
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // ROCm text is not compared.
    EXPECT_EQ(packNotDownloadableText(2).rfind("AMD ROCm needs a GPU runtime pack, and this Stelvano build", 0), 0u);
}

}  // namespace
