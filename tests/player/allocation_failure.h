#pragma once
// Makes large allocations through operator new fail on the calling thread,
// so a test can show how code behaves when memory runs out. Off unless a
// test arms it; allocations of other threads are never affected.

#include <cstddef>

// While alive, every operator new of at least `bytes` bytes on this thread
// throws std::bad_alloc.
class FailLargeAllocations {
public:
    explicit FailLargeAllocations(size_t bytes);
    ~FailLargeAllocations();
    FailLargeAllocations(const FailLargeAllocations&) = delete;
    FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

    // How many allocations were refused so far.
    static size_t refused();
};
