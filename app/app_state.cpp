// The application core's globals. They are all defined in this one unit, in
// the order below, so their construction order is fixed; the objects of other
// units that they depend on are either constant-initialised or built on first
// use (the event log's state, the inference runtime's state).
#include "app/app_state.h"

#include "common/video_frame.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "layout/option_entries.h"
#include "layout/theme.h"
#include "live/browser_bridge.h"
#include "live/screen_capture.h"
#include "player/video_player.h"
#include "render/image_loader.h"
#include "render/install_paths.h"
#include "ui/menu_callbacks.h"

#include <algorithm>

// These four objects are built before anything else in this unit, so their constructors must not
// read the paths, option tables or media list below.
VideoPlayer videoPlayer;
DiscTitleMenu discTitleMenu;
ScreenCapture screenCapture;
BrowserBridge browserBridge;
// The file of the last browser photo (its exports are named "Web_Photo"),
// and how many browser photos this run has imported.
std::filesystem::path lastBrowserPhoto;
// importPhoto adds one before it names the folder, so the first photo of a run gets "WebPhoto-1".
// An import that fails after that step still uses up its number.
uint64_t browserPhotoCount = 0;

// Entries are lower case and keep their leading dot, so an exact comparison needs an extension in
// the same form: ".PNG" or "png" would not match.
const std::vector<std::string> imageExtensions = {
    ".jpeg", ".jpg", ".jpe", ".jfif", ".jif", ".jps", ".png", ".pns", ".tga", ".bmp",
    ".dib", ".tif", ".tiff", ".ico", ".cur", ".qoi", ".avif", ".avifs", ".jxl", ".webp"};
std::vector<std::function<void()>> deferredTasks;
// serveBrowserPhoto places an already decoded surface in an entry's preloadedSurface and then
// calls loadCurrentItem.
std::vector<MediaItem> mediaList;
// -1 stands for no current item. Check it against 0 and mediaList.size() before indexing, as
// serveBrowserPhoto does after its scan.
int currentIndex = -1;

// The order of these four matters: dataFolder is computed from homePath and settingsPath from
// dataFolder. With a home of /home/user they become /home/user/.Stelvano and
// /home/user/.Stelvano/Settings.json. Each is a copy, so changing one later does not update those
// derived from it.
std::filesystem::path installRoot = installRootPath();
std::filesystem::path homePath = homeDirectory();
std::filesystem::path dataFolder = dataFolderFor(homePath);
std::string settingsPath = (dataFolder / "Settings.json").string();

namespace {
// Must stay above randomEngine, which draws its seed from this device while the globals are being
// constructed.
std::random_device randomDevice("default");
}  // namespace
std::mt19937 randomEngine(randomDevice());
std::uniform_int_distribution<int> coinFlip(0, 1);
// Both bounds are inclusive, so a draw can be any non-negative 32-bit int. It has to be reduced to
// the list's size before it can serve as an index.
std::uniform_int_distribution<int> randomIndex(0, 2147483647);

std::vector<OptionEntry> optionEntries = makeOptionEntries();
// Maps an option's title to the number of its chosen item. "Swap Eyes", for example, holds 1 for
// on and 0 for off. Writing here runs no callback; setSwapEyes therefore stores the choice and
// then calls the matching menuCallback entry itself.
std::unordered_map<std::string, int> optionSelection = defaultOptionSelection();
// Takes optionEntries as its argument, so it must be defined after that table.
std::unordered_map<std::string, int> optionHover = defaultOptionHover(optionEntries);
// Keyed by the same titles as optionSelection; the argument is the chosen item's number. Look
// entries up with find: operator[] would insert an empty function, and calling one throws.
std::unordered_map<std::string, std::function<void(int)>> menuCallback = makeMenuCallbacks();
std::vector<UiControl> controlList = makeControlList(true);
UiControl* activeControl = nullptr;

std::string startupMediaPath;
bool iconPulseDone = false;
bool applyingStoredSettings = true;
bool lenticularProbePending = false;
uint64_t lenticularProbeStartMs = 0;
bool lenticularWindow = false;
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
// Value and target start equal, so no fade is under way at start-up. A fade-in is begun by setting
// the value to 0 and the target to 1, as startBrowserVideo does.
double contentFade = 1.0;
double contentFadeTarget = 1.0;
double transitionProgress = 1.0;
double zoomLevel = 1.0;
double zoomTarget = 1.0;
bool quitRequested = false;
double lastItemChangeTime = 0;
bool stepRequested = false;
int pickedIndex = -1;
int pendingJumpIndex = -1;
bool pendingJump = false;
bool itemChangePending = false;
bool step2DPreview = false;
bool restore3DAfterStep = false;
double stepPreviewTime = 0;
// While this, uiBusy or renderer.loading is set, importBrowserImage turns requests away with its
// busy sentence.
bool depthConversionBusy = false;
bool preconvertPending = false;
int preconvertIndex = -1;
std::string awaitedEnlargementPath;
bool applyFormatRequested = false;
bool keepRenderSettings = false;
bool launchVideoAwaited = false;
// raiseMainWindow puts this back to -1 when it marks the icon pulse as done.
double iconPulseStart = -1;
double zoomNotches = 0;
bool panDragActive = false;
float panDragDelta[2] = {0, 0};
double lastMouseMotionTime = 0;
double controlsHideDelay = 3.0;
bool controlHovered = false;
bool mouseOutsideWindow = false;
bool slideshowRunning = false;
double slideshowDelay = 8.0;
double lastSlideshowStep = 0;
bool infoMessageVisible = false;
double infoMessageTime = 0;
float infoFade = 0;
float infoFadeTarget = 0;
bool statusMessageVisible = false;
double statusMessageTime = 0;
double longMessageTime = -1.0;
double messageTimeout = 2.0;
bool persistentMessageVisible = false;
std::string persistentMessage;
std::atomic<bool> uiBusy{false};
bool conversionRequested = false;
bool videoDepthRestartPending = false;
bool coverConversionRequested = false;
std::mutex folderDialogMutex;
std::string folderDialogResult;
int batchFolderMode = 1;
std::filesystem::path batchSourceFolder;
std::vector<std::filesystem::path> batchFiles;
uint64_t batchIndex = 0;
bool batchListReady = false;
bool batchCollecting = false;
uint64_t batchGeneration = 0;
uint64_t batchExportedCount = 0;
bool batchCancelled = false;
bool fullscreenHintPending = true;

std::mutex selectionMutex;
std::vector<std::string> pendingSelection;

int navigationDirection = 1;
int nextRandomPick = -1;
int stepConversionCount = 0;
std::atomic<bool> prefetchRunning{false};

bool guidePausedPlayback = false;
bool engineHintShown = false;
bool stepKeyLatch = false;
bool leftButtonHeld = false;
bool pressConsumed = false;
double lastLeftReleaseTime = 0;
bool pointerMoved = false;
bool seekDragActive = false;
bool seekDragWasPlaying = false;
double seekDragStartTime = 0;
int motionSkipCount = 1;
uint32_t mainWindowDisplay = 0;
float windowPixelSizeApp[2] = {0, 0};

std::shared_ptr<VideoFrame> displayedVideoFrame;
bool liveIsBrowser = false;
// startBrowserVideo sets 0 for a mono source, 5 for half-width side by side and 3 for full-width
// side by side.
int liveStereoFormat = 0;
FrameDelayBuffer liveFrameDelay;
bool firstFramePresented = false;
bool depthMapsShown = false;
bool viewKeptOnReopen = false;
bool depthKeptOnReopen = false;
uint64_t awaitedDepthGeneration = 0;
uint64_t lastDepthMapGeneration = 0;
uint64_t videoGeneration = 0;
std::filesystem::path openDiscPath;
int chosenDiscTitle = -1;
bool titleListRequested = false;
bool titleMenuOpenedThisFrame = false;
SDL_Surface* audioCoverCopy = nullptr;
// Reset by assigning a fresh MovieResume, which clears valid and puts title back to -1.
MovieResume movieResume;

// Only joins the path and creates nothing on disk. It runs while dataFolder is being constructed,
// so it must not use globals defined later in this unit. An empty home gives the relative path
// ".Stelvano".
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
std::string upscaleResolutionText = "1920";

int exportFormatId = 1;
std::string exportSuffixName = "anaglyph";
int exportSaveFormat = 0;
int depthQuality = 0;
std::string loadedDepthModelName;
int swapEyesMode = 0;
int chosenAiEngine = 0;
