/*
 * Edits the offer and the answer in place and derives RTP caps from a media section. Candidates
 * stay or go by judgeCandidate's verdict, the VP8 caps carry the congestion control extension
 * under the id the media gave it, and the answer's first media ends up with a single fmtp
 * attribute.
 */
#include "live/browser_sdp.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view TransportWideCc =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

bool hasKey(const GstSDPAttribute* attribute, const char* key)
{
    return attribute->key && std::strcmp(attribute->key, key) == 0;
}

} // namespace

unsigned filterOfferCandidates(GstSDPMessage* offer, const AddressList& ownAddresses, const MdnsResolver& resolve,
                               const CandidateDropped& dropped)
{
    unsigned kept = 0;
    for (unsigned m = 0; m < gst_sdp_message_medias_len(offer); ++m) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(offer, m));
        // Counts down because a removal moves the later attributes forward by one: after removing
        // index 1 of 3, the old index 2 sits at 1 and has already been judged.
        for (unsigned i = gst_sdp_media_attributes_len(media); i-- > 0;) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
            if (!hasKey(attribute, "candidate")) continue;
            const CandidateVerdict verdict =
                judgeCandidate(attribute->value ? attribute->value : "", ownAddresses, resolve);
            if (verdict.keep) {
                ++kept;
                continue;
            }
            if (dropped) dropped(verdict.address, verdict.reason);
            gst_sdp_media_remove_attribute(media, i);
        }
    }
    return kept;
}

GstCaps* videoCodecPreferences(const GstSDPMedia* media)
{
    GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000");
    for (unsigned i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
        if (!hasKey(attribute, "extmap") || !attribute->value) continue;
        gchar* end = nullptr;
        const guint64 id = g_ascii_strtoull(attribute->value, &end, 10);
        // The number must end right at a space, so "3/recvonly ..." is skipped at the '/', as are
        // ids 0 and 256.
        if (end == attribute->value || id < 1 || id > 255 || *end != ' ') continue;
        // Compares the whole rest of the value, so extension attributes after the URI make the
        // entry not match.
        if (std::string_view(end + 1) != TransportWideCc) continue;
        const std::string field = "extmap-" + std::to_string(id);
        const std::string uri(TransportWideCc);
        gst_caps_set_simple(caps, field.c_str(), G_TYPE_STRING, uri.c_str(), nullptr);
    }
    return caps;
}

bool limitAnswerVideo(GstSDPMessage* answer)
{
    if (!answer || gst_sdp_message_medias_len(answer) == 0) return false;
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, 0));
    // Port 0 marks a rejected media in SDP, and the fmtp added below names only the first format.
    if (gst_sdp_media_formats_len(media) != 1 || gst_sdp_media_get_port(media) == 0) return false;
    for (unsigned i = gst_sdp_media_attributes_len(media); i-- > 0;) {
        if (hasKey(gst_sdp_media_get_attribute(media, i), "fmtp")) gst_sdp_media_remove_attribute(media, i);
    }
    // max-fs counts macroblocks of 16x16 pixels: 3840x1080 takes 240 x 68 = 16320. For format 96
    // the value reads "96 max-fs=16320;max-fr=60".
    const std::string fmtp = std::string(gst_sdp_media_get_format(media, 0)) + " max-fs=16320;max-fr=60";
    gst_sdp_media_add_attribute(media, "fmtp", fmtp.c_str());
    return true;
}
