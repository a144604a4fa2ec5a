#pragma once
// The calls through which the audio CD code reaches a CD drive: opening and
// closing the device node and the CD-ROM ioctls (CDROMREADTOCHDR,
// CDROMREADTOCENTRY, CDROMREADAUDIO). They are the system's own unless a test
// puts a drive of its own in their place; each call answers like the system
// call it stands for (-1 with errno set on failure).

#include <functional>

struct CdDriveCalls {
    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd)> close;
    std::function<int(int fd, unsigned long request, void* argument)> ioctl;
};

// Set before any drive is opened (tests); read on whichever thread opens or
// reads a CD.
extern CdDriveCalls cdDriveCalls;
// The system's calls (what cdDriveCalls starts as).
CdDriveCalls systemCdDriveCalls();
