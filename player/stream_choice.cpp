/*
 * Chooses the audio track to start with from stream tags, and turns rotation metadata into an
 * upright picture size. The functions share no state. An angle read by parseRotateTag may be any
 * finite number, so it has to pass through quarterTurnRotation before displayOrientedSize, which
 * compares with exactly 90 and 270.
 */
#include "player/stream_choice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {
std::string lowered(std::string text)
{
    // Taking each byte as unsigned char keeps std::tolower defined for bytes above 127, as in
    // UTF-8 titles.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

int preferredAudioTrack(const std::vector<AudioStreamTags>& streams)
{
    if (streams.size() < 2) return 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string language = lowered(streams[i].language);
        if (language == "eng" || language == "en") return static_cast<int>(i);
    }
    // A separate pass, so a language tag on a later track beats an English title on an earlier
    // one.
    for (size_t i = 0; i < streams.size(); ++i) {
        if (lowered(streams[i].title).find("english") != std::string::npos ||
            lowered(streams[i].handlerName).find("english") != std::string::npos)
            return static_cast<int>(i);
    }
    return 0;
}

int quarterTurnRotation(double degrees)
{
    if (!std::isfinite(degrees)) return 0;
    // The second remainder catches rounding up: 359.6 rounds to 360 and becomes 0. A turn of -90
    // becomes 270 below.
    long angle = std::lround(std::fmod(degrees, 360.0)) % 360;
    if (angle < 0) angle += 360;
    if (angle >= 45 && angle <= 134) return 90;
    if (angle >= 135 && angle <= 224) return 180;
    if (angle >= 225 && angle <= 314) return 270;
    return 0;
}

bool parseRotateTag(const std::string& text, double& degrees)
{
    const char* begin = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    if (*begin == '\0') return false;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // "90 " passes but "90deg" does not; on failure `degrees` keeps its old value.
    if (end == begin || (end && *end != '\0') || !std::isfinite(value)) return false;
    degrees = value;
    return true;
}

PictureSize displayOrientedSize(int width, int height, int rotation)
{
    if (rotation == 90 || rotation == 270) return {height, width};
    return {width, height};
}
