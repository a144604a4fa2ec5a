/*
 * Runs atlas fills on one worker thread and passes their results back through two single slots,
 * one for the newest request and one for the newest finished build. A request overwrites the slot
 * the worker has not yet picked up, so requests never queue behind each other. The generation
 * number decides whether a build still counts, both when the worker finishes it and when it is
 * taken. One mutex guards the slots and counters, and the fill runs without it.
 */
#include "ui/menu_atlas_builder.h"

#include "common/thread_name.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <exception>
#include <utility>

void SurfaceDeleter::operator()(SDL_Surface* surface) const
{
    if (surface) SDL_DestroySurface(surface);
}

MenuAtlasBuilder::MenuAtlasBuilder(MenuAtlasFill fill) : fill_(std::move(fill)) {}

MenuAtlasBuilder::~MenuAtlasBuilder()
{
    stop();
}

unsigned MenuAtlasBuilder::request(std::string fontPath, float pointSize, std::vector<MenuAtlasText> texts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = MenuAtlasBuildRequest{++generation_, std::move(fontPath), pointSize, std::move(texts)};
    queued_ = true;
    // Started under the lock: the new thread blocks on the mutex in run() until this request has
    // returned, and then finds queued_ set.
    if (!worker_.joinable() && !stopping_) {
        worker_ = std::thread([this] {
            nameThisThread("MenuAtlas");
            run();
        });
    }
    wake_.notify_one();
    return generation_;
}

bool MenuAtlasBuilder::take(MenuAtlasBuildResult& result)
{
    std::unique_ptr<MenuAtlasBuildResult> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finished_) return false;
        done = std::move(finished_);
        if (done->generation != generation_) {
            ++dropped_;
            return false;  // destroyed below, outside the lock
        }
        taken_ = done->generation;
    }
    result = std::move(*done);
    return true;
}

void MenuAtlasBuilder::supersede()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Raising both numbers together outdates a running build and leaves nothing pending. With
    // build 3 running, both become 4, so run() drops 3 when it ends.
    taken_ = ++generation_;
    queued_ = false;
}

bool MenuAtlasBuilder::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_ != generation_;
}

unsigned MenuAtlasBuilder::generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

unsigned MenuAtlasBuilder::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void MenuAtlasBuilder::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    // Joined with the mutex released, since the worker needs it to see stopping_ and leave run().
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.reset();
    queued_ = false;
    // Nothing more will come: a build still asked for counts as done.
    taken_ = generation_;
}

void MenuAtlasBuilder::run()
{
    for (;;) {
        MenuAtlasBuildRequest job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The condition also covers a notify sent before the worker waits, and spurious
            // wake-ups.
            wake_.wait(lock, [this] { return stopping_ || queued_; });
            if (stopping_) return;
            job = std::move(requested_);
            queued_ = false;
        }
        auto result = std::make_unique<MenuAtlasBuildResult>();
        result->generation = job.generation;
        result->pointSize = job.pointSize;
        const Uint64 start = SDL_GetTicksNS();
        try {
            fill_(job, *result);
        } catch (const std::exception& e) {
            SDL_Log("Could Not Build Menu Texture: %s", e.what());
            result->surface.reset();
        } catch (...) {
            SDL_Log("Could Not Build Menu Texture.");
            result->surface.reset();
        }
        result->fillSeconds = static_cast<double>(SDL_GetTicksNS() - start) / 1e9;
        // Moved only now because the fill reads job.texts.
        result->texts = std::move(job.texts);
        // Declared outside the locked block, so that a replaced or overtaken build frees its
        // surface after the mutex is released.
        std::unique_ptr<MenuAtlasBuildResult> stale;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (job.generation == generation_) {
                stale = std::move(finished_);
                finished_ = std::move(result);
            } else {
                ++dropped_;
                stale = std::move(result);
            }
        }
    }
}
