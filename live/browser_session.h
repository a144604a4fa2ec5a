#pragma once
// The browser extension's private session folder, held open for as long as
// the program works in it. The folder is opened once, by its path, without
// following a link in its last component, and checked through the open
// descriptor (a directory, the user's own, closed to group and others); every
// file in it is then opened relative to that descriptor without following
// links, so a link or a rename planted after the check cannot send a read or
// a write anywhere else.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct BrowserFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const BrowserFileIdentity&) const = default;
};

class BrowserSessionFolder {
public:
    // The largest "image.png" the program takes from the extension.
    static constexpr uint64_t maxImageBytes = 64ull * 1024 * 1024;

    ~BrowserSessionFolder();
    BrowserSessionFolder(const BrowserSessionFolder&) = delete;
    BrowserSessionFolder& operator=(const BrowserSessionFolder&) = delete;

    // Opens and checks the folder named by `path`: an absolute path without
    // NUL bytes or ".." components whose last component begins with
    // "stelvano-firefox-". Null (with the reason in `error`) when it is
    // refused.
    static std::unique_ptr<BrowserSessionFolder> open(std::string_view path, std::string& error);

    const std::string& path() const { return path_; }
    // The same folder (device and inode), whatever path it was opened by.
    bool sameFolder(const BrowserSessionFolder& other) const { return device_ == other.device_ && inode_ == other.inode_; }
    // The folder still exists under its path and is still this folder.
    bool stillInPlace() const;

    // `name` (one component) is a regular file in the folder, not a link.
    bool hasRegularFile(const std::string& name) const;
    // Reads the regular file `name`, refusing one larger than maxBytes.
    bool readFile(const std::string& name, uint64_t maxBytes, std::string& bytes, std::string& error) const;
    // Writes `text` into `name` through "<name>.pending": a stale pending
    // file is removed first, the pending file is created anew (never opened
    // through a link or an existing file), written whole, then renamed over
    // `name`, so a reader never sees a part of it.
    bool writeFile(const std::string& name, std::string_view text, std::string& error) const;
    // Leaves an empty "closed" in the folder, written as writeFile writes
    // (a new file renamed into place). An existing "closed" is replaced only
    // when it is a regular file of the user's with a single link; anything
    // else under the name (a link, a hard link to another file, a FIFO) is
    // refused and left as it is.
    bool markClosed() const;
    // The modification time of `name` (not followed through a link) in
    // nanoseconds; false when it cannot be read.
    bool modificationTime(const std::string& name, int64_t& nanoseconds) const;
    // Which file `name` is (not followed through a link): its inode and
    // modification time, so that a file replaced or touched later is told
    // from the one seen now. False when there is no such name.
    bool fileIdentity(const std::string& name, BrowserFileIdentity& identity) const;
    // Removes `name` from the folder; false when it could not be removed.
    bool removeFile(const std::string& name) const;

private:
    BrowserSessionFolder(int fd, std::string path, dev_t device, ino_t inode)
        : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}
    int fd_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
};

// The request-side rules on a session folder's path, without touching the
// file system: absolute, no NUL byte, no ".." component, and a last
// component that begins with "stelvano-firefox-".
bool isSessionFolderPath(std::string_view path);
// One component that can be opened inside a folder: not empty, not "." or
// "..", and without '/' or NUL.
bool isPlainFileName(std::string_view name);
