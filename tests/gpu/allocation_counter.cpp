// The test program's own operator new: the default behaviour, plus a count
// of the calls on a thread that holds an AllocationCounter.
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Replaces the global new and delete with malloc and free, adding to a per-thread tally while that
// thread's flag is set. Counters on one thread share both variables, so a second one alive there
// would restart the first one's tally and end its counting.
thread_local bool counting = false;
thread_local std::size_t counted = 0;

void* allocate(std::size_t size)
{
    // Stands before the loop, so a request retried after the handler counts once, and a failed one
    // counts too.
    if (counting) ++counted;
    for (;;) {
        // malloc(0) may return null, which would look like exhausted memory here.
        if (void* p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

AllocationCounter::AllocationCounter()
{
    counted = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

std::size_t AllocationCounter::count() const
{
    return counted;
}

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving this noexcept function, from allocate or the handler, would end the
    // program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
