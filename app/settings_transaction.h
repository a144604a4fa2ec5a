#pragma once
// One locked, atomic replacement of the settings file.
//
// The constructor takes an exclusive flock on "<file>.lock" beside the file
// (waiting while another process or another transaction holds it); commit
// writes the new content into a fresh "<file>.tmp.XXXXXX" in the same folder,
// flushes it to the disk and renames it over the file, so a reader sees the
// old file or the new one, never a part of either. A save that dies halfway
// leaves the old file in place; its temporary file is removed by the next
// successful commit. The lock is released when the object is destroyed, so a
// caller can re-read the file under the lock before it commits.

#include <filesystem>
#include <string>
#include <string_view>

class SettingsTransaction {
public:
    // Creates the file's folder (and its parents) when missing, opens the
    // lock file (mode 0600; it is never deleted) and waits for the lock.
    // error is empty on success and holds the system's message otherwise;
    // locked() tells whether the lock is held. Never throws for file-system
    // failures.
    SettingsTransaction(const std::filesystem::path& path, std::string& error);
    ~SettingsTransaction();

    SettingsTransaction(const SettingsTransaction&) = delete;
    SettingsTransaction& operator=(const SettingsTransaction&) = delete;

    bool locked() const { return locked_; }
    const std::filesystem::path& path() const { return path_; }

    // Replaces the file with exactly content. True on success with error
    // empty; false with the system's message (or "Settings transaction is not
    // locked") otherwise, the old file unchanged and no temporary file left.
    bool commit(std::string_view content, std::string& error);

private:
    std::filesystem::path path_;
    bool locked_ = false;
    int lockFd_ = -1;
};
