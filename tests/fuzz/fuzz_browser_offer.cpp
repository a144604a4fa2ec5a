// Fuzz target for the readers of what the browser extension writes for a
// video connection: the word in "state", the offer's size and bytes, and the
// offer's candidate lines, and the offer parsed as SDP with its foreign
// candidates removed (the candidates left are exactly the kept ones, and an
// answer edit leaves one fmtp line). A connection word prints back as its digits
// without leading zeros; a kept candidate names an address of this machine.

#include "live/browser_candidates.h"
#include "live/browser_sdp.h"
#include "live/browser_session_words.h"
#include "tests/fuzz/fuzz.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

const AddressList ownAddresses = {"127.0.0.1", "::1", "192.168.7.20"};

AddressList resolve(const std::string& name)
{
    if (name == "mine.local") return {"192.168.7.20"};
    return {"203.0.113.9"};
}

bool ours(const std::string& address)
{
    if (isLoopbackAddress(address)) return true;
    for (const std::string& own : ownAddresses) {
        if (sameAddress(address, own)) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const StateWord word = parseStateWord(text);
    if (word.kind == StateWordKind::Connection) {
        const std::string digits = std::to_string(word.number);
        const size_t start = text.find_first_not_of(" \t\n\r\f\v");
        check(start != std::string_view::npos);
        std::string_view found = text.substr(start);
        found = found.substr(0, found.find_first_of(" \t\n\r\f\v"));
        while (found.size() > 1 && found.front() == '0') found.remove_prefix(1);
        check(found == digits);
    }
    check(isAcceptableOfferText(text) ==
          (size >= 1 && size <= maxOfferBytes && text.find('\0') == std::string_view::npos));
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, 12) == "a=candidate:") line.remove_prefix(12);
        const CandidateVerdict verdict = judgeCandidate(line, ownAddresses, resolve);
        check(verdict.keep == verdict.reason.empty());
        if (verdict.keep) check(verdict.address == "mine.local" || ours(verdict.address));
        pos = end + 1;
    }
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(data, static_cast<guint>(size), message) == GST_SDP_OK) {
        unsigned dropped = 0;
        const unsigned kept = filterOfferCandidates(message, ownAddresses, resolve,
                                                    [&](const std::string&, const std::string&) { ++dropped; });
        unsigned left = 0;
        for (unsigned m = 0; m < gst_sdp_message_medias_len(message); ++m) {
            const GstSDPMedia* media = gst_sdp_message_get_media(message, m);
            for (unsigned i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
                const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
                if (a->key && std::string_view(a->key) == "candidate") {
                    ++left;
                    check(judgeCandidate(a->value ? a->value : "", ownAddresses, resolve).keep);
                }
            }
        }
        check(left == kept);
        if (limitAnswerVideo(message)) {
            const GstSDPMedia* media = gst_sdp_message_get_media(message, 0);
            unsigned fmtps = 0;
            for (unsigned i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
                const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
                if (a->key && std::string_view(a->key) == "fmtp") ++fmtps;
            }
            check(fmtps == 1);
        }
    }
    gst_sdp_message_free(message);
    return 0;
}
