#pragma once
// Writes a file that replaces whatever is at its path in one step. The data
// go into a new temporary file "<path>.tmp.XXXXXX" in the same folder
// (created exclusively, so never through a link planted under that name),
// which is flushed to the disk and then renamed over the path. A symbolic
// link at the path is itself replaced, never written through; until the
// rename the path keeps its old content, and a write that fails leaves it as
// it was and removes the temporary file.
//
// Failures are reported as false with the reason in the SDL error, as the
// picture writers report theirs. One thread uses an object.

#include <SDL3/SDL_iostream.h>

#include <string>

class FileReplacement {
public:
    // Creates the temporary file (permissions 0666 less the umask, as a plain
    // new file gets). stream() is null when that failed; the SDL error says why.
    explicit FileReplacement(const char* path);
    // Removes the temporary file unless commit() succeeded.
    ~FileReplacement();

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The stream to write the new content to; owned by this object (do not
    // close it). Null when the temporary file could not be made.
    SDL_IOStream* stream() const { return stream_; }

    // Closes the stream, flushes the file to the disk and renames it over the
    // path. False (the temporary file removed, the path untouched) when the
    // stream reported a write error, or the flush, close or rename failed.
    bool commit();

private:
    void discard();

    std::string path_;
    std::string temporaryPath_;
    int fd_ = -1;
    SDL_IOStream* stream_ = nullptr;
    bool writeFailed_ = false;
};
