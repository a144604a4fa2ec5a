#pragma once
// The table of contents of an audio CD: its audio tracks as sector ranges,
// read through the CD-ROM ioctls.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

constexpr int kCdSectorBytes = 2352;        // one sector of 16-bit stereo samples
constexpr int kCdCacheSectors = 16;         // sectors fetched per CDROMREADAUDIO
// Between the last audio track of a CD-Extra disc and the data track of its
// second session: the first session's lead-out (6,750 sectors), the second's
// lead-in (4,500) and the data track's pregap (150). None of it is audio.
constexpr int kCdSessionGapSectors = 11400;

struct CdTrack {
    int number = 0;    // track number in the table of contents
    int startLba = 0;  // first sector
    int endLba = 0;    // first sector after the track
    bool operator==(const CdTrack&) const = default;
};

// An opened drive; owns its descriptor. Used by one thread at a time.
struct CdDevice {
    int fd = -1;
    std::vector<CdTrack> tracks;  // the audio tracks in table order
    std::array<uint8_t, kCdCacheSectors * kCdSectorBytes> cache{};  // last successful CDROMREADAUDIO
    int cacheFirst = -1;  // LBA of cache sector 0, -1 when none
    int cacheCount = 0;

    CdDevice() = default;
    CdDevice(const CdDevice&) = delete;
    CdDevice& operator=(const CdDevice&) = delete;
    ~CdDevice();
};

// Opens the device node (its descriptor stays in `device`, also on failure)
// and lists the audio tracks; true when there is at least one.
bool readToc(CdDevice& device, const std::string& devicePath);
// Reads sector `lba` of an audio track into out (2,352 bytes) through the
// device's cache; false when the drive fails three times in a row.
bool readCdSector(CdDevice& device, int lba, uint8_t* out);
// The path's CD device has a readable table of contents with an audio track.
bool probeAudioCd(const std::filesystem::path& path);
