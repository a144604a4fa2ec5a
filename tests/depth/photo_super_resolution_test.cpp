// Super-resolution of small photos end to end: the model fetched from a local
// HTTPS server (a small 2x test model published as "RFDN_x4.onnx"), loaded
// once with the CPU build of ONNX Runtime, and run on the pictures that need
// it. The attempt is once per run, so each scenario runs in a process of its
// own (a death-test child) and reports through its exit code.
#include "depth/gpu_jobs.h"

#include "app/app_state.h"
#include "common/session_log.h"
#include "depth/depth_services.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "depth/photo_depth_job.h"
#include "child_scenario.h"
#include "file_helpers.h"
#include "https_test_server.h"
#include "model_test_support.h"
#include "render/stereo_format.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace model_test;

namespace {

const std::string kModelFile = "RFDN_x4.onnx";

SDL_Surface* picture(int w, int h)
{
    return solidSurface(w, h, SDL_PIXELFORMAT_ABGR8888, {200, 100, 50}).release();
}

class PhotoSuperResolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        base = fs::temp_directory_path() /
               ("stelvano-sr-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // Starts the server with the test model published under the real model's
    // name, points the catalog, the model folder and the session log at this
    // test's folders and loads the CPU runtime. Returns "" or the failure.
    std::string prepare()
    {
        childFolder = base;
        std::string error;
        if (!server.start(base / "server", error)) return "no test server: " + error;
        const fs::path served = server.root() / "models";
        const fs::path zip = served / modelArchiveName(kModelFile);
        if (!ziptest::writeDeflatedZip(zip, {{kModelFile, readFile(model("sr_x2_f32"))}})) return "zip";
        ModelTableEntry entry{kModelFile, "", ""};
        if (!sha256File(zip, entry.zipDigest) || !sha256File(model("sr_x2_f32"), entry.fileDigest)) return "digest";
        writeFile(served / (modelArchiveName(kModelFile) + ".sha256"),
                  entry.zipDigest + "  " + modelArchiveName(kModelFile) + "\n");
        setDownloadCatalog(std::make_shared<DownloadCatalog>(
            DownloadCatalog{server.host(), server.caFile().string(), {entry}}));
        modelDirectorySetting = (base / "models").string();
        SessionLog::open(base / "log");
        configureInferenceRuntime(kStage, "", BackendCpu);
        if (!initInferenceRuntime(BackendCpu, error)) return "runtime: " + error;
        superResolutionModelDownload.cancel = false;
        return "";
    }

    // "<level> <event> <details>" of every super-resolution record written
    // since the last call (the download writes records of its own).
    std::vector<std::string> newRecords()
    {
        std::vector<std::string> records;
        std::istringstream in(readFile(base / "log" / "error_log.txt"));
        size_t index = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string time, level, rest;
            if (!(fields >> time >> level) || !time.ends_with("ms")) continue;
            std::getline(fields, rest);
            if (!rest.starts_with(" super_resolution")) continue;
            if (index++ >= recordsSeen) records.push_back(level + rest);
        }
        recordsSeen = index;
        return records;
    }

    size_t requestsFor(const std::string& path) const
    {
        const std::vector<std::string> all = server.requests();
        return static_cast<size_t>(std::count(all.begin(), all.end(), "GET " + path));
    }

    // Each scenario runs in a child process and ends it: 0 when every check held.
    void cancelledDownloadIsRetried()
    {
        const std::string failure = prepare();
        CHILD_CHECK(failure.empty(), failure.c_str());

        // Pictures that never go to the model, and need no attempt.
        SDL_Surface* rgbd = picture(200, 100);
        CHILD_CHECK(superResolveImage(rgbd, ColorDepth) == rgbd, "colour plus depth passes as it is");
        SDL_Surface* large = picture(721, 400);
        CHILD_CHECK(superResolveImage(large, Plain2D) == large, "721 wide is too large");
        CHILD_CHECK(superResolveImage(nullptr, Plain2D) == nullptr, "null gives null");
        CHILD_CHECK(newRecords() == std::vector<std::string>{"INFO super_resolution_skip reason=large_image"},
                    "one skip record");

        // A stop is under way: no attempt is made at all.
        superResolutionModelDownload.cancel = true;
        SDL_Surface* small = picture(60, 40);
        CHILD_CHECK(superResolveImage(small, Plain2D) == small, "unchanged while cancelled");
        CHILD_CHECK(newRecords().empty() && server.requests().empty(), "no attempt while cancelled");

        // A stop during the download: the archive trickles in and the
        // cancel flag is set once it is being fetched.
        superResolutionModelDownload.cancel = false;
        server.setRules(R"({"/models/RFDN_x4.zip": {"chunk": 16, "delay": 0.3}})");
        auto worker = std::async(std::launch::async, [small] { return superResolveImage(small, Plain2D); });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (requestsFor("/models/RFDN_x4.zip") == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        superResolutionModelDownload.cancel = true;
        CHILD_CHECK(worker.wait_for(60s) == std::future_status::ready, "the cancelled download ends");
        CHILD_CHECK(worker.get() == small, "unchanged after a cancelled download");
        CHILD_CHECK((newRecords() == std::vector<std::string>{"INFO super_resolution_model_start",
                                                              "INFO super_resolution_model result=cancelled"}),
                    "the attempt is reported as cancelled, not as unavailable");

        // The next picture after the stop tries again, and succeeds.
        superResolutionModelDownload.cancel = false;
        server.setRules("{}");
        SDL_Surface* enlarged = superResolveImage(small, Plain2D);  // `small` is destroyed
        CHILD_CHECK(enlarged && enlarged->w == 120 && enlarged->h == 80, "enlarged by the model");
        CHILD_CHECK((newRecords() == std::vector<std::string>{"INFO super_resolution_model_start",
                                                              "INFO super_resolution_model_ready provider=CPU",
                                                              "INFO super_resolution_predict result=ready"}),
                    "loaded once, then run");
        CHILD_CHECK(requestsFor("/models/RFDN_x4.zip") == 2, "downloaded again after the cancel");

        // The largest side that still goes to the model.
        SDL_Surface* edge = superResolveImage(picture(720, 400), Plain2D);
        CHILD_CHECK(edge && edge->w == 1440, "720 wide goes to the model");
        CHILD_CHECK(newRecords() == std::vector<std::string>{"INFO super_resolution_predict result=ready"},
                    "no second load");

        // After the unload at shut-down pictures pass unchanged, with no new attempt.
        unloadSuperResolution();
        SDL_Surface* after = picture(60, 40);
        CHILD_CHECK(superResolveImage(after, Plain2D) == after, "unchanged after the unload");
        CHILD_CHECK(newRecords().empty(), "no attempt after the unload");

        SDL_DestroySurface(rgbd);
        SDL_DestroySurface(large);
        SDL_DestroySurface(enlarged);
        SDL_DestroySurface(edge);
        SDL_DestroySurface(after);
        server.stop();
        endChild(0);
    }

    void unavailableModelIsNotAskedForAgain()
    {
        const std::string failure = prepare();
        CHILD_CHECK(failure.empty(), failure.c_str());
        server.setRules(R"({"/models/RFDN_x4.zip": {"status": 404}})");
        SDL_Surface* first = picture(60, 40);
        CHILD_CHECK(superResolveImage(first, Plain2D) == first, "unchanged without a model");
        CHILD_CHECK((newRecords() == std::vector<std::string>{"INFO super_resolution_model_start",
                                                              "ERROR super_resolution_model result=unavailable"}),
                    "reported unavailable once");

        server.setRules("{}");  // the model could be had now, but the run does not try again
        SDL_Surface* second = picture(60, 40);
        CHILD_CHECK(superResolveImage(second, Plain2D) == second, "unchanged later in the run");
        CHILD_CHECK(newRecords().empty(), "no second attempt");
        CHILD_CHECK(requestsFor("/models/RFDN_x4.zip") == 1, "the archive was asked for once");
        SDL_DestroySurface(first);
        SDL_DestroySurface(second);
        server.stop();
        endChild(0);
    }

    // What stops and the "Depth Conversion" change leave behind must not keep
    // small pictures from the model for the rest of the run.
    void modelSurvivesStopsAndDepthModelChanges()
    {
        const std::string failure = prepare();
        CHILD_CHECK(failure.empty(), failure.c_str());

        // A stop with no job running (choosing "Disabled", a reset), then a
        // picture: it is the first to need the model.
        stopDepthThread();
        SDL_Surface* first = superResolveImage(picture(60, 40), Plain2D);
        CHILD_CHECK(first && first->w == 120, "enlarged after a stop");
        CHILD_CHECK((newRecords() == std::vector<std::string>{"INFO super_resolution_model_start",
                                                              "INFO super_resolution_model_ready provider=CPU",
                                                              "INFO super_resolution_predict result=ready"}),
                    "fetched and loaded after the stop");

        // Another depth model is chosen: the photo model goes, this one stays.
        unloadDepthModels();
        stopDepthThread();
        SDL_Surface* second = superResolveImage(picture(60, 40), Plain2D);
        CHILD_CHECK(second && second->w == 120, "still enlarged after the depth model changed");
        CHILD_CHECK(newRecords() == std::vector<std::string>{"INFO super_resolution_predict result=ready"},
                    "no new load for it");
        CHILD_CHECK(requestsFor("/models/RFDN_x4.zip") == 1, "downloaded once");

        SDL_DestroySurface(first);
        SDL_DestroySurface(second);
        unloadSuperResolution();
        server.stop();
        endChild(0);
    }

    fs::path base;
    HttpsTestServer server;
    size_t recordsSeen = 0;
};



TEST_F(PhotoSuperResolution, CancelledDownloadIsRetriedAndTheModelThenServesSmallPictures)
{
    EXPECT_EXIT(cancelledDownloadIsRetried(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PhotoSuperResolution, ModelServesSmallPicturesAfterStopsAndDepthModelChanges)
{
    EXPECT_EXIT(modelSurvivesStopsAndDepthModelChanges(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PhotoSuperResolution, ModelThatCannotBeHadIsNotAskedForAgainInTheRun)
{
    EXPECT_EXIT(unavailableModelIsNotAskedForAgain(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
