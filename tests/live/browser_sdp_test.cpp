// The browser stream's SDP edits on parsed messages: dropped candidates, the
// codec preferences from the offer's extmap lines, the answer's VP8 limits.
#include "live/browser_sdp.h"
#include "live/capture_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses short hand-written SDP texts into GStreamer messages, passes them to the function under
// test and checks what comes back. Message owns the parsed message for its lifetime, so a media or
// attribute pointer taken from it must not outlive it. The candidate and answer tests edit the
// message in place and then read it again, as text or attribute by attribute. The codec test
// leaves the message alone and inspects the caps built from its first media section.
struct Message {
    GstSDPMessage* sdp = nullptr;
    explicit Message(const std::string& text)
    {
        gst_sdp_message_new(&sdp);
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // text that fails to parse is reported here and the test runs on.
        EXPECT_EQ(gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()),
                                               static_cast<guint>(text.size()), sdp),
                  GST_SDP_OK);
    }
    ~Message() { gst_sdp_message_free(sdp); }
    std::string text() const
    {
        // The text is newly allocated for the caller, so it is copied into a string before being
        // freed.
        gchar* t = gst_sdp_message_as_text(sdp);
        std::string result = t;
        g_free(t);
        return result;
    }
};

// Session-level lines only. Without an added "m=" line this is a message with no media, which the
// empty answer case relies on.
const std::string head = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

TEST(BrowserSdp, CandidatesOffThisMachineAreRemoved)
{
    Message offer(head + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\n"
                         "a=candidate:1 1 UDP 2015363327 127.0.0.1 39785 typ host\r\n"
                         "a=candidate:2 1 UDP 2015363327 192.0.2.1 39786 typ host\r\n"
                         "a=candidate:3 1 UDP 2015363327 mine.local 39787 typ host\r\n"
                         "a=candidate:4 1 UDP 2015363327 far.local 39788 typ host\r\n"
                         "a=end-of-candidates\r\n");
    std::vector<std::string> dropped;
    const unsigned kept = filterOfferCandidates(
        offer.sdp, {"127.0.0.1", "10.0.0.4"},
        [](const std::string& name) { return name == "mine.local" ? AddressList{"10.0.0.4"} : AddressList{}; },
        [&](const std::string& address, const std::string&) { dropped.push_back(address); });
    EXPECT_EQ(kept, 2u);
    // Dropped candidates are reported in the reverse of their order in the offer, and by the name
    // written there.
    EXPECT_EQ(dropped, (std::vector<std::string>{"far.local", "192.0.2.1"}));
    const std::string text = offer.text();
    EXPECT_NE(text.find("127.0.0.1 39785"), std::string::npos);
    EXPECT_NE(text.find("mine.local 39787"), std::string::npos);
    EXPECT_EQ(text.find("192.0.2.1"), std::string::npos);
    EXPECT_EQ(text.find("far.local"), std::string::npos);
    EXPECT_NE(text.find("a=mid:0"), std::string::npos);
    EXPECT_NE(text.find("a=end-of-candidates"), std::string::npos);
}

TEST(BrowserSdp, CodecPreferencesTakeTransportWideCcExtmaps)
{
    ensureGstreamer();
    const std::string twcc = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
    struct Case {
        std::string extmaps;
        std::vector<std::string> fields;
    };
    // Ids 1 and 255 are the accepted ends of the range, with 0 and 256 just outside. A direction
    // suffix, trailing attributes, a doubled space, another URI or a non-numeric id each yield no
    // field.
    for (const Case& c : std::vector<Case>{
             {"a=extmap:3 " + twcc + "\r\n", {"extmap-3"}},
             {"a=extmap:1 " + twcc + "\r\na=extmap:255 " + twcc + "\r\n", {"extmap-1", "extmap-255"}},
             {"a=extmap:3/recvonly " + twcc + "\r\n", {}},
             {"a=extmap:0 " + twcc + "\r\n", {}},
             {"a=extmap:256 " + twcc + "\r\n", {}},
             {"a=extmap:3 " + twcc + " attr\r\n", {}},
             {"a=extmap:3  " + twcc + "\r\n", {}},
             {"a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n", {}},
             {"a=extmap:x " + twcc + "\r\n", {}},
         }) {
        Message offer(head + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + c.extmaps);
        GstCaps* caps = videoCodecPreferences(gst_sdp_message_get_media(offer.sdp, 0));
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        EXPECT_STREQ(gst_structure_get_string(s, "encoding-name"), "VP8") << c.extmaps;
        // Three fields are present without any extmap, so two accepted lines make five. The count
        // also catches a field added under an unexpected name.
        EXPECT_EQ(gst_structure_n_fields(s), 3 + static_cast<int>(c.fields.size())) << c.extmaps;
        for (const std::string& field : c.fields) {
            const char* value = gst_structure_get_string(s, field.c_str());
            // A missing field comes back as null, which std::string cannot be built from.
            EXPECT_EQ(value ? std::string(value) : std::string(), twcc) << c.extmaps << field;
        }
        gst_caps_unref(caps);
    }
}

TEST(BrowserSdp, AnswerStatesTheVp8ReceiverLimits)
{
    struct Case {
        std::string media;
        bool ok;
    };
    // Refused are a video section with port 0, one with two formats, and a message without media.
    for (const Case& c : std::vector<Case>{
             {"m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\na=fmtp:96 x=1\r\na=mid:0\r\na=fmtp:97 y\r\n",
              true},
             {"m=video 9 UDP/TLS/RTP/SAVPF 100\r\n", true},
             {"m=video 0 UDP/TLS/RTP/SAVPF 96\r\n", false},
             {"m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n", false},
             {"", false},
         }) {
        Message answer(head + c.media);
        EXPECT_EQ(limitAnswerVideo(answer.sdp), c.ok) << c.media;
        // The empty case has no media section 0 to look at below.
        if (!c.ok) continue;
        const GstSDPMedia* media = gst_sdp_message_get_media(answer.sdp, 0);
        std::vector<std::string> fmtps;
        for (unsigned i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
            const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
            if (std::string(a->key) == "fmtp") fmtps.push_back(a->value);
        }
        const std::string format = gst_sdp_media_get_format(media, 0);
        // The list must hold exactly one entry, so in the first case both "96 x=1" and the line
        // for format 97 are gone. The second case had none and gains "100 max-fs=16320;max-fr=60".
        EXPECT_EQ(fmtps, (std::vector<std::string>{format + " max-fs=16320;max-fr=60"})) << c.media;
    }
}

} // namespace
