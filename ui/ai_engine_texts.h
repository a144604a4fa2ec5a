#pragma once
// The rules and texts of the AI engine choice, as functions of their inputs:
// which runtime an "AI Engine" index stands for, the flags of that entry,
// and the texts of the boxes and the progress line of a GPU pack
// installation.
//
// "AI Engine" index: 0 CPU, 1 Nvidia CUDA, 2 AMD ROCm.

#include <cstdint>
#include <string>

// The inference backend of an index: 5 (CUDA) for 1, 3 (ROCm) for 2, 1 (CPU)
// for any other.
int inferenceBackendForAiEngine(int engine);
// The pack kind installPack takes: 0 ("cuda") for 1, 1 ("rocm") otherwise.
int packKindForAiEngine(int engine);
// "Nvidia CUDA" for 1, "AMD ROCm" for 2, "CPU" otherwise.
const char* aiEngineName(int engine);
// The size of a pack's download as shown to the user.
const char* packDownloadSize(int engine);

struct AiEngineEntryFlags {
    bool unavailable = false;      // the chosen engine cannot run in this process
    bool restartRequired = false;  // the choice differs from the engine the runtime started with
};

// The flags of the "AI Engine" entry for the chosen index: unavailable when
// its pack is missing, or when it is the start-up engine and that engine did
// not load (a GPU build fell back to the CPU, or nothing loaded).
AiEngineEntryFlags aiEngineEntryFlags(int choice, bool cudaInstalled, bool rocmInstalled, int startupEngine,
                                      bool runtimeLoaded, int activeBackend);

// The status line after an accepted choice: unchanged when the choice is the
// engine the process already runs on, else the call to restart.
std::string aiEngineChoiceMessage(int choice, int startupEngine, int activeBackend);

// The question of the "Install GPU Runtime Pack" box for engine 1 or 2.
std::string installPackPrompt(int engine, const std::string& downloadHost);
// What a box says instead when this build has no pack of engine 1 or 2 to
// download (no download server, or no published pack of that kind).
std::string packNotDownloadableText(int engine);

// The text of the "GPU Runtime Packs" progress box.
std::string packInstallProgressText(int stage, uint64_t downloaded, uint64_t total);
// The one-line progress message the frame loop shows once a second.
std::string packInstallStatusLine(int stage, uint64_t downloaded, uint64_t total);

struct AiEngineSummary {
    std::string runtimeStatus;
    std::string runtimeError;   // empty when the runtime loaded
    int installedPacks = 0;     // bit 0 CUDA, bit 1 ROCm
    std::string dataFolder;
    std::string packFolder;
    std::string downloadHost;
    // Whether this build can download each pack from downloadHost.
    bool cudaDownloadable = true;
    bool rocmDownloadable = true;
    bool changeWaiting = false;  // the chosen engine differs from the one started with
};

// The text of the "AI Engine" box.
std::string aiEngineSummaryText(const AiEngineSummary& summary);
