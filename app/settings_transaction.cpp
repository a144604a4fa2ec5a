#include "app/settings_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

std::string systemMessage(int code)
{
    return std::generic_category().message(code);
}

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Removes the regular files named "<file name>.tmp.*" in the folder: the
// temporary files of saves that were killed before they could clean up.
// Runs while the lock is held, so no other save is writing one of them.
// Symbolic links, folders and anything else of that name are left alone;
// unlinkat never follows a link. Errors are ignored: a stale file that
// cannot be removed now is tried again by the next save.
void removeStaleTemporaries(const std::filesystem::path& path)
{
    const std::string prefix = path.filename().string() + ".tmp.";
    DIR* dir = opendir(folderOf(path).c_str());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        struct stat info{};
        if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        unlinkat(dirFd, entry->d_name, 0);
    }
    closedir(dir);
}

// Makes the rename itself durable. A failure only weakens that guarantee; the
// new file is already in place, so it is not reported.
void syncFolder(const std::filesystem::path& path)
{
    const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

SettingsTransaction::SettingsTransaction(const std::filesystem::path& path, std::string& error) : path_(path)
{
    error.clear();
    if (!path_.parent_path().empty()) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (ec) {
            error = ec.message();
            return;
        }
    }
    const std::string lockPath = path_.string() + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        error = systemMessage(errno);
        return;
    }
    int result;
    do {
        result = flock(lockFd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = systemMessage(errno);
        return;
    }
    locked_ = true;
}

SettingsTransaction::~SettingsTransaction()
{
    if (lockFd_ >= 0) close(lockFd_);
}

bool SettingsTransaction::commit(std::string_view content, std::string& error)
{
    error.clear();
    if (!locked_) {
        error = "Settings transaction is not locked";
        return false;
    }

    const std::string pattern = path_.string() + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = systemMessage(errno);
        return false;
    }
    auto fail = [&](int code, bool closeFd) {
        error = systemMessage(code);
        if (closeFd) close(fd);
        unlink(name.data());
        return false;
    };

    size_t written = 0;
    while (written < content.size()) {
        errno = 0;
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, true);
        }
        if (n == 0) return fail(errno != 0 ? errno : EIO, true);  // no progress: give up, do not spin
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return fail(errno, true);
    if (close(fd) != 0) return fail(errno, false);
    if (rename(name.data(), path_.c_str()) != 0) return fail(errno, false);

    removeStaleTemporaries(path_);
    syncFolder(path_);
    return true;
}
