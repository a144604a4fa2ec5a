#pragma once
// A Blu-ray disc (folder, ISO image or drive) read through libbluray: its
// table of playable titles, the selected title's length and chapters, and
// that title's MPEG transport stream presented to FFmpeg as one seekable
// byte stream.
//
// Called from the main thread in open and close and from the player's
// demultiplexing thread and read-ahead tasks otherwise; one recursive mutex
// serialises every libbluray call, so a read never overlaps a seek.

#include "common/bluray_root.h"
#include "disc/disc_clock_spans.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVIOContext;
struct bluray;
class BlurayClipSpan;

struct BlurayChapter {
    int32_t index = 0;     // from 0
    double start = 0;      // seconds from the title start
    double duration = 0;   // seconds
    std::string name;      // "Chapter " and index + 1
};

// One playable title of the disc. Language codes are never empty or "und".
struct BlurayTitle {
    int32_t index = 0;      // libbluray title index (bd_get_title_info, bd_select_title)
    uint32_t playlist = 0;  // BDMV/PLAYLIST/<playlist, five digits>.mpls
    double duration = 0;    // seconds
    int32_t chapterCount = 0;
    int32_t angleCount = 0;
    int32_t audioStreamCount = 0;  // most primary audio streams of any clip
    std::vector<BlurayChapter> chapters;
    std::vector<std::string> audioLanguages;  // distinct primary audio codes, first appearance first
    std::map<uint16_t, std::string> audioLanguageByPid;     // primary and secondary audio
    std::map<uint16_t, std::string> subtitleLanguageByPid;  // presentation graphics
    std::map<uint16_t, double> videoAspectByPid;            // 16/9 or 4/3
    bool mainFeature = false;
    bool is3D = false;  // the playlist has an MVC dependent-view subpath
    std::string name;   // from the disc's navigation; empty when unknown
    bool unplayable = false;  // selecting it failed when the disc was opened

    // Distinct codes among the audio languages and both PID maps.
    int languageCount() const;
};

class BlurayReader {
public:
    // What read returns besides a byte count and 0 at the end of the title.
    static constexpr int kReadFailed = -1;
    static constexpr int kReadStopped = -2;  // requestStop came before any byte

    BlurayReader();
    BlurayReader(const BlurayReader&) = delete;
    BlurayReader& operator=(const BlurayReader&) = delete;
    virtual ~BlurayReader();

    // Opens the disc and selects a title (below 0: the main feature, or when
    // it cannot be selected the next best title that can; the titles that
    // failed are marked unplayable).
    virtual bool open(const std::filesystem::path& path, std::string& error, int title);
    virtual void close();
    virtual bool selectTitle(int index, std::string& error);

    // Unlocked: read only after open or selectTitle returned on this thread.
    virtual const std::vector<BlurayTitle>& titles() const { return titles_; }
    virtual const std::vector<BlurayChapter>& chapters() const { return chapters_; }
    virtual int selectedTitle() const { return selected_; }
    virtual double titleDuration() const { return duration_; }

    virtual std::string discName() const;
    virtual bool isOpen() const;
    // The disc carries AACS or BD+, or libbluray reported an AACS error.
    virtual bool isEncrypted() const;
    // libbluray can decrypt what the disc carries (true when closed).
    virtual bool canDecrypt() const;
    int titleCount() const { return static_cast<int>(titles_.size()); }

    // A seekable read-only I/O context over the selected title with the
    // blurayAvioRead/blurayAvioSeek callbacks; null when closed. The caller
    // frees its buffer (av_freep) and then the context.
    virtual AVIOContext* createAvioContext(int bufferSize);

    // Up to size bytes of the selected title: a count, 0 at its end,
    // kReadFailed when closed or libbluray fails, kReadStopped after
    // requestStop. A large read goes to the disc in slices and looks at the
    // stop flag between them, so a stop waits for one slice at most.
    virtual int read(uint8_t* buffer, int size);
    // AVSEEK_SIZE (the title's size), SEEK_SET, SEEK_CUR or SEEK_END (the
    // new position, exactly the target; targets below 0 become 0, targets
    // past the end fail); -1 on failure.
    virtual int64_t seek(int64_t offset, int whence);
    virtual int64_t tell();
    // Refuses seconds that are not finite or beyond what 90 kHz ticks hold;
    // seconds that are not above 0 seek to the start.
    virtual bool seekTime(double seconds);
    virtual double tellTime();
    virtual bool seekChapter(int index);
    virtual int chapterCount() const;
    virtual int currentChapter();
    virtual double chapterStart(int index) const;
    // 90 kHz ticks that move the timestamps of a packet read at
    // `bytePosition` of the selected title onto the title's clock (its
    // play item's clip counts from where that clip's stream begins); 0
    // outside the title's clips.
    virtual int64_t clipTimeOffset(int64_t bytePosition) const;
    // The selected title's bytes come straight from its clip files (an
    // unencrypted folder whose title plays whole clips in order) rather
    // than through bd_read; libbluray still answers times and chapters.
    bool readsClipFiles() const;

    // Any thread, without the lock: reads give up between slices (and
    // return kReadStopped) until clearStop.
    void requestStop() { stop_ = true; }
    void clearStop() { stop_ = false; }
    bool stopRequested() const { return stop_; }

protected:
    std::vector<BlurayTitle> titles_;    // libbluray's order
    std::vector<BlurayChapter> chapters_;  // of the selected title

private:
    // Fills titles_ from the open handle; libbluray's main title index.
    int buildTitleTable();
    // Selects row `mainRow` of titles_, or when it cannot be selected the
    // next best row that can (marking those that fail unplayable); false
    // with the first failure when none can.
    bool selectPlayableTitleLocked(size_t mainRow, std::string& error);
    void closeLocked();
    int readLocked(uint8_t* buffer, int size);
    // The selected title's play items, for clipTimeOffset.
    void loadClipClocksLocked();
    // Reads the selected title from its clip files when it is made of them
    // whole; otherwise leaves bd_read in charge.
    void openClipSpanLocked();
    // Puts libbluray where the clip reads are, for what it answers of the
    // position (time, chapter).
    void syncLibblurayLocked();
    // After a libbluray seek by time or chapter: bd_read serves the reads
    // until it hands out stream bytes only, then the clip files take over.
    void followLibblurayLocked();
    // The byte position of the next byte read.
    int64_t positionLocked() const;

    bluray* bluray_ = nullptr;
    mutable std::recursive_mutex mutex_;
    int selected_ = -1;
    double duration_ = 0;
    int titleChapterCount_ = 0;
    std::string name_;
    std::filesystem::path root_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<BlurayClipSpan> clipSpan_;  // null: bd_read serves the title
    std::vector<DiscClockSpan> clipClocks_;     // the selected title's play items
    int64_t libblurayAt_ = 0;                    // clip position libbluray was last put at
    bool libblurayLeads_ = false;                // bd_read serves the reads for now (see followLibblurayLocked)
};


// FFmpeg I/O callbacks over a reader (opaque = the BlurayReader).
// Read: a byte count, AVERROR_EOF (also for a null reader), AVERROR(EIO),
// AVERROR_EXIT after requestStop. Seek: AVSEEK_SIZE or the new position,
// AVERROR(EIO) on failure.
int blurayAvioRead(void* reader, uint8_t* buffer, int size);
int64_t blurayAvioSeek(void* reader, int64_t offset, int whence);

// Makes the reader the player opens discs with; tests put fakes in its place.
extern std::function<std::unique_ptr<BlurayReader>()> makeBlurayReader;
