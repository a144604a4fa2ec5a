#pragma once
// The MD5 of a decoded picture as FFmpeg's framemd5 muxer computes it for
// planar 4:2:0 video: the cropped Y, Cb and Cr planes packed tightly in that
// order, as 32 lowercase hex digits.

#include "mvc/avc_decoder.h"

#include <string>

std::string avcFrameMd5(const AvcFrame& frame);
