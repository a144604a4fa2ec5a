#pragma once
// Waiting for what the player's threads do, without depending on their speed.

#include <chrono>
#include <functional>
#include <thread>

// Polls `condition` every few ms until it holds (true) or `limit` has passed
// (false).
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}
