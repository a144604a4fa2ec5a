#pragma once
// The GStreamer pipeline that reads the portal's PipeWire stream as RGBA.

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <string>

// gst_init with no arguments, once per process.
void ensureGstreamer();

// "pipewiresrc fd=<fd> ... path=<node> ! videoconvert ! video/x-raw,format=RGBA
// ! appsink name=sink ...": only the newest picture is kept, a still screen
// keeps yielding frames.
std::string capturePipelineDescription(int pipeWireFd, uint32_t nodeId);

// Sets the pipeline to play and waits up to bound for it to get there. On
// false error holds the pipeline's own error message or one sentence; the
// caller sets the pipeline back to GST_STATE_NULL.
bool playPipeline(GstElement* pipeline, std::chrono::milliseconds bound, std::string& error);
