#pragma once
// Builds the options menu's text atlas on a worker thread of its own, so
// that rendering and packing about a hundred texts never holds up a frame.
// The main thread asks for builds (each one gets a generation number) and
// looks once per frame whether the newest one is done; a build that a newer
// request has overtaken is dropped when it finishes. The fill itself is a
// function given at construction: the program's renders the texts with
// SDL_ttf, a test's can hold the worker where it wants.

#include "layout/menu_atlas_packing.h"
#include "layout/options_menu_layout.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Surface;

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const;
};

// What to build: the texts in the menu font, opened by the worker from the
// file at this point size (a font is never shared between threads).
struct MenuAtlasBuildRequest {
    unsigned generation = 0;
    std::string fontPath;
    float pointSize = 0;
    std::vector<MenuAtlasText> texts;
};

// A finished build: the packed atlas (ABGR8888) and where each text lies.
struct MenuAtlasBuildResult {
    unsigned generation = 0;
    float pointSize = 0;
    std::vector<MenuAtlasText> texts;
    MenuAtlasPacking packing;
    std::shared_ptr<SDL_Surface> surface;  // null when the font or the atlas could not be made
    double fillSeconds = 0;     // the worker's time for the fill
};

// Fills `result` (packing and surface) for the request; runs on the worker.
// May throw: the worker catches it and delivers a build without a surface.
using MenuAtlasFill = std::function<void(const MenuAtlasBuildRequest&, MenuAtlasBuildResult&)>;

class MenuAtlasBuilder {
public:
    explicit MenuAtlasBuilder(MenuAtlasFill fill);
    ~MenuAtlasBuilder();
    MenuAtlasBuilder(const MenuAtlasBuilder&) = delete;
    MenuAtlasBuilder& operator=(const MenuAtlasBuilder&) = delete;

    // Asks for a build of these texts; any build asked for earlier is then
    // stale. The worker starts with the first request. Returns the new
    // build's generation.
    unsigned request(std::string fontPath, float pointSize, std::vector<MenuAtlasText> texts);
    // Hands over the newest request's build when it is done (true), without
    // waiting for the worker. A finished older build is dropped here.
    bool take(MenuAtlasBuildResult& result);
    // Makes every build asked for so far stale (the caller has its atlas
    // from elsewhere); nothing is pending afterwards.
    void supersede();
    // True from a request until its build has been taken.
    bool pending() const;
    // The generation of the newest request (0 before the first).
    unsigned generation() const;
    // How many finished builds were dropped as stale.
    unsigned dropped() const;
    // Stops the worker: a build in progress runs to its end and is dropped.
    // Waits for the thread. Safe to call more than once.
    void stop();

private:
    void run();

    MenuAtlasFill fill_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool stopping_ = false;
    bool queued_ = false;             // requested_ waits for the worker
    MenuAtlasBuildRequest requested_;  // the newest request
    unsigned generation_ = 0;
    unsigned taken_ = 0;               // the generation last handed over
    std::unique_ptr<MenuAtlasBuildResult> finished_;
    unsigned dropped_ = 0;
};
