#pragma once
// What the player uses of a DVD: the title table, one open title's video
// object data through an FFmpeg I/O context, its chapters and its time map.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVIOContext;

struct DvdChapter {
    int64_t index = 0;
    double start = 0;  // seconds
};

class DvdReader {
public:
    virtual ~DvdReader() = default;
    // Opens the disc and the title it takes for the main one.
    virtual bool open(const std::filesystem::path& path, std::string& error);
    virtual bool openTitle(int index, std::string& error);
    virtual double displayAspect() const { return 0; }
    virtual double titleDuration() const { return 0; }
    virtual const std::vector<DvdChapter>& chapters() const { return chapters_; }
    virtual AVIOContext* createAvioContext(int bufferSize);
    virtual int64_t tell() { return -1; }
    virtual bool seekTime(double seconds);
    virtual double seekTimeReached() const { return 0; }

protected:
    std::vector<DvdChapter> chapters_;
};

extern std::function<std::unique_ptr<DvdReader>()> makeDvdReader;
