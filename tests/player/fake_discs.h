#pragma once
// Disc readers for tests: a Blu-ray title over an MPEG transport stream file,
// a DVD title over an MPEG program stream file and an audio CD over a WAV
// file. Each positions by time through a map of the file's key frames (title
// time -> byte offset), built with FFmpeg when the reader opens, and records
// what the player asked of it in a shared log. Install one with
// installFakeBluray / installFakeDvd / installFakeAudioCd; the guard puts the
// real reader factories back when it goes out of scope.

#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake_disc {

// What a fake reader was asked, shared with the test.
struct Log {
    std::mutex mutex;
    std::vector<double> seekTimes;  // every seekTime call, in order
    int64_t bytesRead = 0;
    int opens = 0;
    // Every seekTime fails while set (a disc that stops answering seeks
    // partway through playback).
    std::atomic<bool> failSeekTime{false};

    // The disc lock shared with the stereo decoder, when the test made one;
    // every seekTime notes in `events` whether another thread held it.
    std::shared_ptr<std::mutex> discLock;
    std::vector<std::string> eventList;

    void note(const std::string& event)
    {
        std::lock_guard lock(mutex);
        eventList.push_back(event);
    }
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex);
        return eventList;
    }
    std::vector<double> seeks()
    {
        std::lock_guard lock(mutex);
        return seekTimes;
    }
    int64_t bytes()
    {
        std::lock_guard lock(mutex);
        return bytesRead;
    }
};

struct TimePoint {
    double time = 0;  // seconds from the start of the main stream
    int64_t pos = 0;  // byte offset of the key frame's packet
};

// The key frames of the file's video stream (or, without one, of its first
// stream) with their byte offsets, aligned down to `alignment` bytes.
inline std::vector<TimePoint> keyFrameMap(const std::filesystem::path& file, int alignment)
{
    std::vector<TimePoint> map;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.string().c_str(), nullptr, nullptr) < 0) return map;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) index = 0;
        const AVStream* stream = context->streams[index];
        const double start =
            stream->start_time != AV_NOPTS_VALUE ? static_cast<double>(stream->start_time) * av_q2d(stream->time_base) : 0;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context, packet) >= 0) {
            if (packet->stream_index == index && (packet->flags & AV_PKT_FLAG_KEY) && packet->pos >= 0 &&
                packet->pts != AV_NOPTS_VALUE) {
                const double t = static_cast<double>(packet->pts) * av_q2d(stream->time_base) - start;
                map.push_back({t, packet->pos / alignment * alignment});
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&context);
    std::sort(map.begin(), map.end(), [](const TimePoint& a, const TimePoint& b) { return a.time < b.time; });
    return map;
}

// The last map point at or before t (the first one when t is earlier); a
// point within a millisecond counts as at t, as a disc's tick-based map would.
inline TimePoint pointAt(const std::vector<TimePoint>& map, double t)
{
    TimePoint found = map.empty() ? TimePoint{} : map.front();
    for (const TimePoint& point : map) {
        if (point.time <= t + 0.001) found = point;
    }
    return found;
}

// Bytes of one file with a position, under a mutex as the disc readers do.
class FileBytes {
public:
    // `padding` bytes of transport stream null packets follow the file, as
    // a title's stuffing does: data that holds no frame.
    bool open(const std::filesystem::path& file, int64_t padding = 0)
    {
        std::lock_guard lock(mutex_);
        stream_.open(file, std::ios::binary);
        if (!stream_) return false;
        std::error_code ec;
        fileSize_ = static_cast<int64_t>(std::filesystem::file_size(file, ec));
        size_ = fileSize_ + padding;
        position_ = 0;
        return !ec;
    }
    int read(uint8_t* buffer, int size, Log* log)
    {
        std::lock_guard lock(mutex_);
        if (position_ >= size_ || size <= 0) return 0;
        const int64_t n = std::min<int64_t>(size, size_ - position_);
        int64_t got = 0;
        if (position_ < fileSize_) {
            stream_.clear();
            stream_.seekg(position_);
            stream_.read(reinterpret_cast<char*>(buffer), std::min(n, fileSize_ - position_));
            got = stream_.gcount();
        }
        for (; got < n; ++got) {
            const int64_t at = (position_ + got - fileSize_) % 188;
            buffer[got] = at == 0 ? 0x47 : (at == 1 ? 0x1f : (at == 2 ? 0xff : (at == 3 ? 0x10 : 0xff)));
        }
        position_ += got;
        if (log) {
            std::lock_guard logLock(log->mutex);
            log->bytesRead += got;
        }
        return static_cast<int>(got);
    }
    int64_t seek(int64_t offset, int whence)
    {
        std::lock_guard lock(mutex_);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return size_ > 0 ? size_ : -1;
        int64_t target = 0;
        if (whence == SEEK_SET) target = offset;
        else if (whence == SEEK_CUR) target = position_ + offset;
        else if (whence == SEEK_END) target = size_ + offset;
        else return -1;
        position_ = std::max<int64_t>(0, target);
        return position_;
    }
    int64_t tell()
    {
        std::lock_guard lock(mutex_);
        return position_;
    }
    void moveTo(int64_t position) { seek(position, SEEK_SET); }
    int64_t size() const { return size_; }

private:
    std::mutex mutex_;
    std::ifstream stream_;
    int64_t fileSize_ = 0;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// An I/O context over a FileBytes-like owner with read and seek members.
template <typename Owner>
AVIOContext* makeAvio(Owner* owner, int bufferSize)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufferSize)));
    if (!buffer) return nullptr;
    AVIOContext* avio = avio_alloc_context(
        buffer, bufferSize, 0, owner,
        [](void* opaque, uint8_t* data, int size) {
            const int n = static_cast<Owner*>(opaque)->read(data, size);
            return n > 0 ? n : (n == 0 ? AVERROR_EOF : AVERROR(EIO));
        },
        nullptr,
        [](void* opaque, int64_t offset, int whence) -> int64_t {
            const int64_t r = static_cast<Owner*>(opaque)->seek(offset, whence);
            return r >= 0 ? r : AVERROR(EIO);
        });
    if (!avio) av_free(buffer);
    return avio;
}

struct BlurayConfig {
    std::filesystem::path file{};  // the title's transport stream
    double titleDuration = 0;    // 0: the file's length
    // Title time of the file's first frame: a title whose transport clock
    // restarts (the player must rebase) has an offset here.
    double titleTimeOffset = 0;
    // seekTime at or after this title time lands at the end of the data, as
    // a title whose time map points past its last clip.
    double pastEndFrom = std::numeric_limits<double>::infinity();
    bool seekTimeFails = false;
    // Null packets after the data: seeks past the last key frame then scan
    // this much before the data ends.
    int64_t paddingBytes = 0;
    std::vector<BlurayTitle> titles{};  // empty: one 2D title numbered 1
    std::vector<double> chapters{};
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

class Bluray : public BlurayReader {
public:
    explicit Bluray(BlurayConfig config) : config_(std::move(config)) {}

    bool open(const std::filesystem::path& path, std::string& error, int title) override
    {
        if (!std::filesystem::exists(path) || !bytes_.open(config_.file, config_.paddingBytes)) {
            error = "The test disc could not be opened.";
            return false;
        }
        map_ = keyFrameMap(config_.file, 188);
        titles_ = config_.titles;
        if (titles_.empty()) titles_.emplace_back().index = 1;
        selected_ = title >= 0 && title < static_cast<int>(titles_.size()) ? title : 0;
        for (size_t i = 0; i < config_.chapters.size(); ++i) {
            BlurayChapter& chapter = chapters_.emplace_back();
            chapter.index = static_cast<int32_t>(i);
            chapter.start = config_.chapters[i];
        }
        std::lock_guard lock(config_.log->mutex);
        config_.log->opens += 1;
        return true;
    }
    int selectedTitle() const override
    {
        return titles_.empty() ? -1 : static_cast<int>(titles_[static_cast<size_t>(selected_)].index);
    }
    double titleDuration() const override { return config_.titleDuration; }
    AVIOContext* createAvioContext(int bufferSize) override { return makeAvio(this, bufferSize); }
    int64_t tell() override { return bytes_.tell(); }
    int64_t seek(int64_t offset, int whence) override { return bytes_.seek(offset, whence); }
    bool seekTime(double seconds) override
    {
        {
            std::lock_guard lock(config_.log->mutex);
            config_.log->seekTimes.push_back(seconds);
        }
        if (config_.log->discLock) {
            // Asked from a thread of its own: this one may hold the lock.
            std::mutex& discLock = *config_.log->discLock;
            const bool held = std::async(std::launch::async, [&discLock] {
                                  if (!discLock.try_lock()) return true;
                                  discLock.unlock();
                                  return false;
                              }).get();
            config_.log->note(held ? "seekTime under the disc lock" : "seekTime without the disc lock");
        }
        if (config_.seekTimeFails || config_.log->failSeekTime) return false;
        if (seconds >= config_.pastEndFrom) {
            bytes_.moveTo(bytes_.size());
            reached_ = seconds;
            return true;
        }
        const TimePoint point = pointAt(map_, std::max(0.0, seconds) - config_.titleTimeOffset);
        bytes_.moveTo(point.pos);
        reached_ = point.time + config_.titleTimeOffset;
        return true;
    }
    double tellTime() override { return reached_; }
    int read(uint8_t* buffer, int size) override { return bytes_.read(buffer, size, config_.log.get()); }

    const std::vector<TimePoint>& timeMap() const { return map_; }

private:
    BlurayConfig config_;
    FileBytes bytes_;
    std::vector<TimePoint> map_;
    int selected_ = 0;
    double reached_ = 0;
};

struct DvdConfig {
    std::filesystem::path file{};  // the title's program stream
    double titleDuration = 0;
    // Title time of the file's first frame: a seek into a later cell whose
    // timestamps restart near 0.
    double titleTimeOffset = 0;
    double displayAspect = 16.0 / 9.0;
    bool seekTimeFails = false;
    // The first seek reports a title time this far from where it landed, as
    // a coarse time map does; the packets are then rebased to the wrong time.
    double firstReachedError = 0;
    std::vector<double> chapters{};
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

class Dvd : public DvdReader {
public:
    explicit Dvd(DvdConfig config) : config_(std::move(config)) {}

    bool open(const std::filesystem::path& path, std::string& error) override
    {
        if (!std::filesystem::exists(path)) {
            error = "The test disc could not be opened.";
            return false;
        }
        std::lock_guard lock(config_.log->mutex);
        config_.log->opens += 1;
        return openTitle(0, error);
    }
    bool openTitle(int, std::string& error) override
    {
        if (!bytes_.open(config_.file)) {
            error = "The test title could not be opened.";
            return false;
        }
        map_ = keyFrameMap(config_.file, 2048);
        chapters_.clear();
        for (size_t i = 0; i < config_.chapters.size(); ++i)
            chapters_.push_back({.index = static_cast<int>(i), .start = config_.chapters[i]});
        titleOpen_ = true;
        return true;
    }
    double displayAspect() const override { return config_.displayAspect; }
    double titleDuration() const override { return config_.titleDuration; }
    AVIOContext* createAvioContext(int bufferSize) override
    {
        return titleOpen_ ? makeAvio(this, bufferSize) : nullptr;
    }
    int64_t tell() override { return titleOpen_ ? bytes_.tell() : -1; }
    bool seekTime(double seconds) override
    {
        {
            std::lock_guard lock(config_.log->mutex);
            config_.log->seekTimes.push_back(seconds);
        }
        if (config_.seekTimeFails || config_.log->failSeekTime || !titleOpen_) return false;
        const double t = std::clamp(seconds, 0.0, std::max(0.0, config_.titleDuration));
        const TimePoint point = pointAt(map_, t - config_.titleTimeOffset);
        bytes_.moveTo(point.pos);
        reached_ = point.time + config_.titleTimeOffset + (seeks_ == 0 ? config_.firstReachedError : 0);
        seeks_ += 1;
        return true;
    }
    double seekTimeReached() const override { return reached_; }

    int read(uint8_t* buffer, int size) { return bytes_.read(buffer, size, config_.log.get()); }
    int64_t seek(int64_t offset, int whence) { return bytes_.seek(offset, whence); }

private:
    DvdConfig config_;
    FileBytes bytes_;
    std::vector<TimePoint> map_;
    bool titleOpen_ = false;
    double reached_ = 0;
    int seeks_ = 0;
};

struct AudioCdConfig {
    std::filesystem::path file{};  // a 16-bit stereo 44.1 kHz WAV file with a 44-byte header
    std::vector<double> trackStarts{};
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

class AudioCd : public AudioCdReader {
public:
    explicit AudioCd(AudioCdConfig config) : config_(std::move(config)) {}

    bool open(const std::filesystem::path&, std::string& error) override
    {
        if (!bytes_.open(config_.file)) {
            error = "Could not read audio CD tracks. Check the disc and drive permissions.";
            return false;
        }
        stream.chapterStarts = config_.trackStarts;
        std::lock_guard lock(config_.log->mutex);
        config_.log->opens += 1;
        return true;
    }
    AVIOContext* createAvioContext() override { return makeAvio(this, 65536); }
    double duration() const override { return std::max<int64_t>(0, bytes_.size() - 44) / 176400.0; }

    int read(uint8_t* buffer, int size) { return bytes_.read(buffer, size, config_.log.get()); }
    int64_t seek(int64_t offset, int whence) { return bytes_.seek(offset, whence); }

private:
    AudioCdConfig config_;
    FileBytes bytes_;
};

// A stereo decoder that decodes nothing and records its flushes.
class Mvc : public MvcDecoder {
public:
    bool open(const std::filesystem::path&, int, std::function<bool()>, std::string&,
              std::shared_ptr<std::mutex>) override
    {
        return true;
    }
    bool decodePacket(const AVPacket&, std::string&) override { return true; }
    bool drain(std::string&) override { return true; }
    int64_t clipTimeOffset(int64_t bytePosition) override { return clipOffset ? clipOffset(bytePosition) : 0; }
    void flush() override
    {
        flushes += 1;
        if (log) log->note("flush");
    }

    std::function<int64_t(int64_t)> clipOffset;  // 90 kHz ticks by byte position
    int flushes = 0;
    std::shared_ptr<Log> log;  // notes each flush among the reader's events when set
};

// Puts a fake in place of a real reader factory while it lives.
class FactoryGuard {
public:
    FactoryGuard()
        : bluray_(makeBlurayReader), dvd_(makeDvdReader), audioCd_(makeAudioCdReader), mvc_(makeMvcDecoder)
    {
    }
    ~FactoryGuard()
    {
        makeBlurayReader = bluray_;
        makeDvdReader = dvd_;
        makeAudioCdReader = audioCd_;
        makeMvcDecoder = mvc_;
    }
    FactoryGuard(const FactoryGuard&) = delete;
    FactoryGuard& operator=(const FactoryGuard&) = delete;

private:
    std::function<std::unique_ptr<BlurayReader>()> bluray_;
    std::function<std::unique_ptr<DvdReader>()> dvd_;
    std::function<std::unique_ptr<AudioCdReader>()> audioCd_;
    std::function<std::unique_ptr<MvcDecoder>()> mvc_;
};

inline void installFakeBluray(const BlurayConfig& config)
{
    makeBlurayReader = [config] { return std::make_unique<Bluray>(config); };
}
inline void installFakeDvd(const DvdConfig& config)
{
    makeDvdReader = [config] { return std::make_unique<Dvd>(config); };
}
inline void installFakeAudioCd(const AudioCdConfig& config)
{
    makeAudioCdReader = [config] { return std::make_unique<AudioCd>(config); };
}

// A folder that detectDiscSource takes for a Blu-ray (BDMV/index.bdmv) or a
// DVD (VIDEO_TS) under `parent`.
inline std::filesystem::path makeDiscFolder(const std::filesystem::path& parent, bool bluray)
{
    const std::filesystem::path folder = parent / (bluray ? "fake_bluray" : "fake_dvd");
    std::filesystem::create_directories(folder / (bluray ? "BDMV" : "VIDEO_TS"));
    if (bluray) std::ofstream(folder / "BDMV" / "index.bdmv") << "INDX0200";
    else std::ofstream(folder / "VIDEO_TS" / "VIDEO_TS.IFO") << "DVDVIDEO-VMG";
    return folder;
}

}  // namespace fake_disc
