/*
 * Carries an engine choice from the options menu to the stored preference, by way of a pack
 * installation when a GPU engine has no pack yet. chooseAiEngine is the gate: it records, refuses
 * or accepts a choice or offers the download, and the buttons of the engine box lead back into it.
 * packInstallJob is shared with the worker thread: offerPackDownload fills it before the thread
 * starts, and RuntimePackInstall writes the result and sets done last. chosenAiEngine keeps the
 * last recorded choice, from which the menu's value is put back after a refusal.
 */
#include "ui/ai_engine.h"

#include "depth/inference_runtime.h"
#include "depth/model_catalog.h"
#include "depth/runtime_pack_install.h"
#include "layout/guide_pages.h"
#include "layout/option_entries.h"
#include "render/renderer.h"
#include "ui/ai_engine_texts.h"
#include "ui/app_hooks.h"
#include "ui/gpu_pack_install.h"
#include "ui/menu_callbacks.h"
#include "ui/message_boxes.h"
#include "ui/options_menu.h"
#include "ui/ui_globals.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* packsTitle = "GPU Runtime Packs";
constexpr const char* dataFolderTitle = "Stelvano Data Folder";
constexpr int openDataFolderItem = 1;

// Empty when there is no catalog. The local shared pointer keeps the catalog alive while the host
// is copied out of it.
std::string downloadHost()
{
    const std::shared_ptr<const DownloadCatalog> catalog = downloadCatalog();
    return catalog ? catalog->host : std::string();
}

// Whether this build can download the pack of GPU engine 1 or 2: its catalog
// names a server and publishes the pack with its digest.
bool packDownloadable(int engine)
{
    const std::shared_ptr<const DownloadCatalog> catalog = downloadCatalog();
    return catalog && catalogCanInstallPackKind(*catalog, packKindForAiEngine(engine) == 0 ? "cuda" : "rocm");
}

}  // namespace

// Both hooks fetch the catalog anew at each call, so their answers follow the catalog in force at
// that moment.
std::function<bool()> gpuPacksDownloadableHook = [] { return packDownloadable(1) || packDownloadable(2); };
// One installable model is enough for true; no catalog, or a catalog without such a model, gives
// false.
std::function<bool()> depthModelsDownloadableHook = [] {
    const std::shared_ptr<const DownloadCatalog> catalog = downloadCatalog();
    if (!catalog) return false;
    for (const ModelTableEntry& entry : catalog->models) {
        if (catalogCanInstall(*catalog, entry)) return true;
    }
    return false;
};

namespace {

// SDL 3 defines SDL_CreateThread as a macro, so its bare name cannot be stored in a std::function;
// this wrapper can.
SDL_Thread* startWithSdl(SDL_ThreadFunction body, const char* name, void* data)
{
    return SDL_CreateThread(body, name, data);
}

// Built on first use, so it does not depend on the order in which globals are initialized. The
// reference lets setPackInstallThreadStarter replace the stored starter.
PackInstallThreadStarter& threadStarter()
{
    static PackInstallThreadStarter starter = startWithSdl;
    return starter;
}

// The thread handle decides, not done: a finished installation still counts as running until the
// handle is null again. That keeps offerPackDownload from resetting the job before its result has
// been taken.
bool installationRunning()
{
    return packInstallJob.thread != nullptr;
}

// The engine the menu showed before a refused choice comes back.
void restoreAppliedEngine()
{
    optionSelection["AI Engine"] = chosenAiEngine;
}

// The order matters: the menu value and chosenAiEngine are set first, because
// updateAiEngineOptions derives the entry's flags from the menu value and the save comes after
// both. aiEngineIndex, the engine of this start, stays untouched, so the message can tell a real
// change from a return to the running engine.
void acceptAiEngine(int choice)
{
    optionSelection["AI Engine"] = choice;
    aiEngineExplicitlyChanged = true;
    chosenAiEngine = choice;
    SDL_Log("AI Engine explicitly selected: %d", optionSelection["AI Engine"]);
    updateAiEngineOptions();
    saveSettingsHook();
    showHelpMessage(aiEngineChoiceMessage(optionSelection["AI Engine"], aiEngineIndex, activeInferenceBackend()));
}

// Offers the missing pack of a GPU engine; "Download" starts its
// installation. A build that cannot download it says so instead.
void offerPackDownload(int choice)
{
    if (!packDownloadable(choice)) {
        showMessageBoxText(MessageBoxKind::Information, packsTitle, packNotDownloadableText(choice));
        return;
    }
    MessageBoxRequest box;
    box.title = "Install GPU Runtime Pack";
    box.text = installPackPrompt(choice, downloadHost());
    box.buttons = {{0, "Cancel", false, true}, {1, "Download", true, false}};
    int button = -1;
    // A false return or a button other than 1 ends here, with the job untouched.
    if (!askMessageBox(box, button) || button != 1) return;

    // Everything is reset before the thread exists, since the worker uses the same fields from its
    // first moment. A leftover done would make the new installation look finished, and a leftover
    // cancel would ask it to stop. chooseAiEngine has already ruled out a running installation.
    PackInstallJob& job = packInstallJob;
    job.directory = gpuRuntimeDirectory();
    job.error.clear();
    job.engine = choice;
    job.cancel = false;
    job.done = false;
    job.progress.stage = 0;
    job.progress.downloaded = 0;
    job.progress.total = 0;
    job.thread = threadStarter()(RuntimePackInstall, "RuntimePackInstall", &job);
    // The null handle also makes installationRunning() false, so a failed start does not block
    // another try.
    if (!job.thread) {
        showMessageBoxText(MessageBoxKind::Error, packsTitle, "Could not start the GPU pack download thread.");
        return;
    }
    // The menu the choice came from closes once, so that the progress line
    // shows; it may be opened again to follow or cancel the installation.
    if (renderer.optionsOpen) toggleOptionsPanel();
}

// The text is built once, so the box shows the progress at the moment it opened. Cancelling merely
// raises a flag: the thread handle stays set, and the installation counts as running for the time
// being.
void showInstallProgress()
{
    const RuntimePackDownloader::Progress& p = packInstallJob.progress;
    MessageBoxRequest box;
    box.title = packsTitle;
    box.text = packInstallProgressText(p.stage, p.downloaded, p.total);
    box.buttons = {{0, "Close", true, true}, {1, "Cancel Download", false, false}};
    int button = -1;
    if (askMessageBox(box, button) && button == 1) packInstallJob.cancel = true;
}

void openDataFolder()
{
    std::error_code ec;
    // The comma expression creates the folder and then tests ec. The return value would not do, as
    // create_directories returns false for a folder that already exists. An empty path is refused
    // before the disk is touched.
    if (dataFolder.empty() || (std::filesystem::create_directories(dataFolder, ec), ec)) {
        showMessageBoxText(MessageBoxKind::Error, dataFolderTitle, "Could not create the Stelvano data folder.");
        return;
    }
    std::string error;
    if (!openUrlWithDesktop(fileUrlForPath(dataFolder.generic_string()), error)) {
        // The opener's own words ("posix_spawn() failed: ...") tell a user
        // nothing: the folder is named instead, so it can be found by hand.
        SDL_Log("Could not open the data folder %s: %s", dataFolder.c_str(), error.c_str());
        showMessageBoxText(MessageBoxKind::Error, dataFolderTitle,
                           "Could not open the Stelvano data folder. It is " + dataFolder.string());
    }
}

void showAiEngineBox(const std::filesystem::path& packFolder)
{
    AiEngineSummary summary;
    summary.runtimeStatus = inferenceRuntimeStatus();
    // The start-up error; a runtime that loaded has none.
    if (!aiEngineReady) summary.runtimeError = aiEngineStatus;
    summary.installedPacks = optionSelection["Installed Runtime Packs"];
    summary.dataFolder = dataFolder.string();
    summary.packFolder = packFolder.string();
    summary.downloadHost = downloadHost();
    summary.cudaDownloadable = packDownloadable(1);
    summary.rocmDownloadable = packDownloadable(2);
    summary.changeWaiting = aiEngineIndex != optionSelection["AI Engine"];

    MessageBoxRequest box;
    box.title = "AI Engine";
    box.text = aiEngineSummaryText(summary);
    // The button numbers are the engine indices, so the answer goes straight to chooseAiEngine.
    // Close shares -1 with the initial value, and neither passes the range test below.
    box.buttons = {{-1, "Close", true, true}, {0, "CPU"}, {1, "Nvidia CUDA"}, {2, "AMD ROCm"}};
    int button = -1;
    if (askMessageBox(box, button) && button >= 0 && button <= 2) chooseAiEngine(button);
}

}  // namespace

void setPackInstallThreadStarter(PackInstallThreadStarter starter)
{
    threadStarter() = starter ? std::move(starter) : PackInstallThreadStarter(startWithSdl);
}

void updateAiEngineOptions()
{
    const bool cuda = isRuntimePackInstalled(BackendCuda);
    const bool rocm = isRuntimePackInstalled(BackendRocm);
    // Bit 0 stands for CUDA and bit 1 for ROCm, so both packs together give 3; aiEngineSummaryText
    // tests the same bits.
    optionSelection["Installed Runtime Packs"] = (cuda ? 1 : 0) + (rocm ? 2 : 0);
    const int choice = optionSelection["AI Engine"];
    const auto entry = std::find_if(optionEntries.begin(), optionEntries.end(),
                                    [](const OptionEntry& e) { return e.title == "AI Engine"; });
    // The installed packs are recorded by now, so a menu without this entry loses nothing but the
    // flags.
    if (entry == optionEntries.end()) return;
    const AiEngineEntryFlags flags =
        aiEngineEntryFlags(choice, cuda, rocm, aiEngineIndex, aiEngineReady, activeInferenceBackend());
    entry->unavailable = flags.unavailable;
    if (entry->restartRequired != flags.restartRequired) {
        // The title changes to its restart-required form, which has a size of its own.
        entry->restartRequired = flags.restartRequired;
        if (renderer.window) layoutOptionsMenu(renderer);
    }
}

void chooseAiEngine(int requested)
{
    // A request of 7 becomes 2 and one of -1 becomes 0, so the code below sees valid indices.
    const int choice = std::clamp(requested, 0, 2);
    // Restoring must neither open boxes nor save again, so the index is taken even if its pack is
    // missing, and aiEngineExplicitlyChanged stays as it was.
    if (applyingStoredSettings) {
        optionSelection["AI Engine"] = choice;
        chosenAiEngine = choice;
        return;
    }
    // Tested before the choice itself is looked at, so even CPU is refused while the job is busy.
    if (installationRunning()) {
        restoreAppliedEngine();
        showMessageBoxText(MessageBoxKind::Information, packsTitle,
                           "A GPU pack installation is in progress. Open GPU Support to view or cancel it.");
        return;
    }
    if (choice == 0 || isRuntimePackInstalled(inferenceBackendForAiEngine(choice))) {
        acceptAiEngine(choice);
        return;
    }
    // The engine is chosen only once its pack has been installed.
    restoreAppliedEngine();
    offerPackDownload(choice);
}

void showGpuPacksDialog(int item)
{
    // Cleared ahead of the early returns, so each way out leaves no item chosen.
    optionSelection["GPU Support"] = -1;
    if (applyingStoredSettings) return;
    if (installationRunning()) {
        showInstallProgress();
        return;
    }
    // Must come before the box: showAiEngineBox reads the installed packs from the option value
    // that this call refreshes.
    updateAiEngineOptions();
    const std::filesystem::path packFolder = gpuRuntimeDirectory();
    if (item == openDataFolderItem) {
        openDataFolder();
    } else {
        showAiEngineBox(packFolder);
    }
}

int RuntimePackInstall(void* data)
{
    PackInstallJob& job = *static_cast<PackInstallJob*>(data);
    // An exception that left a thread's entry function would end the whole process, so each one
    // becomes a failed job with an error text.
    try {
        job.success = installPack(packKindForAiEngine(job.engine), job.directory, job.cancel, job.progress, job.error);
    } catch (const std::exception& e) {
        job.success = false;
        job.error = std::string("Could not install GPU pack: ") + e.what();
    } catch (...) {
        job.success = false;
        job.error = "Could not install GPU pack: unknown error";
    }
    // Copied while the job still belongs to this thread: once done is set the main thread may
    // reuse it, and reading job.success for the return value would be a race.
    const bool succeeded = job.success;
    job.done = true;  // the last write: the main thread may take the job from here on
    return succeeded ? 0 : 1;
}
