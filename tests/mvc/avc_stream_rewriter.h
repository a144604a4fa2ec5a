#pragma once
// A rewriter of H.264 Annex B streams for tests: it reads the sequence and
// picture parameter sets and the slice headers of a stream (a reader of its
// own, apart from the decoder's), lets a test change their fields, and
// writes them again with the writer of avc_test_support.h, each slice's
// data copied unchanged behind its new header.

#include "tests/mvc/avc_test_support.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace avc_test {

// One NAL unit of a parsed stream. Parameter sets and slices carry their
// fields; every other unit is written back as it came.
struct StreamUnit {
    unsigned refIdc = 0;
    unsigned type = 0;
    std::vector<uint8_t> original;  // the unit as read, header byte first
    SpsFields sps;
    PpsFields pps;
    SliceFields slice;
    // The slice's data: bits [dataStart, dataEnd) of `rbsp`, the stop bit
    // excluded; CABAC data starts at a byte boundary.
    std::vector<uint8_t> rbsp;
    size_t dataStart = 0, dataEnd = 0;
    bool cabac = false;
    unsigned activeL0 = 0, activeL1 = 0;  // num_ref_idx_lX_active
    int picture = -1;                     // slices: the picture's number in decoding order
};

// The units of an Annex B stream; `error` says why the stream cannot be
// rewritten (a feature the reader leaves out, or a malformed header).
std::vector<StreamUnit> parseStream(const std::vector<uint8_t>& annexB, std::string* error);

// One unit from its fields, with the parameter sets in effect.
std::vector<uint8_t> writeUnit(const StreamUnit& unit, const SpsFields& sps, const PpsFields& pps);

// The units as an Annex B stream, each slice written with the last
// sequence and picture parameter sets before it.
std::vector<uint8_t> writeStream(const std::vector<StreamUnit>& units);

// An x264 stream of `frames` testsrc2 pictures in the test media folder;
// without weightp in `params` its P pictures have no weights (x264's
// weighted P pictures reorder their lists).
std::filesystem::path x264Source(std::string params, int frames, const std::string& size = "176x144",
                                 const std::vector<std::string>& extra = {});

// `source` parsed, changed by `edit` and written into the test media
// folder as avc_rewritten_<name>.h264 (spaces become underscores); empty
// (with a test failure) when the stream cannot be parsed.
std::filesystem::path rewriteStream(const std::filesystem::path& source, const std::string& name,
                                    const std::function<void(std::vector<StreamUnit>&)>& edit);

}  // namespace avc_test
