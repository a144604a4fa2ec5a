// The H.264 bit reader: emulation-prevention removal across refills, the end
// of the payload at start codes and trailing zeros, the trailing-bits test,
// reads past the end and the clipping of exp-Golomb reads.

#include "mvc/avc_bitreader.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <random>

using avc_test::BitWriter;
using avc_test::UnitBuffer;

namespace {

// A reader standing on the first payload byte of `payload` (a header byte
// 0x01 is put in front).
struct Reader {
    explicit Reader(const std::vector<uint8_t>& payload) : buffer(withHeader(payload))
    {
        header = beginNal(&bits, buffer.begin(), buffer.end());
    }
    static std::vector<uint8_t> withHeader(const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> unit{0x01};
        unit.insert(unit.end(), payload.begin(), payload.end());
        return unit;
    }
    UnitBuffer buffer;
    AvcBitReader bits{};
    unsigned header = 0;
};

TEST(AvcBitReader, FieldsSurviveEmulationPreventionAtEveryPosition)
{
    // Random fields rich in zero bytes, escaped as a NAL payload, read back
    // field by field; the prefix moves every 00 00 03 across the refills.
    std::mt19937 rng(7);
    for (int prefix = 0; prefix < 24; ++prefix) {
        BitWriter w;
        std::vector<std::pair<unsigned, uint64_t>> fields;
        for (int i = 0; i < prefix; ++i) fields.push_back({8, 0xa5});
        for (int i = 0; i < 400; ++i) {
            const unsigned n = 1 + rng() % 63;
            uint64_t value = (uint64_t(rng()) << 32 | rng()) & (n == 64 ? ~0ull : ((1ull << n) - 1));
            if (rng() % 3) value &= 0x3;  // mostly zero bits, so 00 00 0x occurs often
            fields.push_back({n, value});
        }
        for (auto [n, v] : fields) w.u(n, v);
        w.trailing();
        const std::vector<uint8_t> escaped = avc_test::escape(w.bytes());
        ASSERT_GT(escaped.size(), w.bytes().size()) << "the case must contain emulation-prevention bytes";

        std::vector<uint8_t> unit{0x01};
        unit.insert(unit.end(), escaped.begin(), escaped.end());
        UnitBuffer buffer(unit);
        AvcBitReader r{};
        EXPECT_EQ(beginNal(&r, buffer.begin(), buffer.end()), 0x01u);
        for (size_t i = 0; i < fields.size(); ++i) {
            ASSERT_EQ(readBits(&r, fields[i].first), fields[i].second) << "prefix " << prefix << " field " << i;
        }
        EXPECT_FALSE(moreRbspData(&r)) << "prefix " << prefix;
    }
}

TEST(AvcBitReader, EmulationPreventionBytesAreDropped)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> expected;  // the payload bytes as read
    };
    std::vector<Case> cases = {
        {"one escape", {0x11, 0x00, 0x00, 0x03, 0x01, 0x22}, {0x11, 0x00, 0x00, 0x01, 0x22}},
        {"two escapes in one load", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02, 0x44, 0x55},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x44, 0x55}},
        {"escape as the last three bytes", {0x77, 0x80, 0x00, 0x00, 0x03}, {0x77, 0x80, 0x00, 0x00}},
        {"03 without two zeros stays", {0x00, 0x03, 0x00, 0x03, 0x09}, {0x00, 0x03, 0x00, 0x03, 0x09}},
    };
    // The same escape at every offset of a long payload (across refills).
    for (int offset = 0; offset < 40; ++offset) {
        Case c{"moving escape", {}, {}};
        for (int i = 0; i < offset; ++i) {
            c.payload.push_back(static_cast<uint8_t>(0x40 + i));
            c.expected.push_back(static_cast<uint8_t>(0x40 + i));
        }
        for (uint8_t b : {0x00, 0x00, 0x03, 0x03, 0x99}) c.payload.push_back(b);
        for (uint8_t b : {0x00, 0x00, 0x03, 0x99}) c.expected.push_back(b);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        Reader reader(c.payload);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            ASSERT_EQ(readU8(&reader.bits), c.expected[i]) << c.name << " byte " << i << " of " << c.payload.size();
        }
        EXPECT_EQ(readBits(&reader.bits, 32), 0u) << c.name << ": past the end only zero bits";
    }
}

TEST(AvcBitReader, TwoEscapesInOneLoadAdvanceTheCursorByTen)
{
    Reader reader({0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x07, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                   0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    // beginNal loaded the header load and one payload load: the cursor
    // stands 8 + 8 + 2 dropped bytes after the header.
    EXPECT_EQ(reader.bits.cursor, reader.buffer.begin() + 1 + 7 + 10);
    EXPECT_EQ(readU32(&reader.bits), 0u);
    EXPECT_EQ(readU32(&reader.bits), 0x00000701u);
}

TEST(AvcBitReader, StartCodeEndsThePayload)
{
    // A NAL, a start code and a further NAL in one buffer.
    Reader reader({0xab, 0xcd, 0x80, 0x00, 0x00, 0x01, 0x65, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(reader.bits.end, reader.buffer.begin() + 4) << "end at the first zero of the start code";
    EXPECT_EQ(readU8(&reader.bits), 0xabu);
    EXPECT_EQ(readU8(&reader.bits), 0xcdu);
    EXPECT_FALSE(moreRbspData(&reader.bits));
    EXPECT_EQ(readU8(&reader.bits), 0x80u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readU32(&reader.bits), 0u);
}

TEST(AvcBitReader, TrailingBits)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        unsigned bitsBefore;  // read before the stop bit
    };
    const Case cases[] = {
        {"stop bit alone", {0x80}, 0},
        {"trailing zero bytes after the stop bit", {0x80, 0x00, 0x00}, 0},
        {"data bits before the stop bit in its byte", {0xa0}, 2},
        {"long payload", {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf1, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xe8}, 116},
        {"escape before the stop byte", {0x00, 0x00, 0x03, 0x01, 0x80}, 24},
    };
    for (const Case& c : cases) {
        Reader reader(c.payload);
        for (unsigned i = 0; i < c.bitsBefore; ++i) {
            ASSERT_TRUE(moreRbspData(&reader.bits)) << c.name << " at bit " << i;
            readBit(&reader.bits);
        }
        EXPECT_FALSE(moreRbspData(&reader.bits)) << c.name;
        readBit(&reader.bits);
        EXPECT_TRUE(moreRbspData(&reader.bits)) << c.name << ": past the stop bit there is no stop bit";
    }
    // Data after the stop byte: more data.
    Reader surplus({0x80, 0x01});
    EXPECT_TRUE(moreRbspData(&surplus.bits));
    // Nothing at all after the header.
    Reader empty({});
    EXPECT_TRUE(moreRbspData(&empty.bits));
    EXPECT_LE(bitsLeft(&empty.bits), 0);
}

TEST(AvcBitReader, ExpGolombReadsAreClippedAndConsumeTheWholeCode)
{
    struct Case {
        const char* name;
        int64_t coded;  // written with ue (>= 0) or se
        bool isSigned;
        int64_t lo, hi;  // hi is the ue limit for unsigned cases
        int64_t expected;
    };
    const Case cases[] = {
        {"ue within", 254, false, 0, 255, 254},
        {"ue at the limit", 255, false, 0, 255, 255},
        {"ue above the limit", 300, false, 0, 255, 255},
        {"ue 32-bit code", 4294967294ll, false, 0, 4294967294ll, 4294967294ll},
        {"ue 0", 0, false, 0, 7, 0},
        {"se below", -30, true, -26, 25, -26},
        {"se above", 40, true, -26, 25, 25},
        {"se within", -26, true, -26, 25, -26},
        {"se positive", 3, true, -26, 25, 3},
        {"se largest", 2147483647ll, true, INT_MIN + 1, INT_MAX, 2147483647ll},
    };
    for (const Case& c : cases) {
        BitWriter w;
        if (c.isSigned) w.se(c.coded);
        else w.ue(static_cast<uint64_t>(c.coded));
        w.u(7, 0x5a);  // what follows the code
        w.trailing();
        Reader reader(avc_test::escape(w.bytes()));
        const int64_t value = c.isSigned ? readSe(&reader.bits, static_cast<int32_t>(c.lo), static_cast<int32_t>(c.hi))
                                         : int64_t{readUe(&reader.bits, static_cast<uint32_t>(c.hi))};
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(readBits(&reader.bits, 7), 0x5au) << c.name << ": the whole code was consumed";
    }
    // te(v): range 1 is one inverted bit, larger ranges are ue(v).
    BitWriter w;
    w.bit(0);
    w.bit(1);
    w.ue(5);
    w.trailing();
    Reader te(w.bytes());
    EXPECT_EQ(readTe(&te.bits, 1), 1u);
    EXPECT_EQ(readTe(&te.bits, 1), 0u);
    EXPECT_EQ(readTe(&te.bits, 3), 3u);
}

TEST(AvcBitReader, ReadsPastTheEndGiveZeroBits)
{
    Reader reader({0xff, 0x80});
    EXPECT_EQ(readU8(&reader.bits), 0xffu);
    EXPECT_EQ(readU8(&reader.bits), 0x80u);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(readBits(&reader.bits, 63), 0u);
        ASSERT_EQ(readUe(&reader.bits, 31), 31u);
        ASSERT_EQ(readSe(&reader.bits, -12, 12), -12);
        ASSERT_EQ(readSeByte(&reader.bits), -128);
    }
}

TEST(AvcBitReader, HeaderByteAfterGuardBytesIsAHeader)
{
    Reader reader({0x00, 0x00, 0x03, 0x80});
    EXPECT_EQ(reader.header, 0x01u);
    EXPECT_EQ(readU8(&reader.bits), 0x00u);
    EXPECT_EQ(readU8(&reader.bits), 0x00u);
    EXPECT_FALSE(moreRbspData(&reader.bits));
}

TEST(AvcBitReader, AlignToByteReachesTheNextPayloadByte)
{
    for (unsigned skip = 0; skip < 8; ++skip) {
        Reader reader({0x00, 0x00, 0x03, 0x5c, 0x00, 0x00, 0x03, 0x3e, 0x80});
        readBits(&reader.bits, 16);
        if (skip) readBits(&reader.bits, skip);
        alignToByte(&reader.bits);
        EXPECT_EQ(readU8(&reader.bits), skip == 0 ? 0x5cu : 0x00u) << skip;
    }
}

}  // namespace
