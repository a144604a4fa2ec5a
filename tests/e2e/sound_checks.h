#pragma once
// Waiting for the program's sound: a test runs it with SDL's disk audio
// driver writing to a file and waits until the tone it expects is heard.

#include <gtest/gtest.h>

#include "colour_checks.h"
#include "tone_checks.h"

#include <chrono>
#include <cmath>
#include <filesystem>

namespace e2e {

// Waits until the last tenth of a second written to `sound` is a tone of
// `frequency` (within 15 Hz).
inline ::testing::AssertionResult waitForTone(const std::filesystem::path& sound, double frequency,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    double heard = 0;
    if (waitUntil(
            [&] {
                heard = tone_checks::recentDiskFrequency(sound);
                return std::abs(heard - frequency) < 15;
            },
            timeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "waiting for a tone of " << frequency << " Hz, the sound is at " << heard
                                         << " Hz";
}

}  // namespace e2e
