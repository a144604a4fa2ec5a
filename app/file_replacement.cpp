/*
 * Connects an SDL stream to a POSIX descriptor so that picture writers can fill a temporary file
 * through SDL calls. The constructor opens the file and the stream, the callbacks pass each
 * operation to the descriptor, and streamWrite records a failure in the owner's writeFailed_.
 * commit() then closes the stream, syncs and closes the file, renames it and syncs the folder, in
 * that order. discard() undoes whatever is left at any stage and serves both the failure paths and
 * the destructor.
 */
#include "app/file_replacement.h"

#include <SDL3/SDL_error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

std::string systemMessage(int code)
{
    return std::strerror(code);
}

// Six letters or digits for the temporary name; exclusivity comes from
// O_EXCL, the randomness only keeps retries rare.
std::string randomSuffix()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both bounds are inclusive and sizeof counts the terminating zero: 62 characters make a size
    // of 63, so the last index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof(letters) - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix) c = letters[pick(generator)];
    return suffix;
}

// The rename is a change to the folder, so the folder needs its own fsync for the new name to
// survive a power loss.
void syncFolder(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "a.jpg" has no parent path and lies in the working directory.
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // a failure only weakens durability: the new file is in place
    close(fd);
}

// The SDL stream over the temporary file's descriptor. The descriptor stays
// with FileReplacement, which closes it after the flush to the disk.
struct StreamState {
    int fd;
    // Points into the FileReplacement, which therefore has to outlive the stream and stay at its
    // address.
    bool* writeFailed;
};

Sint64 SDLCALL streamSize(void* userdata)
{
    struct stat info{};
    if (fstat(static_cast<StreamState*>(userdata)->fd, &info) != 0) {
        SDL_SetError("%s", systemMessage(errno).c_str());
        return -1;
    }
    return info.st_size;
}

Sint64 SDLCALL streamSeek(void* userdata, Sint64 offset, SDL_IOWhence whence)
{
    const int origin = whence == SDL_IO_SEEK_SET ? SEEK_SET : whence == SDL_IO_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t at = lseek(static_cast<StreamState*>(userdata)->fd, offset, origin);
    if (at < 0) {
        SDL_SetError("%s", systemMessage(errno).c_str());
        return -1;
    }
    return at;
}

size_t SDLCALL streamRead(void* userdata, void* ptr, size_t size, SDL_IOStatus* status)
{
    for (;;) {
        const ssize_t got = read(static_cast<StreamState*>(userdata)->fd, ptr, size);
        if (got >= 0) {
            // A request for zero bytes also returns 0, which does not mean the end of the file.
            if (got == 0 && size > 0) *status = SDL_IO_STATUS_EOF;
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            SDL_SetError("%s", systemMessage(errno).c_str());
            *status = SDL_IO_STATUS_ERROR;
            return 0;
        }
    }
}

size_t SDLCALL streamWrite(void* userdata, const void* ptr, size_t size, SDL_IOStatus* status)
{
    auto* state = static_cast<StreamState*>(userdata);
    size_t written = 0;
    while (written < size) {
        // write may take less than it was given: if 4096 of 10000 bytes go out, the next turn
        // starts at offset 4096 with 5904 left.
        const ssize_t n = write(state->fd, static_cast<const char*>(ptr) + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        // A signal that interrupted the call is no failure. A return of 0 sets no errno, so it is
        // reported as EIO below.
        if (n < 0 && errno == EINTR) continue;
        // A full disk or a file-size limit: the file is incomplete, which the
        // commit must not hide even when the writer ignores this result.
        SDL_SetError("%s", systemMessage(n < 0 ? errno : EIO).c_str());
        *status = SDL_IO_STATUS_ERROR;
        *state->writeFailed = true;
        break;
    }
    return written;
}

bool SDLCALL streamFlush(void*, SDL_IOStatus*)
{
    return true;  // unbuffered: every write went to the descriptor
}

bool SDLCALL streamClose(void* userdata)
{
    delete static_cast<StreamState*>(userdata);
    return true;
}

}  // namespace

FileReplacement::FileReplacement(const char* path) : path_(path ? path : "")
{
    if (path_.empty()) {
        SDL_SetError("No file name to write");
        return;
    }
    // Only a name already taken is worth another suffix, up to 100 times; any other error would
    // recur and stops the loop.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporaryPath_ = path_ + ".tmp." + randomSuffix();
        fd_ = open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        SDL_SetError("Could not create %s: %s", temporaryPath_.c_str(), systemMessage(errno).c_str());
        // Cleared so that discard() cannot unlink a file this object did not create, such as the
        // one that caused EEXIST.
        temporaryPath_.clear();
        return;
    }
    SDL_IOStreamInterface iface;
    SDL_INIT_INTERFACE(&iface);
    iface.size = streamSize;
    iface.seek = streamSeek;
    iface.read = streamRead;
    iface.write = streamWrite;
    iface.flush = streamFlush;
    iface.close = streamClose;
    // Once SDL_OpenIO succeeds, the stream owns the state and streamClose frees it; after a
    // failure it has to be deleted here.
    auto* state = new StreamState{fd_, &writeFailed_};
    stream_ = SDL_OpenIO(&iface, state);
    if (!stream_) {
        delete state;
        discard();
    }
}

FileReplacement::~FileReplacement()
{
    discard();
}

// Each member is reset once released, so a second call, as from the destructor after a failed
// commit, does nothing.
void FileReplacement::discard()
{
    if (stream_) SDL_CloseIO(stream_);
    stream_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

bool FileReplacement::commit()
{
    if (fd_ < 0) return SDL_SetError("No temporary file to install as %s", path_.c_str());
    SDL_CloseIO(stream_);
    stream_ = nullptr;
    // The error code is passed by value because the close and unlink in discard() may change
    // errno.
    const auto fail = [this](const char* step, int code) {
        const std::string reason = systemMessage(code);
        discard();
        return SDL_SetError("Could not %s %s: %s", step, path_.c_str(), reason.c_str());
    };
    if (writeFailed_) {
        // Copied because SDL_GetError returns SDL's own buffer, which the SDL_SetError below
        // rewrites.
        const std::string reason = SDL_GetError();
        discard();
        return SDL_SetError("Could not write %s: %s", path_.c_str(), reason.c_str());
    }
    // Synced before the rename; otherwise a crash could leave the path naming a file whose data
    // never reached the disk.
    if (fsync(fd_) != 0) return fail("write", errno);
    const int closed = close(fd_);
    // Forgotten even when close failed: Linux has released the number by then, and closing it
    // again could hit a descriptor opened elsewhere.
    fd_ = -1;
    if (closed != 0) return fail("write", errno);
    // rename replaces a link at the path with the file; it never follows it.
    if (rename(temporaryPath_.c_str(), path_.c_str()) != 0) return fail("replace", errno);
    // The temporary name is gone after the rename, so the destructor must not unlink it.
    temporaryPath_.clear();
    syncFolder(path_);
    return true;
}
