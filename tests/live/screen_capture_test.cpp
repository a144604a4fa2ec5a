// ScreenCapture end to end: the stand-in portal hands out a private PipeWire
// daemon's test-pattern node, and the frames taken show the pattern.

#include "common/video_frame.h"
#include "live/screen_capture.h"
#include "live_services.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace {

using live_test::PrivatePipeWire;
using live_test::PrivateSessionBus;
using live_test::StandinPortal;
using namespace std::chrono_literals;

// The member names the program called, as one string ("Start,Close").
std::string calledMembers(StandinPortal& portal)
{
    rapidjson::Document calls;
    calls.Parse(portal.calls().c_str());
    std::string names;
    for (const auto& call : calls.GetArray()) {
        const std::string interface = call["interface"].GetString();
        if (interface.rfind("org.freedesktop.portal.", 0) != 0) continue;
        if (!names.empty()) names += ",";
        names += call["member"].GetString();
    }
    return names;
}

// The stand-in portal without PipeWire: its remote is one end of a socket
// pair.
class ScreenCaptureStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ready()) << bus.log();
        portal = std::make_unique<StandinPortal>(bus.address());
        ASSERT_TRUE(portal->ready()) << portal->log();
    }

    PrivateSessionBus bus;
    std::unique_ptr<StandinPortal> portal;
};

TEST_F(ScreenCaptureStart, NullWindowFailsBeforeAnyBusTraffic)
{
    ASSERT_TRUE(portal->setScenario("good"));
    ScreenCapture capture;
    std::string error;
    EXPECT_FALSE(capture.start(nullptr, error));
    EXPECT_EQ(error, "Stelvano window is unavailable.");
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(calledMembers(*portal), "");
}

// A PipeWire remote whose other end is already gone: the pipeline never
// plays, and the start says so instead of reporting a capture that shows
// nothing. (pipewiresrc gives up on such a remote after 30 s.)
TEST_F(ScreenCaptureStart, StreamThatDoesNotPlayFailsTheStart)
{
    ASSERT_TRUE(portal->setScenario("dead_remote"));
    ScreenCapture capture;
    std::string error;
    EXPECT_FALSE(capture.startWithParent("", PortalWaits{2000ms, 2000ms}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(capture.takeFrame(), nullptr);
    EXPECT_EQ(calledMembers(*portal), "CreateSession,SelectSources,Start,OpenPipeWireRemote,Close");
}

class ScreenCaptureStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ready()) << bus.log();
        ASSERT_TRUE(pipewire.ready()) << pipewire.log();
        portal = std::make_unique<StandinPortal>(bus.address(), pipewire.runtimeDir());
        ASSERT_TRUE(portal->ready()) << portal->log();
        ASSERT_TRUE(portal->setScenario("good"));
    }

    // The next frame, waiting up to five seconds.
    std::shared_ptr<VideoFrame> nextFrame(ScreenCapture& capture)
    {
        std::shared_ptr<VideoFrame> frame;
        live_test::waitUntil([&] { return (frame = capture.takeFrame()) != nullptr; }, 5000ms);
        return frame;
    }

    PrivateSessionBus bus;
    PrivatePipeWire pipewire{"smpte100"};
    std::unique_ptr<StandinPortal> portal;
};

TEST_F(ScreenCaptureStream, FramesShowThePatternsBars)
{
    ScreenCapture capture;
    std::string error;
    ASSERT_TRUE(capture.startWithParent("", PortalWaits{2000ms, 2000ms}, error)) << error << portal->log();
    EXPECT_TRUE(capture.isRunning());
    const auto frame = nextFrame(capture);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width, 320);
    ASSERT_EQ(frame->height, 240);
    EXPECT_EQ(frame->layout, Rgba);
    EXPECT_EQ(frame->colorMatrix, Bt709);
    EXPECT_EQ(frame->outputWidth, 320);
    EXPECT_EQ(frame->depthHeight, 240);
    EXPECT_EQ(frame->generation, 1u);
    ASSERT_EQ(frame->planes[0].size(), 320u * 240u * 4u);
    EXPECT_EQ(frame->planes[0], frame->depthRgba);
    EXPECT_TRUE(frame->planes[1].empty());

    // The seven full-intensity bars of the upper part, left to right,
    // sampled at the middle of each bar on the middle row.
    const uint8_t bars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int bar = 0; bar < 7; ++bar) {
        SCOPED_TRACE(bar);
        const int x = bar * 320 / 7 + 22;
        const uint8_t* pixel = frame->planes[0].data() + (120 * 320 + x) * 4;
        EXPECT_EQ(pixel[0], bars[bar][0]);
        EXPECT_EQ(pixel[1], bars[bar][1]);
        EXPECT_EQ(pixel[2], bars[bar][2]);
        EXPECT_EQ(pixel[3], 255);
    }

    // Frames keep coming at the stream's rate.
    const uint64_t before = capture.framesCaptured();
    std::this_thread::sleep_for(500ms);
    EXPECT_GE(capture.framesCaptured() - before, 8u);

    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(capture.takeFrame(), nullptr);
    EXPECT_EQ(calledMembers(*portal), "CreateSession,SelectSources,Start,OpenPipeWireRemote,Close");
}

TEST_F(ScreenCaptureStream, StartAgainReplacesTheRunningCapture)
{
    ScreenCapture capture;
    std::string error;
    ASSERT_TRUE(capture.startWithParent("", PortalWaits{2000ms, 2000ms}, error)) << error << portal->log();
    ASSERT_NE(nextFrame(capture), nullptr);
    ASSERT_TRUE(portal->setScenario("cancel_SelectSources"));
    EXPECT_FALSE(capture.startWithParent("", PortalWaits{2000ms, 2000ms}, error));
    EXPECT_EQ(error, "ScreenCast source selection was cancelled.");
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(capture.takeFrame(), nullptr);
    // The first session was closed before the second was asked for, and the
    // second when its selection was cancelled.
    EXPECT_EQ(calledMembers(*portal), "Close,CreateSession,SelectSources,Close");
    capture.stop();
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

}  // namespace
