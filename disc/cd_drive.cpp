#include "disc/cd_drive.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

CdDriveCalls systemCdDriveCalls()
{
    return {[](const char* path, int flags) { return ::open(path, flags); }, [](int fd) { return ::close(fd); },
            [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }};
}

CdDriveCalls cdDriveCalls = systemCdDriveCalls();
