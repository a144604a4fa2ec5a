#pragma once
// The application state that the AI engine choice reads and writes, set up
// for a test in a home folder of its own and put back when the scope ends:
// the data folder and settings file inside `home`, the GPU runtime folder
// `home`/Runtimes, the settings restore over, the CPU engine chosen, started
// with and loaded, and no installation job left running.

#include "app/app_state.h"
#include "depth/inference_runtime.h"
#include "layout/option_entries.h"
#include "ui/gpu_pack_install.h"

#include <SDL3/SDL_thread.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

class AiEngineStateScope {
public:
    explicit AiEngineStateScope(const std::filesystem::path& home)
        : runtimes_(home / "Runtimes"),
          selection_(optionSelection),
          entries_(optionEntries),
          dataFolder_(dataFolder),
          settingsPath_(settingsPath),
          restoring_(applyingStoredSettings),
          chosen_(chosenAiEngine),
          startup_(aiEngineIndex),
          ready_(aiEngineReady),
          status_(aiEngineStatus)
    {
        // Ignored once the runtime has been loaded; runtimeFolderConfigured() tells.
        configureInferenceRuntime(home / "install", runtimes_, BackendCpu);
        dataFolder = home / ".Stelvano";
        settingsPath = (dataFolder / "Settings.json").string();
        applyingStoredSettings = false;
        aiEngineExplicitlyChanged = false;
        chosenAiEngine = 0;
        optionSelection["AI Engine"] = 0;
        aiEngineIndex = 0;
        aiEngineReady = true;
        aiEngineStatus = "CPU runtime 1.22.0";
    }
    ~AiEngineStateScope()
    {
        // A test that left an installation running ends it first.
        if (packInstallJob.thread) {
            packInstallJob.cancel = true;
            SDL_WaitThread(packInstallJob.thread, nullptr);
            packInstallJob.thread = nullptr;
        }
        optionSelection = selection_;
        optionEntries = entries_;
        dataFolder = dataFolder_;
        settingsPath = settingsPath_;
        applyingStoredSettings = restoring_;
        chosenAiEngine = chosen_;
        aiEngineIndex = startup_;
        aiEngineReady = ready_;
        aiEngineStatus = status_;
        aiEngineExplicitlyChanged = false;
    }
    AiEngineStateScope(const AiEngineStateScope&) = delete;
    AiEngineStateScope& operator=(const AiEngineStateScope&) = delete;

    const std::filesystem::path& runtimes() const { return runtimes_; }
    bool runtimeFolderConfigured() const { return gpuRuntimeDirectory() == runtimes_; }

private:
    std::filesystem::path runtimes_;
    std::unordered_map<std::string, int> selection_;
    std::vector<OptionEntry> entries_;
    std::filesystem::path dataFolder_;
    std::string settingsPath_;
    bool restoring_;
    int chosen_;
    int startup_;
    bool ready_;
    std::string status_;
};
