#pragma once
// Test helpers for the H.264 decoder: a bit writer for hand-made units (with
// emulation prevention), a unit buffer meeting the reader's contract, an
// Annex B splitter and a stand-in slice routine that completes pictures
// without decoding them (for tests of the picture store and output order).

#include "mvc/avc_bitreader.h"
#include "mvc/avc_decoder.h"
#include "mvc/avc_records.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace avc_test {

class BitWriter {
public:
    void u(unsigned bits, uint64_t value)
    {
        for (int i = static_cast<int>(bits) - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void bit(unsigned b)
    {
        if (used_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
    }
    void ue(uint64_t value)
    {
        const uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        u(static_cast<unsigned>(length), 0);
        u(static_cast<unsigned>(length + 1), code);
    }
    void se(int64_t value) { ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value)); }
    void trailing()
    {
        bit(1);
        while (used_ != 0) bit(0);
    }
    void byte(uint8_t b) { u(8, b); }
    size_t bitCount() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    unsigned used_ = 0;
};

// RBSP -> NAL payload: an 03 after every 00 00 that is followed by 00..03
// (clause 7.4.1), and after a final 00 00.
inline std::vector<uint8_t> escape(const std::vector<uint8_t>& rbsp)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    if (zeros >= 2) out.push_back(3);
    return out;
}

// NAL payload -> RBSP: every 00 00 03 loses its 03 (clause 7.4.1).
inline std::vector<uint8_t> unescape(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(p[i]);
        zeros = p[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

inline std::vector<uint8_t> nal(unsigned refIdc, unsigned type, const BitWriter& w)
{
    std::vector<uint8_t> out{static_cast<uint8_t>((refIdc << 5) | type)};
    const std::vector<uint8_t> payload = escape(w.bytes());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A unit behind two 0xff guard bytes with 64 zero bytes after it.
struct UnitBuffer {
    explicit UnitBuffer(const std::vector<uint8_t>& unit) : bytes(unit.size() + 66, 0), size(unit.size())
    {
        bytes[0] = bytes[1] = 0xff;
        std::copy(unit.begin(), unit.end(), bytes.begin() + 2);
    }
    const uint8_t* begin() const { return bytes.data() + 2; }
    const uint8_t* end() const { return bytes.data() + 2 + size; }
    std::vector<uint8_t> bytes;
    size_t size = 0;
};

// A bit reader standing on the first bit that `w` wrote; 32 one bits follow
// them, so that a reader that reads too far does not meet zero bits.
struct WrittenBits {
    explicit WrittenBits(BitWriter w) : buffer((w.u(32, 0xffffffff), escape(w.bytes())))
    {
        bits.cursor = buffer.begin();
        bits.end = buffer.end();
        bits.cache = uint64_t{1} << 63;
        refillBits(&bits);
    }
    UnitBuffer buffer;
    AvcBitReader bits{};
};

inline int decode(AvcDecoder* d, const std::vector<uint8_t>& unit)
{
    const UnitBuffer buffer(unit);
    return avcDecodeNal(d, buffer.begin(), buffer.end(), nullptr, nullptr);
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// NAL units of an Annex B stream (start codes and trailing zeros removed).
inline std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& s)
{
    std::vector<std::vector<uint8_t>> units;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]), s.begin() + static_cast<ptrdiff_t>(end));
    }
    return units;
}

// Slice routine for inline decoders: takes the task as the real one does
// and declares its picture complete without touching a sample.
inline void* completeWithoutDecoding(void* tagged)
{
    auto* d = static_cast<AvcDecoder*>(tagged);
    const unsigned from = d->readyTasks ? d->readyTasks : d->pendingTasks;
    if (from == 0) return nullptr;
    const int t = __builtin_ctz(from);
    d->pendingTasks &= static_cast<uint16_t>(~(1u << t));
    d->readyTasks &= static_cast<uint16_t>(~(1u << t));
    const int target = d->taskTargets[t];
    d->remainingMbs[target] = 0;
    d->pictureProgress[target] = INT_MAX;
    d->busyTasks &= static_cast<uint16_t>(~(1u << t));
    d->taskDependencies[t] = 0;
    d->taskTargets[t] = -1;
    return nullptr;
}

}  // namespace avc_test

namespace avc_test {

// Fields of a hand-made sequence parameter set (clause 7.3.2.1.1).
struct SpsFields {
    unsigned profile = 100;
    unsigned constraints = 0;
    unsigned level = 40;
    unsigned chromaFormat = 1;
    unsigned bitDepthLuma = 8;
    unsigned bitDepthChroma = 8;
    unsigned transformBypass = 0;
    unsigned log2MaxFrameNum = 4;
    unsigned pocType = 0;
    unsigned log2MaxPocLsb = 8;
    // pic_order_cnt_type 1
    unsigned deltaAlwaysZero = 0;
    int offsetNonRef = 0;
    int offsetTopToBottom = 0;
    std::vector<int> refFrameOffsets;
    unsigned maxRefFrames = 4;
    unsigned widthMbs = 8;
    unsigned heightMbs = 6;
    unsigned frameMbsOnly = 1;
    unsigned direct8x8 = 1;
    unsigned cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;  // in crop units
    // seq_scaling_matrix_present_flag with these lists (6 of 4x4, 2 of 8x8):
    // each the delta_scale values to write, an empty one not present.
    std::vector<std::vector<int>> scalingDeltas;
    bool vui = false;
    unsigned maxNumReorderFrames = 0;
    unsigned maxDecFrameBuffering = 0;
    unsigned gapsAllowed = 1;  // gaps_in_frame_num_value_allowed_flag
    // vui_parameters() as these bits (0 or 1 each) in place of the made-up
    // one above, when not empty.
    std::vector<uint8_t> vuiBits;
};

inline void writeSeqData(BitWriter& w, const SpsFields& f)
{
    w.u(8, f.profile);
    w.u(8, f.constraints);
    w.u(8, f.level);
    w.ue(0);
    if (f.profile != 66 && f.profile != 77 && f.profile != 88) {
        w.ue(f.chromaFormat);
        if (f.chromaFormat == 3) w.bit(0);
        w.ue(f.bitDepthLuma - 8);
        w.ue(f.bitDepthChroma - 8);
        w.bit(f.transformBypass);
        w.bit(!f.scalingDeltas.empty());
        for (const std::vector<int>& list : f.scalingDeltas) {
            w.bit(!list.empty());
            for (int delta : list) w.se(delta);
        }
    }
    w.ue(f.log2MaxFrameNum - 4);
    w.ue(f.pocType);
    if (f.pocType == 0) {
        w.ue(f.log2MaxPocLsb - 4);
    } else if (f.pocType == 1) {
        w.bit(f.deltaAlwaysZero);
        w.se(f.offsetNonRef);
        w.se(f.offsetTopToBottom);
        w.ue(f.refFrameOffsets.size());
        for (int o : f.refFrameOffsets) w.se(o);
    }
    w.ue(f.maxRefFrames);
    w.bit(f.gapsAllowed);
    w.ue(f.widthMbs - 1);
    w.ue(f.frameMbsOnly ? f.heightMbs - 1 : f.heightMbs / 2 - 1);
    w.bit(f.frameMbsOnly);
    if (!f.frameMbsOnly) w.bit(0);
    w.bit(f.direct8x8);
    const bool crop = f.cropLeft || f.cropRight || f.cropTop || f.cropBottom;
    w.bit(crop);
    if (crop) {
        w.ue(f.cropLeft);
        w.ue(f.cropRight);
        w.ue(f.cropTop);
        w.ue(f.cropBottom);
    }
    if (!f.vuiBits.empty()) {
        w.bit(1);
        for (uint8_t b : f.vuiBits) w.bit(b);
        return;
    }
    w.bit(f.vui);
    if (f.vui) {
        for (int i = 0; i < 5; ++i) w.bit(0);  // aspect, overscan, signal type, chroma loc, timing
        w.bit(0);                              // NAL HRD
        w.bit(0);                              // VCL HRD
        w.bit(0);                              // pic_struct_present_flag
        w.bit(1);                              // bitstream_restriction_flag
        w.bit(1);
        w.ue(0);
        w.ue(0);
        w.ue(16);
        w.ue(16);
        w.ue(f.maxNumReorderFrames);
        w.ue(f.maxDecFrameBuffering);
    }
}

inline std::vector<uint8_t> writeSps(const SpsFields& f)
{
    BitWriter w;
    writeSeqData(w, f);
    w.trailing();
    return nal(3, 7, w);
}

// seq_parameter_set_mvc_extension() of `views` views, each after the first
// predicting from view 0, one level and one operation point, then the two
// flags that end a subset set's extension (no MVC VUI, no more data).
inline void writeMvcExtension(BitWriter& w, unsigned views, unsigned level)
{
    w.bit(1);  // bit_equal_to_one
    w.ue(views - 1);
    for (unsigned i = 0; i < views; ++i) w.ue(i);
    for (unsigned i = 1; i < views; ++i) {
        w.ue(1);  // anchor refs l0
        w.ue(0);
        w.ue(0);  // l1
    }
    for (unsigned i = 1; i < views; ++i) {
        w.ue(1);
        w.ue(0);
        w.ue(0);
    }
    w.ue(0);  // one level
    w.u(8, level);
    w.ue(0);  // one operation point
    w.u(3, 0);
    w.ue(1);
    w.ue(0);
    w.ue(1);
    w.ue(1);
    w.bit(0);  // mvc_vui_parameters_present_flag
    w.bit(0);  // additional_extension2_flag
}

// A subset sequence parameter set (clause 7.3.2.1.3) of `views` views.
inline std::vector<uint8_t> subsetSps(const SpsFields& base, unsigned views, unsigned profile)
{
    BitWriter w;
    SpsFields f = base;
    f.profile = profile;
    writeSeqData(w, f);
    writeMvcExtension(w, views, 40);
    w.trailing();
    return nal(3, 15, w);
}

struct PpsFields {
    unsigned id = 0;
    unsigned cabac = 0;
    unsigned bottomFieldPocPresent = 0;
    unsigned sliceGroups = 1;
    unsigned refIdxL0 = 1;
    unsigned refIdxL1 = 1;
    unsigned weightedPred = 0;
    unsigned weightedBipred = 0;
    int initQp = 26;
    int initQs = 26;
    int chromaQpOffset = 0;
    unsigned deblockingControl = 1;
    unsigned constrainedIntra = 0;
    unsigned redundantPicCnt = 0;
    bool extension = false;  // transform_8x8_mode_flag and the second offset follow
    unsigned transform8x8 = 0;
    int secondChromaQpOffset = 0;
};

inline std::vector<uint8_t> writePps(const PpsFields& f)
{
    BitWriter w;
    w.ue(f.id);
    w.ue(0);
    w.bit(f.cabac);
    w.bit(f.bottomFieldPocPresent);
    w.ue(f.sliceGroups - 1);
    if (f.sliceGroups > 1) {
        w.ue(0);  // slice_group_map_type 0
        for (unsigned i = 0; i < f.sliceGroups; ++i) w.ue(0);
    }
    w.ue(f.refIdxL0 - 1);
    w.ue(f.refIdxL1 - 1);
    w.bit(f.weightedPred);
    w.u(2, f.weightedBipred);
    w.se(f.initQp - 26);
    w.se(f.initQs - 26);
    w.se(f.chromaQpOffset);
    w.bit(f.deblockingControl);
    w.bit(f.constrainedIntra);
    w.bit(f.redundantPicCnt);
    if (f.extension) {
        w.bit(f.transform8x8);
        w.bit(0);
        w.se(f.secondChromaQpOffset);
    }
    w.trailing();
    return nal(3, 8, w);
}

// One memory_management_control_operation with its arguments.
struct Mmco {
    unsigned op;
    unsigned a = 0;  // difference_of_pic_nums_minus1, long_term_pic_num or the index argument
    unsigned b = 0;  // long_term_frame_idx of operation 3
};

// One ref_pic_list_modification operation.
struct ListMod {
    unsigned idc;
    unsigned value;
};

// One reference's entry of pred_weight_table() (clause 7.3.3.2).
struct WeightEntry {
    unsigned lumaFlag = 0;
    int lumaWeight = 0, lumaOffset = 0;
    unsigned chromaFlag = 0;
    int chromaWeight[2] = {0, 0}, chromaOffset[2] = {0, 0};
};

// pred_weight_table(): one entry per active reference of each list.
struct WeightTable {
    unsigned lumaLog2Denom = 0, chromaLog2Denom = 0;
    std::vector<WeightEntry> l0, l1;
};

// Fields of a hand-made slice header (clause 7.3.3) for CAVLC streams.
struct SliceFields {
    unsigned nalType = 1;
    unsigned refIdc = 2;
    unsigned firstMb = 0;
    unsigned sliceType = 5;  // 5 P, 6 B, 7 I (all slices of the picture alike)
    unsigned ppsId = 0;
    unsigned frameNum = 0;
    unsigned idrPicId = 0;
    unsigned pocLsb = 0;
    int deltaPocBottom = 0;
    int deltaPoc0 = 0;
    int deltaPoc1 = 0;
    int overrideL0 = 0;  // num_ref_idx_active_override with this count when > 0
    int overrideL1 = 0;
    std::vector<ListMod> modsL0;
    std::vector<ListMod> modsL1;
    bool longTermIdr = false;
    bool adaptive = false;
    std::vector<Mmco> mmcos;
    int qpDelta = 0;
    unsigned disableDeblocking = 0;
    int alphaOffset = 0, betaOffset = 0;
    // MVC NAL header extension (type 20); IDR pictures are always anchors
    unsigned nonIdr = 1;
    bool anchor = false;
    unsigned directSpatial = 1;  // direct_spatial_mv_pred_flag of B slices
    unsigned cabacInitIdc = 0;
    WeightTable weights;  // written when the picture parameter set asks for it
};

inline void writeWeights(BitWriter& w, const std::vector<WeightEntry>& list)
{
    for (const WeightEntry& e : list) {
        w.bit(e.lumaFlag);
        if (e.lumaFlag) {
            w.se(e.lumaWeight);
            w.se(e.lumaOffset);
        }
        w.bit(e.chromaFlag);
        if (e.chromaFlag) {
            for (int j = 0; j < 2; ++j) {
                w.se(e.chromaWeight[j]);
                w.se(e.chromaOffset[j]);
            }
        }
    }
}

inline void writeMods(BitWriter& w, const std::vector<ListMod>& mods)
{
    w.bit(!mods.empty());
    if (mods.empty()) return;
    for (const ListMod& m : mods) {
        w.ue(m.idc);
        w.ue(m.value);
    }
    w.ue(3);
}

// nal_unit_header_mvc_extension() with svc_extension_flag 0 ahead of it;
// the base view (0) is marked as predicted from.
inline void writeViewHeader(BitWriter& w, bool idr, unsigned viewId, bool anchor)
{
    w.bit(0);
    w.bit(!idr);  // non_idr_flag
    w.u(6, 0);    // priority_id
    w.u(10, viewId);
    w.u(3, 0);  // temporal_id
    w.bit(anchor);
    w.bit(viewId == 0);  // inter_view_flag
    w.bit(1);            // reserved_one_bit
}

// A prefix unit of a base-view slice.
inline std::vector<uint8_t> prefixNal(unsigned refIdc, bool idr, bool anchor)
{
    BitWriter w;
    writeViewHeader(w, idr, 0, anchor);
    return nal(refIdc, 14, w);
}

// The slice header's bits; slice_data() follows.
inline BitWriter sliceHeaderBits(const SliceFields& f, const SpsFields& sps, const PpsFields& pps)
{
    BitWriter w;
    const bool idr = f.nalType == 5 || (f.nalType == 20 && !f.nonIdr);
    if (f.nalType == 20) writeViewHeader(w, idr, 1, idr || f.anchor);
    w.ue(f.firstMb);
    w.ue(f.sliceType);
    w.ue(f.ppsId);
    w.u(sps.log2MaxFrameNum, f.frameNum);
    if (idr) w.ue(f.idrPicId);
    if (sps.pocType == 0) {
        w.u(sps.log2MaxPocLsb, f.pocLsb);
        if (pps.bottomFieldPocPresent) w.se(f.deltaPocBottom);
    } else if (sps.pocType == 1 && !sps.deltaAlwaysZero) {
        w.se(f.deltaPoc0);
        if (pps.bottomFieldPocPresent) w.se(f.deltaPoc1);
    }
    if (pps.redundantPicCnt) w.ue(0);
    const unsigned type = f.sliceType % 5;
    if (type == 1) w.bit(f.directSpatial);
    if (type == 0 || type == 1) {
        w.bit(f.overrideL0 > 0 || f.overrideL1 > 0);
        if (f.overrideL0 > 0 || f.overrideL1 > 0) {
            w.ue(static_cast<unsigned>(f.overrideL0 > 0 ? f.overrideL0 : pps.refIdxL0) - 1);
            if (type == 1) w.ue(static_cast<unsigned>(f.overrideL1 > 0 ? f.overrideL1 : pps.refIdxL1) - 1);
        }
        writeMods(w, f.modsL0);
        if (type == 1) writeMods(w, f.modsL1);
    }
    if ((pps.weightedPred && type == 0) || (pps.weightedBipred == 1 && type == 1)) {
        w.ue(f.weights.lumaLog2Denom);
        w.ue(f.weights.chromaLog2Denom);
        writeWeights(w, f.weights.l0);
        if (type == 1) writeWeights(w, f.weights.l1);
    }
    if (f.refIdc) {
        if (idr) {
            w.bit(0);
            w.bit(f.longTermIdr);
        } else {
            w.bit(f.adaptive);
            if (f.adaptive) {
                for (const Mmco& m : f.mmcos) {
                    w.ue(m.op);
                    if (m.op == 1 || m.op == 3) w.ue(m.a);
                    if (m.op == 2) w.ue(m.a);
                    if (m.op == 3) w.ue(m.b);
                    if (m.op == 6 || m.op == 4) w.ue(m.a);
                }
                w.ue(0);
            }
        }
    }
    if (pps.cabac && type != 2) w.ue(f.cabacInitIdc);
    w.se(f.qpDelta);
    if (pps.deblockingControl) {
        w.ue(f.disableDeblocking);
        if (f.disableDeblocking != 1) {
            w.se(f.alphaOffset);
            w.se(f.betaOffset);
        }
    }
    return w;
}

inline std::vector<uint8_t> writeSlice(const SliceFields& f, const SpsFields& sps, const PpsFields& pps)
{
    BitWriter w = sliceHeaderBits(f, sps, pps);
    w.u(8, 0xa5);  // stands for slice data
    w.trailing();
    return nal(f.refIdc, f.nalType, w);
}

// The sample of I_PCM picture `seed` at (x, y) of plane 0 (Y), 1 (Cb), 2 (Cr).
inline uint8_t pcmSample(int seed, int plane, int x, int y)
{
    return static_cast<uint8_t>(20 + (seed * 71 + x * 5 + y * 11 + plane * 50 + (x * y) % 7) % 200);
}

// The samples of an I_PCM macroblock in column mbX of the first row, after
// its mb_type: pcm_alignment_zero_bit, 256 luma, 64 Cb and 64 Cr bytes.
inline void writePcmMacroblock(BitWriter& w, int seed, int mbX)
{
    while (w.bitCount() % 8) w.bit(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) w.byte(pcmSample(seed, 0, mbX * 16 + x, y));
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) w.byte(pcmSample(seed, plane, mbX * 8 + x, y));
}

}  // namespace avc_test
