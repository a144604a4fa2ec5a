#include "disc/cd_toc.h"

#include "disc/cd_device_path.h"
#include "disc/cd_drive.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>

namespace {
struct TocEntry {
    int number = 0;
    bool data = false;
    int lba = 0;
};

// The end of an audio track: the next entry's start. When that entry is a
// data track, the disc is a CD-Extra whose data sit in a second session,
// and the sectors just before it are the session gap, not audio.
int audioTrackEnd(const TocEntry& track, const TocEntry& next)
{
    if (next.data && static_cast<int64_t>(next.lba) - kCdSessionGapSectors > track.lba)
        return next.lba - kCdSessionGapSectors;
    return next.lba;
}
}  // namespace

CdDevice::~CdDevice()
{
    if (fd >= 0) cdDriveCalls.close(fd);
}

bool readToc(CdDevice& device, const std::string& devicePath)
{
    device.tracks.clear();
    device.fd = cdDriveCalls.open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device.fd < 0) return false;

    cdrom_tochdr header{};
    if (cdDriveCalls.ioctl(device.fd, CDROMREADTOCHDR, &header) != 0) return false;
    const int first = header.cdth_trk0;
    const int last = header.cdth_trk1;
    if (first == 0 || last < first || last > 99) return false;

    std::vector<TocEntry> entries;
    for (int t = first; t <= last + 1; ++t) {
        cdrom_tocentry entry{};
        entry.cdte_track = static_cast<uint8_t>(t <= last ? t : CDROM_LEADOUT);
        entry.cdte_format = CDROM_LBA;
        if (cdDriveCalls.ioctl(device.fd, CDROMREADTOCENTRY, &entry) != 0) return false;
        entries.push_back({t, (entry.cdte_ctrl & CDROM_DATA_TRACK) != 0, entry.cdte_addr.lba});
    }

    std::vector<CdTrack> tracks;
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        if (entries[i].data) continue;
        tracks.push_back({entries[i].number, entries[i].lba, audioTrackEnd(entries[i], entries[i + 1])});
    }
    device.tracks = std::move(tracks);
    return !device.tracks.empty();
}

bool readCdSector(CdDevice& device, int lba, uint8_t* out)
{
    if (device.cacheCount > 0 && lba >= device.cacheFirst && lba - device.cacheFirst < device.cacheCount) {
        std::memcpy(out, device.cache.data() + static_cast<size_t>(lba - device.cacheFirst) * kCdSectorBytes,
                    kCdSectorBytes);
        return true;
    }
    const CdTrack* track = nullptr;
    for (const CdTrack& t : device.tracks)
        if (t.startLba <= lba && lba < t.endLba) track = &t;
    if (!track) return false;
    // A read never crosses the end of its track.
    const int count = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(track->endLba) - lba, kCdCacheSectors));

    cdrom_read_audio request{};
    request.addr.lba = lba;
    request.addr_format = CDROM_LBA;
    request.nframes = count;
    request.buf = device.cache.data();
    bool read = false;
    for (int attempt = 0; attempt < 3 && !read; ++attempt)
        read = cdDriveCalls.ioctl(device.fd, CDROMREADAUDIO, &request) == 0;
    if (!read) {
        device.cacheCount = 0;
        return false;
    }
    device.cacheFirst = lba;
    device.cacheCount = count;
    std::memcpy(out, device.cache.data(), kCdSectorBytes);
    return true;
}

bool probeAudioCd(const std::filesystem::path& path)
{
    const std::filesystem::path devicePath = cdDeviceFromPath(path);
    if (devicePath.empty()) return false;
    CdDevice device;
    return readToc(device, devicePath.string());
}
