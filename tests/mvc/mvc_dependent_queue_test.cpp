// The dependent-view queue holds one access unit per time: a later unit of a
// time already queued replaces the queued one, in the count of units and of
// bytes alike.

#include "mvc/mvc_dependent_queue.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

TEST(MvcDependentQueue, ARepeatedTimeReplacesItsUnit)
{
    MvcDependentQueue queue;
    const auto stopAtOnce = [] { return true; };
    // Nearly the byte limit, then replaced by one byte: the queue has room
    // again, which it would not if both units were counted.
    ASSERT_TRUE(queue.push(90, std::vector<uint8_t>(MvcDependentQueue::kMaxBytes - 1, 5), nullptr));
    ASSERT_TRUE(queue.push(90, {7}, nullptr));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_TRUE(queue.push(180, {8}, stopAtOnce)) << "the replaced unit's bytes are no longer counted";
    EXPECT_EQ(queue.size(), 2u);
    queue.finish(AVERROR_EOF);

    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(queue.take(90, nullptr, 1s, bytes, error), MvcDependentQueue::Taken::Found);
    EXPECT_EQ(bytes, std::vector<uint8_t>{7}) << "the later unit of the time";
    EXPECT_EQ(queue.take(90, nullptr, 1s, bytes, error), MvcDependentQueue::Taken::Failed)
        << "no second unit of the time";
    EXPECT_EQ(queue.take(180, nullptr, 1s, bytes, error), MvcDependentQueue::Taken::Found);
    EXPECT_EQ(bytes, std::vector<uint8_t>{8});
    EXPECT_EQ(queue.size(), 0u);
}
