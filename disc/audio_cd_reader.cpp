/*
 * Presents the audio tracks of a CD as one seekable WAV file made on the fly. open reads the track
 * table and setupStream lays the tracks end to end behind a prepared header. createAvioContext
 * then gives FFmpeg the address of the stream, and its callbacks end in readWavStream and
 * seekWavStream, as do the reader's own read and seek. All of them share one position and one
 * buffered sector, so the reader has to outlive the context.
 */
#include "disc/audio_cd_reader.h"

#include "disc/cd_device_path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {
constexpr const char* kOpenFailure = "Could not read audio CD tracks. Check the disc and drive permissions.";
constexpr int kAvioBufferSize = 32768;
// The largest audio length whose RIFF size (audio + 36) fits in 32 bits.
constexpr int64_t kMaxWavAudioBytes = 0xFFFFFFDB;

// Writes the low byte first whatever the host's byte order: 44100 is 0xAC44, so four bytes become
// 44 AC 00 00.
void putLe(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 more than the audio. The
// 32-bit casts lose nothing because setupStream refuses longer audio.
void writeWavHeader(std::array<uint8_t, kCdWavHeaderBytes>& h, int64_t totalBytes)
{
    std::memcpy(h.data(), "RIFF", 4);
    putLe(h.data() + 4, static_cast<uint32_t>(totalBytes + 36), 4);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    // Length of the PCM format fields that follow, up to the "data" mark.
    putLe(h.data() + 16, 16, 4);
    putLe(h.data() + 20, 1, 2);  // PCM
    putLe(h.data() + 22, 2, 2);  // stereo
    putLe(h.data() + 24, 44100, 4);
    putLe(h.data() + 28, kCdBytesPerSecond, 4);
    // Two channels of 2 bytes each; 44100 such blocks a second give the byte rate of 176400.
    putLe(h.data() + 32, 4, 2);  // block align
    putLe(h.data() + 34, 16, 2);  // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    putLe(h.data() + 40, static_cast<uint32_t>(totalBytes), 4);
}

// The LBA of audio sector k (counted from the first audio byte), or -1 past
// the last track.
int sectorLba(const std::vector<CdTrack>& tracks, int64_t k)
{
    for (const CdTrack& t : tracks) {
        const int64_t count = static_cast<int64_t>(t.endLba) - t.startLba;
        if (k < count) return static_cast<int>(t.startLba + k);
        k -= count;
    }
    return -1;
}

// Each pass copies from the header or from one sector, so a request may span both. An error after
// some bytes returns those bytes; the position then stands at the unread sector, and the next call
// tries it again.
int readWavStream(CdWavStream& s, uint8_t* buffer, int size)
{
    if (size < 1) return 0;
    const int64_t end = s.totalBytes + kCdWavHeaderBytes;
    int copied = 0;
    while (s.position < end && copied < size) {
        int n = 0;
        if (s.position < kCdWavHeaderBytes) {
            // A read of 100 bytes at position 40 takes the last 4 header bytes here and the other
            // 96 from the first sector.
            n = static_cast<int>(std::min<int64_t>(size - copied, kCdWavHeaderBytes - s.position));
            std::memcpy(buffer + copied, s.header.data() + s.position, static_cast<size_t>(n));
        } else {
            const int64_t offset = s.position - kCdWavHeaderBytes;
            const int lba = sectorLba(s.tracks, offset / kCdSectorBytes);
            if (lba < 0) return copied > 0 ? copied : -1;
            // Consecutive small reads within one sector reach the drive once. The initial -1
            // matches no sector, so the first read fetches.
            if (lba != s.bufferedSector) {
                if (!s.readSector || !s.readSector(lba, s.sector.data())) return copied > 0 ? copied : -1;
                s.bufferedSector = lba;
            }
            // With 2,352-byte sectors, audio offset 5000 lies in sector 2 at byte 5000 - 4704 =
            // 296, so this pass can copy at most 2056 bytes.
            const int within = static_cast<int>(offset % kCdSectorBytes);
            n = std::min(size - copied, kCdSectorBytes - within);
            std::memcpy(buffer + copied, s.sector.data() + within, static_cast<size_t>(n));
        }
        s.position += n;
        copied += n;
    }
    return copied;
}

// Only moves the position; the disc is not touched until the next read. With a size of 1000,
// SEEK_END with -44 gives 956 and with 1 gives -1. The size itself is a valid position, where a
// read returns 0.
int64_t seekWavStream(CdWavStream& s, int64_t offset, int whence)
{
    const int64_t size = s.totalBytes + kCdWavHeaderBytes;
    // A size query leaves the position alone.
    if (whence == AVSEEK_SIZE) return size;
    int64_t base = 0;
    // AVSEEK_FORCE is a flag that may be combined with the origin, so it is masked off first.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s.position; break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    // base + offset inside 0 .. size, checked without overflowing.
    if (offset < -base || offset > size - base) return -1;
    s.position = base + offset;
    return s.position;
}
}  // namespace

int cdAvioRead(void* opaque, uint8_t* buffer, int size)
{
    const int n = readWavStream(*static_cast<CdWavStream*>(opaque), buffer, size);
    // FFmpeg expects the end of a stream as AVERROR_EOF rather than as a count of 0.
    if (n == 0) return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : n;
}

int64_t cdAvioSeek(void* opaque, int64_t offset, int whence)
{
    return seekWavStream(*static_cast<CdWavStream*>(opaque), offset, whence);
}

bool AudioCdReader::open(const std::filesystem::path& path, std::string& error)
{
    device = std::make_unique<CdDevice>();
    const std::filesystem::path devicePath = cdDeviceFromPath(path);
    // The sector reader reaches the device through the reader at each call,
    // so it follows a later re-open.
    if (devicePath.empty() || !readToc(*device, devicePath.string()) ||
        !setupStream(device->tracks, [this](int lba, uint8_t* out) { return device && readCdSector(*device, lba, out); })) {
        error = kOpenFailure;
        // A null device marks the reader closed, and the sector callback tests for it before each
        // read.
        device.reset();
        return false;
    }
    return true;
}

bool AudioCdReader::setupStream(const std::vector<CdTrack>& tracks, std::function<bool(int, uint8_t*)> readSector)
{
    // Cleared before the checks, so a refused track list leaves no tracks or sector of an earlier
    // disc behind.
    stream.tracks.clear();
    stream.chapterStarts.clear();
    stream.readSector = nullptr;
    stream.header.fill(0);
    stream.sector.fill(0);
    stream.bufferedSector = -1;
    stream.position = 0;
    stream.totalBytes = 0;
    if (tracks.empty() || !readSector) return false;

    std::vector<double> starts;
    int64_t total = 0;
    int previousEnd = 0;
    for (const CdTrack& t : tracks) {
        // A track may begin exactly where the last one ended or after a gap, but not before.
        // Starting from 0 also refuses a negative first address.
        if (t.startLba < previousEnd || t.startLba >= t.endLba) return false;
        previousEnd = t.endLba;
        // The start is the audio before this track divided by the byte rate. 75 sectors are 176400
        // bytes, or one second, so a first track of 15000 sectors puts the second at 200 s.
        starts.push_back(static_cast<double>(total) / kCdBytesPerSecond);
        total += (static_cast<int64_t>(t.endLba) - t.startLba) * kCdSectorBytes;
        if (total > kMaxWavAudioBytes) return false;
    }
    stream.tracks = tracks;
    stream.chapterStarts = std::move(starts);
    stream.readSector = std::move(readSector);
    stream.totalBytes = total;
    writeWavHeader(stream.header, total);
    return true;
}

// The caller owns the returned context and its buffer. No write callback is given, as the stream
// is read-only.
AVIOContext* AudioCdReader::createAvioContext()
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferSize));
    if (!buffer) return nullptr;
    AVIOContext* avio = avio_alloc_context(buffer, kAvioBufferSize, 0, &stream, cdAvioRead, nullptr, cdAvioSeek);
    // The context did not take the buffer over, so it is still freed here.
    if (!avio) av_free(buffer);
    return avio;
}

int AudioCdReader::read(uint8_t* buffer, int size) { return readWavStream(stream, buffer, size); }

int64_t AudioCdReader::seek(int64_t offset, int whence) { return seekWavStream(stream, offset, whence); }

// A variable rather than a function, so that another factory can be assigned to it.
std::function<std::unique_ptr<AudioCdReader>()> makeAudioCdReader = [] { return std::make_unique<AudioCdReader>(); };
