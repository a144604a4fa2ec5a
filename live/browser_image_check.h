#pragma once
// The look at a photo sent by the browser extension before anything is
// written or decoded: a picture format the program decodes, with a size in
// its header that the image loader accepts.

#include <string>
#include <string_view>

// True when `bytes` are a picture whose header gives a size within the
// image loader's limits; otherwise false with the reason in `error`.
bool checkBrowserImage(std::string_view bytes, std::string& error);
