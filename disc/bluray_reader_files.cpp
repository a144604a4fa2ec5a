#include "disc/bluray_reader_files.h"

#include <libbluray/bluray.h>
#include <libbluray/filesystem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BufferedDiscFile::BufferedDiscFile(int fd, size_t bufferSize) : fd_(fd), buffer_(std::max<size_t>(1, bufferSize)) {}

BufferedDiscFile::~BufferedDiscFile()
{
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// One read of the descriptor, again when a signal cut it short.
ssize_t readOnce(int fd, uint8_t* out, size_t size)
{
    ssize_t n = 0;
    do {
        n = ::read(fd, out, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
}  // namespace

int64_t BufferedDiscFile::read(uint8_t* out, int64_t size)
{
    int64_t total = 0;
    while (total < size) {
        if (next_ == held_) {
            const int64_t left = size - total;
            if (left >= static_cast<int64_t>(buffer_.size())) {
                // Large enough to skip the buffer.
                const auto asked = static_cast<size_t>(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
                const ssize_t n = readOnce(fd_, out + total, asked);
                if (n < 0) return total > 0 ? total : -1;
                if (n == 0) {
                    atEnd_ = true;
                    break;
                }
                total += n;
                position_ += n;
                continue;
            }
            const ssize_t n = readOnce(fd_, buffer_.data(), buffer_.size());
            if (n < 0) return total > 0 ? total : -1;
            if (n == 0) {
                atEnd_ = true;
                break;
            }
            next_ = 0;
            held_ = static_cast<size_t>(n);
        }
        const auto k = static_cast<size_t>(std::min<int64_t>(size - total, static_cast<int64_t>(held_ - next_)));
        std::memcpy(out + total, buffer_.data() + next_, k);
        next_ += k;
        total += static_cast<int64_t>(k);
        position_ += static_cast<int64_t>(k);
    }
    return total;
}

int64_t BufferedDiscFile::seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = position_;
    } else if (origin == SEEK_END) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return -1;
        base = st.st_size;
    } else if (origin != SEEK_SET) {
        return -1;
    }
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) return -1;
    const int64_t target = base + offset;
    if (::lseek(fd_, target, SEEK_SET) != target) {
        // Where the descriptor is now is unknown: put it back where the
        // next byte handed out would come from.
        ::lseek(fd_, position_ + static_cast<int64_t>(held_ - next_), SEEK_SET);
        return -1;
    }
    next_ = held_ = 0;
    position_ = target;
    atEnd_ = false;
    return target;
}

namespace {
BufferedDiscFile* fileOf(BD_FILE_H* file) { return static_cast<BufferedDiscFile*>(file->internal); }

void closeFile(BD_FILE_H* file)
{
    delete fileOf(file);
    delete file;
}

int64_t seekFile(BD_FILE_H* file, int64_t offset, int32_t origin) { return fileOf(file)->seek(offset, origin); }
int64_t tellFile(BD_FILE_H* file) { return fileOf(file)->tell(); }
int endOfFile(BD_FILE_H* file) { return fileOf(file)->atEnd() ? 1 : 0; }
int64_t readFile(BD_FILE_H* file, uint8_t* buffer, int64_t size)
{
    return size < 0 ? -1 : fileOf(file)->read(buffer, size);
}
int64_t writeFile(BD_FILE_H*, const uint8_t*, int64_t) { return -1; }

std::string under(void* root, const char* relative)
{
    std::string path = static_cast<const char*>(root);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + relative;
}

// libbluray's file opener over the folder (handle: the folder's path).
BD_FILE_H* openFile(void* root, const char* relative)
{
    try {
        const int fd = ::open(under(root, relative).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        auto* file = new (std::nothrow) BD_FILE_H{};
        BufferedDiscFile* buffered = nullptr;
        try {
            buffered = new BufferedDiscFile(fd);
        } catch (...) {
            ::close(fd);
            delete file;
            return nullptr;
        }
        if (!file) {
            delete buffered;
            return nullptr;
        }
        file->internal = buffered;
        file->close = closeFile;
        file->seek = seekFile;
        file->tell = tellFile;
        file->eof = endOfFile;
        file->read = readFile;
        file->write = writeFile;
        return file;
    } catch (...) {
        return nullptr;
    }
}

void closeDir(BD_DIR_H* dir)
{
    ::closedir(static_cast<DIR*>(dir->internal));
    delete dir;
}

int readDir(BD_DIR_H* dir, BD_DIRENT* entry)
{
    errno = 0;
    const dirent* next = ::readdir(static_cast<DIR*>(dir->internal));
    if (!next) return errno == 0 ? 1 : -1;
    std::strncpy(entry->d_name, next->d_name, sizeof entry->d_name - 1);
    entry->d_name[sizeof entry->d_name - 1] = '\0';
    return 0;
}

// libbluray's folder opener under the disc folder.
BD_DIR_H* openDir(void* root, const char* relative)
{
    try {
        DIR* opened = ::opendir(under(root, relative).c_str());
        if (!opened) return nullptr;
        auto* dir = new (std::nothrow) BD_DIR_H{};
        if (!dir) {
            ::closedir(opened);
            return nullptr;
        }
        dir->internal = opened;
        dir->close = closeDir;
        dir->read = readDir;
        return dir;
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

bluray* openBlurayDisc(const std::filesystem::path& root)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return bd_open(root.c_str(), nullptr);
    bluray* disc = bd_init();
    if (!disc) return nullptr;
    if (!bd_open_files(disc, const_cast<char*>(root.c_str()), openDir, openFile)) {
        bd_close(disc);
        return nullptr;
    }
    return disc;
}
