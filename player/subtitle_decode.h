#pragma once
// The FFmpeg side of subtitle decoding: a decoded subtitle's bitmap
// rectangles as one picture, and a rectangle's plain text.

#include "common/video_subtitle.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <string>

// The bitmap rectangles of `subtitle` composed on a canvas of at least the
// video's size; null when no rectangle covers any of the canvas, or when the
// canvas is too large (subtitleCanvas), which a log line reports.
std::shared_ptr<VideoSubtitle> makeBitmapSubtitle(const AVSubtitle& subtitle, int videoWidth, int videoHeight);
// The plain text of one rectangle (null gives "").
std::string assDialogueText(const AVSubtitleRect* rect);
