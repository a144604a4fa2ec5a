/*
 * Decodes one picture ahead on a background task. start drops the previous result and records the
 * path; take and clear wait for the task before touching picture_, since the worker writes it.
 */
#include "app/batch_read_ahead.h"

#include "app/idle_pacing.h"
#include "render/image_loader.h"

#include <SDL3/SDL_log.h>

BatchReadAhead batchReadAhead;

bool BatchReadAhead::start(const std::filesystem::path& picture)
{
    clear();
    path_ = picture;
    // The batch step waiting for this picture goes on as soon as it is there.
    const bool started = task_.start([this, file = picture.string()] { picture_ = loadImage(file); }, wakeFrameLoop);
    if (!started) {
        SDL_Log("Could not read the next batch picture ahead: no thread");
        path_.clear();
    }
    return started;
}

SDL_Surface* BatchReadAhead::take(const std::filesystem::path& picture)
{
    task_.wait();
    SDL_Surface* taken = nullptr;
    // On a match ownership moves to the caller, and nulling picture_ keeps clear from destroying
    // it. Otherwise clear frees the unwanted picture.
    if (!path_.empty() && path_ == picture) {
        taken = picture_;
        picture_ = nullptr;
    }
    clear();
    return taken;
}

void BatchReadAhead::clear()
{
    task_.wait();
    if (picture_) SDL_DestroySurface(picture_);
    picture_ = nullptr;
    path_.clear();
}
