// The rules on the browser session's file names, "state" words and offer
// bytes, and which of an offer's candidates the receiver keeps.
#include "live/browser_candidates.h"
#include "live/browser_session_words.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the text rules of a browser session through plain function calls, with no session folder,
// peer or network. Connection numbers become file names, state text becomes a kind and a number,
// offer text passes a size and byte check, and each candidate line gets a keep-or-drop verdict.
// The candidate tests pass in their own address list and resolver, so the verdicts don't depend on
// the host's interfaces or name lookup. Table rows use EXPECT, so a failing row prints its input
// and the later rows still run.
TEST(BrowserSessionWords, FileNames)
{
    EXPECT_EQ(sessionOfferName(0), "offer.sdp");
    EXPECT_EQ(sessionAnswerName(0), "answer.sdp");
    EXPECT_EQ(sessionOfferName(12), "offer-12.sdp");
    EXPECT_EQ(sessionAnswerName(12), "answer-12.sdp");
    // The largest 64-bit number must print in full; passing through a signed type on the way would
    // give "offer--1.sdp".
    EXPECT_EQ(sessionOfferName(std::numeric_limits<uint64_t>::max()), "offer-18446744073709551615.sdp");
}

TEST(BrowserSessionWords, StateWord)
{
    struct Case {
        std::string text;
        StateWordKind kind;
        uint64_t number;
    };
    // Only the first word counts, and it must match whole: "1 2" gives 1, but "1a" and "waitingx"
    // are Other. Leading zeros are allowed, signs are not. 18446744073709551616 is one past the
    // 64-bit maximum and must be refused, because wrapping would turn it into connection 0.
    for (const Case& c : std::vector<Case>{
             {"", StateWordKind::Other, 0},
             {" \n", StateWordKind::Other, 0},
             {"waiting", StateWordKind::Waiting, 0},
             {"waiting\n", StateWordKind::Waiting, 0},
             {"  waiting more", StateWordKind::Waiting, 0},
             {"waitingx", StateWordKind::Other, 0},
             {"Waiting", StateWordKind::Other, 0},
             {"0", StateWordKind::Connection, 0},
             {"00", StateWordKind::Connection, 0},
             {"007\n", StateWordKind::Connection, 7},
             {"1 2", StateWordKind::Connection, 1},
             {"+1", StateWordKind::Other, 0},
             {"-1", StateWordKind::Other, 0},
             {"1a", StateWordKind::Other, 0},
             {"18446744073709551615", StateWordKind::Connection, std::numeric_limits<uint64_t>::max()},
             {"18446744073709551616", StateWordKind::Other, 0},
             {"99999999999999999999", StateWordKind::Other, 0},
         }) {
        const StateWord word = parseStateWord(c.text);
        EXPECT_EQ(word.kind, c.kind) << '"' << c.text << '"';
        // The number is checked for the other kinds too: "1a" must not leave a half-parsed 1
        // behind.
        EXPECT_EQ(word.number, c.number) << '"' << c.text << '"';
    }
}

TEST(BrowserSessionWords, OfferBytes)
{
    EXPECT_FALSE(isAcceptableOfferText(""));
    EXPECT_TRUE(isAcceptableOfferText("v=0\r\n"));
    // The size limit is inclusive: 65536 bytes pass, one more fails.
    EXPECT_TRUE(isAcceptableOfferText(std::string(65536, 'a')));
    EXPECT_FALSE(isAcceptableOfferText(std::string(65537, 'a')));
    // The explicit length keeps the NUL and the two bytes after it; without it the string would
    // end at "v=0".
    EXPECT_FALSE(isAcceptableOfferText(std::string("v=0\0\r\n", 6)));
}

TEST(BrowserCandidates, KeptOnlyOnThisMachine)
{
    const AddressList own = {"127.0.0.1", "::1", "192.168.7.20", "2001:db8::5"};
    // The resolver knows two mDNS names: one of ours, one of another machine.
    const MdnsResolver resolve = [](const std::string& name) -> AddressList {
        // Both spellings are listed because the comparison is exact, so the test holds whether or
        // not the name is lowercased before the lookup.
        if (name == "mine.local" || name == "MINE.LOCAL") return {"192.168.7.20"};
        if (name == "loop.local") return {"127.0.0.1"};
        if (name == "other.local") return {"192.168.7.99", "10.1.1.1"};
        // This answers with loopback so that a lookup of the name would keep the candidate and
        // fail its row.
        if (name == "example.com") return {"127.0.0.1"};
        return {};
    };
    struct Case {
        std::string candidate;
        bool keep;
        // The address as spelled in the candidate, also for a dropped one; empty when the line
        // can't be parsed.
        std::string address;
    };
    for (const Case& c : std::vector<Case>{
             {"1 1 UDP 2015363327 127.0.0.1 39785 typ host", true, "127.0.0.1"},
             {"1 1 UDP 2015363327 127.8.9.1 39785 typ host", true, "127.8.9.1"},
             {"1 1 UDP 2015363327 ::1 39785 typ host", true, "::1"},
             {"1 1 UDP 2015363327 0:0::1 39785 typ host", true, "0:0::1"},
             {"1 1 UDP 2015363327 ::ffff:127.0.0.1 39785 typ host", true, "::ffff:127.0.0.1"},
             {"2 1 TCP 1015021823 127.0.0.1 9 typ host tcptype active", true, "127.0.0.1"},
             {"1 1 udp 2113937151 192.168.7.20 5000 typ host generation 0", true, "192.168.7.20"},
             {"1 1 udp 2113937151 2001:db8:0::5 5000 typ host", true, "2001:db8:0::5"},
             {"1 1 udp 2113937151 192.168.7.21 5000 typ host", false, "192.168.7.21"},
             {"1 1 udp 2113937151 8.8.8.8 5000 typ host", false, "8.8.8.8"},
             {"1 1 udp 2113937151 2001:db8::6 5000 typ host", false, "2001:db8::6"},
             {"1 1 udp 1677729535 127.0.0.1 5000 typ srflx raddr 0.0.0.0 rport 0", false, "127.0.0.1"},
             {"1 1 udp 1677729535 127.0.0.1 5000 typ relay raddr 0.0.0.0 rport 0", false, "127.0.0.1"},
             {"1 1 udp 2113937151 mine.local 5000 typ host", true, "mine.local"},
             {"1 1 udp 2113937151 MINE.LOCAL 5000 typ host", true, "MINE.LOCAL"},
             {"1 1 udp 2113937151 loop.local 5000 typ host", true, "loop.local"},
             {"1 1 udp 2113937151 other.local 5000 typ host", false, "other.local"},
             {"1 1 udp 2113937151 unknown.local 5000 typ host", false, "unknown.local"},
             {"1 1 udp 2113937151 .local 5000 typ host", false, ".local"},
             // Only mDNS names are looked up: a DNS name could point anywhere.
             {"1 1 udp 2113937151 example.com 5000 typ host", false, "example.com"},
             {"1 1 udp 2113937151 127.0.0.1 5000 host", false, ""},
             {"1 1 udp", false, ""},
             {"", false, ""},
         }) {
        const CandidateVerdict verdict = judgeCandidate(c.candidate, own, resolve);
        EXPECT_EQ(verdict.keep, c.keep) << c.candidate;
        EXPECT_EQ(verdict.address, c.address) << c.candidate;
        // A reason is given exactly when the candidate is dropped.
        EXPECT_EQ(verdict.reason.empty(), c.keep) << c.candidate;
    }
}

TEST(BrowserCandidates, WithoutResolverNoNameIsKept)
{
    EXPECT_FALSE(judgeCandidate("1 1 udp 1 mine.local 5000 typ host", {"127.0.0.1"}, nullptr).keep);
}

} // namespace
