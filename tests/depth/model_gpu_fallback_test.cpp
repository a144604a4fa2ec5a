// A model holder whose session cannot be created on the GPU provider
// switches the process to the CPU provider and retries once there. Each case
// runs in a death-test child of its own, since the runtime loads once per
// process: the child loads a stand-in CUDA pack (the CPU build beside
// provider files that are no libraries), so the CUDA provider fails for real.
#include "depth/depth_estimator.h"
#include "depth/super_resolution.h"

#include "file_helpers.h"
#include "model_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace model_test;

namespace {

class GpuSessionFallback : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        packs = sharedTestFolder("STELVANO_TEST_GPU_PACKS", "stelvano-stand-in-gpu-packs");
        makeStandInGpuPack(packs, "cuda");
    }

    void TearDown() override
    {
        unsetenv("STELVANO_TEST_GPU_PACKS");
        std::error_code ignored;
        fs::remove_all(packs, ignored);
    }

    // In the child: the stand-in CUDA pack is the loaded runtime.
    void loadTheCudaPack() const
    {
        configureInferenceRuntime(kStage, packs, BackendCuda);
        std::string error;
        if (!initInferenceRuntime(BackendDefault, error) || activeInferenceBackend() != BackendCuda) {
            reportFieldsAndExit("the stand-in CUDA pack did not load: " + error + "\n");
        }
    }

    fs::path packs;
};

std::string holderReport(bool loaded, const std::string& provider, const std::string& error)
{
    return fmt::format("loaded={}\nprovider={}\nerror=[{}]\nbackend={}\nstatus=[{}]\n", loaded ? 1 : 0, provider,
                       error, activeInferenceBackend(), inferenceRuntimeStatus());
}

TEST_F(GpuSessionFallback, DepthModelIsRetriedOnTheCpuAndWorks)
{
    EXPECT_EXIT(
        {
            loadTheCudaPack();
            DepthEstimator estimator;
            DepthEstimatorOptions options;
            options.modelPath = model("depth_planes");
            options.inputSize = 32;
            std::string error = "stale";
            const bool loaded = estimator.load(options, error);
            SurfacePtr picture = solidSurface(8, 8, SDL_PIXELFORMAT_ABGR8888, {255, 0, 0});
            std::string estimateError;
            const DepthMap map = estimator.estimate(picture.get(), estimateError);
            reportFieldsAndExit(holderReport(loaded, estimator.providerName(), error) +
                                fmt::format("map={}x{}\n", map.isUsable() ? map.width : 0, map.height));
        },
        testing::ExitedWithCode(0),
        "loaded=1\nprovider=CPU\nerror=\\[\\]\nbackend=1\n"
        "status=\\[CPU fallback: GPU inference failed\n[^\n]+\\]\nmap=32x32\n");
}

// Loads `path` into a new holder and gives its provider name.
template <class Holder, class Options>
bool loadInto(const fs::path& path, std::string& error, std::string& provider)
{
    Holder holder;
    Options options;
    options.modelPath = path;
    const bool loaded = holder.load(options, error);
    provider = holder.providerName();
    return loaded;
}

bool loadHolder(const std::string& holder, const fs::path& path, std::string& error, std::string& provider)
{
    return holder == "depth" ? loadInto<DepthEstimator, DepthEstimatorOptions>(path, error, provider)
                             : loadInto<SuperResolution, SuperResolutionOptions>(path, error, provider);
}

// A file that is no model fails on the GPU provider and on the CPU alike: a
// bad model, not a bad GPU, so the engine stays as it was and the error is the
// model's. A good model loaded afterwards still switches the process over.
TEST_F(GpuSessionFallback, BrokenModelLeavesTheEngineAsItWas)
{
    struct Case {
        const char* holder;
        const char* goodModel;
    };
    const Case cases[] = {{"depth", "depth_planes"}, {"super-resolution", "sr_x2_f32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        EXPECT_EXIT(
            {
                loadTheCudaPack();
                const std::string statusBefore = inferenceRuntimeStatus();
                const fs::path notAModel = packs / "not-a-model.onnx";
                writeFile(notAModel, "not a model");
                std::string error;
                std::string provider;
                const bool loaded = loadHolder(c.holder, notAModel, error, provider);
                std::string report = holderReport(loaded, provider, error);
                report += fmt::format("unchanged={}\n", inferenceRuntimeStatus() == statusBefore ? 1 : 0);
                report += fmt::format("model named={}\n", error.find(notAModel.string()) != std::string::npos ? 1 : 0);
                std::string goodError;
                const bool good = loadHolder(c.holder, model(c.goodModel), goodError, provider);
                reportFieldsAndExit(report + "then " + holderReport(good, provider, goodError));
            },
            testing::ExitedWithCode(0),
            "loaded=0\nprovider=Unavailable\nerror=\\[[^\n]+\\]\nbackend=5\n"
            "status=\\[CUDA runtime 1\\.22\\.[0-9]+\\]\nunchanged=1\nmodel named=1\n"
            "then loaded=1\nprovider=CPU\nerror=\\[\\]\nbackend=1\n"
            "status=\\[CPU fallback: GPU inference failed\n[^\n]+\\]\n");
    }
}

TEST_F(GpuSessionFallback, SuperResolutionModelIsRetriedOnTheCpu)
{
    EXPECT_EXIT(
        {
            loadTheCudaPack();
            SuperResolution sr;
            SuperResolutionOptions options;
            options.modelPath = model("sr_x2_f32");
            std::string error = "stale";
            const bool loaded = sr.load(options, error);
            SurfacePtr picture = solidSurface(3, 3, SDL_PIXELFORMAT_ABGR8888, {10, 20, 30});
            std::string upscaleError;
            SurfacePtr result(sr.upscale(picture.get(), upscaleError));
            reportFieldsAndExit(holderReport(loaded, sr.providerName(), error) +
                                fmt::format("result={}x{}\n", result ? result->w : 0, result ? result->h : 0));
        },
        testing::ExitedWithCode(0),
        "loaded=1\nprovider=CPU\nerror=\\[\\]\nbackend=1\n"
        "status=\\[CPU fallback: GPU inference failed\n[^\n]+\\]\nresult=6x6\n");
}

TEST_F(GpuSessionFallback, AfterOneFallbackEveryLaterSessionStartsOnTheCpu)
{
    EXPECT_EXIT(
        {
            loadTheCudaPack();
            DepthEstimator first;
            DepthEstimatorOptions options;
            options.modelPath = model("depth_planes");
            std::string error;
            if (!first.load(options, error)) reportFieldsAndExit("first load failed: " + error + "\n");
            fallBackToCpuRuntime("marker");  // a second fallback would replace this text
            DepthEstimator second;
            options.backend = BackendCuda;
            const bool loaded = second.load(options, error);
            reportFieldsAndExit(holderReport(loaded, second.providerName(), error));
        },
        testing::ExitedWithCode(0),
        "loaded=1\nprovider=CPU\nerror=\\[\\]\nbackend=1\nstatus=\\[CPU fallback: GPU inference failed\nmarker\\]\n");
}

}  // namespace
