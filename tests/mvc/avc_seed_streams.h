#pragma once
// Small hand-made H.264 streams (Annex B), for fuzz seeds: parameter sets,
// IDR and P slice headers with memory management operations, a frame_num
// gap, B slices with list modifications, an MVC access unit, and slices
// whose macroblock data decodes in both entropy modes.

#include "tests/mvc/avc_test_support.h"

namespace avc_test {

inline void appendUnit(std::vector<uint8_t>& stream, const std::vector<uint8_t>& unit)
{
    for (uint8_t b : {0, 0, 0, 1}) stream.push_back(b);
    stream.insert(stream.end(), unit.begin(), unit.end());
}

inline std::vector<std::vector<uint8_t>> seedStreams()
{
    std::vector<std::vector<uint8_t>> streams;
    {
        SpsFields sps;
        sps.maxRefFrames = 3;
        const PpsFields pps;
        std::vector<uint8_t> s;
        appendUnit(s, writeSps(sps));
        appendUnit(s, writePps(pps));
        SliceFields idr;
        idr.nalType = 5;
        idr.sliceType = 7;
        appendUnit(s, writeSlice(idr, sps, pps));
        SliceFields p;
        p.frameNum = 1;
        p.pocLsb = 4;
        p.overrideL0 = 3;
        p.modsL0 = {{0, 0}, {1, 0}};
        appendUnit(s, writeSlice(p, sps, pps));
        SliceFields b;
        b.frameNum = 2;
        b.pocLsb = 2;
        b.sliceType = 6;
        b.refIdc = 0;
        b.modsL1 = {{0, 0}};
        appendUnit(s, writeSlice(b, sps, pps));
        SliceFields m = p;
        m.frameNum = 2;
        m.pocLsb = 8;
        m.adaptive = true;
        m.mmcos = {{1, 0}, {3, 0, 0}, {4, 2}, {6, 1}};
        appendUnit(s, writeSlice(m, sps, pps));
        SliceFields gap = p;
        gap.frameNum = 9;
        gap.pocLsb = 20;
        appendUnit(s, writeSlice(gap, sps, pps));
        SliceFields reset = p;
        reset.frameNum = 10;
        reset.pocLsb = 24;
        reset.adaptive = true;
        reset.mmcos = {{5}};
        appendUnit(s, writeSlice(reset, sps, pps));
        appendUnit(s, {0x0a});
        streams.push_back(s);
    }
    {
        SpsFields sps;
        sps.pocType = 1;
        sps.refFrameOffsets = {2, -1, 3};
        sps.vui = true;
        sps.maxNumReorderFrames = 1;
        sps.maxDecFrameBuffering = 2;
        PpsFields pps;
        pps.bottomFieldPocPresent = 1;
        pps.weightedPred = 1;
        std::vector<uint8_t> s;
        appendUnit(s, writeSps(sps));
        appendUnit(s, subsetSps(sps, 2, 128));
        appendUnit(s, writePps(pps));
        SliceFields idr;
        idr.nalType = 5;
        idr.sliceType = 7;
        appendUnit(s, writeSlice(idr, sps, pps));
        appendUnit(s, {0x0e, 0x40, 0x00, 0x01, 0x80});
        SliceFields anchor;
        anchor.nalType = 20;
        anchor.nonIdr = 0;
        anchor.sliceType = 7;
        appendUnit(s, writeSlice(anchor, sps, pps));
        streams.push_back(s);
    }
    {
        SpsFields sps;
        sps.pocType = 2;
        sps.profile = 66;
        sps.widthMbs = 3;
        sps.heightMbs = 2;
        sps.cropRight = 1;
        std::vector<uint8_t> s;
        appendUnit(s, writeSps(sps));
        appendUnit(s, writePps(PpsFields{}));
        SliceFields idr;
        idr.nalType = 5;
        idr.sliceType = 2;
        appendUnit(s, writeSlice(idr, sps, PpsFields{}));
        SliceFields second = idr;
        second.firstMb = 3;
        appendUnit(s, writeSlice(second, sps, PpsFields{}));
        streams.push_back(s);
    }
    {
        // CAVLC slice data: I_PCM and Intra16x16 macroblocks (one with a luma
        // DC level), a P slice with a skip run, an intra and a P_L0_16x16
        // macroblock, and a B slice skipping everything.
        SpsFields sps;
        sps.widthMbs = 4;
        sps.heightMbs = 2;
        PpsFields pps;
        pps.refIdxL0 = 2;
        std::vector<uint8_t> s;
        appendUnit(s, writeSps(sps));
        appendUnit(s, writePps(pps));
        SliceFields idr;
        idr.nalType = 5;
        idr.sliceType = 7;
        BitWriter w = sliceHeaderBits(idr, sps, pps);
        for (int mb = 0; mb < 4; ++mb) {
            w.ue(25);
            writePcmMacroblock(w, mb, mb);
        }
        for (int mb = 0; mb < 4; ++mb) {
            w.ue(mb + 1);  // Intra16x16, prediction mode mb, no coded residual but DC
            w.ue(0);       // intra_chroma_pred_mode
            w.se(mb - 1);  // mb_qp_delta
            // coeff_token of the DC block: nC is 8 or more under the I_PCM
            // row, so the 6-bit code.
            if (mb == 2) {
                w.u(6, 1);  // one coefficient, a trailing one
                w.bit(1);   // negative
                w.u(3, 3);  // total_zeros 1
            } else {
                w.u(6, 3);  // no DC coefficients
            }
        }
        w.trailing();
        appendUnit(s, nal(3, 5, w));
        SliceFields p;
        p.frameNum = 1;
        p.pocLsb = 4;
        BitWriter pw = sliceHeaderBits(p, sps, pps);
        pw.ue(3);   // mb_skip_run
        pw.ue(30);  // I_PCM
        writePcmMacroblock(pw, 7, 3);
        pw.ue(0);
        pw.ue(0);   // P_L0_16x16
        pw.bit(1);  // ref_idx 0 (te with range 1)
        pw.se(3);
        pw.se(-2);   // mvd
        pw.ue(0);    // coded_block_pattern 0
        pw.ue(3);    // skip the rest
        pw.trailing();
        appendUnit(s, nal(2, 1, pw));
        SliceFields b;
        b.frameNum = 2;
        b.pocLsb = 2;
        b.sliceType = 6;
        b.refIdc = 0;
        BitWriter bw = sliceHeaderBits(b, sps, pps);
        bw.ue(8);
        bw.trailing();
        appendUnit(s, nal(0, 1, bw));
        streams.push_back(s);
    }
    {
        // CABAC slice data: any bytes are a decodable arithmetic code, so I,
        // P and B slices with fixed bytes reach every parser.
        SpsFields sps;
        sps.widthMbs = 3;
        sps.heightMbs = 2;
        PpsFields pps;
        pps.cabac = 1;
        pps.extension = true;
        pps.transform8x8 = 1;
        pps.refIdxL0 = 2;
        pps.weightedBipred = 2;
        std::vector<uint8_t> s;
        appendUnit(s, writeSps(sps));
        appendUnit(s, writePps(pps));
        const auto cabacSlice = [&](const SliceFields& f, uint8_t seed) {
            BitWriter w = sliceHeaderBits(f, sps, pps);
            while (w.bitCount() % 8) w.bit(1);  // cabac_alignment_one_bit
            uint32_t x = seed;
            for (int i = 0; i < 96; ++i) {
                x = x * 1103515245u + 12345u;
                w.byte(static_cast<uint8_t>(x >> 24));
            }
            w.trailing();
            return nal(f.refIdc, f.nalType, w);
        };
        SliceFields idr;
        idr.nalType = 5;
        idr.sliceType = 7;
        appendUnit(s, cabacSlice(idr, 1));
        SliceFields p;
        p.frameNum = 1;
        p.pocLsb = 4;
        appendUnit(s, cabacSlice(p, 2));
        SliceFields b;
        b.frameNum = 2;
        b.pocLsb = 2;
        b.sliceType = 6;
        b.refIdc = 0;
        appendUnit(s, cabacSlice(b, 3));
        streams.push_back(s);
    }
    return streams;
}

// Two-view CAVLC streams of 4 x 2 macroblocks with slice data: an IDR
// access unit (I_PCM base picture, skipped second view predicting from it),
// a P access unit whose second view moves the base picture to the front of
// its list, and an anchor that is not an IDR picture.
inline std::vector<std::vector<uint8_t>> mvcSeedStreams()
{
    SpsFields sps;
    sps.widthMbs = 4;
    sps.heightMbs = 2;
    const PpsFields pps;
    const auto pcmSlice = [&](SliceFields f, int seed) {
        BitWriter w = sliceHeaderBits(f, sps, pps);
        for (int mb = 0; mb < 8; ++mb) {
            w.ue(25);
            writePcmMacroblock(w, seed + mb, mb % 4);
        }
        w.trailing();
        return nal(f.refIdc, f.nalType, w);
    };
    const auto skipSlice = [&](SliceFields f) {
        BitWriter w = sliceHeaderBits(f, sps, pps);
        w.ue(8);
        w.trailing();
        return nal(f.refIdc, f.nalType, w);
    };
    std::vector<uint8_t> s;
    appendUnit(s, writeSps(sps));
    appendUnit(s, subsetSps(sps, 2, 128));
    appendUnit(s, writePps(pps));
    SliceFields idr;
    idr.nalType = 5;
    idr.sliceType = 7;
    appendUnit(s, prefixNal(2, true, true));
    appendUnit(s, pcmSlice(idr, 0));
    SliceFields anchor;
    anchor.nalType = 20;
    anchor.nonIdr = 0;
    appendUnit(s, skipSlice(anchor));
    SliceFields p;
    p.frameNum = 1;
    p.pocLsb = 2;
    appendUnit(s, prefixNal(2, false, false));
    appendUnit(s, skipSlice(p));
    SliceFields second = p;
    second.nalType = 20;
    second.modsL0 = {{4, 0}};
    appendUnit(s, skipSlice(second));
    SliceFields intra;
    intra.frameNum = 2;
    intra.pocLsb = 4;
    intra.sliceType = 7;
    appendUnit(s, prefixNal(2, false, true));
    appendUnit(s, pcmSlice(intra, 20));
    SliceFields lateAnchor;
    lateAnchor.nalType = 20;
    lateAnchor.frameNum = 2;
    lateAnchor.pocLsb = 4;
    lateAnchor.anchor = true;
    appendUnit(s, skipSlice(lateAnchor));
    return {s};
}

}  // namespace avc_test
