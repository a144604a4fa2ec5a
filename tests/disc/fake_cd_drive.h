#pragma once
// A CD drive in place of the system's device calls while it lives: it answers
// CDROMREADTOCHDR, CDROMREADTOCENTRY and CDROMREADAUDIO from a table, holds
// cdSectorByte in every sector, fails reads where told and records what it
// was asked.

#include "disc/cd_drive.h"
#include "tests/disc/cd_tables.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <linux/cdrom.h>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeCdDrive {
public:
    explicit FakeCdDrive(CdTable table, std::string devicePath = "/dev/sr0")
        : table_(std::move(table)), devicePath_(std::move(devicePath)), saved_(cdDriveCalls)
    {
        cdDriveCalls.open = [this](const char* path, int flags) { return open(path, flags); };
        cdDriveCalls.close = [this](int fd) { return close(fd); };
        cdDriveCalls.ioctl = [this](int fd, unsigned long request, void* argument) {
            return ioctl(fd, request, argument);
        };
    }
    ~FakeCdDrive() { cdDriveCalls = saved_; }
    FakeCdDrive(const FakeCdDrive&) = delete;
    FakeCdDrive& operator=(const FakeCdDrive&) = delete;

    // Another disc in the same drive.
    void insert(CdTable table) { table_ = std::move(table); }
    // Sectors first .. end - 1 cannot be read (a session gap, a scratch).
    void unreadable(int first, int end) { unreadable_.push_back({first, end}); }
    // The next `times` audio reads that start at lba fail.
    void failReadsAt(int lba, int times) { failures_[lba] = times; }

    // What sector lba holds (2,352 bytes); cdSectorByte when empty.
    std::function<void(int lba, uint8_t* out)> content;

    int opens = 0;
    int closes = 0;
    int openFlags = 0;
    std::vector<std::pair<int, int>> audioReads;  // (lba, sectors) of every CDROMREADAUDIO

private:
    static constexpr int kFd = 42;

    int open(const char* path, int flags)
    {
        openFlags = flags;
        if (path != devicePath_) {
            errno = ENOENT;
            return -1;
        }
        opens += 1;
        return kFd + opens;
    }
    int close(int fd)
    {
        if (fd != kFd + opens) std::abort();  // a descriptor this drive never gave
        closes += 1;
        return 0;
    }
    int ioctl(int fd, unsigned long request, void* argument)
    {
        if (fd != kFd + opens || closes == opens) std::abort();
        if (request == CDROMREADTOCHDR) return readHeader(*static_cast<cdrom_tochdr*>(argument));
        if (request == CDROMREADTOCENTRY) return readEntry(*static_cast<cdrom_tocentry*>(argument));
        if (request == CDROMREADAUDIO) return readAudio(*static_cast<cdrom_read_audio*>(argument));
        errno = ENOTTY;
        return -1;
    }
    int readHeader(cdrom_tochdr& header) const
    {
        if (table_.headerFails) return failure(EIO);
        header.cdth_trk0 = static_cast<uint8_t>(table_.first);
        header.cdth_trk1 = static_cast<uint8_t>(table_.last);
        return 0;
    }
    int readEntry(cdrom_tocentry& entry) const
    {
        if (entry.cdte_format != CDROM_LBA) return failure(EINVAL);
        const int index = entry.cdte_track == CDROM_LEADOUT ? table_.last - table_.first + 1
                                                             : entry.cdte_track - table_.first;
        if (index < 0 || index > table_.last - table_.first + 1 || index >= static_cast<int>(table_.entries.size()))
            return failure(EIO);
        entry.cdte_ctrl = table_.entries[static_cast<size_t>(index)].data ? CDROM_DATA_TRACK : 0;
        entry.cdte_adr = 1;
        entry.cdte_addr.lba = table_.entries[static_cast<size_t>(index)].lba;
        return 0;
    }
    int readAudio(cdrom_read_audio& request)
    {
        // The reader's cache holds 16 sectors; more would write past it.
        if (request.addr_format != CDROM_LBA || request.nframes < 1 || request.nframes > 16) std::abort();
        const int lba = request.addr.lba;
        audioReads.push_back({lba, request.nframes});
        if (auto it = failures_.find(lba); it != failures_.end() && it->second > 0) {
            it->second -= 1;
            return failure(EIO);
        }
        const int leadOut = table_.entries.empty() ? 0 : table_.entries.back().lba;
        for (int s = lba; s < lba + request.nframes; ++s) {
            if (s < 0 || s >= leadOut) return failure(EIO);
            for (const auto& [first, end] : unreadable_)
                if (s >= first && s < end) return failure(EIO);
        }
        for (int s = 0; s < request.nframes; ++s) {
            uint8_t* out = request.buf + s * 2352;
            if (content) content(lba + s, out);
            else
                for (int i = 0; i < 2352; ++i) out[i] = cdSectorByte(lba + s, i);
        }
        return 0;
    }
    static int failure(int code)
    {
        errno = code;
        return -1;
    }

    CdTable table_;
    std::string devicePath_;
    CdDriveCalls saved_;
    std::vector<std::pair<int, int>> unreadable_;
    std::map<int, int> failures_;
};
