/*
 * Turns the measured length of one frame-loop step into at most one session-log warning.
 * noteDiscStep compares the length with the limit first; only for a stall does it call the
 * snapshot callback and pass the result to the text builder, so an ordinary step costs one
 * comparison.
 */
#include "app/disc_stall.h"

#include "common/session_log.h"

#include <fmt/format.h>

namespace {
constexpr uint64_t kStallNs = 100000000;
}

bool isDiscStall(uint64_t durationNs) { return durationNs > kStallNs; }

const char* discStallEvent(DiscStallStep step)
{
    return step == DiscStallStep::Render ? "disc_render_stall" : "disc_video_tick_stall";
}

std::string discStallDetails(DiscStallStep step, uint64_t durationNs, const DiscStallSnapshot& snapshot)
{
    // Both conversions drop the fraction: 100900000 ns is a stall but is logged as 100 ms, and
    // 0.0459 s of sound as 45.
    const uint64_t ms = durationNs / 1000000;
    const auto audioMs = static_cast<int64_t>(snapshot.queuedAudioSeconds * 1000);
    if (step == DiscStallStep::Render) {
        return fmt::format("duration_ms={} media_time={:.3f} lenticular={} queued_frames={} audio_buffer_ms={}", ms,
                           snapshot.mediaTime, snapshot.lenticular ? 1 : 0, snapshot.queuedFrames, audioMs);
    }
    return fmt::format("duration_ms={} media_time={:.3f} queued_frames={} audio_buffer_ms={}", ms, snapshot.mediaTime,
                       snapshot.queuedFrames, audioMs);
}

void noteDiscStep(DiscStallStep step, uint64_t durationNs, const std::function<DiscStallSnapshot()>& snapshot)
{
    if (!isDiscStall(durationNs)) return;
    SessionLog::write("WARN", discStallEvent(step), discStallDetails(step, durationNs, snapshot()));
}
