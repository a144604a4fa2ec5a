/*
 * Turns an engine index and a few facts about the process into backend numbers, entry flags and
 * user texts. The functions keep no state and ask nothing of the system; the caller passes in what
 * is installed, loaded and downloadable. The small lookups at the top supply the names, sizes and
 * backends that the flag rule and the longer texts build on.
 */
#include "ui/ai_engine_texts.h"

#include "depth/inference_runtime.h"

#include <fmt/format.h>

int inferenceBackendForAiEngine(int engine)
{
    return engine == 1 ? BackendCuda : engine == 2 ? BackendRocm : BackendCpu;
}

// The CPU has no pack, yet index 0 gives 1 here and the ROCm size in packDownloadSize, so the CPU
// must be ruled out before either is asked.
int packKindForAiEngine(int engine)
{
    return engine == 1 ? 0 : 1;
}

const char* aiEngineName(int engine)
{
    return engine == 1 ? "Nvidia CUDA" : engine == 2 ? "AMD ROCm" : "CPU";
}

const char* packDownloadSize(int engine)
{
    return engine == 1 ? "2.3 GiB" : "1.86 GiB";
}

AiEngineEntryFlags aiEngineEntryFlags(int choice, bool cudaInstalled, bool rocmInstalled, int startupEngine,
                                      bool runtimeLoaded, int activeBackend)
{
    const bool missing = (choice == 1 && !cudaInstalled) || (choice == 2 && !rocmInstalled);
    // The active backend says something only about the engine this process started with. Choice 1
    // after a start with 1 that fell back to the CPU compares backend 1 with 5 and is unavailable,
    // with no restart asked for. Choice 2 with its pack present after a start with 0 is available
    // and needs a restart.
    const bool notInEffect =
        choice == startupEngine && (!runtimeLoaded || activeBackend != inferenceBackendForAiEngine(choice));
    return {missing || notInEffect, choice != startupEngine};
}

std::string aiEngineChoiceMessage(int choice, int startupEngine, int activeBackend)
{
    // Equal indices are not enough: if engine 1 was asked for at the start but the CPU backend is
    // active, the restart text is returned.
    if (choice == startupEngine && activeBackend == inferenceBackendForAiEngine(choice)) {
        return "AI inference preference unchanged";
    }
    return "Restart Stelvano to apply the AI inference preference";
}

std::string installPackPrompt(int engine, const std::string& downloadHost)
{
    return fmt::format("{} needs a GPU runtime pack ({} download). Download and install it from {} now?\n\n"
                       "The engine will be selected after installation. Restart Stelvano to use it.",
                       aiEngineName(engine), packDownloadSize(engine), downloadHost);
}

std::string packNotDownloadableText(int engine)
{
    return fmt::format("{} needs a GPU runtime pack, and this Stelvano build has no GPU packs to download.\n\n"
                       "A pack placed by hand in the pack folder that GPU Support > Choose AI Engine shows can be "
                       "chosen there.",
                       aiEngineName(engine));
}

std::string packInstallProgressText(int stage, uint64_t downloaded, uint64_t total)
{
    if (stage == 0) return "Checking the GPU pack checksum...";
    if (stage == 2) return "Extracting and installing the GPU pack...";
    std::string text = "Downloading the GPU pack...";
    // A total of 0 means no percentage, which also avoids dividing by zero. Multiplying first
    // keeps the fraction that integer division would lose: 999 of 1000 gives 99, where 999 / 1000
    // alone would be 0.
    if (stage == 1 && total != 0) text += fmt::format(" {}%", downloaded * 100 / total);
    return text;
}

std::string packInstallStatusLine(int stage, uint64_t downloaded, uint64_t total)
{
    if (stage == 0) return "Checking GPU pack checksum";
    if (stage == 2) return "Installing GPU pack";
    std::string text = "Downloading GPU pack";
    // The same rule as in packInstallProgressText, so line and box agree for equal inputs.
    if (stage == 1 && total != 0) text += fmt::format(": {}%", downloaded * 100 / total);
    return text;
}

std::string aiEngineSummaryText(const AiEngineSummary& s)
{
    std::string text = s.runtimeStatus;
    if (!s.runtimeError.empty()) text += "\n\n" + s.runtimeError;
    text += "\n\nNvidia pack: ";
    text += (s.installedPacks & 1) ? "Installed" : "Not installed";
    text += "\nAMD ROCm pack: ";
    text += (s.installedPacks & 2) ? "Installed" : "Not installed";
    text += "\n\nData folder: " + s.dataFolder;
    text += "\nPack folder: " + s.packFolder;
    // The host is named only if at least one pack can be downloaded, so an empty host from a build
    // without a catalog does not leave a gap in the sentence.
    if (s.cudaDownloadable && s.rocmDownloadable) {
        text += "\n\nChoosing a missing engine downloads and installs its pack from " + s.downloadHost + ".";
    } else if (s.cudaDownloadable || s.rocmDownloadable) {
        // Exactly one pack is on offer here, and 3 - offered names the other GPU engine: 1 gives
        // 2, and 2 gives 1.
        const int offered = s.cudaDownloadable ? 1 : 2;
        text += fmt::format("\n\nChoosing {} without its pack downloads and installs the pack from {}. "
                            "This Stelvano build has no {} pack to download.",
                            aiEngineName(offered), s.downloadHost, aiEngineName(3 - offered));
    } else {
        text += "\n\nThis Stelvano build has no GPU packs to download.";
    }
    text += "\nAn installed pack still needs a compatible GPU and driver.\n"
            "Restart Stelvano after installing a pack or changing the inference preference.";
    if (s.changeWaiting) text += "\n\nA preference change is waiting for restart.";
    text += "\n\nChoose an AI engine below to apply after restart.";
    return text;
}
