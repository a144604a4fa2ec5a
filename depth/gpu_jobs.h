#pragma once
// GPU work for the depth conversion, done on the main thread, and the picture
// steps of a photo conversion.
//
// Only the main thread may use the GPU. A worker that needs a colour or depth
// upscale posts a GpuJobRequest into a single slot and sleeps until the main
// thread, which calls serviceGpuJob once per frame (and while it waits for the
// depth thread to stop), has done the pass. On the main thread the passes run
// directly.
//
// Threads: the hand-off mutex guards the pending slot and each request's
// `result` and `done`; one worker ("nativeDepthRun") posts, one request at a
// time. Super-resolution is serialised by a mutex of its own, held across the
// model's download and load and across each run; the depth thread and the
// pre-load thread call superResolveImage, the main thread never does.
//
// Every picture made here is ABGR8888 and belongs to the caller.

#include "depth/depth_map.h"

#include <SDL3/SDL_surface.h>

#include <string>

// A worker's request for one GPU pass; lives on the worker's stack until `done`.
struct GpuJobRequest {
    SDL_Surface* input = nullptr;  // colour picture, or the grey depth picture when `guide` is set; not owned
    SDL_Surface* guide = nullptr;  // colour picture guiding a depth upscale; null: colour upscale; not owned
    int width = 0;                 // target size in pixels
    int height = 0;
    SDL_Surface* result = nullptr;  // made by the main thread, null on failure; the requester's once `done`
    bool done = false;              // set under the hand-off mutex when `result` is final
    // When the pass began and ended (SDL_GetTicksNS), set by the main thread,
    // for the worker's record of how long it waited.
    uint64_t startedNs = 0;
    uint64_t endedNs = 0;
};

// `input` resampled to width x height on the GPU: the guided depth upscale
// when `guide` is given, else the colour upscale. From a worker the call waits
// until the main thread has served it. Null for a null input (at once, without
// posting) or when the pass fails.
SDL_Surface* runOnMainThread(SDL_Surface* input, int width, int height, SDL_Surface* guide = nullptr);

// Runs the pass a worker waits for, if any; true when it ran one. Main
// thread only.
bool serviceGpuJob();

// The colour-plus-depth picture, 2 x width by height: `colour` upscaled to
// width x height on the GPU on the left, the first width x height pixels of
// `depth` (already at the target size, ABGR8888) on the right. Null when the
// colour pass fails ("GPU color upscale failed." logged) or an input is unusable.
SDL_Surface* makeRgbdImage(SDL_Surface* colour, SDL_Surface* depth, int width, int height);

// The CPU half of makeRgbdImage: row y is row y of `colour` followed by row y
// of `depth`, width pixels of each (both ABGR8888, at least width x height).
SDL_Surface* composeRgbdImage(SDL_Surface* colour, SDL_Surface* depth, int width, int height);

// The grey depth picture of `map` at width x height: normalised, cleaned at
// model resolution by the edge-aware weighted median guided by `colour`, then
// upscaled on the GPU with `colour` as the guide. Null for an unusable map, a
// null colour picture or a non-positive target (silently), or when the GPU
// pass fails ("GPU depth upscale failed." logged).
SDL_Surface* makeDepthImage(const DepthMap& map, SDL_Surface* colour, int width, int height);

// The depth map as a grey, opaque ABGR8888 picture at model resolution, the
// step before the GPU upscale of makeDepthImage. Null on the same inputs.
SDL_Surface* makeModelDepthPicture(const DepthMap& map, SDL_Surface* colour);

// The picture to use from now on: the same picture, or (for a picture whose
// larger side is at most 720 pixels and that is not colour plus depth) a new
// one enlarged by the super-resolution model, in which case the given picture
// has been destroyed. The model is fetched and loaded on the first picture
// that needs it; a failed attempt is not repeated in this run, but one that a
// stop cancelled is tried again by a later picture. Null only for null.
// Workers only: the call may wait for the model's download and run, and for
// another worker's use of it.
SDL_Surface* superResolveImage(SDL_Surface* picture, int format);
// Whether superResolveImage would give a picture of this size to the model
// (its larger side is at most 720 pixels).
bool pictureWantsSuperResolution(int width, int height);

// Releases the super-resolution model (at shut-down, after the depth thread
// has stopped).
void unloadSuperResolution();

// The picture upscaled to the chosen upscale resolution (upscaleTargetSize);
// the given picture is then destroyed. The same picture when it already has
// that size or the pass fails; null only for null. Any thread: from a worker
// the pass is handed to the main thread.
SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture);
// The same for a worker, with the "Upscale Resolution" text the main thread
// read when it started the work.
SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture, const std::string& resolutionText);
// The same, except that with `keepSource` the given picture is not destroyed
// when an upscale is made: the upscale takes it along (it is freed with the
// upscale) for sourceOfUpscaled.
SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture, const std::string& resolutionText, bool keepSource);
// The picture an upscale kept (owned by the upscale; only read), else null.
SDL_Surface* sourceOfUpscaled(SDL_Surface* upscaled);
// Whether `picture` is an upscale that upscaleImageOnGpu made (it marks them),
// rather than a decoded (and perhaps super-resolved) picture. Only reads.
bool isUpscaledPicture(SDL_Surface* picture);
