#include "app/export_naming.h"

#include "render/stereo_format.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string_view>

namespace {

// "(_anaglyph|_rgbd|...)": the tags of the file-name tag table in table order,
// so that at each position a longer tag wins over the shorter tag it starts
// with ("_sbs_half_width" before "_sbs"). The stereo-pair extensions are
// left out. Tags hold only letters, digits and '_', so need no escaping.
std::regex stereoTagPattern()
{
    std::string pattern = "(";
    bool first = true;
    for (const FormatSuffix& row : formatSuffixTable) {
        if (row.format == StereoPair) continue;
        if (!first) pattern += '|';
        pattern += row.tag;
        first = false;
    }
    pattern += ')';
    return std::regex(pattern, std::regex::ECMAScript);
}

}  // namespace

std::string stripStereoTags(const std::string& name)
{
    // Built once: the export qualifier strips every name of a folder.
    static const std::regex tags = stereoTagPattern();
    return std::regex_replace(name, tags, "");
}

std::string stereoTagsOf(const std::string& name)
{
    static const std::regex tags = stereoTagPattern();
    std::string found;
    for (auto it = std::sregex_iterator(name.begin(), name.end(), tags); it != std::sregex_iterator(); ++it)
        found += it->str();
    return found;
}

std::string exportBaseName(const std::string& title)
{
    std::string name = stripStereoTags(std::filesystem::path(title).filename().string());
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.empty()) return "Disc";
    return name;
}

std::string frameTimeStamp(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) return {};
    const double rounded = std::round(seconds * 1000.0);  // halves away from zero
    // Beyond this the count no longer fits the integer; no real frame is that late.
    if (rounded >= 9.0e18) return {};
    const int64_t ms = static_cast<int64_t>(rounded);
    return fmt::format("_t{:02}h{:02}m{:02}s{:03}ms", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

std::string quiltSuffix(int exportFormat, float contentWidth, float contentHeight)
{
    if (exportFormat != Quilt) return {};
    return fmt::format("9x8a{:.3f}", contentWidth / contentHeight);
}

std::string saveFormatExtension(int saveFormat)
{
    switch (saveFormat) {
    case 1:
        return ".jxl";
    case 2:
        return ".avif";
    default:
        return ".jpg";
    }
}

std::string exportFileName(const std::string& base, const std::string& suffixWord, const std::string& quilt,
                           const std::string& extension)
{
    return base + "_" + suffixWord + quilt + extension;
}

std::string exportDisplayName(const std::string& baseWithStamp)
{
    constexpr size_t shownWhole = 27;  // names shorter than this are shown whole
    constexpr size_t kept = 23;
    if (baseWithStamp.size() < shownWhole) return baseWithStamp + " to 3D";
    size_t cut = kept;
    // Back up over continuation bytes so that the cut lands before a lead byte.
    while (cut > 0 && (static_cast<unsigned char>(baseWithStamp[cut]) & 0xC0) == 0x80) --cut;
    return baseWithStamp.substr(0, cut) + "... to 3D";
}
