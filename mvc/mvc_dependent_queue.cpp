/*
 * Hands access units from the reading thread to the decoding thread through a map keyed by time,
 * so the consumer asks for one exact time, not for the oldest unit. Both sides wait on one
 * condition variable, signalled after each change to the units or the end status. Units still
 * queued at finish can be taken afterwards, and the end status holds until reset.
 */
#include "mvc/mvc_dependent_queue.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {
constexpr std::chrono::milliseconds kPoll{20};
}

bool MvcDependentQueue::push(int64_t time, std::vector<uint8_t> bytes, const std::function<bool()>& stop)
{
    std::unique_lock lock(mutex_);
    // Fullness is tested before the unit goes in, so the last one may carry the total past
    // kMaxBytes.
    while (full()) {
        if (stop && stop()) return false;
        changed_.wait_for(lock, kPoll);
    }
    // A new time gets an empty vector here, so one sum covers both cases: replacing 300 bytes by
    // 500 raises the total by 200.
    std::vector<uint8_t>& unit = units_[time];
    bytes_ = bytes_ - unit.size() + bytes.size();
    unit = std::move(bytes);
    lock.unlock();
    changed_.notify_all();
    return true;
}

void MvcDependentQueue::finish(int status)
{
    {
        std::lock_guard lock(mutex_);
        // Zero or a positive status becomes the end of the clip, because take reads 0 as still
        // running.
        status_ = status < 0 ? status : AVERROR_EOF;
    }
    changed_.notify_all();
}

void MvcDependentQueue::reset()
{
    {
        std::lock_guard lock(mutex_);
        units_.clear();
        bytes_ = 0;
        status_ = 0;
    }
    changed_.notify_all();
}

size_t MvcDependentQueue::size() const
{
    std::lock_guard lock(mutex_);
    return units_.size();
}

MvcDependentQueue::Taken MvcDependentQueue::take(int64_t time, const std::function<bool()>& interrupt,
                                                 std::chrono::milliseconds limit, std::vector<uint8_t>& bytes,
                                                 std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looked up before the other tests, so a unit already queued is returned even after an
        // interrupt, the end status or the deadline.
        const auto unit = units_.find(time);
        if (unit != units_.end()) {
            bytes = std::move(unit->second);
            bytes_ -= bytes.size();
            units_.erase(unit);
            lock.unlock();
            changed_.notify_all();
            return Taken::Found;
        }
        if (interrupt && interrupt()) {
            error.clear();
            return Taken::Interrupted;
        }
        if (status_ != 0) {
            error = status_ == AVERROR_EOF ? "Could not synchronize the MVC dependent view."
                                           : "Could not read the MVC dependent view.";
            return Taken::Failed;
        }
        // A full queue without this unit cannot bring it; nor can a read
        // that has not delivered it in the time allowed.
        if (full() || std::chrono::steady_clock::now() >= deadline) {
            error = "Could not synchronize the MVC dependent view.";
            return Taken::Failed;
        }
        changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kPoll));
    }
}
