#include "depth/worker_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool lowerThreadPriority(int niceness, std::string& error)
{
    // PRIO_PROCESS with a thread id addresses that one thread on Linux.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        error = std::string("Could not read the thread's priority: ") + std::strerror(errno);
        return false;
    }
    if (current >= niceness) return true;  // already as low or lower
    if (setpriority(PRIO_PROCESS, thread, niceness) != 0) {
        error = std::string("Could not lower the thread's priority: ") + std::strerror(errno);
        return false;
    }
    return true;
}
