// The off-screen GPU upscales and the depth-conversion steps built on them,
// on the real device: the Lanczos colour upscale, the colour-guided depth
// upscale, the depth picture of a depth map, the colour-plus-depth picture,
// and the hand-off of GPU work from a worker thread to the main thread.
// The renderer is brought up by the GpuEnvironment of gpu_fixture.h.
#include "surface_helpers.h"
#include "gpu_fixture.h"

#include "app/app_state.h"
#include "depth/gpu_jobs.h"
#include "render/gpu_upscale.h"

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A w x h ABGR8888 picture coloured by f(x, y). Without padding SDL owns the
// pixels (so the code under test may destroy it); with padding the rows are
// `padding` bytes longer, in a buffer that destroyPicture frees.
SDL_Surface* makePicture(int w, int h, const std::function<Rgb(int, int)>& f, int padding = 0)
{
    SDL_Surface* s = nullptr;
    if (padding == 0) {
        s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    } else {
        const int pitch = w * 4 + padding;
        auto* pixels = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(pitch) * h));
        SDL_memset(pixels, 0x7F, static_cast<size_t>(pitch) * h);
        s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, pixels, pitch);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = f(x, y);
            Uint8* p = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch + static_cast<size_t>(x) * 4;
            p[0] = static_cast<Uint8>(c[0]);
            p[1] = static_cast<Uint8>(c[1]);
            p[2] = static_cast<Uint8>(c[2]);
            p[3] = 255;
        }
    }
    return s;
}


// Owns a surface made by the code under test.
struct Result {
    SDL_Surface* s = nullptr;
    explicit Result(SDL_Surface* surface) : s(surface) {}
    ~Result() { SDL_DestroySurface(s); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

int alphaAt(SDL_Surface* s, int x, int y)
{
    Uint8 r, g, b, a;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return a;
}

bool samePixels(SDL_Surface* a, SDL_Surface* b, int ax, int bx, int width)
{
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixelAt(a, ax + x, y) != pixelAt(b, bx + x, y)) return false;
        }
    }
    return true;
}

const Rgb red{220, 40, 30}, green{30, 200, 60}, blue{40, 50, 210}, yellow{230, 220, 40};

// Four flat quadrants: red top-left, green top-right, blue bottom-left, yellow bottom-right.
Rgb quadrant(int x, int y, int w, int h)
{
    if (y < h / 2) return x < w / 2 ? red : green;
    return x < w / 2 ? blue : yellow;
}

TEST(GpuUpscale, ColourUpscaleKeepsFlatAreasAndOrientationAndStaysSharp)
{
    for (int padding : {0, 12}) {
        SCOPED_TRACE("row padding " + std::to_string(padding));
        SDL_Surface* source = makePicture(16, 8, [](int x, int y) { return quadrant(x, y, 16, 8); }, padding);
        Result out(upscaleColorOnGpu(&renderer, source, 64, 32));
        destroyPicture(source);
        ASSERT_NE(out.s, nullptr) << SDL_GetError();
        EXPECT_EQ(out.s->w, 64);
        EXPECT_EQ(out.s->h, 32);
        EXPECT_EQ(out.s->format, SDL_PIXELFORMAT_ABGR8888);

        // Quadrant interiors, at least the kernel radius (3 source texels, 12
        // pixels) away from the edges.
        const struct {
            int x, y;
            Rgb want;
        } flat[] = {{4, 4, red}, {59, 4, green}, {4, 27, blue}, {59, 27, yellow}, {8, 2, red}, {56, 29, yellow}};
        for (const auto& f : flat) {
            EXPECT_TRUE(near(pixelAt(out.s, f.x, f.y), f.want, 2))
                << f.x << "," << f.y << " " << describe(pixelAt(out.s, f.x, f.y));
        }
        EXPECT_EQ(alphaAt(out.s, 30, 10), 255);

        // Across the red | green edge (x = 32) on row 4 the red channel goes
        // from 220 to 30 (10% to 90% of the way) within one source texel
        // (4 pixels); a kernel scaled wrongly would smear it over many.
        int inTransition = 0;
        for (int x = 16; x < 48; ++x) {
            const int r = pixelAt(out.s, x, 4)[0];
            if (r < 220 - 19 && r > 30 + 19) ++inTransition;
        }
        EXPECT_GE(inTransition, 1);
        EXPECT_LE(inTransition, 4) << "the edge is smeared";
        EXPECT_TRUE(near(pixelAt(out.s, 28, 4), red, 24)) << describe(pixelAt(out.s, 28, 4));
        EXPECT_TRUE(near(pixelAt(out.s, 35, 4), green, 24)) << describe(pixelAt(out.s, 35, 4));
    }
}

// Reductions widen the kernel beyond 6 x 6 source texels: 1.25x, 2x, 3x and 4x.
TEST(GpuUpscale, ColourReductionsKeepEdgesInPlaceAndTreatRowsAsColumns)
{
    for (const int side : {38, 24, 16, 12}) {
        SCOPED_TRACE("48 x 48 -> " + std::to_string(side) + " x " + std::to_string(side));
        // Edges on the picture's middle lines, which the target's middle lines keep.
        SDL_Surface* source = makePicture(48, 48, [](int x, int y) { return quadrant(x, y, 48, 48); });
        Result out(upscaleColorOnGpu(&renderer, source, side, side));
        destroyPicture(source);
        ASSERT_NE(out.s, nullptr) << SDL_GetError();
        EXPECT_TRUE(near(pixelAt(out.s, 0, 0), red, 2)) << describe(pixelAt(out.s, 0, 0));
        const Rgb corner = pixelAt(out.s, side - 1, side - 1);
        EXPECT_TRUE(near(corner, yellow, 2)) << describe(corner);
        int translucent = 0;  // an opaque picture's weights normalised to one keep it opaque
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) translucent += alphaAt(out.s, x, y) != 255;
        }
        EXPECT_EQ(translucent, 0);
        // Across each edge the two pixels beside it are mirror images: as far
        // towards one colour as the other is towards the other one.
        const int m = side / 2;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixelAt(out.s, m - 1, 0)[c] + pixelAt(out.s, m, 0)[c], red[c] + green[c], 3) << "left | right";
            EXPECT_NEAR(pixelAt(out.s, 0, m - 1)[c] + pixelAt(out.s, 0, m)[c], red[c] + blue[c], 3) << "top | bottom";
        }

        // A busy picture and its transpose give transposed results.
        const auto busy = [](int x, int y) {
            const unsigned v = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u);
            return Rgb{static_cast<int>(v % 251), static_cast<int>((v >> 8) % 241), static_cast<int>((v >> 16) % 239)};
        };
        SDL_Surface* picture = makePicture(48, 48, busy);
        SDL_Surface* transposed = makePicture(48, 48, [&](int x, int y) { return busy(y, x); });
        Result a(upscaleColorOnGpu(&renderer, picture, side, side));
        Result b(upscaleColorOnGpu(&renderer, transposed, side, side));
        destroyPicture(picture);
        destroyPicture(transposed);
        ASSERT_NE(a.s, nullptr);
        ASSERT_NE(b.s, nullptr);
        int differing = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (!near(pixelAt(a.s, x, y), pixelAt(b.s, y, x), 1)) ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "rows are not filtered as columns are";
    }
}

// A depth conversion skips the colour pass when the colour picture is at the
// target size already: the pass would give back the very same pixels.
TEST(GpuUpscale, AColourPassToThePicturesOwnSizeGivesItsPixelsBack)
{
    uint32_t seed = 12345;
    const auto noise = [&seed](int, int) {
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>(seed >> 24);
        };
        return Rgb{next(), next(), next()};
    };
    for (const auto& [w, h] : {std::pair{97, 61}, std::pair{640, 480}}) {
        SDL_Surface* picture = makePicture(w, h, noise);
        Result same(upscaleColorOnGpu(&renderer, picture, w, h));
        ASSERT_NE(same.s, nullptr);
        EXPECT_TRUE(samePixels(same.s, picture, 0, 0, w)) << w << "x" << h;
        destroyPicture(picture);
    }
}

TEST(GpuUpscale, WithoutTheLanczosPipelineAColourUpscaleStillComesBack)
{
    SDL_Surface* source = makePicture(16, 8, [](int x, int y) { return quadrant(x, y, 16, 8); });
    SDL_GPUGraphicsPipeline* const saved = lanczosPipeline;
    lanczosPipeline = nullptr;  // the linear blit stands in
    Result out(upscaleColorOnGpu(&renderer, source, 48, 24));
    lanczosPipeline = saved;
    destroyPicture(source);
    ASSERT_NE(out.s, nullptr) << SDL_GetError();
    EXPECT_EQ(out.s->w, 48);
    EXPECT_EQ(out.s->h, 24);
    EXPECT_TRUE(near(pixelAt(out.s, 3, 3), red, 2)) << describe(pixelAt(out.s, 3, 3));
    EXPECT_TRUE(near(pixelAt(out.s, 44, 20), yellow, 2)) << describe(pixelAt(out.s, 44, 20));
}

TEST(GpuUpscale, RefusesInputsItCannotUse)
{
    SDL_Surface* good = makePicture(4, 4, [](int, int) { return red; });
    SDL_Surface* rgb = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_RGB24);
    SDL_Surface* argb = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(upscaleColorOnGpu(&renderer, nullptr, 8, 8), nullptr);
    EXPECT_EQ(upscaleColorOnGpu(&renderer, rgb, 8, 8), nullptr);
    EXPECT_EQ(upscaleColorOnGpu(&renderer, argb, 8, 8), nullptr);
    EXPECT_EQ(upscaleColorOnGpu(&renderer, good, 0, 8), nullptr);
    EXPECT_EQ(upscaleColorOnGpu(&renderer, good, 8, -1), nullptr);
    EXPECT_EQ(upscaleColorOnGpu(nullptr, good, 8, 8), nullptr);
    EXPECT_EQ(upscaleDepthOnGpu(&renderer, nullptr, good, 8, 8), nullptr);
    EXPECT_EQ(upscaleDepthOnGpu(&renderer, good, nullptr, 8, 8), nullptr);
    EXPECT_EQ(upscaleDepthOnGpu(&renderer, good, argb, 8, 8), nullptr);
    EXPECT_EQ(upscaleDepthOnGpu(&renderer, good, good, 8, 0), nullptr);
    SDL_DestroySurface(rgb);
    SDL_DestroySurface(argb);
    destroyPicture(good);
}

// Guide 64 x 16: dark left of x = 32, light from it. Depth 16 x 4 (a texel per
// 4 target pixels): `low` left of texel 8, `high` from it, so the depth step
// lies on the colour edge.
struct AlignedStep {
    SDL_Surface* guide = makePicture(64, 16, [](int x, int) { return x < 32 ? Rgb{30, 40, 50} : Rgb{220, 210, 200}; });
    SDL_Surface* depth = makePicture(16, 4, [](int x, int) { return x < 8 ? Rgb{50, 50, 50} : Rgb{200, 200, 200}; });
    ~AlignedStep()
    {
        destroyPicture(guide);
        destroyPicture(depth);
    }
};

TEST(GpuUpscale, GuidedDepthStepStaysOnTheColourEdgeGreyAndOpaque)
{
    // A dark | light guide and a 50 | 200 depth map, both split in the
    // middle, across (left | right) or along (top | bottom) the rows.
    struct Case {
        const char* name;
        int guideWidth, guideHeight, depthWidth, depthHeight, width, height;
        bool stacked;
        bool sharp;  // the guide resolves the edge at the target's pixels
    } const cases[] = {
        {"guide of the target's size", 64, 16, 16, 4, 64, 16, false, true},
        {"top | bottom", 16, 64, 4, 16, 16, 64, true, true},
        {"5 guide pixels a depth texel", 80, 20, 16, 4, 64, 16, false, true},
        {"depth map not square to the guide", 64, 16, 8, 8, 64, 16, false, true},
        {"guide smaller than the depth map", 8, 2, 16, 4, 64, 16, false, false},
    };
    const Rgb dark{30, 40, 50}, light{220, 210, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto secondHalf = [&](int x, int y, int w, int h) { return c.stacked ? y >= h / 2 : x >= w / 2; };
        SDL_Surface* guide = makePicture(c.guideWidth, c.guideHeight, [&](int x, int y) {
            return secondHalf(x, y, c.guideWidth, c.guideHeight) ? light : dark;
        });
        SDL_Surface* depth = makePicture(c.depthWidth, c.depthHeight, [&](int x, int y) {
            return secondHalf(x, y, c.depthWidth, c.depthHeight) ? Rgb{200, 200, 200} : Rgb{50, 50, 50};
        });
        Result out(upscaleDepthOnGpu(&renderer, guide, depth, c.width, c.height));
        destroyPicture(guide);
        destroyPicture(depth);
        ASSERT_NE(out.s, nullptr) << SDL_GetError();
        ASSERT_EQ(out.s->w, c.width);
        ASSERT_EQ(out.s->h, c.height);

        const int length = c.stacked ? c.height : c.width;  // across the edge
        const int breadth = c.stacked ? c.width : c.height;
        for (int line : {0, breadth / 2 - 1, breadth - 1}) {
            // Depth at position i across the edge on this line.
            const auto at = [&](int i) { return c.stacked ? pixelAt(out.s, line, i) : pixelAt(out.s, i, line); };
            for (int i = 0; i < length; ++i) {
                const Rgb p = at(i);
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2])
                    << "not grey at " << i << " on line " << line << " " << describe(p);
                ASSERT_EQ(c.stacked ? alphaAt(out.s, line, i) : alphaAt(out.s, i, line), 255);
            }
            // Plain bilinear upscaling would give about 106 and 144 on the
            // two pixels beside the edge; guided, each keeps the depth of its side.
            if (c.sharp) {
                EXPECT_NEAR(at(length / 2 - 1)[0], 50, 12) << "line " << line;
                EXPECT_NEAR(at(length / 2)[0], 200, 12) << "line " << line;
            }
            EXPECT_NEAR(at(4)[0], 50, 2) << "line " << line;
            EXPECT_NEAR(at(length - 4)[0], 200, 2) << "line " << line;
        }
    }
}

TEST(DepthImageOnGpu, NormalisedRefinedAndUpscaledWithItsEdgeOnTheColourEdge)
{
    // Model output 3 left of column 8 of a 16 x 8 map, 9 from it; the colour
    // picture (48 x 24) changes colour at the same place.
    SDL_Surface* colour = makePicture(48, 24, [](int x, int) { return x < 24 ? Rgb{20, 30, 40} : Rgb{200, 190, 170}; });
    DepthMap map;
    map.width = 16;
    map.height = 8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) map.values.push_back(x < 8 ? 3.0f : 9.0f);
    }
    Result out(makeDepthImage(map, colour, 96, 48));
    ASSERT_NE(out.s, nullptr);
    EXPECT_EQ(out.s->w, 96);
    EXPECT_EQ(out.s->h, 48);
    for (int y : {2, 24, 45}) {
        EXPECT_NEAR(pixelAt(out.s, 10, y)[0], 0, 2) << "smallest output is black";
        EXPECT_NEAR(pixelAt(out.s, 85, y)[0], 255, 2) << "largest output is white";
        EXPECT_LT(pixelAt(out.s, 47, y)[0], 30) << "left of the colour edge";
        EXPECT_GT(pixelAt(out.s, 48, y)[0], 225) << "right of the colour edge";
    }

    const DepthMap flat{std::vector<float>(128, 0.5f), 16, 8};
    Result black(makeDepthImage(flat, colour, 32, 16));
    ASSERT_NE(black.s, nullptr);
    EXPECT_TRUE(near(pixelAt(black.s, 20, 9), {0, 0, 0}, 1)) << "a flat map gives a black picture";
    destroyPicture(colour);
}

TEST(RgbdImageOnGpu, UpscaledColourLeftAndTheDepthPictureRight)
{
    SDL_Surface* colour = makePicture(16, 8, [](int x, int y) { return quadrant(x, y, 16, 8); });
    SDL_Surface* depth = makePicture(32, 16, [](int x, int y) {
        const int v = x * 8 + y;
        return Rgb{v, v, v};
    });
    Result out(makeRgbdImage(colour, depth, 32, 16));
    ASSERT_NE(out.s, nullptr);
    EXPECT_EQ(out.s->w, 64);
    EXPECT_EQ(out.s->h, 16);
    Result direct(upscaleColorOnGpu(&renderer, colour, 32, 16));
    ASSERT_NE(direct.s, nullptr);
    EXPECT_TRUE(samePixels(out.s, direct.s, 0, 0, 32)) << "left half is the colour upscale";
    EXPECT_TRUE(samePixels(out.s, depth, 32, 0, 32)) << "right half is the depth picture";
    EXPECT_TRUE(near(pixelAt(out.s, 2, 2), red, 2));
    EXPECT_TRUE(near(pixelAt(out.s, 29, 13), yellow, 2));
    destroyPicture(colour);
    destroyPicture(depth);
}

// Runs `work` on a worker thread while the main thread serves GPU jobs, as
// the frame loop does once per frame.
SDL_Surface* onWorker(const std::function<SDL_Surface*()>& work)
{
    auto worker = std::async(std::launch::async, work);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (worker.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        serviceGpuJob();
    }
    if (worker.wait_for(0s) != std::future_status::ready) {
        ADD_FAILURE() << "the worker's GPU job was never served";
        return nullptr;  // the future's destructor still waits; the test hangs visibly
    }
    return worker.get();
}

TEST(GpuJobsOnGpu, WorkerPassesAreDoneByTheMainThreadWithTheSameResult)
{
    ASSERT_TRUE(SDL_IsMainThread());
    AlignedStep step;
    Result colour(onWorker([&] { return runOnMainThread(step.guide, 32, 8, nullptr); }));
    Result colourDirect(runOnMainThread(step.guide, 32, 8, nullptr));
    ASSERT_NE(colour.s, nullptr);
    ASSERT_NE(colourDirect.s, nullptr);
    EXPECT_EQ(colour.s->w, 32);
    EXPECT_TRUE(samePixels(colour.s, colourDirect.s, 0, 0, 32));

    Result depth(onWorker([&] { return runOnMainThread(step.depth, 64, 16, step.guide); }));
    Result depthDirect(upscaleDepthOnGpu(&renderer, step.guide, step.depth, 64, 16));
    ASSERT_NE(depth.s, nullptr);
    ASSERT_NE(depthDirect.s, nullptr);
    EXPECT_TRUE(samePixels(depth.s, depthDirect.s, 0, 0, 64)) << "a guide asks for the depth upscale";

    // The whole depth step of a photo from the worker: both passes hand off.
    DepthMap map{std::vector<float>(64, 0.0f), 16, 4};
    for (int i = 0; i < 64; ++i) map.values[static_cast<size_t>(i)] = (i % 16) < 8 ? 0.0f : 1.0f;
    Result composed(onWorker([&]() -> SDL_Surface* {
        SDL_Surface* grey = makeDepthImage(map, step.guide, 64, 16);
        SDL_Surface* rgbd = grey ? makeRgbdImage(step.guide, grey, 64, 16) : nullptr;
        SDL_DestroySurface(grey);
        return rgbd;
    }));
    ASSERT_NE(composed.s, nullptr);
    EXPECT_EQ(composed.s->w, 128);
    EXPECT_NEAR(pixelAt(composed.s, 64 + 4, 8)[0], 0, 2);
    EXPECT_NEAR(pixelAt(composed.s, 64 + 60, 8)[0], 255, 2);
}

TEST(UpscaleImageOnGpu, ScalesToTheChosenResolutionAndKeepsPicturesAlreadyThere)
{
    const std::string saved = upscaleResolutionText;
    upscaleResolutionText = "1920";
    SDL_Surface* small = makePicture(96, 48, [](int x, int y) { return quadrant(x, y, 96, 48); });
    SDL_Surface* bigger = upscaleImageOnGpu(small);  // `small` is destroyed by the call
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(bigger->w, 1920);
    EXPECT_EQ(bigger->h, 960);
    EXPECT_TRUE(near(pixelAt(bigger, 100, 100), red, 2));
    EXPECT_TRUE(near(pixelAt(bigger, 1800, 900), yellow, 2));
    EXPECT_TRUE(isUpscaledPicture(bigger)) << "an upscale is marked as one";
    EXPECT_EQ(upscaleImageOnGpu(bigger), bigger) << "already at its target size";
    SDL_Surface* decoded = makePicture(1920, 960, [](int x, int y) { return quadrant(x, y, 1920, 960); });
    EXPECT_EQ(upscaleImageOnGpu(decoded), decoded);
    EXPECT_FALSE(isUpscaledPicture(decoded)) << "a picture left as it is is not marked";
    destroyPicture(decoded);
    SDL_DestroySurface(bigger);
    upscaleResolutionText = saved;
}

}  // namespace
