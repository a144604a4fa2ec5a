// A stereo decoder that was never opened, or whose last open failed, refuses
// base packets saying that it is not open (and why the open failed), rather
// than that this build cannot decode 3D discs.

#include "mvc/mvc_decoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <memory>
#include <vector>

TEST(MvcDecoder, PacketsAreRefusedWhileTheDecoderIsNotOpen)
{
    const struct {
        const char* name;
        bool (*open)(MvcDecoder&, std::string& error);
        const char* openError;  // null: no open is tried
    } cases[] = {
        {"never opened", nullptr, nullptr},
        {"opened without a source",
         [](MvcDecoder& d, std::string& error) { return d.openWithSource(nullptr, nullptr, error); },
         "MVC decoder was given no dependent-view source."},
        {"opened on a missing disc",
         [](MvcDecoder& d, std::string& error) {
             return d.open("/nonexistent/stelvano-disc", 0, nullptr, error, nullptr);
         },
         "Could not open MVC disc source."},
    };
    std::vector<uint8_t> data = {0, 0, 1, 0x65, 0x88};
    AVPacket* packet = av_packet_alloc();
    ASSERT_NE(packet, nullptr);
    packet->data = data.data();
    packet->size = static_cast<int>(data.size());
    packet->pts = 90000;
    packet->pos = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MvcDecoder decoder;
        std::string error;
        if (c.open) {
            EXPECT_FALSE(c.open(decoder, error));
            EXPECT_EQ(error, c.openError);
        }
        error.clear();
        EXPECT_FALSE(decoder.decodePacket(*packet, error));
        EXPECT_EQ(error, "MVC decoder is not open.");
        EXPECT_EQ(decoder.takeFrame(), nullptr);
    }
    av_packet_free(&packet);
}
