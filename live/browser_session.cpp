#include "live/browser_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::string_view folderPrefix = "stelvano-firefox-";

bool privateDirectory(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// A file opened relative to the folder, never through a link; O_NONBLOCK so
// that a FIFO planted under the name does not block the open.
int openInFolder(int folder, const std::string& name, int flags, mode_t mode = 0)
{
    if (!isPlainFileName(name)) {
        errno = EINVAL;
        return -1;
    }
    return openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isSessionFolderPath(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    std::string_view last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") return false;
        last = component;
        start = end + 1;
    }
    // A trailing '/' leaves an empty last component, which names no folder.
    return last.substr(0, folderPrefix.size()) == folderPrefix;
}

std::unique_ptr<BrowserSessionFolder> BrowserSessionFolder::open(std::string_view path, std::string& error)
{
    if (!isSessionFolderPath(path)) {
        error = "not a browser session folder path";
        return nullptr;
    }
    const std::string text(path);
    const int fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !privateDirectory(st)) {
        ::close(fd);
        error = "not a private directory";
        return nullptr;
    }
    return std::unique_ptr<BrowserSessionFolder>(new BrowserSessionFolder(fd, text, st.st_dev, st.st_ino));
}

BrowserSessionFolder::~BrowserSessionFolder()
{
    ::close(fd_);
}

bool BrowserSessionFolder::stillInPlace() const
{
    struct stat st {};
    return lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
}

bool BrowserSessionFolder::hasRegularFile(const std::string& name) const
{
    const int fd = openInFolder(fd_, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool BrowserSessionFolder::readFile(const std::string& name, uint64_t maxBytes, std::string& bytes,
                                    std::string& error) const
{
    bytes.clear();
    const int fd = openInFolder(fd_, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        error = "file too large";
        return false;
    }
    // The size is read again as the bytes come: a file that grows past the
    // limit meanwhile is refused as well.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            bytes.clear();
            error = "file too large";
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool BrowserSessionFolder::writeFile(const std::string& name, std::string_view text, std::string& error) const
{
    const std::string pending = name + ".pending";
    if (!isPlainFileName(name)) {
        error = "Could not write browser connection response.";
        return false;
    }
    // Whatever is left under the pending name (an earlier write's file, or a
    // link planted there) goes; the new file is made by this call alone.
    unlinkat(fd_, pending.c_str(), 0);
    const int fd = openInFolder(fd_, pending, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = "Could not write browser connection response.";
        return false;
    }
    const bool written = writeAll(fd, text);
    if (::close(fd) != 0 || !written) {
        unlinkat(fd_, pending.c_str(), 0);
        error = "Could not write browser connection response.";
        return false;
    }
    if (renameat(fd_, pending.c_str(), fd_, name.c_str()) != 0) {
        error = std::strerror(errno);
        unlinkat(fd_, pending.c_str(), 0);
        return false;
    }
    return true;
}

bool BrowserSessionFolder::markClosed() const
{
    // Whatever is already under the name must be a marker this program could
    // have left: a regular file of the user's with no other name. A link, a
    // FIFO or device, another user's file, or a hard link to a file elsewhere
    // is left alone.
    struct stat st {};
    if (fstatat(fd_, "closed", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != getuid()) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    // A new empty file renamed over the name: nothing is ever opened and
    // truncated in place.
    std::string error;
    return writeFile("closed", "", error);
}

bool BrowserSessionFolder::modificationTime(const std::string& name, int64_t& nanoseconds) const
{
    if (!isPlainFileName(name)) return false;
    struct stat st {};
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    nanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool BrowserSessionFolder::fileIdentity(const std::string& name, BrowserFileIdentity& identity) const
{
    if (!isPlainFileName(name)) return false;
    struct stat st {};
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool BrowserSessionFolder::removeFile(const std::string& name) const
{
    return isPlainFileName(name) && unlinkat(fd_, name.c_str(), 0) == 0;
}
