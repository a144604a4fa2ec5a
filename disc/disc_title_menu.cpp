/*
 * Runs title scans on worker threads and turns what they publish into a page to choose from. open
 * makes or resumes a scan, serviceScans starts its thread, and the thread fills a DiscTitleScan
 * whose rows, name, error and version are read here under its mutex. renderPage draws and uploads
 * those rows and alone sets ready, which input and textures wait for. A choice cancels the scan,
 * and takeChosenTitle hands it over once the scan is done. The owner has to keep calling
 * renderPage, takeChosenTitle or takeError, since these join finished threads and start a waiting
 * scan.
 */
#include "disc/disc_title_menu.h"

#include "common/thread_name.h"
#include "disc/disc_title_page_draw.h"
#include "disc/disc_title_scan.h"
#include "disc/disc_title_text.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "render/ui_fonts.h"

#include <SDL3/SDL_video.h>

#include <thread>

namespace {

// Pairs a thread with the scan it fills, so that the done flag stays readable after State::scan
// has moved on to another disc.
struct ScanWorker {
    std::shared_ptr<DiscTitleScan> scan;
    std::thread thread;
};

}  // namespace

// The worker threads never see this state; what crosses threads lies in the DiscTitleScan. Three
// kinds of number must not be mixed: selected is a position among the ranked rows, hovered is a
// cell of the current page, and chosen is the disc's own title index.
struct DiscTitleMenu::State {
    std::vector<ScanWorker> workers;
    std::shared_ptr<DiscTitleScan> scan;  // the current scan; null before the first open
    std::filesystem::path scanPath;       // the disc of the current scan
    bool scanStarted = false;             // its thread runs (else it waits for its turn)
    bool menuOpen = false;
    bool ready = false;
    bool needsRedraw = true;
    int page = 0;
    int selected = 0;
    int columns = 3;
    // A starting value for paging until renderPage stores the count the layout arrives at.
    int perPage = 6;
    int hovered = -1;
    // The scan version the last page was drawn from; 0 matches a scan that has published nothing.
    int lastVersion = 0;
    std::optional<int> chosen;
    // The page (its textures, the fallback font, what it was drawn from).
    SDL_GPUTexture* pageImage = nullptr;
    SDL_GPUTexture* depthImage = nullptr;
    TTF_Font* fallbackFont = nullptr;
    bool fontsLoaded = false;
    int pageWidth = 0;
    int pageHeight = 0;
    int lastStyle = 3;
    // In page pixels, not window coordinates; handleEvent scales the pointer before looking a cell
    // up.
    std::vector<DiscPageRect> cells;
    DiscPageProgress drawn;
    int scansLetGo = 0;  // scan threads stopScans could not join in time  // the rows of the last page uploaded and their ended probes
    DiscTitleMenu::PageUpload upload = uploadTextureWithMipmaps;
    std::vector<std::string> fallbackFontFiles = discFallbackFontFiles();
};

DiscTitleMenu::DiscTitleMenu() : state_(std::make_unique<State>()) {}

DiscTitleMenu::~DiscTitleMenu()
{
    // Has to come first, because destroying a joinable std::thread ends the program; afterwards
    // each thread is either joined or detached.
    stopScans(std::chrono::milliseconds(1500));
    // Normally closed by shutdown already; the GPU textures are left to it.
    closeFontLocked(state_->fallbackFont);
}

namespace {

int runningScans(const std::vector<ScanWorker>& workers)
{
    int running = 0;
    for (const ScanWorker& w : workers) running += w.scan->done.load() ? 0 : 1;
    return running;
}

// The current scan of the same disc goes on when it has published nothing
// yet: its thread is still opening the disc, and a second one would only
// wait on the same drive. Clearing the cancel flag under the lock is safe
// since the thread looks at it only after its first publication.
bool resumeScan(DiscTitleScan& scan, bool started)
{
    // A thread that has ended cannot be resumed. A scan still waiting for its turn has no thread
    // yet and may simply be kept.
    if (started && scan.done.load()) return false;
    std::lock_guard<std::mutex> lock(scan.mutex);
    if (scan.version != 0) return false;
    scan.cancel.store(false);
    return true;
}

}  // namespace

// Closes the old page first, which also cancels the current scan. When the disc and the mode are
// the same and resumeScan agrees, that cancellation is taken back; otherwise a new scan replaces
// it and the old one stays in workers until its thread ends. The page state starts over in both
// cases.
void DiscTitleMenu::open(const std::filesystem::path& path, bool autoChoose)
{
    State& s = *state_;
    hide();
    // resumeScan comes last in the condition because it clears the cancel flag, which must not
    // happen to a scan of another disc or mode.
    const bool sameScan = s.scan && s.scanPath == path && s.scan->autoChoose == autoChoose &&
                          resumeScan(*s.scan, s.scanStarted);
    if (!sameScan) {
        auto scan = std::make_shared<DiscTitleScan>();
        scan->autoChoose = autoChoose;
        s.scan = std::move(scan);
        s.scanPath = path;
        s.scanStarted = false;
    }
    s.menuOpen = true;
    s.needsRedraw = true;
    s.page = 0;
    s.selected = 0;
    s.chosen.reset();
    s.hovered = -1;
    s.lastVersion = 0;
    // Starts the thread at once when a turn is free, without waiting for the next frame.
    serviceScans();
}

void DiscTitleMenu::serviceScans()
{
    State& s = *state_;
    // Joining is quick here because done is already set, so the main thread does not wait on the
    // drive. erase returns the next element, so the iterator advances only in the other branch.
    for (auto it = s.workers.begin(); it != s.workers.end();) {
        if (it->scan->done.load()) {
            it->thread.join();
            it = s.workers.erase(it);
        } else {
            ++it;
        }
    }
    // Every running scan but the current one is cancelled: one of them may
    // run next to the current scan, more wait for it.
    if (!s.scan || s.scanStarted || runningScans(s.workers) > 1) return;
    s.scanStarted = true;
    ScanWorker worker;
    worker.scan = s.scan;
    // The thread gets its own shared pointer and a copy of the path, so it can outlive this menu
    // when stopScans detaches it.
    worker.thread = std::thread([scan = s.scan, path = s.scanPath] {
        nameThisThread("DiscTitleScan");
        runDiscTitleScan(*scan, path);
    });
    s.workers.push_back(std::move(worker));
}

// Asks the scan to stop but does not wait for it; its thread stays in workers for serviceScans to
// join. The textures are kept, and clearing ready stops them from being handed out.
void DiscTitleMenu::hide()
{
    State& s = *state_;
    if (s.scan) s.scan->cancel.store(true);
    s.chosen.reset();
    s.menuOpen = false;
    s.ready = false;
}

bool DiscTitleMenu::isOpen() const
{
    return state_->menuOpen;
}

bool DiscTitleMenu::isReady() const
{
    return state_->ready;
}

void DiscTitleMenu::changePage(int delta)
{
    State& s = *state_;
    // After a choice the page stays put until the title is handed over.
    if (!s.ready || s.chosen || !s.scan) return;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(s.scan->mutex);
        n = static_cast<int>(s.scan->titles.size());
    }
    s.page = discPageAfter(s.page, delta, discPageCount(n, s.perPage));
    // The selection moves with the page because renderPage lays out the page from the selected
    // row: with six cells per page, page 2 selects position 12.
    s.selected = s.perPage * s.page;
    s.hovered = -1;
    s.needsRedraw = true;
}

// Takes the disc's title index rather than a position in the ranked rows, and works before a page
// is shown. A later call replaces an earlier choice that has not been taken yet.
void DiscTitleMenu::chooseTitle(int index)
{
    State& s = *state_;
    if (!s.menuOpen || index < 0) return;
    s.chosen = index;
    if (s.scan) s.scan->cancel.store(true);
    s.needsRedraw = true;
}

// Polled by the owner. It returns a title once: the choice is held back until the scan has
// reported done, and hide then clears it, so the next call returns nothing.
std::optional<int> DiscTitleMenu::takeChosenTitle()
{
    serviceScans();
    State& s = *state_;
    if (!s.menuOpen || !s.scan || !s.scanStarted || !s.scan->done.load()) return std::nullopt;
    // With the automatic choice, the scan's own pick is used unless chooseTitle has already named
    // one. It may be empty, and then the menu stays open.
    if (!s.chosen) {
        if (!s.scan->autoChoose) return std::nullopt;
        std::lock_guard<std::mutex> lock(s.scan->mutex);
        s.chosen = s.scan->autoChoice;
    }
    if (!s.chosen) return std::nullopt;
    // Copied before hide, which resets chosen.
    const int title = *s.chosen;
    hide();
    return title;
}

std::string DiscTitleMenu::takeError()
{
    serviceScans();
    State& s = *state_;
    if (!s.menuOpen || !s.scan) return {};
    std::string error;
    {
        std::lock_guard<std::mutex> lock(s.scan->mutex);
        error = s.scan->error;
    }
    // Closing the menu makes the error come out once, since the next call stops at menuOpen.
    if (!error.empty()) hide();
    return error;
}

namespace {

int rowCount(DiscTitleScan& scan)
{
    std::lock_guard<std::mutex> lock(scan.mutex);
    return static_cast<int>(scan.titles.size());
}

}  // namespace

// The title at position `position` of the ranked rows, when it is one that
// can be played and no title is chosen yet.
static void choosePosition(DiscTitleMenu::State& s, int position)
{
    // The first choice made on the page wins; further clicks or Enter presses change nothing.
    if (s.chosen || !s.scan || position < 0) return;
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    if (position >= static_cast<int>(s.scan->titles.size())) return;
    if (s.scan->titles[position].unplayable) return;
    // From a ranked position to the disc's title index: if the longest title is number 7 and ranks
    // first, position 0 gives 7.
    s.chosen = s.scan->titles[position].index;
    s.scan->cancel.store(true);
    s.needsRedraw = true;
}

// Ignores input until a page has been drawn, since cells and perPage describe that page. Returning
// false leaves the event to other handlers.
bool DiscTitleMenu::handleEvent(const SDL_Event& event, SDL_Window* window)
{
    State& s = *state_;
    if (!s.ready || !s.scan) return false;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: {
        // Shortcuts with Ctrl, Alt or the GUI key are left to others; Shift passes because
        // Shift+Tab steps backwards.
        if (event.key.mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) return false;
        const SDL_Keycode key = event.key.key;
        if (key == SDLK_TAB) {
            const int n = rowCount(*s.scan);
            // Dropping the hovered cell lets the highlight follow the keyboard, since the page
            // drawing prefers a hovered cell over the selection.
            s.hovered = -1;
            s.selected = discSelectionAfterTab(s.selected, n, (event.key.mod & SDL_KMOD_SHIFT) != 0);
            // The page follows the selection: position 13 with six cells per page is on page 2.
            // The lower bound of 1 avoids a division by zero.
            s.page = s.selected / std::max(s.perPage, 1);
            s.needsRedraw = true;
            return true;
        }
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            choosePosition(s, s.selected);
            return true;
        }
        if (key == SDLK_PAGEUP || key == SDLK_PAGEDOWN) {
            // A held key turns one page only, but its repeats still count as taken.
            if (!event.key.repeat) changePage(key == SDLK_PAGEUP ? -1 : 1);
            return true;
        }
        return false;
    }
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const bool motion = event.type == SDL_EVENT_MOUSE_MOTION;
        const float px = motion ? event.motion.x : event.button.x;
        const float py = motion ? event.motion.y : event.button.y;
        // The size falls back to 1 by 1 without a window, which also keeps the divisions below
        // valid.
        int ww = 1, wh = 1;
        if (window) SDL_GetWindowSize(window, &ww, &wh);
        const float windowWidth = static_cast<float>(std::max(ww, 1));
        const float windowHeight = static_cast<float>(std::max(wh, 1));
        // From window coordinates to page pixels, as the two sizes can differ: x 640 in a window
        // 1280 wide is pixel 960 of a page 1920 wide.
        const int x = static_cast<int>(px * s.pageWidth / windowWidth);
        const int y = static_cast<int>(py * s.pageHeight / windowHeight);
        const int cell = discPageCellAt(s.cells, x, y);
        // Moving within one cell causes no new page, which would cost a full drawing and two
        // uploads.
        if (cell != s.hovered) s.needsRedraw = true;
        s.hovered = cell;
        if (cell < 0) return false;
        const int position = s.page * s.perPage + cell;
        // Pointing at a cell also selects it, so Enter afterwards plays the title under the
        // pointer.
        s.selected = position;
        if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN && event.button.button == SDL_BUTTON_LEFT) {
            choosePosition(s, position);
            return true;
        }
        // Motion, releases and other buttons update the highlight but are not taken.
        return false;
    }
    case SDL_EVENT_MOUSE_WHEEL: {
        float amount = event.wheel.y;
        // A flipped wheel reports the opposite sign; turning it back keeps up as the previous
        // page.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
        if (amount > 0) changePage(-1);
        if (amount < 0) changePage(1);
        return true;
    }
    default: return false;
    }
}

// Called each frame and cheap when nothing changed. It copies the rows under the lock, draws two
// surfaces of equal size, the page and its depth map, then uploads both.
void DiscTitleMenu::renderPage(Renderer& renderer, TTF_Font* font)
{
    serviceScans();
    State& s = *state_;
    if (!s.menuOpen || !font || !s.scan || s.scan->autoChoose) return;
    if (!s.fontsLoaded) {
        // Set before the attempt, so a system without such a font is not searched again each
        // frame.
        s.fontsLoaded = true;
        s.fallbackFont = openDiscFallbackFont(s.fallbackFontFiles);
    }
    int windowWidth = 1, windowHeight = 1;
    if (renderer.window) SDL_GetWindowSize(renderer.window, &windowWidth, &windowHeight);
    int width = 1, height = 1;
    discPageSize(windowWidth, windowHeight, renderer.fullscreen, renderer.outputMode, width, height);

    DiscPageView view;
    {
        std::lock_guard<std::mutex> lock(s.scan->mutex);
        // Nothing is drawn before the first title is published, so ready stays false until then.
        if (!s.scan->error.empty() || s.scan->titles.empty()) return;
        if (!s.needsRedraw && s.scan->version == s.lastVersion && width == s.pageWidth && height == s.pageHeight &&
            renderer.backgroundMode == s.lastStyle) {
            return;
        }
        // Read under the same lock as the rows, so anything published during the drawing has a
        // newer version and causes another page next time.
        s.lastVersion = s.scan->version;
        // A copy, so the scan can go on publishing while the page is drawn without the lock.
        view.rows = s.scan->titles;
        view.discName = s.scan->discName;
    }
    s.needsRedraw = false;
    s.lastStyle = renderer.backgroundMode;
    s.pageWidth = width;
    s.pageHeight = height;
    // The deleter frees the surface on each way out, including a failed upload.
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> page(
        SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888), SDL_DestroySurface);
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> depth(
        SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888), SDL_DestroySurface);
    if (!page || !depth) return;

    // The layout is derived from the selection and may change cells per page after a resize, so
    // page, perPage and cells are stored back together for the input code.
    const DiscPageLayout layout = layoutDiscPage(width, height, static_cast<int>(view.rows.size()), s.selected);
    s.columns = layout.columns;
    s.perPage = layout.perPage;
    s.page = layout.page;
    s.cells = layout.cells;
    view.selected = s.selected;
    view.hovered = s.hovered;
    view.chosen = s.chosen.has_value();
    view.backgroundStyle = renderer.backgroundMode;
    drawDiscTitlePage(layout, view, DiscPageFonts{font, s.fallbackFont}, page.get(), depth.get());

    const int pageStatus = s.upload(renderer, page.get(), &s.pageImage, "Disc title browser");
    const int depthStatus = s.upload(renderer, depth.get(), &s.depthImage, "Disc title browser depth");
    // Asks for another try on the next call. ready is left as it was, so an earlier page can stay
    // up.
    if (pageStatus != 0 || depthStatus != 0) {
        s.needsRedraw = true;
        return;
    }
    s.ready = true;
    s.drawn.rows = static_cast<int>(view.rows.size());
    s.drawn.previewsDone = 0;
    for (const DiscTitleInfo& row : view.rows) s.drawn.previewsDone += row.previewDone ? 1 : 0;
}

DiscPageProgress DiscTitleMenu::drawnProgress() const
{
    return state_->ready ? state_->drawn : DiscPageProgress{};
}

int DiscTitleMenu::scansLetGo() const
{
    return state_->scansLetGo;
}

std::optional<int> DiscTitleMenu::pendingChoice() const
{
    return state_->menuOpen ? state_->chosen : std::nullopt;
}

SDL_GPUTexture* DiscTitleMenu::pageTexture() const
{
    return state_->ready ? state_->pageImage : nullptr;
}

SDL_GPUTexture* DiscTitleMenu::depthTexture() const
{
    return state_->ready ? state_->depthImage : nullptr;
}

bool DiscTitleMenu::hasMultiplePages() const
{
    const State& s = *state_;
    if (!s.ready || !s.scan) return false;
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    return static_cast<int>(s.scan->titles.size()) > s.perPage;
}

std::string DiscTitleMenu::hoveredTitleText() const
{
    const State& s = *state_;
    if (!s.ready || s.hovered < 0 || !s.scan) return {};
    const int position = s.page * s.perPage + s.hovered;
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    // A partly filled last page can have more cells than rows.
    if (position >= static_cast<int>(s.scan->titles.size())) return {};
    return discTitleDescription(s.scan->titles[position]);
}

void DiscTitleMenu::setPageUpload(PageUpload upload)
{
    state_->upload = std::move(upload);
}

void DiscTitleMenu::setFallbackFontFiles(std::vector<std::string> files)
{
    state_->fallbackFontFiles = std::move(files);
}

std::vector<DiscPageRect> DiscTitleMenu::pageCells() const
{
    return state_->cells;
}

int DiscTitleMenu::selectedPosition() const
{
    return state_->selected;
}

int DiscTitleMenu::hoveredCell() const
{
    return state_->hovered;
}

int DiscTitleMenu::currentPage() const
{
    return state_->page;
}

// Falls back to the first ranked row when none is marked as the main feature; the result is null
// when that row has no picture yet.
std::shared_ptr<SDL_Surface> DiscTitleMenu::mainFeaturePreview() const
{
    const State& s = *state_;
    if (!s.ready || !s.scan) return {};
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    for (const DiscTitleInfo& row : s.scan->titles) {
        if (row.mainFeature) return row.preview;
    }
    return s.scan->titles.empty() ? nullptr : s.scan->titles.front().preview;
}

// Returns a copy, because the scan thread may change the list once the lock is released.
std::vector<DiscTitleInfo> DiscTitleMenu::titles() const
{
    const State& s = *state_;
    if (!s.scan) return {};
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    return s.scan->titles;
}

std::string DiscTitleMenu::discName() const
{
    const State& s = *state_;
    if (!s.scan) return {};
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    return s.scan->discName;
}

int DiscTitleMenu::scanVersion() const
{
    const State& s = *state_;
    if (!s.scan) return 0;
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    return s.scan->version;
}

bool DiscTitleMenu::scanDone() const
{
    const State& s = *state_;
    // A scan waiting for its turn is not done, as it has no thread yet.
    return s.scan && s.scanStarted && s.scan->done.load();
}

int DiscTitleMenu::scanThreads() const
{
    return static_cast<int>(state_->workers.size());
}

// Cancels first, then waits, so all scans share one time limit instead of getting one each. The
// menu is closed afterwards and its scan dropped.
void DiscTitleMenu::stopScans(std::chrono::milliseconds wait)
{
    State& s = *state_;
    for (ScanWorker& w : s.workers) w.scan->cancel.store(true);
    const auto until = std::chrono::steady_clock::now() + wait;
    // std::thread has no join with a time limit, so the done flags are polled.
    while (runningScans(s.workers) > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (ScanWorker& w : s.workers) {
        // Checked again per thread, so a scan that ends just after the time limit is still joined.
        if (w.scan->done.load()) {
            w.thread.join();
        } else {
            // Waiting longer could block for as long as the drive hangs. The thread holds its own
            // share of the scan, so clearing the workers leaves its data alive.
            w.thread.detach();
            ++s.scansLetGo;
        }
    }
    s.workers.clear();
    s.scan.reset();
    s.scanStarted = false;
    s.menuOpen = false;
    s.ready = false;
}

void DiscTitleMenu::shutdown(Renderer& renderer)
{
    State& s = *state_;
    hide();
    // A cancelled scan ends at its next read; one that has not ended by
    // then is stuck in the drive and is let go.
    stopScans(std::chrono::milliseconds(500));
    if (renderer.device) {
        if (s.pageImage) SDL_ReleaseGPUTexture(renderer.device, s.pageImage);
        if (s.depthImage) SDL_ReleaseGPUTexture(renderer.device, s.depthImage);
    }
    // Cleared so that no released texture is handed out and the destructor does not close the same
    // font twice.
    s.pageImage = s.depthImage = nullptr;
    closeFontLocked(s.fallbackFont);
    s.fallbackFont = nullptr;
    s.fontsLoaded = false;
}

void platformIterate() {}
void platformQuit() {}
