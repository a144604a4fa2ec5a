#pragma once
// Counts the C++ allocations (operator new) made on the calling thread while
// a counter is alive; the test program's operator new reports to it.

#include <cstddef>

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    std::size_t count() const;
};
