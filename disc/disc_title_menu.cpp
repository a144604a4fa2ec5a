#include "disc/disc_title_menu.h"

#include "disc/disc_title_scan.h"

#include <thread>

namespace {

struct ScanWorker {
    std::shared_ptr<DiscTitleScan> scan;
    std::thread thread;
};

}  // namespace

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
    int perPage = 6;
    int hovered = -1;
    int lastVersion = 0;
    std::optional<int> chosen;
};

DiscTitleMenu::DiscTitleMenu() : state_(std::make_unique<State>()) {}

DiscTitleMenu::~DiscTitleMenu()
{
    stopScans(std::chrono::milliseconds(1500));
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
    if (started && scan.done.load()) return false;
    std::lock_guard<std::mutex> lock(scan.mutex);
    if (scan.version != 0) return false;
    scan.cancel.store(false);
    return true;
}

}  // namespace

void DiscTitleMenu::open(const std::filesystem::path& path, bool autoChoose)
{
    State& s = *state_;
    hide();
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
    serviceScans();
}

void DiscTitleMenu::serviceScans()
{
    State& s = *state_;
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
    worker.thread = std::thread([scan = s.scan, path = s.scanPath] { runDiscTitleScan(*scan, path); });
    s.workers.push_back(std::move(worker));
}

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

void DiscTitleMenu::changePage(int) {}

void DiscTitleMenu::chooseTitle(int index)
{
    State& s = *state_;
    if (!s.menuOpen || index < 0) return;
    s.chosen = index;
    if (s.scan) s.scan->cancel.store(true);
    s.needsRedraw = true;
}

std::optional<int> DiscTitleMenu::takeChosenTitle()
{
    serviceScans();
    State& s = *state_;
    if (!s.menuOpen || !s.scan || !s.scanStarted || !s.scan->done.load()) return std::nullopt;
    if (!s.chosen) {
        if (!s.scan->autoChoose) return std::nullopt;
        std::lock_guard<std::mutex> lock(s.scan->mutex);
        s.chosen = s.scan->autoChoice;
    }
    if (!s.chosen) return std::nullopt;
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
    if (!error.empty()) hide();
    return error;
}

bool DiscTitleMenu::handleEvent(const SDL_Event&, SDL_Window*)
{
    return false;
}

void DiscTitleMenu::renderPage(Renderer&, TTF_Font*)
{
    serviceScans();
}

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
    return s.scan && s.scanStarted && s.scan->done.load();
}

int DiscTitleMenu::scanThreads() const
{
    return static_cast<int>(state_->workers.size());
}

void DiscTitleMenu::stopScans(std::chrono::milliseconds wait)
{
    State& s = *state_;
    for (ScanWorker& w : s.workers) w.scan->cancel.store(true);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (runningScans(s.workers) > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (ScanWorker& w : s.workers) {
        if (w.scan->done.load()) {
            w.thread.join();
        } else {
            w.thread.detach();
        }
    }
    s.workers.clear();
    s.scan.reset();
    s.scanStarted = false;
    s.menuOpen = false;
    s.ready = false;
}

void DiscTitleMenu::shutdown(Renderer&)
{
    stopScans(std::chrono::milliseconds(1500));
}

void platformIterate() {}
void platformQuit() {}
