#include "app/photo_depth_results.h"

#include "app/app_state.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/state_helpers.h"
#include "depth/depth_services.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_video.h>

#include <mutex>

namespace {

bool validIndex(int i)
{
    return i >= 0 && i < static_cast<int>(mediaList.size());
}

// The item at the result's index is still the file it was converted from; a
// rescan ("Force 3D Format", a new selection) may have put another file there.
bool itemOfResult(const DepthResult& result)
{
    return validIndex(result.index) && mediaList[result.index].path == result.source;
}

// A photo is shown from the handed-over picture; audio covers (the other
// items converted) are shown from the file only.
bool showsFromMemory(const MediaItem& item)
{
    return mediaKindOf(item.path) == MediaKind::Image;
}

void dropPreloaded(MediaItem& item)
{
    if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
    item.preloadedSurface = nullptr;
}

// The item names the written file from now on.
void pointAtFile(MediaItem& item, const DepthResult& result)
{
    item.loadPath = result.path;
    item.stereoFormat = stereoFormatFromName(item.loadPath);
    if (item.stereoFormat == StereoFormat::Unspecified) item.stereoFormat = StereoFormat::ColorDepth;
}

// The conversion becomes the item's: its picture (shown from memory) or, for
// an item shown from files only, its written file.
void applyDepthResultTo(MediaItem& item, const DepthResult& result)
{
    dropPreloaded(item);
    if (result.fileWritten) {
        item.convertedPicture.reset();
        pointAtFile(item, result);
    } else {
        item.convertedPicture = result.picture;
        item.stereoFormat = StereoFormat::ColorDepth;
    }
}

// A conversion of the current job generation reaches its item: a background
// one waits there, the shown item's is shown at once.
void applyConversion(const DepthResult& result)
{
    const int i = result.index;
    if (!itemOfResult(result)) {
        // The list was rebuilt under the job: the result belongs to no item,
        // and the conversion it ends waits no longer.
        if (preconvertPending && i == preconvertIndex) {
            preconvertPending = false;
            preconvertIndex = -1;
        } else {
            depthConversionBusy = false;
        }
        return;
    }
    if (preconvertPending && i == preconvertIndex) {
        if (i != currentIndex) applyDepthResultTo(mediaList[i], result);
        preconvertPending = false;
        preconvertIndex = -1;
    } else if (i == currentIndex && validIndex(i)) {
        MediaItem& item = mediaList[i];
        applyDepthResultTo(item, result);
        renderer.loading = false;
        set3DEnabled(true);
        applySourceFormat(item.stereoFormat);
        loadCurrentItem();
        itemChangePending = false;
        applyFormatRequested = true;
        depthConversionBusy = false;
        stepConversionCount = 0;
    } else if (validIndex(i)) {
        applyDepthResultTo(mediaList[i], result);
        depthConversionBusy = false;
        preconvertPending = false;
        preconvertIndex = -1;
    }
}

// The file of a picture is complete. The item that still holds that picture
// names the file from now on, whatever generation the job had: the picture
// is the item's conversion until something replaces or drops it. The
// picture itself is kept only where it saves a decode and is exactly what the
// file holds (a lossless file of an item not on screen).
void serveWrittenFile(const DepthResult& result, uint64_t generation)
{
    const int i = result.index;
    if (validIndex(i) && result.picture && mediaList[i].convertedPicture == result.picture) {
        MediaItem& item = mediaList[i];
        pointAtFile(item, result);
        if (i == currentIndex || !result.lossless) item.convertedPicture.reset();
        return;
    }
    if (result.generation == generation && validIndex(i) && !showsFromMemory(mediaList[i])) applyConversion(result);
}

}  // namespace

void servePhotoDepthResults()
{
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        generation = depthJobGeneration;
    }
    for (const DepthResult& result : takeDepthResults()) applyPhotoDepthResult(result, generation);
}

void applyPhotoDepthResult(const DepthResult& result, uint64_t generation)
{
    if (result.fileWritten) {
        serveWrittenFile(result, generation);
    } else if (result.generation == generation &&
               !(validIndex(result.index) && !showsFromMemory(mediaList[result.index]))) {
        applyConversion(result);
    }
}

void showItemAfterFailedConversion()
{
    itemChangePending = false;
    stepConversionCount = 0;
    set3DEnabled(false);
    if (!validIndex(currentIndex)) return;
    MediaItem& item = mediaList[currentIndex];
    if (renderer.itemPath != item.path) {
        // A step made the item current for its conversion and loaded
        // nothing; with 3D off it is loaded flat, under its name.
        loadCurrentItem();
        return;
    }
    applySourceFormat(item.stereoFormat);
    SDL_SetWindowTitle(renderer.window, item.fileName.c_str());
}
