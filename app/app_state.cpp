// The application core's globals. They are all defined in this one unit, in
// the order below, so their construction order is fixed; the objects of other
// units that they depend on are either constant-initialised or built on first
// use (the event log's state, the inference runtime's state).
#include "app/app_state.h"

#include "live/browser_bridge.h"
#include "player/video_player.h"
#include "render/image_loader.h"
#include "render/install_paths.h"
#include "ui/option_entries.h"

#include <algorithm>

VideoPlayer videoPlayer;
BrowserBridge browserBridge;

const std::vector<std::string> imageExtensions = {
    ".jpeg", ".jpg", ".jpe", ".jfif", ".jif", ".jps", ".png", ".pns", ".tga", ".bmp",
    ".dib", ".tif", ".tiff", ".ico", ".cur", ".qoi", ".avif", ".avifs", ".jxl", ".webp"};
std::vector<std::function<void()>> deferredTasks;
std::vector<MediaItem> mediaList;
int currentIndex = -1;

std::filesystem::path installRoot = installRootPath();
std::filesystem::path homePath = homeDirectory();
std::filesystem::path dataFolder = dataFolderFor(homePath);
std::string settingsPath = (dataFolder / "Settings.json").string();

namespace {
std::random_device randomDevice("default");
}
std::mt19937 randomEngine(randomDevice());
std::uniform_int_distribution<int> coinFlip(0, 1);
std::uniform_int_distribution<int> randomIndex(0, 2147483647);

std::vector<OptionEntry> optionEntries = makeOptionEntries();
std::unordered_map<std::string, int> optionSelection = defaultOptionSelection();
std::unordered_map<std::string, int> optionHover = defaultOptionHover(optionEntries);
std::unordered_map<std::string, std::function<void(int)>> menuCallback;

std::string startupMediaPath;
bool iconPulseDone = false;
bool applyingStoredSettings = true;
bool lenticularProbePending = false;
uint64_t lenticularProbeStartMs = 0;
int aiEngineIndex = 0;
bool aiEngineReady = false;
std::string aiEngineStatus;
SDL_Surface* windowIcon = nullptr;
std::atomic<bool> layoutRequested{false};
bool hideGettingStarted = false;

bool stereoEnabled = false;
bool isFullscreen = false;
bool windowMaximized = false;
int renderMode = 0;
int selectedDisplayMode = 1;
int lastThreeDMode = 4;
int modeBefore2DView = 1;
int forcedStereoFormat = 0;
double stereoStrength = 0.5;
double depthRange = 0.5;
double parallaxPosition = 0.5;
double parallaxOffset = 0.01;
bool liveSourceActive = false;
bool videoOpen = false;

double frameTimes[16] = {};
int frameTimeIndex = 0;
double lastFrameTime = 0;
double contentFade = 1.0;
double contentFadeTarget = 1.0;
double transitionProgress = 1.0;
double zoomLevel = 1.0;
double zoomTarget = 1.0;
bool quitRequested = false;
bool statusMessageVisible = false;
double statusMessageTime = 0;

std::filesystem::path dataFolderFor(const std::filesystem::path& home)
{
    return home / ".Stelvano";
}

// ---- Settings kept in the settings file (settings_file.cpp) ----
bool tooltipsShown = true;
bool pulseIconAnimation = true;
bool losslessDepthmaps = true;
double videoVolume = 1.0;
std::string modelDirectorySetting;
std::string runtimeDirectorySetting;
bool aiEngineExplicitlyChanged = false;
std::unordered_map<std::string, int> deferredOptionStart;
float strengthKnobOffset = 0;
float depthKnobOffset = 0;
float parallaxKnobOffset = 0;
