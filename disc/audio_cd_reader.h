#pragma once
// An audio CD as one seekable WAV stream for FFmpeg's custom I/O: a 44-byte
// RIFF WAVE header, then the audio tracks' 16-bit stereo 44,100 Hz samples
// one after the other (data tracks and session gaps left out).
//
// One thread uses a reader at a time (the one opening the player's input,
// then the player's demux thread); it has no lock.

#include "disc/cd_toc.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVIOContext;

constexpr int kCdWavHeaderBytes = 44;
constexpr int kCdBytesPerSecond = 176400;

// The stream the AVIO callbacks read; its address is their opaque pointer.
struct CdWavStream {
    std::vector<CdTrack> tracks;
    std::vector<double> chapterStarts;            // seconds into the stream of each track
    std::function<bool(int, uint8_t*)> readSector;  // one 2,352-byte sector by LBA
    std::array<uint8_t, kCdWavHeaderBytes> header{};
    std::array<uint8_t, kCdSectorBytes> sector{};  // the sector last delivered
    int bufferedSector = -1;                        // LBA held in `sector`
    int64_t position = 0;                           // 0 is the first header byte
    int64_t totalBytes = 0;                         // audio bytes after the header
};

// Read callback: bytes copied, AVERROR_EOF at the end, AVERROR(EIO) when a
// sector could not be read.
int cdAvioRead(void* opaque, uint8_t* buffer, int size);
// Seek callback: AVSEEK_SIZE gives the stream size; SEEK_SET, SEEK_CUR and
// SEEK_END inside 0 .. size give the new position, anything else -1.
int64_t cdAvioSeek(void* opaque, int64_t offset, int whence);

class AudioCdReader {
public:
    AudioCdReader() = default;
    AudioCdReader(const AudioCdReader&) = delete;
    AudioCdReader& operator=(const AudioCdReader&) = delete;
    virtual ~AudioCdReader() = default;

    // path as cdDeviceFromPath accepts it.
    virtual bool open(const std::filesystem::path& path, std::string& error);
    // Builds the stream over the tracks; false for no tracks, tracks out of
    // order or empty, or a stream too long for a WAV header.
    bool setupStream(const std::vector<CdTrack>& tracks, std::function<bool(int, uint8_t*)> readSector);
    // 32,768-byte buffer over cdAvioRead and cdAvioSeek; null when out of memory.
    virtual AVIOContext* createAvioContext();
    virtual double duration() const { return static_cast<double>(stream.totalBytes) / kCdBytesPerSecond; }
    const std::vector<double>& chapterStarts() const { return stream.chapterStarts; }
    // Bytes copied, 0 at the end or for size < 1, -1 when nothing could be copied.
    int read(uint8_t* buffer, int size);
    int64_t seek(int64_t offset, int whence);

    std::unique_ptr<CdDevice> device;  // null when closed
    CdWavStream stream;
};

extern std::function<std::unique_ptr<AudioCdReader>()> makeAudioCdReader;
