// The timestamp repair of disc packets on made-up packets: which are dropped
// while a DVD rebase is pending, and the shift in each stream's own ticks.
#include "fake_discs.h"

#include "player/player_state.h"

#include <gtest/gtest.h>

namespace {
// Runs made-up packets through repairPacketTimes with a bare format context in place of an opened
// disc: stream 0 is a picture in 1/90000 s ticks, stream 1 is sound in 1/48000 s ticks. A test
// installs the reader and rebase values its case needs, then feeds packets one by one. Their order
// matters, because a timed picture settles the shift that later sound receives. at() refills one
// shared packet, so a result has to be checked before the next call.
class PacketTimes : public ::testing::Test {
protected:
    PacketTimes()
    {
        context = avformat_alloc_context();
        video = avformat_new_stream(context, nullptr);
        video->time_base = AVRational{1, 90000};
        audio = avformat_new_stream(context, nullptr);
        audio->time_base = AVRational{1, 48000};
        p.formatContext = context;
        p.primaryStream = video;
        p.primaryStreamIndex = 0;
        packet = av_packet_alloc();
    }
    ~PacketTimes() override
    {
        // The player member is destroyed after this body, so its pointers are cleared first;
        // otherwise its destructor would find a context that is already freed. Freeing the context
        // frees both streams too.
        p.formatContext = nullptr;
        p.primaryStream = nullptr;
        p.dvd.reset();
        p.bluray.reset();
        p.mvc.reset();
        avformat_free_context(context);
        av_packet_free(&packet);
    }
    // A packet of stream `index` at `seconds` (in that stream's ticks), or untimed.
    AVPacket* at(int index, double seconds, bool timed = true)
    {
        av_packet_unref(packet);
        packet->stream_index = index;
        const AVRational tb = context->streams[index]->time_base;
        packet->pts = timed ? static_cast<int64_t>(seconds * tb.den / tb.num) : AV_NOPTS_VALUE;
        packet->dts = packet->pts;
        // The 3D test's clipOffset function gives 60 s from byte 1000 on, so this position is just
        // inside that range.
        packet->pos = 1000;
        return packet;
    }
    double seconds(const AVPacket* pkt)
    {
        return static_cast<double>(pkt->pts) * av_q2d(context->streams[pkt->stream_index]->time_base);
    }

    VideoPlayer player;
    // Bound to the player declared above, so the two must stay in this order.
    VideoPlayer::Impl& p = player.state();
    AVFormatContext* context = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    AVPacket* packet = nullptr;
};
}  // namespace

TEST_F(PacketTimes, DvdDropsSoundUntilThePictureSetsTheRebase)
{
    p.dvd = std::make_unique<fake_disc::Dvd>(fake_disc::DvdConfig{});
    p.dvdSeekTime = 600;
    p.dvdRebasePending = true;
    p.startOffset = 0.2;

    EXPECT_FALSE(p.repairPacketTimes(at(1, 0.3)));          // sound first: dropped
    EXPECT_TRUE(p.repairPacketTimes(at(0, 0.0, false)));    // an untimed picture decides nothing
    EXPECT_TRUE(p.dvdRebasePending);
    EXPECT_EQ(packet->pts, AV_NOPTS_VALUE);
    ASSERT_TRUE(p.repairPacketTimes(at(0, 0.6)));           // t = 0.6 - 0.2 = 0.4 s
    EXPECT_FALSE(p.dvdRebasePending);
    EXPECT_NEAR(p.dvdTimeAdjust, 599.6, 1e-9);
    EXPECT_NEAR(seconds(packet), 600.2, 1e-6);
    EXPECT_EQ(packet->pts, packet->dts);
    ASSERT_TRUE(p.repairPacketTimes(at(1, 0.5)));           // sound passes now, shifted in its own ticks
    // The shift of 599.6 s is 599.6 * 48000 = 28780800 ticks here; in the picture's ticks it would
    // be 53964000.
    EXPECT_EQ(packet->pts, (static_cast<int64_t>(0.5 * 48000) + 28780800));
}

TEST_F(PacketTimes, DvdTimesThatAgreeStayAsTheyAre)
{
    p.dvd = std::make_unique<fake_disc::Dvd>(fake_disc::DvdConfig{});
    p.dvdSeekTime = 30;
    p.dvdRebasePending = true;
    ASSERT_TRUE(p.repairPacketTimes(at(0, 27.5)));
    // The picture lies 2.5 s before the seek target, which is close enough to count as the disc's
    // own time, so no shift is set.
    EXPECT_DOUBLE_EQ(p.dvdTimeAdjust, 0);
    EXPECT_NEAR(seconds(packet), 27.5, 1e-9);
}

TEST_F(PacketTimes, BluraySoundPassesWhileThePictureDecides)
{
    p.bluray = std::make_unique<fake_disc::Bluray>(fake_disc::BlurayConfig{});
    p.bluraySeekTime = 3600;
    p.blurayRebasePending = true;
    ASSERT_TRUE(p.repairPacketTimes(at(1, 10)));
    EXPECT_NEAR(seconds(packet), 10, 1e-9);
    EXPECT_TRUE(p.blurayRebasePending);
    ASSERT_TRUE(p.repairPacketTimes(at(0, 12)));
    // 3600 - 12 = 3588, which then takes the sound at 12.5 s to 3600.5 s.
    EXPECT_NEAR(p.blurayTimeAdjust, 3588, 1e-9);
    EXPECT_NEAR(seconds(packet), 3600, 1e-6);
    ASSERT_TRUE(p.repairPacketTimes(at(1, 12.5)));
    EXPECT_NEAR(seconds(packet), 3600.5, 1e-6);
}

TEST_F(PacketTimes, StereoBlurayAddsTheClipOffsetOfThePacketsPosition)
{
    p.bluray = std::make_unique<fake_disc::Bluray>(fake_disc::BlurayConfig{});
    auto mvc = std::make_unique<fake_disc::Mvc>();
    mvc->clipOffset = [](int64_t position) { return position >= 1000 ? int64_t{90000} * 60 : 0; };
    p.mvc = std::move(mvc);
    p.blurayRebasePending = true;  // not used by a 3D title
    ASSERT_TRUE(p.repairPacketTimes(at(0, 2)));
    EXPECT_NEAR(seconds(packet), 62, 1e-9);
    ASSERT_TRUE(p.repairPacketTimes(at(1, 2)));
    // The clip offset comes in 90 kHz ticks, so 5400000 has to be rescaled to 2880000 for the
    // sound stream.
    EXPECT_EQ(packet->pts, 2 * 48000 + 60 * 48000);
    ASSERT_TRUE(p.repairPacketTimes(at(1, 0, false)));
    EXPECT_EQ(packet->pts, AV_NOPTS_VALUE);
    EXPECT_EQ(packet->dts, AV_NOPTS_VALUE);
}

TEST_F(PacketTimes, FilesAreLeftAlone)
{
    p.dvdTimeAdjust = 10;  // stale values of a disc do not touch a file
    ASSERT_TRUE(p.repairPacketTimes(at(1, 4)));
    EXPECT_NEAR(seconds(packet), 4, 1e-9);
}
