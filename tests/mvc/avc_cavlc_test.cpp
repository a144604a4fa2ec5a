// CAVLC residual blocks against a writer that codes blocks by the standard's
// tables (Tables 9-5 to 9-10 and clause 9.2, transcribed here): every nC
// range and TotalCoeff/TrailingOnes pair, the level escapes, total_zeros and
// run_before at their limits, the nC prediction from neighbouring blocks, and
// corrupt codes that would put coefficients outside their block.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cavlc.h"
#include "mvc/avc_scan_tables.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using avc_test::BitWriter;

namespace {

// Table 9-5 by nC range (0..1, 2..3, 4..7), [TotalCoeff][TrailingOnes].
const char* const kTokens[3][17][4] = {
    {{"1"}, {"000101", "01"}, {"00000111", "000100", "001"}, {"000000111", "00000110", "0000101", "00011"},
        {"0000000111", "000000110", "00000101", "000011"}, {"00000000111", "0000000110", "000000101", "0000100"},
        {"0000000001111", "00000000110", "0000000101", "00000100"},
        {"0000000001011", "0000000001110", "00000000101", "000000100"},
        {"0000000001000", "0000000001010", "0000000001101", "0000000100"},
        {"00000000001111", "00000000001110", "0000000001001", "00000000100"},
        {"00000000001011", "00000000001010", "00000000001101", "0000000001100"},
        {"000000000001111", "000000000001110", "00000000001001", "00000000001100"},
        {"000000000001011", "000000000001010", "000000000001101", "00000000001000"},
        {"0000000000001111", "000000000000001", "000000000001001", "000000000001100"},
        {"0000000000001011", "0000000000001110", "0000000000001101", "000000000001000"},
        {"0000000000000111", "0000000000001010", "0000000000001001", "0000000000001100"},
        {"0000000000000100", "0000000000000110", "0000000000000101", "0000000000001000"}},
    {{"11"}, {"001011", "10"}, {"000111", "00111", "011"}, {"0000111", "001010", "001001", "0101"},
        {"00000111", "000110", "000101", "0100"}, {"00000100", "0000110", "0000101", "00110"},
        {"000000111", "00000110", "00000101", "001000"}, {"00000001111", "000000110", "000000101", "000100"},
        {"00000001011", "00000001110", "00000001101", "0000100"},
        {"000000001111", "00000001010", "00000001001", "000000100"},
        {"000000001011", "000000001110", "000000001101", "00000001100"},
        {"000000001000", "000000001010", "000000001001", "00000001000"},
        {"0000000001111", "0000000001110", "0000000001101", "000000001100"},
        {"0000000001011", "0000000001010", "0000000001001", "0000000001100"},
        {"0000000000111", "00000000001011", "0000000000110", "0000000001000"},
        {"00000000001001", "00000000001000", "00000000001010", "0000000000001"},
        {"00000000000111", "00000000000110", "00000000000101", "00000000000100"}},
    {{"1111"}, {"001111", "1110"}, {"001011", "01111", "1101"}, {"001000", "01100", "01110", "1100"},
        {"0001111", "01010", "01011", "1011"}, {"0001011", "01000", "01001", "1010"},
        {"0001001", "001110", "001101", "1001"}, {"0001000", "001010", "001001", "1000"},
        {"00001111", "0001110", "0001101", "01101"}, {"00001011", "00001110", "0001010", "001100"},
        {"000001111", "00001010", "00001101", "0001100"}, {"000001011", "000001110", "00001001", "00001100"},
        {"000001000", "000001010", "000001101", "00001000"}, {"0000001101", "000000111", "000001001", "000001100"},
        {"0000001001", "0000001100", "0000001011", "0000001010"},
        {"0000000101", "0000001000", "0000000111", "0000000110"},
        {"0000000001", "0000000100", "0000000011", "0000000010"}}};
// Rows are TotalCoeff and columns TrailingOnes, used when nC is -1. Columns left out are null
// pointers, so a lookup must keep TrailingOnes at or below TotalCoeff, as the counting in putBlock
// does.
const char* const kChromaDcTokens[5][4] = {{"01"}, {"000111", "1"}, {"000100", "000110", "001"},
    {"000011", "0000011", "0000010", "000101"}, {"000010", "00000011", "00000010", "0000000"}};
// Tables 9-7/9-8 [TotalCoeff - 1][total_zeros], 9-9a, 9-10 [zerosLeft - 1][run].
const std::vector<std::vector<std::string>> kTotalZeros = {
    {"1", "011", "010", "0011", "0010", "00011", "00010", "000011", "000010", "0000011", "0000010", "00000011",
        "00000010", "000000011", "000000010", "000000001"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "00011", "00010", "000011", "000010",
        "000001", "000000"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "00011", "00010", "000001", "00001",
        "000000"},
    {"00011", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "00010", "00001", "00000"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "00001", "0001", "00000"},
    {"000001", "00001", "111", "110", "101", "100", "011", "010", "0001", "001", "000000"},
    {"000001", "00001", "101", "100", "011", "11", "010", "0001", "001", "000000"},
    {"000001", "0001", "00001", "011", "11", "10", "010", "001", "000000"},
    {"000001", "000000", "0001", "11", "10", "001", "01", "00001"}, {"00001", "00000", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"}, {"0000", "0001", "01", "1", "001"}, {"000", "001", "1", "01"},
    {"00", "01", "1"}, {"0", "1"}};
// There are only three rows because a chroma DC block with all four coefficients carries no
// total_zeros.
const std::vector<std::vector<std::string>> kTotalZerosDc = {{"1", "01", "001", "000"}, {"1", "01", "00"}, {"1", "0"}};
// The last row serves every zerosLeft above 6, which is why it alone reaches run 14.
const std::vector<std::vector<std::string>> kRunBefore = {{"1", "0"}, {"1", "01", "00"}, {"11", "10", "01", "00"},
    {"11", "10", "01", "001", "000"}, {"11", "10", "011", "010", "001", "000"},
    {"11", "000", "001", "011", "010", "101", "100"},
    {"111", "110", "101", "100", "011", "010", "001", "0001", "00001", "000001", "0000001", "00000001",
        "000000001", "0000000001", "00000000001"}};

void putCode(BitWriter& w, const std::string& code)
{
    for (char c : code) w.bit(c == '1');
}

// Writes one level with the clause 9.2.2.1 rules run backwards; returns the
// level_prefix used.
int putLevel(BitWriter& w, int level, int& suffixLength, bool firstAfterFewOnes)
{
    // Positive levels take even codes and negative ones odd codes: 1, -1, 2, -2 become 0, 1, 2, 3.
    // The 64-bit type keeps the doubling from overflowing for large levels.
    int64_t code = level > 0 ? 2 * int64_t{level} - 2 : -2 * int64_t{level} - 1;
    // With fewer than three trailing ones, the next level cannot be 1 or -1, or it would have been
    // counted among them. The two unused codes are dropped, so level 2 is written as code 0. A
    // caller passing a level of magnitude 1 here would get a negative code.
    if (firstAfterFewOnes) code -= 2;
    int prefix;
    if (suffixLength == 0 && code < 14) {
        prefix = static_cast<int>(code);
        w.u(static_cast<unsigned>(prefix), 0);
        w.bit(1);
    } else if (suffixLength == 0 && code < 30) {
        // Prefix 14 covers codes 14..29 with a fixed 4-bit suffix. A first level of 9 gives 2 * 9
        // - 2 - 2 = 14, so its suffix is 0; -9 gives 15 and suffix 1.
        prefix = 14;
        w.u(14, 0);
        w.bit(1);
        w.u(4, static_cast<uint64_t>(code - 14));
    } else if (suffixLength > 0 && code < (int64_t{15} << suffixLength)) {
        // The high part of the code goes into the unary prefix and the low suffixLength bits
        // follow it. With suffixLength 2, code 13 is written as prefix 3 and suffix 1.
        prefix = static_cast<int>(code >> suffixLength);
        w.u(static_cast<unsigned>(prefix), 0);
        w.bit(1);
        w.u(static_cast<unsigned>(suffixLength), static_cast<uint64_t>(code) & ((1u << suffixLength) - 1));
    } else {
        // level_prefix 15 codes levelCode offsets 0..4095 above its base,
        // each further prefix p the next 2^(p-3) values.
        const int64_t rest = code - (int64_t{15} << suffixLength) - (suffixLength == 0 ? 15 : 0);
        prefix = 15;
        int64_t base = 0;
        // The loop finds the prefix whose range contains rest. For a first level of 2065 the code
        // is 4126 and rest is 4096, just past the 4096 values of prefix 15. The prefix becomes 16,
        // base becomes 8192 - 4096 = 4096, and a 13-bit suffix of 0 is written.
        while (rest - base >= (int64_t{1} << (prefix - 3))) {
            ++prefix;
            base = (int64_t{1} << (prefix - 3)) - 4096;
        }
        const int64_t suffix = rest - base;
        w.u(static_cast<unsigned>(prefix), 0);
        w.bit(1);
        w.u(static_cast<unsigned>(prefix - 3), static_cast<uint64_t>(suffix));
    }
    // The step from 0 to 1 must come before the threshold test, so that a first level above 3
    // moves straight on to 2. After that the thresholds are 6, 12, 24 and 48, and suffixLength
    // stops at 6. The reader has to make the same steps or it loses its place in the stream.
    if (suffixLength == 0) suffixLength = 1;
    if (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    return prefix;
}

// Scan position of the highest non-zero level (-1 for none).
int first(const std::vector<int>& scanLevels)
{
    int hi = static_cast<int>(scanLevels.size()) - 1;
    while (hi >= 0 && scanLevels[hi] == 0) --hi;
    return hi;
}

// Writes a block given its levels in scan order (positions startIdx..endIdx
// as 0..maxNumCoeff-1); returns the highest level_prefix written.
int putBlock(BitWriter& w, int nC, const std::vector<int>& scanLevels)
{
    // The vector's size stands for the block type: 16 for a full 4x4 block, 15 for AC and 4 for
    // chroma DC. It must include the zero levels, because it decides whether total_zeros is
    // written and from which table.
    const int maxNumCoeff = static_cast<int>(scanLevels.size());
    std::vector<int> levels;  // highest frequency first
    std::vector<int> runs;
    int last = -1;
    // The walk runs from the highest position down, the order in which levels are coded. A run is
    // stored only once the next lower coefficient is found, so {1, 0, 0, 2} gives levels 2, 1 and
    // the single run 2. Zeros below the lowest coefficient get no entry.
    for (int i = maxNumCoeff - 1; i >= 0; --i) {
        if (scanLevels[i] == 0) continue;
        if (!levels.empty()) runs.push_back(last - i - 1);
        levels.push_back(scanLevels[i]);
        last = i;
    }
    const int totalCoeff = static_cast<int>(levels.size());
    int trailingOnes = 0;
    while (trailingOnes < totalCoeff && trailingOnes < 3 && std::abs(levels[trailingOnes]) == 1) ++trailingOnes;
    // From nC 8 on, the token is six fixed bits: TotalCoeff 5 with two trailing ones is (4 << 2) |
    // 2 = 18. An empty block uses 3, which would otherwise mean one coefficient with three
    // trailing ones and so is free.
    if (nC == -1) putCode(w, kChromaDcTokens[totalCoeff][trailingOnes]);
    else if (nC >= 8) w.u(6, totalCoeff == 0 ? 3 : static_cast<uint64_t>(((totalCoeff - 1) << 2) | trailingOnes));
    else putCode(w, kTokens[nC < 2 ? 0 : (nC < 4 ? 1 : 2)][totalCoeff][trailingOnes]);
    if (totalCoeff == 0) return 0;
    // A trailing one needs only its sign, with 1 for negative. These signs come before the
    // remaining levels.
    for (int i = 0; i < trailingOnes; ++i) w.bit(levels[i] < 0);
    // Blocks with more than ten coefficients start with a one-bit suffix, unless three trailing
    // ones were found.
    int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
    int maxPrefix = 0;
    for (int i = trailingOnes; i < totalCoeff; ++i)
        maxPrefix = std::max(maxPrefix, putLevel(w, levels[i], suffixLength, i == trailingOnes && trailingOnes < 3));
    // Zeros below the highest coefficient.
    int zerosLeft = 0;
    for (int i = 0; i < first(scanLevels); ++i) zerosLeft += scanLevels[i] == 0;
    // A full block has no room for zeros, so total_zeros is left out. The AC block shares the 4x4
    // tables and simply never reaches their last column.
    if (totalCoeff < maxNumCoeff)
        putCode(w, (maxNumCoeff == 4 ? kTotalZerosDc : kTotalZeros)[totalCoeff - 1][zerosLeft]);
    // The loop ends before the lowest coefficient, whose run is whatever zeros remain, and also as
    // soon as no zeros are left. In {1, 0, 0, 2} one code for run 2 uses up both zeros.
    for (int i = 0; i + 1 < totalCoeff && zerosLeft > 0; ++i) {
        putCode(w, kRunBefore[std::min(zerosLeft, 7) - 1][runs[i]]);
        zerosLeft -= runs[i];
    }
    return maxPrefix;
}

// Reads a block back from the written bits followed by a marker byte.
struct ReadBack {
    // The array is larger than any block tested here and starts at zero, so a write outside the
    // block can be seen. Entries are indexed by the scan table's values, not by scan position.
    std::vector<int32_t> coeffs = std::vector<int32_t>(64, 0);
    int totalCoeff = 0;
    unsigned marker = 0;
};

// The writer is taken by value, so the marker and padding go into a copy and the caller's stream
// is unchanged.
ReadBack readBack(BitWriter w, int nC, int startIdx, int endIdx, const uint8_t* scan)
{
    w.u(8, 0xa5);
    w.u(24, 0xffffff);
    const avc_test::UnitBuffer buffer(avc_test::escape(w.bytes()));
    // The reader is set up by hand: the buffer's range, a cache with only its top bit set, then a
    // refill before the first read. It points into a local buffer, so only decoded results leave
    // this function.
    AvcBitReader r{};
    r.cursor = buffer.begin();
    r.end = buffer.end();
    r.cache = uint64_t{1} << 63;
    refillBits(&r);
    ReadBack out;
    out.totalCoeff = avcReadResidualBlockCavlc(&r, nC, startIdx, endIdx, scan, out.coeffs.data());
    // This read must follow the block: it yields 0xa5 only if the decoder stopped exactly at the
    // last written bit.
    out.marker = static_cast<unsigned>(readBits(&r, 8));
    return out;
}

struct BlockKind {
    const char* name;
    // Both ends are inclusive and index the scan table directly. The AC kind therefore uses the
    // same zigzag from entry 1 and has 15 coefficients.
    int startIdx, endIdx;
    const uint8_t* scan;
};

// The order matters: the corrupt-code cases and several checks below pick a kind by its index.
const BlockKind kKinds[] = {{"4x4", 0, 15, avcZigzag4x4.data()}, {"AC", 1, 15, avcZigzag4x4.data()},
    {"chroma DC", 0, 3, avcChromaDcScanCb}};

// Levels in scan order for a block with the given counts and random places.
std::vector<int> randomBlock(std::mt19937& rng, int maxNumCoeff, int totalCoeff, int trailingOnes, int magnitude)
{
    // Shuffling all positions and keeping the first totalCoeff gives distinct places, so no
    // coefficient overwrites another. totalCoeff must not exceed maxNumCoeff.
    std::vector<int> places(static_cast<size_t>(maxNumCoeff));
    for (int i = 0; i < maxNumCoeff; ++i) places[i] = i;
    std::shuffle(places.begin(), places.end(), rng);
    places.resize(static_cast<size_t>(totalCoeff));
    std::sort(places.begin(), places.end(), std::greater<>());  // highest frequency first
    std::vector<int> levels(static_cast<size_t>(maxNumCoeff), 0);
    for (int i = 0; i < totalCoeff; ++i) {
        int v;
        // The block must have exactly the requested number of trailing ones. With fewer than
        // three, the next level is at least 2 so that it cannot extend the count; magnitude 3
        // gives 2..4 there. After three, the count is capped and a further 1 is allowed.
        if (i < trailingOnes) v = 1;
        else if (i == trailingOnes && trailingOnes < 3) v = 2 + static_cast<int>(rng() % magnitude);
        else v = 1 + static_cast<int>(rng() % magnitude);
        levels[places[i]] = rng() & 1 ? v : -v;
    }
    return levels;
}

void expectBlock(const ReadBack& got, const std::vector<int>& levels, const BlockKind& kind, const std::string& what)
{
    std::vector<int32_t> want(64, 0);
    // Levels are in scan order while the decoder stores by scan table value, so each is mapped
    // through the scan from startIdx. All other entries are expected to stay zero.
    for (int i = 0; i < static_cast<int>(levels.size()); ++i) want[kind.scan[kind.startIdx + i]] = levels[i];
    EXPECT_EQ(got.coeffs, want) << what;
    EXPECT_EQ(got.marker, 0xa5u) << what << ": the block did not end where it was written";
}

TEST(AvcCavlcResidual, EveryTokenOfEveryNcRangeRoundTrips)
{
    // The fixed seed makes every run test the same blocks, so a failure can be repeated.
    std::mt19937 rng(3);
    // The values take both ends of the ranges 0..1, 2..3 and 4..7, two values from the
    // fixed-length range, and -1 for chroma DC.
    const int ncs[] = {0, 1, 2, 3, 4, 7, 8, 16, -1};
    for (int nC : ncs) {
        for (const BlockKind& kind : kKinds) {
            // nC -1 goes only with the chroma DC kind, and that kind with no other nC, so
            // mismatched pairs are skipped.
            if ((nC == -1) != (kind.endIdx == 3)) continue;
            const int maxNumCoeff = kind.endIdx + 1 - kind.startIdx;
            for (int tc = 0; tc <= maxNumCoeff; ++tc) {
                for (int t1 = 0; t1 <= std::min(3, tc); ++t1) {
                    for (int rep = 0; rep < 6; ++rep) {
                        // The first three repetitions use small levels and the last three up to
                        // 41, which also drives suffixLength upward.
                        const std::vector<int> levels = randomBlock(rng, maxNumCoeff, tc, t1, rep < 3 ? 3 : 40);
                        BitWriter w;
                        putBlock(w, nC, levels);
                        const ReadBack got = readBack(w, nC, kind.startIdx, kind.endIdx, kind.scan);
                        std::ostringstream what;
                        what << kind.name << " nC " << nC << " tc " << tc << " t1 " << t1;
                        EXPECT_EQ(got.totalCoeff, tc) << what.str();
                        expectBlock(got, levels, kind, what.str());
                    }
                }
            }
        }
    }
}

TEST(AvcCavlcResidual, LevelEscapesAndSuffixLengthGrowth)
{
    // Levels in scan order of a 4x4 block, highest frequency last, chosen to
    // hit level_prefix 14 with its 4-bit suffix, prefix 15, prefix 16 and
    // above, and every suffixLength step up to 6.
    struct Case {
        const char* name;
        std::vector<int> levels;
        // A lower bound on the highest prefix the writer used. It guards the test itself: a case
        // that no longer reaches its escape fails even if it round-trips. Zero sets no demand.
        int minPrefix;
    };
    // Since the last entry is coded first, the growing case runs from 2 up to 300. Its levels 5,
    // 10, 20, 40 and 80 exceed the thresholds 3, 6, 12, 24 and 48 in turn, taking suffixLength
    // from 1 to 6 before 150 and 300 are written.
    const Case cases[] = {
        {"prefix 14, suffixLength 0", {9, 0, 0, 0}, 14},
        {"prefix 14, negative", {-9, 0, 0, 0}, 14},
        {"prefix 15, suffixLength 0", {17, 0, 0, 0}, 15},
        {"prefix 15, top of its range", {-2063, 0, 0}, 15},
        {"prefix 16", {2065, 0}, 16},
        {"prefix 17 and a large negative", {-9000, 0, 0, 0}, 17},
        {"escape with suffixLength 3", {3, 7, 20, 40, 1000}, 15},
        {"growing levels raise suffixLength to 6", {300, 150, 80, 40, 20, 10, 5, 3, 2}, 0},
        {"suffixLength starts at 1 for many coefficients", {5, 4, 3, 2, 2, 2, -2, 3, 4, -5, 6, 7, 1, -1}, 0},
        {"2^16 level", {65536, -3}, 18},
    };
    for (const Case& c : cases) {
        std::vector<int> levels = c.levels;
        // Padding adds zeros at the high-frequency end, so the listed levels keep their positions
        // and the block has the 16 entries of a 4x4 block.
        levels.resize(16, 0);
        // nC changes only how the token is coded, so the same levels must survive behind a
        // variable-length and a fixed-length token.
        for (int nC : {0, 5, 9}) {
            BitWriter w;
            const int prefix = putBlock(w, nC, levels);
            EXPECT_GE(prefix, c.minPrefix) << c.name;
            const ReadBack got = readBack(w, nC, 0, 15, avcZigzag4x4.data());
            expectBlock(got, levels, kKinds[0], c.name);
        }
    }
}

TEST(AvcCavlcResidual, TotalZerosAndRunsAtTheirLimits)
{
    std::vector<std::vector<int>> blocks;
    // One coefficient at the last position (total_zeros 15), and at each
    // position; two coefficients at both ends (run 14, the longest escape).
    for (int p = 0; p < 16; ++p) {
        std::vector<int> b(16, 0);
        // Odd positions hold an ordinary level and even ones a trailing one, so both paths lead
        // into total_zeros, whose value here equals p.
        b[p] = p % 2 ? 3 : -1;
        blocks.push_back(b);
    }
    std::vector<int> ends(16, 0);
    // Coefficients at positions 0 and 15 leave 14 zeros between them, so total_zeros and the
    // single run are both 14.
    ends[0] = 2;
    ends[15] = -1;
    blocks.push_back(ends);
    // Runs of every length with more than six zeros left.
    for (int run = 0; run <= 13; ++run) {
        std::vector<int> b(16, 0);
        b[15] = 1;
        // Fourteen zeros lie below position 15 wherever this second coefficient stands, so
        // zerosLeft stays at 14 and only the run changes.
        b[14 - run] = -2;
        blocks.push_back(b);
    }
    // All 16 coefficients: no total_zeros.
    blocks.push_back(std::vector<int>{1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12, 13, -14, 15, -1});
    // A lone highest coefficient after many: the remaining levels fill down.
    blocks.push_back(std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    for (const auto& b : blocks) {
        // One nC from each token range is enough here, since total_zeros and run_before do not
        // depend on nC.
        for (int nC : {0, 2, 4, 8}) {
            BitWriter w;
            putBlock(w, nC, b);
            expectBlock(readBack(w, nC, 0, 15, avcZigzag4x4.data()), b, kKinds[0], "4x4 block");
        }
    }
    // Chroma DC: a single coefficient at the last place, all four, none.
    for (const std::vector<int>& b : {std::vector<int>{0, 0, 0, 5}, std::vector<int>{1, -1, 2, -3},
             std::vector<int>{0, 0, 0, 0}, std::vector<int>{0, 1, 0, 1}}) {
        BitWriter w;
        putBlock(w, -1, b);
        expectBlock(readBack(w, -1, 0, 3, avcChromaDcScanCb), b, kKinds[2], "chroma DC");
    }
}

// A corrupt block must leave every entry outside its scan positions alone.
void expectInsideBlock(const ReadBack& got, const BlockKind& kind, int maxTotal, const std::string& what)
{
    // The scan values are marked rather than the scan positions, because coeffs is indexed by
    // them. For AC, entry 0 of the zigzag stays unmarked, so a write to the DC place is caught.
    std::vector<bool> inside(64, false);
    for (int i = kind.startIdx; i <= kind.endIdx; ++i) inside[kind.scan[i]] = true;
    for (int i = 0; i < 64; ++i)
        if (!inside[i]) {
            EXPECT_EQ(got.coeffs[i], 0) << what << ": entry " << i << " written";
        }
    EXPECT_LE(got.totalCoeff, maxTotal) << what;
}

// Only the bounds are checked here, not the decoded values or the marker, since a corrupt block
// has no defined end.
TEST(AvcCavlcResidual, CorruptCodesStayInsideTheBlock)
{
    struct Case {
        const char* name;
        int nC;
        int kind;  // index into kKinds
        std::string bits;
    };
    const std::string ones16 = "0000000000000000";
    const Case cases[] = {
        // TotalCoeff 16 in a block of 15, with its 16 levels (prefix 0 = level 1 ... ).
        {"16 coefficients in an AC block", 0, 1, "0000000000001000" + std::string(16, '1')},
        {"16 coefficients, fixed-length token", 8, 1, "111111" + std::string(16, '1')},
        // TotalCoeff 1 with total_zeros 15 in an AC block (14 zeros fit).
        {"total_zeros past the AC block", 0, 1, "000101" "1" "000000001"},
        // TotalCoeff 2, total_zeros 14 in an AC block (13 fit).
        {"total_zeros 14 with two AC coefficients", 0, 1, "00000111" "1" "1" "000000"},
        // Fixed-length token with TrailingOnes 2 but TotalCoeff 1.
        {"more trailing ones than coefficients", 8, 0, "000010" "11" "1"},
        // zerosLeft 9, run_before escape 13 (0000000001).
        {"run_before past the zeros left", 0, 0, "000000111" "1" "1" "1" "00011" "0000000001" "1" "1"},
        // Runs of the longest escapes with few zeros left.
        {"runs longer than the block", 0, 1, "0000101" "11" "1" "000000" "00000000001" "00000000001"},
        // Chroma DC with 4 coefficients and a code beyond.
        {"chroma DC with total_zeros after four", -1, 2, "0000000" "000" "1" + ones16},
        {"levels with the longest prefixes", 0, 0, "0000000000000100" + std::string(200, '0')},
    };
    for (const Case& c : cases) {
        BitWriter w;
        for (char b : c.bits) w.bit(b == '1');
        // The extra bytes give the decoder more bits to read when a corrupt code makes it run on
        // past the listed ones.
        for (int i = 0; i < 8; ++i) w.u(8, 0x5a);
        const BlockKind& kind = kKinds[c.kind];
        const ReadBack got = readBack(w, c.nC, kind.startIdx, kind.endIdx, kind.scan);
        expectInsideBlock(got, kind, kind.endIdx + 1 - kind.startIdx, c.name);
    }
    // Random bits: never a write outside the block.
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        BitWriter w;
        // About a quarter of the bytes are forced to zero, which makes long zero runs, and with
        // them long prefixes and run codes, more frequent than in uniform noise.
        for (int i = 0; i < 24; ++i) w.u(8, rng() % 4 == 0 ? 0 : rng() & 0xff);
        const BlockKind& kind = kKinds[round % 3];
        // Values 0..11 reach the three variable-length tables and the fixed-length token; chroma
        // DC has only its own table.
        const int nC = kind.endIdx == 3 ? -1 : static_cast<int>(rng() % 12);
        const ReadBack got = readBack(w, nC, kind.startIdx, kind.endIdx, kind.scan);
        expectInsideBlock(got, kind, kind.endIdx + 1 - kind.startIdx, "random bits");
    }
}

TEST(AvcCavlcResidual, NcComesFromTheLeftAndUpperBlocks)
{
    auto s = std::make_unique<AvcSliceState>();
    AvcMacroblock cur{}, left{}, above{};
    // The offsets 0, 100 and 200 make every count name its macroblock and entry: 105 is entry 5 of
    // the left one. The largest, 247, still fits in a byte.
    for (int i = 0; i < 48; ++i) {
        cur.nonZero[i] = static_cast<uint8_t>(i);
        left.nonZero[i] = static_cast<uint8_t>(100 + i);
        above.nonZero[i] = static_cast<uint8_t>(200 + i);
    }
    s->currMb = &cur;
    s->mbA = &left;
    s->mbB = &above;
    struct Case {
        int block, nA, nB;
    };
    // Luma blocks in luma4x4BlkIdx order: 0 at (0,0), 5 at (3,0), 10 at (0,3),
    // 15 at (3,3), 6 at (2,1). Chroma Cb 16..19, Cr 20..23, 2x2 each.
    const Case cases[] = {{0, 105, 210}, {1, 0, 211}, {5, 4, 215}, {2, 107, 0}, {6, 3, 4}, {10, 115, 8},
        {15, 14, 13}, {16, 117, 218}, {17, 16, 219}, {18, 119, 16}, {19, 18, 17}, {20, 121, 222}, {23, 22, 21}};
    for (const Case& c : cases) {
        // No expected count is -1, so an output that is not written fails the comparison.
        int nA = -1, nB = -1;
        avcNeighbourCounts(s.get(), c.block, &nA, &nB);
        EXPECT_EQ(nA, c.nA) << "block " << c.block;
        EXPECT_EQ(nB, c.nB) << "block " << c.block;
    }
    // With both neighbours present the result is the rounded average, (3 + 6 + 1) >> 1 = 5. Flag 1
    // marks A as missing and 2 marks B; then the plain sum is used, which is right only if the
    // missing side is passed as zero or holds zero counts.
    EXPECT_EQ(avcPredictNc(3, 6, 0), 5);
    EXPECT_EQ(avcPredictNc(3, 0, 2), 3);
    EXPECT_EQ(avcPredictNc(0, 6, 1), 6);
    EXPECT_EQ(avcPredictNc(0, 0, 3), 0);
    // An unavailable neighbour holds zero counts.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(unavailableMb.nonZero[i], 0);
}

TEST(AvcCavlcResidual, SliceStateReaderStoresTheCountAndUsesTheRightTable)
{
    // Block 5 with both neighbours present: nC = (nA + nB + 1) >> 1 = 4
    // (table 4..7); with B missing nC = nA + nB = 7 (same table) and with A
    // and B giving 1 and 2 and B missing nC = 3 (table 2..3).
    struct Case {
        int nA, nB;
        unsigned missing;
        // Index of the expected token range: 0 for nC 0..1, 1 for 2..3, 2 for 4..7 and 3 for 8 and
        // above. Neighbour counts 8 and 9 average to 9 and so land in the last.
        int range;
    };
    const Case cases[] = {{3, 4, 0, 2}, {3, 4, 2, 2}, {1, 2, 2, 1}, {1, 0, 0, 0}, {8, 9, 0, 3}};
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        auto s = std::make_unique<AvcSliceState>();
        AvcMacroblock cur{};
        s->currMb = &cur;
        s->neighbourFlags[5] = static_cast<uint8_t>(c.missing);
        // This entry point takes no scan argument, so the zigzag has to be in the slice state
        // before the call.
        for (int i = 0; i < 16; ++i) s->scan[i] = static_cast<int8_t>(avcZigzag4x4[i]);
        const std::vector<int> levels = randomBlock(rng, 16, 5, 2, 9);
        BitWriter w;
        // The writer gets one nC from the expected range, since all values in a range share a
        // table. If the reader derived another range, it would decode the token with the wrong
        // codes.
        putBlock(w, c.range == 3 ? 8 : (c.range == 2 ? 4 : c.range == 1 ? 2 : 0), levels);
        w.u(8, 0xa5);
        w.u(24, 0xffffff);
        const avc_test::UnitBuffer buffer(avc_test::escape(w.bytes()));
        s->task.bits.cursor = buffer.begin();
        s->task.bits.end = buffer.end();
        s->task.bits.cache = uint64_t{1} << 63;
        refillBits(&s->task.bits);
        EXPECT_EQ(readCoeffToken(s.get(), 0, 5, c.nA, c.nB), 5);
        EXPECT_EQ(cur.nonZero[5], 5);
        // Reaching the marker shows that the call consumed the whole block, with levels and runs,
        // and not just the token.
        EXPECT_EQ(readBits(&s->task.bits, 8), 0xa5u);
        // The state starts zeroed, so this also checks that positions without a coefficient were
        // left at zero.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s->coeffs[avcZigzag4x4[i]], levels[i]);
    }
}

}  // namespace
