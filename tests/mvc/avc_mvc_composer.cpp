/*
 * Builds two-view H.264 test streams out of single-view Annex B streams and takes them apart
 * again. Both composers hand interleave a callback that yields the dependent slices of base
 * picture k: composeStereo rewraps the slices of a second stream, while composeWithDependent
 * writes new ones from the base picture's header fields. The picture index k therefore has to mean
 * the same in the callbacks and in interleave, which holds because each counts slices whose first
 * macroblock is 0. The remaining functions work on finished streams or on expected output:
 * stripping to the base view, cutting into access units, hashing a sample pattern and ranking
 * pictures for display.
 */
#include "tests/mvc/avc_mvc_composer.h"

#include "mvc/avc_frame_md5.h"
#include "tests/mvc/avc_stream_rewriter.h"

#include <algorithm>
#include <utility>

namespace avc_test {
namespace {

using Unit = std::vector<uint8_t>;

// A unit has no start code, so byte 0 is the NAL header and the unit must not be empty. For
// example 0x65 gives type 5 and reference idc 3.
unsigned typeOf(const Unit& u) { return u[0] & 31; }
unsigned refIdcOf(const Unit& u) { return (u[0] >> 5) & 3; }
bool isSliceUnit(const Unit& u) { return typeOf(u) == 1 || typeOf(u) == 5; }

// The first ue(v) of a slice unit's payload: first_mb_in_slice.
unsigned firstMbOf(const Unit& u)
{
    // The field opens the payload, so a short prefix is enough. Escape bytes have to go before
    // bits are counted.
    const std::vector<uint8_t> rbsp = unescape(u.data() + 1, std::min<size_t>(u.size() - 1, 16));
    size_t pos = 0;
    // Bits past the end read as 0, so a truncated unit cannot cause a read outside the buffer; the
    // limit of 32 zeros then ends the loop.
    const auto bitAt = [&](size_t i) { return i / 8 < rbsp.size() ? (rbsp[i / 8] >> (7 - i % 8)) & 1 : 0; };
    int zeros = 0;
    while (!bitAt(pos++) && zeros < 32) ++zeros;
    // The loop above has also consumed the 1 bit that ends the zeros. Bits 00101 give zeros = 2,
    // then value = 01b = 1, and the result is 3 + 1 = 4.
    unsigned value = 0;
    for (int i = 0; i < zeros; ++i) value = (value << 1) | bitAt(pos++);
    return (1u << zeros) - 1 + value;
}

// The slice `slice` of the right stream as a coded slice extension of view
// 1: its payload stays as written.
Unit dependentSlice(const Unit& slice)
{
    // The IDR flag also serves as the anchor flag, matching the anchor callback composeStereo
    // gives for the prefix units.
    const bool idr = typeOf(slice) == 5;
    BitWriter w;
    writeViewHeader(w, idr, 1, idr);
    Unit out = nal(refIdcOf(slice), 20, w);
    // Skips only the old one-byte header. The payload is copied with its escape bytes in place, so
    // it must not be escaped again.
    out.insert(out.end(), slice.begin() + 1, slice.end());
    return out;
}

// The fields of the sequence parameter set unit `sps`; false when it does
// not parse.
bool spsFields(const Unit& sps, SpsFields* fields)
{
    // Three extra bytes in front become the start code 00 00 01, because parseStream takes a whole
    // stream and not a bare unit.
    std::vector<uint8_t> annexB(sps.size() + 3, 0);
    annexB[2] = 1;
    std::copy(sps.begin(), sps.end(), annexB.begin() + 3);
    std::string error;
    const std::vector<StreamUnit> parsed = parseStream(annexB, &error);
    if (parsed.size() != 1) return false;
    *fields = parsed[0].sps;
    return true;
}

// The subset set of a stream whose sequence parameter set is `sps`: the
// same fields under profile 128, with the two-view extension behind them,
// and the VUI `buffer` asks for.
Unit subsetFromSps(const Unit& sps, const StereoBuffer& buffer)
{
    SpsFields f;
    if (!spsFields(sps, &f)) return {};
    f.profile = 128;
    // The copied VUI bits survive only for BaseVui and the flag below is set only for Restriction,
    // so the two forms are not requested together.
    if (buffer.subset != StereoBuffer::Subset::BaseVui) f.vuiBits.clear();
    f.vui = buffer.subset == StereoBuffer::Subset::Restriction;
    f.maxNumReorderFrames = buffer.maxNumReorderFrames;
    f.maxDecFrameBuffering = buffer.maxDecFrameBuffering;
    BitWriter w;
    writeSeqData(w, f);
    writeMvcExtension(w, 2, f.level);
    w.trailing();
    return nal(3, 15, w);
}

// The base view's sequence parameter set as `buffer` asks for it.
Unit baseSps(const Unit& sps, const StereoBuffer& buffer)
{
    // With the base VUI wanted, the unit passes through byte for byte; otherwise it is parsed and
    // written anew.
    if (buffer.baseVui) return sps;
    SpsFields f;
    if (!spsFields(sps, &f)) return {};
    f.vui = false;
    f.vuiBits.clear();
    return writeSps(f);
}

void append(std::vector<uint8_t>& out, const Unit& u)
{
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
}

// The slices of every picture, in decoding order.
std::vector<std::vector<Unit>> picturesOf(const std::vector<Unit>& units)
{
    std::vector<std::vector<Unit>> pictures;
    for (const Unit& u : units) {
        if (!isSliceUnit(u)) continue;
        // A slice starting at macroblock 0 opens a picture. First macroblocks 0, 40, 0 give two
        // pictures, of two slices and one. The empty test keeps back() valid when the stream opens
        // with a later slice.
        if (pictures.empty() || firstMbOf(u) == 0) pictures.emplace_back();
        pictures.back().push_back(u);
    }
    return pictures;
}

// Writes `left` with the units of a dependent view: `subset` after every
// sequence parameter set, `afterPps` after every picture parameter set,
// and `dependent(k)` after the slices of base picture k. Base slices get
// prefix units; `anchor(k)` tells whether picture k is an anchor.
template <class Dependent, class Anchor>
std::vector<uint8_t> interleave(const std::vector<Unit>& left, const std::vector<Unit>& afterPps, Dependent dependent,
                                Anchor anchor, const StereoBuffer& buffer = {})
{
    std::vector<uint8_t> out;
    int picture = -1;
    // True while base slices of `picture` are written but its dependent slices are not. Slices of
    // one picture must be adjacent in `left`, since any other unit triggers a flush.
    bool pending = false;
    const auto flush = [&] {
        if (!pending) return;
        for (const Unit& u : dependent(picture)) append(out, u);
        pending = false;
    };
    for (const Unit& u : left) {
        const bool slice = isSliceUnit(u);
        // Must run before `picture` advances, because flush asks for the dependent slices of the
        // current index.
        if (!slice || firstMbOf(u) == 0) flush();
        if (!slice) {
            append(out, typeOf(u) == 7 ? baseSps(u, buffer) : u);
            if (typeOf(u) == 7) append(out, subsetFromSps(u, buffer));
            if (typeOf(u) == 8)
                for (const Unit& extra : afterPps) append(out, extra);
            continue;
        }
        // The test for a negative index mirrors the empty test in picturesOf, so both number the
        // pictures alike.
        if (firstMbOf(u) == 0 || picture < 0) ++picture;
        append(out, prefixNal(refIdcOf(u), typeOf(u) == 5, anchor(picture)));
        append(out, u);
        pending = true;
    }
    flush();
    return out;
}

}  // namespace

std::vector<uint8_t> composeStereo(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right,
                                   std::string* error, const StereoBuffer& buffer)
{
    // Only slices are taken from the right stream. Its parameter sets are not written, so its
    // slices must suit the sets derived from the left one.
    const std::vector<Unit> leftUnits = splitAnnexB(left), rightUnits = splitAnnexB(right);
    const auto leftPictures = picturesOf(leftUnits), rightPictures = picturesOf(rightUnits);
    if (leftPictures.size() != rightPictures.size() || leftPictures.empty()) {
        *error = "the views have " + std::to_string(leftPictures.size()) + " and " +
                 std::to_string(rightPictures.size()) + " pictures";
        return {};
    }
    for (size_t k = 0; k < leftPictures.size(); ++k) {
        const Unit& a = leftPictures[k][0];
        const Unit& b = rightPictures[k][0];
        // The prefix unit takes its IDR flag and reference idc from the left slice and the
        // extension header from the right one, so they must agree within an access unit. Only the
        // first slice of each picture is compared.
        if (typeOf(a) != typeOf(b) || refIdcOf(a) != refIdcOf(b)) {
            *error = "picture " + std::to_string(k) + " differs in kind between the views";
            return {};
        }
    }
    return interleave(
        leftUnits, {},
        [&](int k) {
            std::vector<Unit> slices;
            for (const Unit& s : rightPictures[size_t(k)]) slices.push_back(dependentSlice(s));
            return slices;
        },
        [&](int k) { return typeOf(leftPictures[size_t(k)][0]) == 5; }, buffer);
}

std::vector<uint8_t> baseViewOnly(const std::vector<uint8_t>& mvc)
{
    std::vector<uint8_t> out;
    // A picture parameter set added for the dependent view has type 8 and stays in. Start codes
    // come out four bytes long whatever the input used.
    for (const Unit& u : splitAnnexB(mvc))
        if (typeOf(u) != 14 && typeOf(u) != 15 && typeOf(u) != 20) append(out, u);
    return out;
}

std::vector<uint8_t> composeWithDependent(const std::vector<uint8_t>& left, DependentPictures kind,
                                          bool intraAnchors, std::string* error)
{
    const std::vector<StreamUnit> parsed = parseStream(left, error);
    if (parsed.empty()) return {};
    SpsFields sps;
    PpsFields pps;
    // Points into `parsed`, which has to outlive the callbacks below.
    std::vector<const StreamUnit*> firstSlices;
    for (const StreamUnit& u : parsed) {
        // The last set of each type wins, so the stream is expected to use one of each.
        if (u.type == 7) sps = u.sps;
        if (u.type == 8) pps = u.pps;
        if ((u.type == 1 || u.type == 5) && u.slice.firstMb == 0) firstSlices.push_back(&u);
    }
    // The dependent view's own picture parameter set: CAVLC, one reference,
    // no weights, so that its slice data is simple to write.
    PpsFields dependentPps = pps;
    dependentPps.id = 1;
    dependentPps.cabac = 0;
    dependentPps.weightedPred = 0;
    dependentPps.weightedBipred = 0;
    // With a single active reference, list entry 0 is the only picture a skipped macroblock can
    // copy.
    dependentPps.refIdxL0 = dependentPps.refIdxL1 = 1;
    const auto anchor = [&](int k) {
        const StreamUnit& u = *firstSlices[size_t(k)];
        // Slice types 2 and 7 both mean I, and both leave 2 modulo 5.
        return u.type == 5 || (intraAnchors && u.slice.sliceType % 5 == 2);
    };
    const int widthMbs = static_cast<int>(sps.widthMbs), heightMbs = static_cast<int>(sps.heightMbs);
    const auto dependent = [&](int k) {
        const SliceFields& base = firstSlices[size_t(k)]->slice;
        SliceFields f;
        f.nalType = 20;
        f.refIdc = base.refIdc;
        f.nonIdr = base.nalType == 5 ? 0 : 1;
        f.anchor = anchor(k);
        f.sliceType = kind == DependentPictures::Pcm ? 7 : 5;
        f.ppsId = 1;
        // Frame number, order count and marking follow the base picture, so both views of an
        // access unit stay in step.
        f.frameNum = base.frameNum;
        f.idrPicId = base.idrPicId;
        f.pocLsb = base.pocLsb;
        f.deltaPocBottom = base.deltaPocBottom;
        f.deltaPoc0 = base.deltaPoc0;
        f.deltaPoc1 = base.deltaPoc1;
        f.longTermIdr = base.longTermIdr;
        f.adaptive = base.adaptive;
        f.mmcos = base.mmcos;
        // Outside anchors the view's own pictures come first in the list.
        if (!f.anchor && kind == DependentPictures::SkippedFromBase) f.modsL0 = {{4, 0}};
        BitWriter w = sliceHeaderBits(f, sps, dependentPps);
        if (kind == DependentPictures::SkippedFromBase) {
            // One run covers the picture, for example 300 for 20x15 macroblocks. Skip vectors are
            // zero when neighbours are unavailable or have zero motion on reference 0, so the
            // result is a plain copy of list entry 0.
            w.ue(static_cast<uint64_t>(widthMbs) * heightMbs);  // mb_skip_run
        } else {
            for (int mbY = 0; mbY < heightMbs; ++mbY)
                for (int mbX = 0; mbX < widthMbs; ++mbX) {
                    // The code for 25 takes 9 bits, so from an aligned start 7 zero bits follow
                    // before the raw samples, which must begin on a byte boundary.
                    w.ue(25);  // I_PCM
                    while (w.bitCount() % 8) w.bit(0);
                    // Coordinates are those of the picture, not the macroblock, so patternMd5 can
                    // rebuild the same planes with the same function.
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x) w.byte(dependentPcmSample(k, 0, mbX * 16 + x, mbY * 16 + y));
                    for (int plane = 1; plane <= 2; ++plane)
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                w.byte(dependentPcmSample(k, plane, mbX * 8 + x, mbY * 8 + y));
                }
        }
        w.trailing();
        return std::vector<Unit>{nal(f.refIdc, 20, w)};
    };
    return interleave(splitAnnexB(left), {writePps(dependentPps)}, dependent, anchor);
}

std::string patternMd5(int width, int height, uint8_t (*sample)(int seed, int plane, int x, int y), int seed)
{
    // Chroma rounds up, so a width of 5 gives 3 chroma samples.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(size_t(width) * height),
                                      std::vector<uint8_t>(size_t(cw) * ch), std::vector<uint8_t>(size_t(cw) * ch)};
    for (int p = 0; p < 3; ++p) {
        const int w = p ? cw : width, h = p ? ch : height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) planes[p][size_t(y) * w + x] = sample(seed, p, x, y);
    }
    AvcFrame frame{};
    // The frame only borrows the planes, which live until the hash is returned. Strides equal
    // widths, as the rows have no padding.
    frame.samplesY = planes[0].data();
    frame.samplesCb = planes[1].data();
    frame.samplesCr = planes[2].data();
    frame.widthY = static_cast<int16_t>(width);
    frame.heightY = static_cast<int16_t>(height);
    frame.widthC = static_cast<int16_t>(cw);
    frame.heightC = static_cast<int16_t>(ch);
    frame.strideY = static_cast<int16_t>(width);
    frame.strideC = static_cast<int16_t>(cw);
    frame.bitDepthY = frame.bitDepthC = 8;
    return avcFrameMd5(frame);
}

}  // namespace avc_test

namespace avc_test {

std::vector<AccessUnit> splitAccessUnits(const std::vector<uint8_t>& mvc)
{
    std::vector<AccessUnit> units;
    // Held back because only the next slice tells whether they open a new access unit or continue
    // the current one.
    std::vector<Unit> pending;  // non-slice units since the last slice
    const auto place = [&](AccessUnit& au, const Unit& u) { append(typeOf(u) == 15 || typeOf(u) == 20 ? au.dependent : au.base, u); };
    for (const Unit& u : splitAnnexB(mvc)) {
        const unsigned type = typeOf(u);
        if (type != 1 && type != 5 && type != 20) {
            pending.push_back(u);
            continue;
        }
        // Only a base slice opens an access unit; type 20 slices join the one before them.
        if (type != 20 && firstMbOf(u) == 0) units.emplace_back();
        if (units.empty()) units.emplace_back();
        for (const Unit& p : pending) place(units.back(), p);
        pending.clear();
        place(units.back(), u);
    }
    // Trailing units go to the last access unit. A stream without slices gives an empty result.
    if (!units.empty())
        for (const Unit& p : pending) place(units.back(), p);
    return units;
}

std::vector<int> displayOrder(const std::vector<uint8_t>& annexB)
{
    std::string error;
    std::vector<std::pair<int, unsigned>> pictures;  // (GOP, pic_order_cnt_lsb)
    // Order counts restart at an IDR picture, so the group number is compared first. The raw lsb
    // comes second and must not wrap inside a group.
    int gop = -1;
    for (const StreamUnit& u : parseStream(annexB, &error)) {
        if ((u.type != 1 && u.type != 5) || u.slice.firstMb != 0) continue;
        if (u.type == 5) ++gop;
        pictures.emplace_back(gop, u.slice.pocLsb);
    }
    std::vector<std::pair<int, unsigned>> sorted = pictures;
    std::sort(sorted.begin(), sorted.end());
    // Each entry is the picture's rank in the sorted list, kept in decoding order: lsb values 0,
    // 8, 4 in one group give 0, 2, 1. Equal pairs share a rank.
    std::vector<int> order;
    for (const auto& p : pictures)
        order.push_back(static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), p) - sorted.begin()));
    return order;
}

}  // namespace avc_test
