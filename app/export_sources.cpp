/*
 * Decides which source an export is made from and finds the converted picture of a batch file by
 * building candidate names and probing them in order.
 */
#include "app/export_sources.h"

#include <system_error>

ExportFrameSource exportFrameSource(const ShownFrameState& state)
{
    if (!state.frameDisplayed) return ExportFrameSource::Picture;
    // Tested before the video, so a live source wins even while a video is open.
    if (state.liveSourceShown) return ExportFrameSource::LiveFrame;
    if (state.videoOpen && state.frameGeneration == state.playerGeneration) return ExportFrameSource::VideoFrame;
    return ExportFrameSource::Picture;
}

std::vector<std::filesystem::path> convertedPictureCandidates(const std::filesystem::path& cached)
{
    if (cached.empty()) return {};
    std::filesystem::path other = cached;
    other.replace_extension(cached.extension() == ".qoi" ? ".jpg" : ".qoi");
    return {cached, other};
}

std::filesystem::path firstExistingFile(const std::vector<std::filesystem::path>& candidates)
{
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code ec;
        // An error skips only this candidate; the next one is still tried.
        if (std::filesystem::is_regular_file(candidate, ec) && !ec) return candidate;
    }
    return {};
}
