// The replaceable global operator new of the player tests, with a per-thread
// size limit that tests arm through FailLargeAllocations.
#include "allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local size_t failFrom = 0;  // 0 = off
std::atomic<size_t> refusals{0};

// A limit of 0 means off, so the size test runs only with a nonzero limit. With a limit of 1000, a
// request for 999 bytes passes while 1000 is counted and throws.
void* allocate(size_t size)
{
    if (failFrom != 0 && size >= failFrom) {
        refusals.fetch_add(1);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

FailLargeAllocations::FailLargeAllocations(size_t bytes) { failFrom = bytes; }
// Disarms outright instead of restoring an earlier limit, so guards must not overlap on a thread,
// and each must end on the thread that created it.
FailLargeAllocations::~FailLargeAllocations() { failFrom = 0; }
size_t FailLargeAllocations::refused() { return refusals.load(); }

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // The limit covers this form too: the refusal is counted, then becomes the null result its
    // callers expect.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
