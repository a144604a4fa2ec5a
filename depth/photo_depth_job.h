#pragma once
// The photo depth job: a flat photo becomes a colour-plus-depth picture on
// the "nativeDepthRun" thread, one job at a time. Every start, cancel and
// reset advances the job generation; results and errors of an older
// generation are dropped by the main thread.

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DepthEstimator;

// Job kinds.
inline constexpr int depthJobFolder = 1;  // every picture of a folder, for a batch export
inline constexpr int depthJobItem = 2;    // one media item

// Set by the depth thread when a job of the current generation fails, with
// the text to show; the main thread takes it with an atomic exchange.
extern std::atomic<bool> depthFailed;
extern std::string depthErrorMessage;  // guarded by depthJobMutex
extern uint64_t depthJobGeneration;    // guarded by depthJobMutex
extern std::mutex depthJobMutex;
// The photo depth model holder, one for the whole run.
extern DepthEstimator photoDepthEstimator;
extern std::atomic<bool> photoDepthModelLoaded;

struct SurfaceDestroyer {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using OwnedSurface = std::unique_ptr<SDL_Surface, SurfaceDestroyer>;

// One finished conversion of a media item.
struct DepthResult {
    std::string path;  // the colour-plus-depth file written
    int index = -1;
    uint64_t generation = 0;
    // The picture written, when decoding the file again would give exactly
    // these pixels (a lossless file): showing it then needs no decode.
    OwnedSurface picture;
};
// Takes every result that arrived since the last call, oldest first.
std::vector<DepthResult> takeDepthResults();

// The conversion of a media item; with preconvert set it runs in the
// background for a pre-loaded neighbour. 0 when started or adopted.
int requestDepthConversion(int index, bool preconvert, SDL_Surface* picture);
// Abandons the running conversion and everything that waits for it.
void cancelDepthConversion();
// Stops all depth work and returns every converted photo to its source.
void resetDepthConversions();
// Starts the job thread after stopping a running one; 0 when it started, 1
// when it could not be created.
int startDepthConversion(const std::string& source, int kind, int index, SDL_Surface* picture);
// Cancels the running job, serving its GPU work until it ends, and joins it.
// The model downloads are cancelled while it ends; the super-resolution
// download may start again afterwards.
void stopDepthThread();
bool depthThreadBusy();
// The job's error, kept only while its generation is current.
void setDepthJobError(uint64_t generation, const char* message);
