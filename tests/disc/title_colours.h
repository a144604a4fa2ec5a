#pragma once
// The colours the generated discs' titles show: the band across the middle
// of each generated Blu-ray title's pictures where its preview is taken
// (make_bluray.py's clip colours; the DVD's are in dvd_disc.h), and the
// colour a preview picture shows in its middle.

#include <SDL3/SDL_surface.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace title_colours {

using Rgb = std::array<int, 3>;

// By the title's playlist: the excerpt of the main feature's first clip
// (playlist 9) lies where that clip's second colour is drawn.
inline std::optional<Rgb> blurayPlaylistColour(uint32_t playlist)
{
    static const std::map<uint32_t, Rgb> table = {
        {1, {230, 50, 40}},   {2, {40, 190, 60}},    {3, {50, 90, 230}},
        {4, {40, 210, 210}},  {5, {250, 140, 30}},   {6, {210, 210, 210}},
        {7, {130, 70, 20}},   {8, {240, 120, 220}},  {9, {230, 210, 40}},
    };
    const auto found = table.find(playlist);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// The middle pixel of an RGBA-byte-order picture.
inline Rgb middleColour(const SDL_Surface& picture)
{
    const auto* p = static_cast<const uint8_t*>(picture.pixels) + static_cast<int64_t>(picture.h / 2) * picture.pitch +
                    static_cast<int64_t>(picture.w / 2) * 4;
    return {p[0], p[1], p[2]};
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool nearColour(const Rgb& a, const Rgb& b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (a[i] - b[i] > tolerance || b[i] - a[i] > tolerance) return false;
    return true;
}

}  // namespace title_colours
