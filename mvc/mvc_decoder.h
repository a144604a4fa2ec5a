#pragma once
// The decoder of 3D Blu-ray titles: both views of an MVC title decoded and
// paired side by side. The player owns one while a 3D title is open and calls
// it only from its demultiplexing thread, apart from open and destruction.
//
// The dependent view comes from an MvcDependentSource, which fills the
// decoder's queue of dependent access units on a thread of its own; the disc
// opens the title's clip source, a caller may hand in any other.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct AVFrame;
struct AVPacket;
class MvcDependentQueue;

// Delivers the dependent view's access units, keyed by their presentation
// times (90 kHz), into a queue.
class MvcDependentSource {
public:
    virtual ~MvcDependentSource() = default;
    // Starts delivering the dependent view of clip row `clip` (0 without a
    // clip table) from the access unit of `time` on; false with a sentence
    // in `error`.
    virtual bool start(int clip, int64_t time, MvcDependentQueue& queue, std::string& error) = 0;
    // Stops delivering; once it returns nothing touches the queue.
    virtual void stop() = 0;
};

// What the stereo frames made so far were: pairs of both views, base
// pictures shown as both eyes because their dependent picture was lost, and
// base pictures shown as both eyes while the whole dependent view was lost.
struct MvcFrameCounts {
    uint64_t stereo = 0, repaired = 0, flat = 0;
};

class MvcDecoder {
public:
    MvcDecoder();
    MvcDecoder(const MvcDecoder&) = delete;
    MvcDecoder& operator=(const MvcDecoder&) = delete;
    virtual ~MvcDecoder();
    // Opens libbluray title `title` of the disc at `disc` (any path the disc
    // reader accepts): its playlist's dependent-view clips become the
    // source, read under `discLock` (may be null) beside the player's own
    // reads. False with a sentence in `error`.
    virtual bool open(const std::filesystem::path& disc, int title, std::function<bool()> interrupt,
                      std::string& error, std::shared_ptr<std::mutex> discLock);
    // Decodes over `source`, without a clip table (every packet is of clip
    // row 0, keyed by its own time); `interrupt` ends a wait for the
    // dependent view (stop or seek). False with a sentence in `error`.
    bool openWithSource(std::unique_ptr<MvcDependentSource> source, std::function<bool()> interrupt,
                        std::string& error);
    // One base-view packet, its times already offset by clipTimeOffset; with
    // a clip table its position in the title stream picks the clip.
    // False with a sentence in `error`, or with `error` empty when the wait
    // for the dependent view was interrupted.
    virtual bool decodePacket(const AVPacket& packet, std::string& error);
    // The oldest stereo frame (YUV420P, both views side by side), or null;
    // the caller frees it with av_frame_free.
    virtual AVFrame* takeFrame();
    virtual bool drain(std::string& error);
    // What the player adds (90 kHz) to the times of a base packet read at
    // `bytePosition` of the title stream: 0 outside every clip.
    virtual int64_t clipTimeOffset(int64_t bytePosition);
    // Stops the dependent view's source, drops every picture, frame and
    // queued unit; the next packet starts the source again at its time.
    virtual void flush();

    // Why the dependent view was lost since the last call (a sentence), or
    // empty. Once lost (missing, cut short or unreadable) the base view of
    // the clip plays alone, each picture as both eyes; a seek or the next
    // clip tries the dependent view again.
    virtual std::string takeSecondViewLoss();
    virtual MvcFrameCounts frameCounts() const;

    // How long a packet waits for its dependent access unit at most.
    void setDependentWaitLimit(std::chrono::milliseconds limit);
    // The dependent view is the left eye.
    void setBaseViewRight(bool right);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

extern std::function<std::unique_ptr<MvcDecoder>()> makeMvcDecoder;

// The slice workers of the stereo decoder on a machine of `processors`
// online processors: up to four, none on one or two, leaving a processor to
// the demultiplexing thread and one to the drawing and the sound.
int mvcSliceWorkers(int processors);

// The NAL units of an Annex B byte stream (start codes and the zero bytes
// before them left out; bytes before the first start code form a unit, and
// the last unit is taken whole).
std::vector<std::pair<const uint8_t*, size_t>> splitNalUnits(const uint8_t* bytes, size_t length);
