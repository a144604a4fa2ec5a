#pragma once
// A composer of two-view MVC streams for tests. No tool at hand encodes MVC,
// so the streams are put together from single-view ones:
// - two x264 streams of the same settings become the base view (left) and
//   the dependent view (right): the right stream's slices, byte for byte, as
//   coded slice extensions of view 1, behind a subset sequence parameter set
//   made from the left stream's set;
// - or the dependent view is written here over a left stream: pictures of
//   skipped macroblocks predicting from the base picture (the right eye is the
//   left eye), or pictures of I_PCM macroblocks of known samples.
// Every base slice gets a prefix unit; base IDR pictures are anchors, and so,
// when asked, are base pictures of I slices that are not IDR.

#include "tests/mvc/avc_test_support.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace avc_test {

// What the sequence parameter sets of a composed stream say of the
// decoded picture buffer.
struct StereoBuffer {
    // The base view's set keeps the VUI x264 wrote, with its bitstream
    // restriction (counting the pictures of one view); false: no VUI.
    bool baseVui = true;
    enum class Subset {
        NoVui,        // the decoder sizes the two views' buffer from the level
        BaseVui,      // the base set's VUI as x264 wrote it
        Restriction,  // a VUI of a bitstream restriction with the figures below
    } subset = Subset::NoVui;
    unsigned maxNumReorderFrames = 0, maxDecFrameBuffering = 0;
};

// The MVC stream of `left` (base view) and `right` (dependent view), two
// Annex B streams with the same parameter sets and picture structure; empty
// with `error` set when they do not pair up.
std::vector<uint8_t> composeStereo(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right,
                                   std::string* error, const StereoBuffer& buffer = {});

// `mvc` without the units of its dependent view (prefix units, subset
// sequence parameter sets, coded slice extensions): its base view alone.
std::vector<uint8_t> baseViewOnly(const std::vector<uint8_t>& mvc);

enum class DependentPictures {
    SkippedFromBase,  // every macroblock P_Skip from the base picture
    Pcm,              // every macroblock I_PCM, samples pcmSample(picture number, ...)
};

// `left` with a dependent view written here. Dependent pictures are
// references like their base pictures. With `intraAnchors`, base pictures of
// I slices are anchors too; an anchor's dependent slice names no reference
// list change, every other one moves the base picture to the front.
std::vector<uint8_t> composeWithDependent(const std::vector<uint8_t>& left, DependentPictures kind,
                                          bool intraAnchors, std::string* error);

// The sample of the I_PCM dependent picture `seed` at (x, y) of plane p.
inline uint8_t dependentPcmSample(int seed, int plane, int x, int y) { return pcmSample(seed + 3, plane, x, y); }

// The MD5 of the picture whose plane p sample at (x, y) is sample(p, x, y).
std::string patternMd5(int width, int height, uint8_t (*sample)(int seed, int plane, int x, int y), int seed);

}  // namespace avc_test

namespace avc_test {

// One access unit of an MVC stream as a disc carries it: the base view's
// units (a base-view packet) and the dependent view's (subset sequence
// parameter sets and coded slice extensions).
struct AccessUnit {
    std::vector<uint8_t> base, dependent;  // Annex B
};
std::vector<AccessUnit> splitAccessUnits(const std::vector<uint8_t>& mvc);

// The display position of every picture of a single-view stream of closed
// GOPs (pic_order_cnt_type 0), in decoding order.
std::vector<int> displayOrder(const std::vector<uint8_t>& annexB);

}  // namespace avc_test
