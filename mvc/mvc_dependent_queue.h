#pragma once
// The queue of dependent-view access units between the thread that reads
// them (the dependent view's read-ahead, the producer) and the
// demultiplexing thread that decodes them (the consumer). Access units are
// keyed by their presentation time in 90 kHz ticks. The queue holds at most
// 256 units and 8 MiB; `mutex_` guards every field.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class MvcDependentQueue {
public:
    static constexpr size_t kMaxUnits = 256;
    static constexpr size_t kMaxBytes = 8u << 20;

    // Producer: adds one access unit, waiting while the queue is full; false
    // when `stop` turned true first (polled every 20 ms). A unit of a time
    // already queued replaces the queued one: one unit per time.
    bool push(int64_t time, std::vector<uint8_t> bytes, const std::function<bool()>& stop);
    // Producer: the read-ahead ended, with AVERROR_EOF at the end of the
    // clip or another negative code on a read error.
    void finish(int status);
    // Empties the queue and clears the end status (before a new start).
    void reset();

    enum class Taken { Found, Interrupted, Failed };
    // Consumer: moves the access unit of `time` into `bytes`. Waits while the
    // read-ahead runs and has room to bring it, polling `interrupt` every 20
    // ms (Interrupted, `error` empty), for at most `limit` in all (Failed).
    // Fails at once when the read-ahead has ended or the queue is full
    // without it. Units of other times stay queued.
    Taken take(int64_t time, const std::function<bool()>& interrupt, std::chrono::milliseconds limit,
               std::vector<uint8_t>& bytes, std::string& error);

    size_t size() const;

private:
    bool full() const { return units_.size() >= kMaxUnits || bytes_ >= kMaxBytes; }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int64_t, std::vector<uint8_t>> units_;
    size_t bytes_ = 0;
    int status_ = 0;
};
