// Two-view streams of the MVC reference encoder (tests/mvc/reference, its
// README says how they were made): both views are the reference decoder's
// pictures, digest for digest in output order, inline and with slice
// workers. Their dependent views predict from the base picture of their
// access unit, in B pictures with the inter-view picture first or after the
// temporal ones in both lists.

#include "tests/mvc/avc_stream_compare.h"

#include <gtest/gtest.h>

#include <fstream>

namespace avc_test {
namespace {

const std::filesystem::path kReferenceDir = std::filesystem::path(STELVANO_SOURCE_DIR) / "tests/mvc/reference";

// The digests of a view's listing, whose lines read "V, MD5".
std::vector<std::string> listedMd5s(const std::filesystem::path& file, int view)
{
    std::vector<std::string> md5s;
    std::ifstream in(file);
    const std::string prefix = std::to_string(view) + ", ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) md5s.push_back(line.substr(prefix.size()));
    }
    return md5s;
}

std::vector<std::string> md5sOf(const std::vector<Picture>& pictures)
{
    std::vector<std::string> out;
    for (const Picture& p : pictures) out.push_back(p.md5);
    return out;
}

TEST(MvcReferenceStreams, BothViewsAreTheReferencePicturesInlineAndWithWorkers)
{
    const struct {
        const char* name;
        size_t pictures;  // per view
    } streams[] = {
        {"cavlc_gop1_r1_176x144", 17},        {"cabac_gop2_ivfirst_r2_176x144", 17},
        {"cavlc_gop8_tfirst_r2_176x144", 33}, {"cabac_gop4_tfirst_r3_320x240", 25},
        {"cabac_gop8_ivfirst_r3_352x288", 17}, {"cavlc_gop4_tfirst_r2_640x368", 17},
        {"cabac_gop4_ivfirst_r2_640x368", 17},
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        const std::filesystem::path base = kReferenceDir / stream.name;
        const std::vector<std::string> expected[2] = {listedMd5s(base.string() + ".view0.md5", 0),
                                                      listedMd5s(base.string() + ".view1.md5", 1)};
        ASSERT_EQ(expected[0].size(), stream.pictures);
        ASSERT_EQ(expected[1].size(), stream.pictures);
        const std::vector<uint8_t> bytes = readFile(base.string() + ".264");
        ASSERT_FALSE(bytes.empty());
        for (const int workers : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << "workers " << workers);
            std::deque<UnitBuffer> held;
            std::vector<Picture> second;
            int status = -1;
            DecoderPtr d(avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
            ASSERT_TRUE(d);
            const std::vector<Picture> first = decodeUnits(d.get(), splitAnnexB(bytes), workers, &status, held, &second);
            d.reset();
            EXPECT_EQ(status, 0);
            EXPECT_EQ(md5sOf(first), expected[0]) << "base view";
            EXPECT_EQ(md5sOf(second), expected[1]) << "dependent view";
        }
    }
}

}  // namespace
}  // namespace avc_test
