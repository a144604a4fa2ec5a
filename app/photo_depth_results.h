#pragma once
// The frame loop's intake of photo conversions. A conversion reports twice:
// its colour-plus-depth picture, which its media item is shown from at once,
// and later the file of that picture, which the item names from then on
// (exports of a batch and later decodes read the file, so the item points at
// it only once it is complete). Main thread only.

// Applies every conversion report that arrived since the last frame.
void servePhotoDepthResults();
