// Fuzz target for the readers of the browser session folder's files: the
// input's first byte picks a size limit, the rest is what the extension left
// as "image.png". The read returns exactly the file within the limit and
// nothing beyond it; the photo check looks only at the bytes read; a file
// written through its pending file reads back the same and leaves no pending
// file behind.

#include "live/browser_image_check.h"
#include "live/browser_session.h"
#include "render/image_header.h"
#include "tests/fuzz/fuzz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// One private session folder for the whole run, removed at exit.
struct Folder {
    std::string base;
    std::string path;
    std::unique_ptr<BrowserSessionFolder> folder;
    Folder()
    {
        std::string pattern = "/tmp/fuzz_session_XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr);
        base = pattern;
        path = base + "/stelvano-firefox-fuzz";
        check(mkdir(path.c_str(), 0700) == 0);
        std::string error;
        folder = BrowserSessionFolder::open(path, error);
        check(folder != nullptr);
    }
    ~Folder()
    {
        folder.reset();
        for (const char* name : {"image.png", "answer.sdp", "answer.sdp.pending"}) unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
        rmdir(base.c_str());
    }
};

void writeRaw(const std::string& file, const uint8_t* data, size_t size)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0);
    check(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder session;
    if (size == 0) return 0;
    const uint64_t limit = static_cast<uint64_t>(data[0]) * 64;
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    writeRaw(session.path + "/image.png", data + 1, size - 1);

    std::string bytes, error;
    const bool read = session.folder->readFile("image.png", limit, bytes, error);
    check(read == (content.size() <= limit));
    check(read ? bytes == content : bytes.empty());
    if (read) {
        std::string reason;
        if (checkBrowserImage(bytes, reason)) {
            MemoryByteSource source(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            const ImageHeaderInfo info = sniffImageHeader(source, "png");
            check(!info.type.empty() && info.sizeKnown && isImageSizeSafe(info.width, info.height));
        } else {
            check(!reason.empty());
        }
    }

    check(session.folder->writeFile("answer.sdp", content, error));
    std::string back;
    check(session.folder->readFile("answer.sdp", content.size(), back, error) && back == content);
    struct stat st {};
    check(lstat((session.path + "/answer.sdp.pending").c_str(), &st) != 0);
    return 0;
}
