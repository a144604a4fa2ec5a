#include "depth/depth_images.h"

#include "depth/depth_file_rules.h"
#include "depth/depth_globals.h"
#include "depth/qoi_encoder.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>
#include <SDL3_image/SDL_image.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// SDL's per-user preference folder, else the system temporary folder; empty
// when neither exists.
fs::path runtimeBaseFolder()
{
    if (char* pref = SDL_GetPrefPath("Brevark", "Stelvano")) {
        fs::path base(pref);
        SDL_free(pref);
        return base;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path() : temp;
}

fs::path createRuntimeDepthDirectory()
{
    const fs::path base = runtimeBaseFolder();
    if (base.empty()) {
        SDL_Log("Could not find a writable directory for runtime depth data.");
        return {};
    }
    return makeRuntimeDepthDirectory(base);
}

// The entry is a directory of its own: a symbolic link, even to a directory,
// is not. The listing's type is used when it knows one.
bool isRealDirectory(const fs::directory_entry& entry)
{
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return false;
    if (status.type() == fs::file_type::unknown || status.type() == fs::file_type::none) {
        status = fs::symlink_status(entry.path(), ec);
        if (ec) return false;
    }
    return status.type() == fs::file_type::directory;
}

bool writeQoi(SDL_Surface* picture, const fs::path& path)
{
    if (picture->format != SDL_PIXELFORMAT_ABGR8888 || picture->w <= 0 || picture->h <= 0) return false;
    if (SDL_MUSTLOCK(picture) && !SDL_LockSurface(picture)) return false;
    const size_t rowBytes = static_cast<size_t>(picture->w) * 4;
    const auto* pixels = static_cast<const Uint8*>(picture->pixels);
    std::vector<Uint8> packed;
    if (static_cast<size_t>(picture->pitch) != rowBytes) {
        packed.resize(rowBytes * static_cast<size_t>(picture->h));
        for (int y = 0; y < picture->h; ++y) {
            std::memcpy(packed.data() + rowBytes * static_cast<size_t>(y),
                        pixels + static_cast<size_t>(picture->pitch) * static_cast<size_t>(y), rowBytes);
        }
        pixels = packed.data();
    }
    int length = 0;
    void* encoded = encodeQoiRgba(pixels, picture->w, picture->h, length);
    if (SDL_MUSTLOCK(picture)) SDL_UnlockSurface(picture);
    if (!encoded) return false;

    SDL_IOStream* file = SDL_IOFromFile(path.string().c_str(), "wb");
    if (!file) {
        SDL_free(encoded);
        return false;
    }
    const size_t written = SDL_WriteIO(file, encoded, static_cast<size_t>(length));
    const bool closed = SDL_CloseIO(file);
    SDL_free(encoded);
    return written == static_cast<size_t>(length) && closed;
}

}  // namespace

fs::path runtimeDepthDirectory()
{
    // Initialisation of a function-local static runs once, also when several
    // threads arrive first at the same time.
    static const fs::path folder = createRuntimeDepthDirectory();
    return folder;
}

fs::path makeRuntimeDepthDirectory(const fs::path& base)
{
    const fs::path runs = base / "Runtime";
    std::error_code ec;
    // A missing "Runtime" folder is reported through ec as not found: nothing
    // to sweep, and not a failure.
    if (fs::is_directory(fs::status(runs, ec))) {
        const auto now = fs::file_time_type::clock::from_sys(std::chrono::system_clock::now());
        sweepStaleRunFolders(runs, now);
    }
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const fs::path folder = runs / runFolderName(static_cast<long long>(count));
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        SDL_Log("Could not create runtime depth directory: %s", ec ? ec.message().c_str() : "not a directory");
        return {};
    }
    // Without the lock the folder still serves this run; only a later run's
    // sweep can no longer see that it is in use once it is a day old.
    if (!holdRunFolderLock(folder)) {
        SDL_Log("Could not lock runtime depth directory %s: %s", folder.string().c_str(), std::strerror(errno));
    }
    return folder;
}

bool holdRunFolderLock(const fs::path& folder)
{
    const fs::path lockPath = folder / runFolderLockName;
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        close(fd);
        errno = code;
        return false;
    }
    return true;  // fd stays open: the lock lasts as long as the process
}

bool isRunFolderLocked(const fs::path& folder)
{
    const fs::path lockPath = folder / runFolderLockName;
    // O_NONBLOCK: a FIFO planted under the name must not stall the start-up.
    const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    bool locked = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        int result;
        do {
            result = flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        locked = result != 0 && errno == EWOULDBLOCK;
    }
    close(fd);  // also lets go of the lock if it was taken here
    return locked;
}

int sweepStaleRunFolders(const fs::path& runs, fs::file_time_type now)
{
    std::error_code ec;
    fs::directory_iterator it(runs, ec);
    int removed = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (!isRunFolderName(entry.path().filename().string()) || !isRealDirectory(entry)) continue;
        std::error_code timeError;
        const fs::file_time_type written = fs::last_write_time(entry.path(), timeError);
        if (timeError || !isStaleRunFolder(written, now)) continue;
        // A run that has been going for more than a day: its folder's time
        // only changes when files come and go.
        if (isRunFolderLocked(entry.path())) continue;
        // remove_all removes links inside the folder as links, never what they point to.
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError) {
            SDL_Log("Could not remove stale runtime depth directory %s: %s", entry.path().string().c_str(),
                    removeError.message().c_str());
        } else {
            ++removed;
        }
    }
    return removed;
}

fs::path depthCachePath(const fs::path& source, bool lossless)
{
    const fs::path folder = runtimeDepthDirectory();
    if (folder.empty()) return {};
    return folder / depthCacheFileName(source, lossless);
}

fs::path depthCachePath(const fs::path& source)
{
    return depthCachePath(source, losslessDepthmaps);
}

bool writeDepthImage(SDL_Surface* picture, const fs::path& path, bool lossless)
{
    if (!picture) return false;
    if (lossless) return writeQoi(picture, path);
    return IMG_SaveJPG(picture, path.string().c_str(), 90);
}

bool writeDepthImage(SDL_Surface* picture, const fs::path& path)
{
    return writeDepthImage(picture, path, losslessDepthmaps);
}
