#include "app/batch_read_ahead.h"

#include "render/image_loader.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>

#include <system_error>

BatchReadAhead batchReadAhead;

void BatchReadAhead::start(const std::filesystem::path& picture)
{
    clear();
    path_ = picture;
    try {
        thread_ = std::thread([this, file = picture.string()] {
            try {
                picture_ = loadImage(file);
            } catch (...) {
                picture_ = nullptr;  // the batch step decodes the file itself
            }
            // A thread SDL did not start frees SDL's per-thread data (the
            // error text of a failed decode) itself.
            SDL_CleanupTLS();
        });
    } catch (const std::system_error& e) {
        SDL_Log("Could not read the next batch picture ahead: %s", e.what());
        path_.clear();
    }
}

SDL_Surface* BatchReadAhead::take(const std::filesystem::path& picture)
{
    if (thread_.joinable()) thread_.join();
    SDL_Surface* taken = nullptr;
    if (!path_.empty() && path_ == picture) {
        taken = picture_;
        picture_ = nullptr;
    }
    clear();
    return taken;
}

void BatchReadAhead::clear()
{
    if (thread_.joinable()) thread_.join();
    if (picture_) SDL_DestroySurface(picture_);
    picture_ = nullptr;
    path_.clear();
}
