#pragma once
// What the player uses of a Blu-ray title: its table of titles, the selected
// title's length and chapters, and byte and time positioning of its
// transport stream, read through an FFmpeg I/O context.
//
// Called from the main thread in open and close and from the player's
// demultiplexing thread otherwise; positioning is serialised by the reader.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVIOContext;

struct BlurayTitle {
    uint32_t number = 0;
    bool is3d = false;                              // has an MVC dependent view
    std::map<int, std::string> audioLanguages;      // transport stream PID -> ISO 639 code
    std::map<int, std::string> subtitleLanguages;
    std::map<int, double> aspects;                  // video PID -> display aspect
};

struct BlurayChapter {
    int64_t index = 0;
    double start = 0;  // seconds
};

class BlurayReader {
public:
    virtual ~BlurayReader() = default;
    // Opens the disc and selects a title (below 0: the main feature).
    virtual bool open(const std::filesystem::path& path, std::string& error, int title);
    virtual const std::vector<BlurayTitle>& titles() const { return titles_; }
    virtual int selectedTitle() const { return -1; }
    virtual double titleDuration() const { return 0; }
    virtual const std::vector<BlurayChapter>& chapters() const { return chapters_; }
    // A seekable I/O context over the selected title; null when not open.
    virtual AVIOContext* createAvioContext(int bufferSize);
    virtual int64_t tell() { return -1; }
    // AVSEEK_SIZE, SEEK_SET, SEEK_CUR or SEEK_END; -1 on failure.
    virtual int64_t seek(int64_t offset, int whence);
    virtual bool seekTime(double seconds);
    virtual double tellTime() { return 0; }
    // Up to size bytes of the selected title; 0 at its end, below 0 on error.
    virtual int read(uint8_t* buffer, int size);

protected:
    std::vector<BlurayTitle> titles_;
    std::vector<BlurayChapter> chapters_;
};

// FFmpeg I/O callbacks over a reader (opaque = the reader).
int blurayAvioRead(void* reader, uint8_t* buffer, int size);
int64_t blurayAvioSeek(void* reader, int64_t offset, int whence);

// Makes the reader the player opens discs with; tests put fakes in its place.
extern std::function<std::unique_ptr<BlurayReader>()> makeBlurayReader;
