#pragma once
// The pitch of the sound a test heard: the tests play tones (one frequency
// per audio track) and read back what SDL's disk audio driver wrote, 32-bit
// floats, two channels interleaved at 48 kHz.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tone_checks {

constexpr int diskRate = 48000;
constexpr int diskChannels = 2;

// The frequency of the first channel of interleaved samples from its upward
// zero crossings; 0 for silence or fewer than three crossings. A crossing
// counts only once the signal has come back down past a tenth of its peak,
// so the small ripple a lossy codec leaves around zero adds none.
inline double zeroCrossingFrequency(const std::vector<float>& interleaved, int channels, int rate)
{
    if (channels < 1 || rate <= 0) return 0;
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    float peak = 0;
    for (size_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(interleaved[i * channels]));
    if (!(peak > 1e-3f)) return 0;
    const float low = -0.1f * peak;
    bool armed = false;
    long first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        const float before = interleaved[(i - 1) * channels], now = interleaved[i * channels];
        if (before < low) armed = true;
        if (armed && before < 0 && now >= 0) {
            armed = false;
            ++crossings;
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
        }
    }
    if (crossings < 3 || last <= first) return 0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

// The last `seconds` of what the disk audio driver wrote to `file`; empty
// while the file holds less.
inline std::vector<float> recentDiskSamples(const std::filesystem::path& file, double seconds)
{
    const auto frames = static_cast<std::streamoff>(seconds * diskRate);
    const std::streamoff frameBytes = diskChannels * sizeof(float);
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || frames <= 0) return {};
    const std::streamoff size = in.tellg() / frameBytes * frameBytes;
    if (size < frames * frameBytes) return {};
    std::vector<float> samples(static_cast<size_t>(frames * diskChannels));
    in.seekg(size - frames * frameBytes);
    in.read(reinterpret_cast<char*>(samples.data()), frames * frameBytes);
    if (!in) return {};
    return samples;
}

// The pitch of the last tenth of a second the disk audio driver wrote.
inline double recentDiskFrequency(const std::filesystem::path& file)
{
    return zeroCrossingFrequency(recentDiskSamples(file, 0.1), diskChannels, diskRate);
}

}  // namespace tone_checks
