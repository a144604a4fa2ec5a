#pragma once
// The preview probe of one disc title: FFmpeg reads the title's byte stream
// from its reader through custom I/O whose every read gives up at a deadline
// or a stop request, finds the stream's video and audio tracks, and decodes
// a picture from about a tenth into the title, 480 pixels wide.

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVIOContext;

// What the probe needs of a disc reader whose title is current.
struct DiscPreviewSource {
    // A seekable I/O context over the title with `read` as its read callback
    // and the reader as its opaque pointer; null on failure.
    std::function<AVIOContext*(int bufferSize)> createAvioContext;
    int (*read)(void* reader, uint8_t* buffer, int size) = nullptr;
    void* reader = nullptr;
    int bufferSize = 0;
    const char* inputFormat = "";  // "mpegts" or "mpeg"
    std::function<bool(double seconds)> seekTime;
    std::function<int64_t()> tell;
};

// What a probe learnt of the title.
struct DiscPreviewResult {
    std::shared_ptr<SDL_Surface> preview;  // RGBA byte order, 480 wide; null when none
    bool streamsRead = false;              // the fields below were read from the stream
    std::string title;                     // the stream's own title tag; empty when none
    int audioTrackCount = 0;
    bool commentary = false;
    std::vector<std::string> audioLanguages;  // neither empty nor "und", first appearance first
};

struct DiscPreviewLimits {
    std::chrono::steady_clock::duration timeout = std::chrono::seconds(8);
    int maxPackets = 6000;
};

// Probes the current title of `source`, `duration` seconds long. Ends early,
// with whatever it has, when `cancel` is set or the deadline passes.
DiscPreviewResult probeDiscTitlePreview(const DiscPreviewSource& source, double duration,
                                        const std::atomic<bool>& cancel, const DiscPreviewLimits& limits = {});
