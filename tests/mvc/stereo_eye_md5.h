#pragma once
// The digest of one eye of a side-by-side stereo frame (YUV420P, the left
// eye in the left half), as the decoder's picture digest prints it, so that
// each eye compares with the pictures of its own single-view stream.
#include "mvc/avc_frame_md5.h"

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

inline std::string stereoEyeMd5(const AVFrame& f, int eye)
{
    AvcFrame v{};
    const int half = f.width / 2;
    v.samplesY = f.data[0] + eye * half;
    v.samplesCb = f.data[1] + eye * half / 2;
    v.samplesCr = f.data[2] + eye * half / 2;
    v.widthY = static_cast<int16_t>(half);
    v.heightY = static_cast<int16_t>(f.height);
    v.widthC = static_cast<int16_t>(half / 2);
    v.heightC = static_cast<int16_t>((f.height + 1) / 2);
    v.strideY = static_cast<int16_t>(f.linesize[0]);
    v.strideC = static_cast<int16_t>(f.linesize[1]);
    return avcFrameMd5(v);
}
