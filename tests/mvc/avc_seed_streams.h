#pragma once
// Small hand-made H.264 streams (Annex B), for fuzz seeds: parameter sets,
// IDR and P slice headers with memory management operations, a frame_num
// gap, B slices with list modifications, and an MVC access unit.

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
    return streams;
}

}  // namespace avc_test
