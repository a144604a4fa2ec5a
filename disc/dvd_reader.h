#pragma once
// A DVD-Video disc (a folder, an ISO image or a drive) through libdvdread:
// its title table with lengths, chapters and audio languages, and one open
// title presented to FFmpeg as one seekable MPEG program stream: the blocks
// of its title set's VOB files (VTS_xx_1.VOB, ... joined by libdvdread) that
// its cells cover, since a title set may hold several titles.
//
// Every libdvdread call and field access runs under one recursive mutex;
// `chapters`, `titles`, `selectedTitle`, `titleDuration` and `discName` are
// read without it, by the owner, while no other thread uses the reader.

#include "disc/disc_clock_spans.h"

#include <dvdread/ifo_types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVIOContext;

struct DvdChapter {
    int index = 0;             // 0-based
    double start = 0;          // seconds within the title
    double duration = 0;       // playback time of the chapter's entry cell
    int cellIndex = 0;         // entry cell in the programme chain, 0-based
    uint32_t startSector = 0;  // first block of that cell in the title set's VOBs
    std::string name{};        // "Chapter N"
};

struct DvdTitle {
    int titleNumber = 0;  // 1-based row of the disc's title search pointer table
    int titleSet = 0;     // VTS number
    int vtsTitle = 0;     // title number within the title set
    double duration = 0;  // seconds; 0 when its programme chain is missing
    int chapterCount = 0;
    int angleCount = 0;
    std::vector<DvdChapter> chapters;
    int audioStreamCount = 0;                 // enabled streams among the first 8
    std::vector<std::string> audioLanguages;  // distinct two-letter codes, in stream order
    bool hasCommentary = false;               // a director's comments stream
    // The language of each enabled stream that names one, under the id
    // FFmpeg's MPEG program stream demuxer gives the stream (AVStream::id):
    // AC-3 0x80 + n, DTS 0x88 + n, LPCM 0xA0 + n, MPEG audio 0x1C0 + n and
    // subpictures 0x20 + n, n being the stream's number in the VOBs.
    std::map<uint16_t, std::string> audioLanguageById;
    std::map<uint16_t, std::string> subtitleLanguageById;
    bool unplayable = false;  // its VOBs could not be opened when the disc was
};

// The folder or image that libdvdread opens for a path the user gave: the
// disc root for a VIDEO_TS folder or a file inside it, the path itself else.
std::filesystem::path dvdRootFromPath(const std::filesystem::path& path);
// A BCD playback time in seconds (25 frames a second for the PAL rate code,
// 29.97 for every other).
double dvdTimeToSeconds(dvd_time_t time);

class DvdReader {
public:
    // What `read` gives when its stop check asked it to stop before any byte.
    static constexpr int kReadStopped = -2;

    DvdReader();
    DvdReader(const DvdReader&) = delete;
    DvdReader& operator=(const DvdReader&) = delete;
    virtual ~DvdReader();

    // Opens the disc and the title it takes for the main one, or when that
    // title's VOBs cannot be opened the next best title whose VOBs can; the
    // titles that failed are marked unplayable.
    virtual bool open(const std::filesystem::path& path, std::string& error);
    void close();
    virtual bool openTitle(int index, std::string& error);
    virtual AVIOContext* createAvioContext(int bufferSize);

    // Bytes of the open title at the position: the count, 0 at the end or
    // without a title, -1 for a failure before any byte, kReadStopped. VOBs
    // that end before the title's last cell are a failure there, not its
    // end.
    int read(uint8_t* buffer, int size);
    // AVSEEK_SIZE, SEEK_SET, SEEK_CUR or SEEK_END; positions are clamped to
    // the stream; -1 without a title or on overflow.
    int64_t seek(int64_t offset, int whence);
    virtual int64_t tell();
    // Moves to the time map entry (or the cell) at or before `seconds`.
    virtual bool seekTime(double seconds);
    virtual double seekTimeReached() const;
    // The open title's cell whose bytes hold `bytePosition` (its index in
    // playing order) and the title time it starts at; -1 when none does.
    virtual int cellAt(int64_t bytePosition, double& titleStart) const;
    double tellTime();
    bool seekChapter(int index);
    int currentChapter();
    double chapterStart(int index);
    int chapterCount();
    int titleCount();

    virtual const std::vector<DvdChapter>& chapters() const { return chapters_; }
    const std::vector<DvdTitle>& titles() const { return titles_; }
    int selectedTitle() const { return selected_; }
    virtual double titleDuration() const { return duration_; }
    virtual double displayAspect() const;
    std::string discName() const { return discName_; }
    bool isOpen();

    // Asked between block reads (under the reader's lock, so it must not
    // take locks of its own): true ends the read at once, so a closing
    // player never waits for more than one block read of a slow drive.
    void setStopCheck(std::function<bool()> stopCheck);

protected:
    std::vector<DvdChapter> chapters_;

private:
    void buildTitleTable();
    int readBlocks(int block, int count, uint8_t* out);
    bool stopAsked() const;

    dvd_reader_t* dvd_ = nullptr;
    dvd_file_t* titleFile_ = nullptr;
    ifo_handle_t* vmgi_ = nullptr;
    ifo_handle_t* vtsi_ = nullptr;
    mutable std::recursive_mutex mutex_;
    int selected_ = -1;
    int titleSet_ = -1;
    double duration_ = 0;
    int chapterCount_ = 0;
    int currentChapter_ = 0;
    int64_t position_ = 0;
    int64_t size_ = 0;
    int64_t firstBlock_ = 0;  // the title's first block in its title set's VOBs
    int64_t cellsEnd_ = 0;    // bytes of the stream the title's cells cover; 0 unknown
    std::vector<DiscClockSpan> cells_;
    double reachedTime_ = 0;
    std::string discName_;
    std::filesystem::path root_;
    std::vector<DvdTitle> titles_;
    std::function<bool()> stopCheck_;
};

// FFmpeg I/O callbacks over a reader (opaque = the reader): AVERROR_EOF at
// the end, AVERROR(EIO) on failure, AVERROR_EXIT when stopped.
int dvdAvioRead(void* reader, uint8_t* buffer, int size);
int64_t dvdAvioSeek(void* reader, int64_t offset, int whence);

// Makes the reader the player opens discs with; tests put fakes in its place.
extern std::function<std::unique_ptr<DvdReader>()> makeDvdReader;
