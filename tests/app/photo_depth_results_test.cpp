// A conversion's result reaches the item it was made for, and only that item:
// a list rebuilt while the job ran may hold another file at its index.
#include "app/app_state.h"
#include "app/media_list.h"
#include "app/photo_depth_results.h"
#include "depth/photo_depth_job.h"
#include "render/image_loader.h"

#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

namespace {

// Checks how a finished depth conversion is handed back to the global media list. SetUp fills that
// list with three flat items and idle conversion flags, resultFor builds a finished result by
// hand, and the tests pass it to applyPhotoDepthResult and read the items and flags back. A result
// carries an index and a source path, and its picture is taken only where the item at that index
// has that path; the conversion counts as over either way. The state is global, so TearDown
// empties it again.
class PhotoDepthResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearMediaList();
        for (const char* name : {"/photos/a.png", "/photos/b.png", "/photos/c.png"}) {
            mediaList.push_back(makeMediaItem(name));
            mediaList.back().stereoFormat = 0;
        }
        currentIndex = 0;
        depthConversionBusy = false;
        preconvertPending = false;
        preconvertIndex = -1;
    }

    void TearDown() override
    {
        clearMediaList();
        currentIndex = -1;
        depthConversionBusy = false;
        preconvertPending = false;
        preconvertIndex = -1;
    }

    static DepthResult resultFor(int index, const std::string& source)
    {
        DepthResult result;
        result.path = "/runtime/b_rgbd.qoi";
        result.index = index;
        // The same 7 is passed to applyPhotoDepthResult by both tests, so the source path is what
        // tells an accepted result from a rejected one.
        result.generation = 7;
        result.picture = makeSharedSurface(SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_ABGR8888));
        result.source = source;
        return result;
    }
};

TEST_F(PhotoDepthResults, ABackgroundConversionReachesOnlyTheFileItWasMadeFrom)
{
    struct Case {
        const char* what;
        const char* source;
        bool applied;
    };
    const Case cases[] = {
        {"the same file at its index", "/photos/b.png", true},
        {"the list was rebuilt from another folder", "/elsewhere/b.png", false},
        {"another file now at that index", "/photos/a.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run by hand for every case because the list is global: the accepted case leaves a
        // picture and stereo format 2 on item 1, and the rejecting cases after it would find them
        // there.
        SetUp();
        preconvertPending = true;
        preconvertIndex = 1;
        const DepthResult result = resultFor(1, c.source);
        applyPhotoDepthResult(result, 7);
        const MediaItem& item = mediaList[1];
        EXPECT_EQ(item.convertedPicture == result.picture, c.applied);
        EXPECT_EQ(item.stereoFormat, c.applied ? 2 : 0);
        // Holds for the accepted case too, although the result names a file of its own: taking the
        // picture does not redirect the item to that file.
        EXPECT_EQ(item.loadPath, item.path);
        // Either way the background conversion is over.
        EXPECT_FALSE(preconvertPending);
        EXPECT_EQ(preconvertIndex, -1);
    }
}

TEST_F(PhotoDepthResults, AConversionOfAFileNoLongerListedEndsWithoutTouchingTheList)
{
    depthConversionBusy = true;
    // Index 2 exists in the list and holds c.png, so a check of the index alone would let this
    // result through.
    const DepthResult result = resultFor(2, "/old/list/z.png");
    applyPhotoDepthResult(result, 7);
    for (const MediaItem& item : mediaList) {
        EXPECT_EQ(item.convertedPicture, nullptr) << item.path;
        EXPECT_EQ(item.stereoFormat, 0) << item.path;
    }
    EXPECT_FALSE(depthConversionBusy);

    // Its file report names nothing either.
    DepthResult written = result;
    written.fileWritten = true;
    applyPhotoDepthResult(written, 7);
    for (const MediaItem& item : mediaList) EXPECT_EQ(item.loadPath, item.path) << item.path;
}

}  // namespace
