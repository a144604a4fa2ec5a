#include "depth/video_depth_processor.h"

#include "player/video_frame.h"

// The worker is not part of this build yet: the processor never starts and
// says so through its error text.

VideoDepthProcessor::~VideoDepthProcessor() { stop(); }

bool VideoDepthProcessor::start(const VideoDepthOptions&)
{
    std::lock_guard<std::mutex> lock(inputMutex);
    error = "Could not start video depth inference: not available in this build.";
    return false;
}

void VideoDepthProcessor::stop() { active = false; }
void VideoDepthProcessor::reset() {}
void VideoDepthProcessor::submit(const std::shared_ptr<VideoFrame>&) {}

std::unique_ptr<VideoDepthResult> VideoDepthProcessor::takeResult()
{
    std::lock_guard<std::mutex> lock(inputMutex);
    return std::move(published);
}

std::string VideoDepthProcessor::takeError()
{
    std::lock_guard<std::mutex> lock(inputMutex);
    return std::move(error);
}

void VideoDepthProcessor::run() {}

VideoDepthResult normalizeVideoDepth(VideoDepthProcessor&, const DepthMap&, const VideoFrame&) { return {}; }
