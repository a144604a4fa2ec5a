#pragma once
// The photo depth job: a flat photo becomes a colour-plus-depth picture on
// the "nativeDepthRun" thread, one job at a time. Every start, cancel and
// reset advances the job generation; results and errors of an older
// generation are dropped by the main thread.

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <functional>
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

// Shows a status message to the user ("Loading Depth Model, Please Wait"
// while a job waits for its model); main thread. The application sets it to
// the interface's help message (app/layer_hooks.cpp).
extern std::function<void(const std::string& text)> showHelpMessageHook;

using SharedPicture = std::shared_ptr<SDL_Surface>;

// One conversion of a media item, in two reports: first its colour-plus-
// depth picture, handed over before the file is written, so that it is shown
// from memory (fileWritten false); then, once the file is complete under its
// name, the same picture again with fileWritten set (a file that could not
// be written sends no second report, and an error instead).
struct DepthResult {
    std::string path;  // the colour-plus-depth file: still to be written, or written
    int index = -1;
    uint64_t generation = 0;
    SharedPicture picture;  // only read by everyone
    bool fileWritten = false;
    bool lossless = true;  // the file decodes to exactly `picture`'s pixels
    // The file the conversion was made from: a list rebuilt meanwhile may
    // hold another file at `index`.
    std::string source;
};
// Takes every result that arrived since the last call, oldest first.
std::vector<DepthResult> takeDepthResults();

// The conversion of a media item; with preconvert set it runs in the
// background for a pre-loaded neighbour. 0 when started or adopted.
// `shown`, when given, is the item's decoded picture as prepared for the
// screen (shared and only read), which the job then need not decode again;
// without it the job takes the picture kept by keepShownPicture for the
// item, if any.
int requestDepthConversion(int index, bool preconvert, SDL_Surface* picture, SharedPicture shown = {});
// The flat picture on screen for media item `index`, kept while it is shown
// so that its conversion starts from it; null releases it. Main thread.
void keepShownPicture(int index, SharedPicture picture);
// True when the last look for the photo depth model that a conversion would
// use now (the file of the "Depth Conversion" quality in the model folder)
// found it missing, and the active catalog still cannot install it: a
// conversion asked for now would only fail the same way again. Main thread.
bool photoDepthModelKnownMissing();
// Abandons the running conversion and everything that waits for it.
void cancelDepthConversion();
// Stops all depth work and returns every converted photo to its source.
void resetDepthConversions();
// Starts the job thread after stopping a running one; 0 when it started, 1
// when it could not be created.
int startDepthConversion(const std::string& source, int kind, int index, SDL_Surface* picture,
                         SharedPicture shown = {});
// Cancels the running job, serving its GPU work until it ends, and joins it.
// The model downloads are cancelled while it ends; the super-resolution
// download may start again afterwards. Files already handed to the writer are
// still written.
void stopDepthThread();
// Abandons the colour-plus-depth files still being written (none is left
// half written) and returns once the writer is idle.
void cancelDepthFileWrites();
bool depthThreadBusy();
// The job's error, kept only while its generation is current.
void setDepthJobError(uint64_t generation, const char* message);
