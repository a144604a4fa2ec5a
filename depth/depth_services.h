#pragma once
// What the application asks of the photo and video depth conversion.
//
// The depth model and its runtime session come with the depth estimator;
// until then a requested conversion cannot start: it reports "Could Not
// Start Depth Conversion" and leaves nothing busy, and the video depth
// processor never becomes active.

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VideoFrame;

#include "depth/depth_images.h"
#include "depth/gpu_jobs.h"

// Stops all photo depth work and returns converted items to their pictures.
void resetDepthConversions();
// Releases the photo depth and super-resolution models.
void unloadDepthModels();

// ---- Photo depth jobs ----
// Set by the depth thread when a job fails, with the text to show.
extern std::atomic<bool> depthFailed;
extern std::string depthErrorMessage;
// Advanced by every cancel; results of an older generation are dropped.
extern uint64_t depthJobGeneration;
extern std::mutex depthJobMutex;

// One finished photo conversion: the colour-plus-depth picture written for
// the media item at index, by the job of that generation.
struct DepthResult {
    std::string path;
    int index = -1;
    uint64_t generation = 0;
};
// Takes every result that arrived since the last call, oldest first.
std::vector<DepthResult> takeDepthResults();

// Starts (or adopts the pre-conversion of) the depth job of a media item.
// With preconvert false it marks the conversion busy. 0 when it started.
int requestDepthConversion(int index, bool preconvert, SDL_Surface* picture);
// Cancels the running conversion and the state that waits for it.
void cancelDepthConversion();
// Starts the depth thread for a source (kind 1 = a folder batch); 0 when it
// started, 1 when not (then it shows "Could Not Start Depth Conversion").
int startDepthConversion(const std::string& source, int kind, int index, SDL_Surface* picture);
// Cancels and joins the depth thread; safe when none runs.
void stopDepthThread();
bool depthThreadBusy();

// ---- Video depth ----
class VideoDepthProcessor {
public:
    bool isActive() const { return active_; }
    void reset() {}
    void stop() { active_ = false; }
    void submit(const std::shared_ptr<VideoFrame>&) {}

private:
    bool active_ = false;
};
extern VideoDepthProcessor videoDepthProcessor;
// Starts depth maps for the open flat video or live source; false when
// nothing suitable is open or the processor cannot start.
bool startVideoDepth(bool keepDepthView);
// Per-frame intake of video depth results.
void pollVideoDepth();

// ---- Model downloads ----
struct ModelDownloadProgress {
    std::atomic<bool> downloading{false};
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> downloadCount{0};  // changes with every new download
    std::atomic<uint64_t> downloadedBytes{0};
    std::atomic<uint64_t> totalBytes{0};  // 0: unknown
};
extern ModelDownloadProgress depthModelDownload;
extern ModelDownloadProgress videoDepthModelDownload;
extern ModelDownloadProgress superResolutionModelDownload;
// True while any model download runs.
bool modelDownloadActive();
