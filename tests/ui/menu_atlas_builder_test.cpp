// The menu atlas worker: of several builds asked for, only the newest is
// handed over (an older one that finishes is dropped); the main thread's look
// for a finished build returns at once while the worker is held mid-fill;
// stopping it while a build runs loses no memory and lets no exception out.
#include "ui/menu_atlas_builder.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Holds every fill at its start until released, and tells which generation
// is being filled.
class FillGate {
public:
    void enter(unsigned generation)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = generation;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (up to 20 s) until the fill of `generation` has started.
    bool waitEntered(unsigned generation)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_ == generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned entered_ = 0;
    bool open_ = false;
};

// A fill that marks its atlas with the generation and makes a real surface
// (so that a build dropped or lost shows as a leak under the sanitizers).
MenuAtlasFill markingFill(FillGate& gate)
{
    return [&gate](const MenuAtlasBuildRequest& request, MenuAtlasBuildResult& result) {
        gate.enter(request.generation);
        result.packing.width = static_cast<float>(request.generation);
        result.packing.rects["3D Mode"] = {2, 2, request.pointSize, 10};
        result.surface.reset(SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ABGR8888), SurfaceDeleter{});
    };
}

// Looks for the build every few milliseconds, up to 20 s.
bool takeWithin20s(MenuAtlasBuilder& builder, MenuAtlasBuildResult& result)
{
    for (int i = 0; i < 4000; ++i) {
        if (builder.take(result)) return true;
        SDL_Delay(5);
    }
    return false;
}

std::vector<MenuAtlasText> texts(const char* text)
{
    return {{text, false}};
}

TEST(MenuAtlasBuilder, OnlyTheNewestBuildIsHandedOverAndAStaleOneIsDropped)
{
    FillGate gate;
    MenuAtlasBuilder builder(markingFill(gate));
    EXPECT_FALSE(builder.pending());
    const unsigned first = builder.request("Lato.ttf", 14, texts("a"));
    ASSERT_TRUE(gate.waitEntered(first));
    // A relayout while the first build runs: a second and a third request;
    // the second never starts, the third is filled after the first.
    const unsigned second = builder.request("Lato.ttf", 28, texts("b"));
    const unsigned third = builder.request("Lato.ttf", 52, texts("c"));
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(builder.generation(), third);
    gate.open();

    MenuAtlasBuildResult result;
    ASSERT_TRUE(takeWithin20s(builder, result));
    EXPECT_EQ(result.generation, third);
    EXPECT_EQ(result.packing.width, static_cast<float>(third)) << "the third request's fill";
    EXPECT_EQ(result.pointSize, 52);
    ASSERT_EQ(result.texts.size(), 1u);
    EXPECT_EQ(result.texts[0].text, "c");
    ASSERT_NE(result.surface, nullptr);
    EXPECT_EQ(builder.dropped(), 1u) << "the first build, finished after the newer requests";
    EXPECT_FALSE(builder.pending());
    MenuAtlasBuildResult again;
    EXPECT_FALSE(builder.take(again)) << "handed over once";
}

TEST(MenuAtlasBuilder, LookingForTheBuildNeverWaitsForTheWorker)
{
    FillGate gate;
    MenuAtlasBuilder builder(markingFill(gate));
    const unsigned generation = builder.request("Lato.ttf", 14, texts("a"));
    ASSERT_TRUE(gate.waitEntered(generation));
    // The worker is held inside its fill; a thousand frames' looks all come
    // back (were one to wait for the fill, this would never end).
    MenuAtlasBuildResult result;
    for (int frame = 0; frame < 1000; ++frame) {
        ASSERT_FALSE(builder.take(result)) << frame;
        ASSERT_TRUE(builder.pending()) << frame;
    }
    gate.open();
    ASSERT_TRUE(takeWithin20s(builder, result));
    EXPECT_EQ(result.generation, generation);
}

TEST(MenuAtlasBuilder, ABuildTakenOverByTheKeptAtlasIsDropped)
{
    FillGate gate;
    MenuAtlasBuilder builder(markingFill(gate));
    const unsigned generation = builder.request("Lato.ttf", 14, texts("a"));
    ASSERT_TRUE(gate.waitEntered(generation));
    builder.supersede();
    EXPECT_FALSE(builder.pending());
    gate.open();
    for (int i = 0; i < 4000 && builder.dropped() == 0; ++i) SDL_Delay(5);
    EXPECT_EQ(builder.dropped(), 1u);
    MenuAtlasBuildResult result;
    EXPECT_FALSE(builder.take(result));
}

TEST(MenuAtlasBuilder, StoppingWhileABuildRunsEndsCleanly)
{
    FillGate gate;
    auto builder = std::make_unique<MenuAtlasBuilder>(markingFill(gate));
    const unsigned generation = builder->request("Lato.ttf", 14, texts("a"));
    ASSERT_TRUE(gate.waitEntered(generation));
    builder->request("Lato.ttf", 14, texts("b"));  // queued behind it
    // The stop waits for the fill under way; the fill is let go from here.
    std::thread stopper([&] { builder->stop(); });
    gate.open();
    stopper.join();
    EXPECT_FALSE(builder->pending());
    MenuAtlasBuildResult result;
    EXPECT_FALSE(builder->take(result)) << "nothing is handed over after the stop";
    builder.reset();  // a second stop in the destructor
}

TEST(MenuAtlasBuilder, AFillThatThrowsGivesABuildWithoutAnAtlas)
{
    MenuAtlasBuilder builder([](const MenuAtlasBuildRequest& request, MenuAtlasBuildResult& result) {
        result.surface.reset(SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ABGR8888), SurfaceDeleter{});
        if (request.pointSize > 20) throw std::runtime_error("no font");
    });
    builder.request("Lato.ttf", 52, texts("a"));
    MenuAtlasBuildResult result;
    ASSERT_TRUE(takeWithin20s(builder, result));
    EXPECT_EQ(result.surface, nullptr);
    // The worker lives on and builds the next one.
    builder.request("Lato.ttf", 14, texts("a"));
    ASSERT_TRUE(takeWithin20s(builder, result));
    EXPECT_NE(result.surface, nullptr);
}

}  // namespace
