#include "render/stereo_format.h"

#include <cmath>
#include <regex>
#include <stdexcept>

namespace {

// Longer texts are not searched for the quilt tag: no file name or path the
// system opens is longer, and the pattern's matcher recurses once for every
// digit of a number, so a run of some tens of thousands of digits would
// exhaust a thread's stack.
constexpr size_t kMaxQuiltSearchBytes = 4096;

const std::regex& quiltTagPattern()
{
    // Compiled on first use; initialisation of a local static is thread-safe.
    static const std::regex pattern(R"((?:_|\(|\s)qs([0-9]+)x([0-9]+)a([0-9]+(?:\.[0-9]+)?))",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

bool isWholeNumberIn(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high && std::floor(value) == value;
}

}  // namespace

bool isUsableQuiltLayout(const QuiltLayout& layout)
{
    // The sides are bounded first, so their product is exact in a float.
    return isWholeNumberIn(layout.columns, 1, kMaxQuiltSide) && isWholeNumberIn(layout.rows, 1, kMaxQuiltSide) &&
           layout.columns * layout.rows <= kMaxQuiltViews && std::isfinite(layout.aspect) &&
           layout.aspect >= kMinQuiltAspect && layout.aspect <= kMaxQuiltAspect;
}

bool parseQuiltFileName(const std::string& name, QuiltLayout* out)
{
    std::smatch match;
    if (name.size() > kMaxQuiltSearchBytes || !std::regex_search(name, match, quiltTagPattern())) {
        return false;
    }
    if (out == nullptr) {
        return true;
    }
    try {
        const float columns = std::stof(match[1].str());
        const float rows = std::stof(match[2].str());
        const float aspect = std::stof(match[3].str());
        const QuiltLayout layout{columns, rows, aspect};
        if (!isUsableQuiltLayout(layout)) {
            return false;
        }
        *out = layout;
        return true;
    } catch (const std::out_of_range&) {
        return false;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

QuiltLayout quiltLayoutFromName(const std::string& name)
{
    QuiltLayout layout;
    parseQuiltFileName(name, &layout);
    return layout;
}

int stereoFormatFromName(const std::string& name)
{
    if (parseQuiltFileName(name, nullptr)) {
        return Quilt;
    }
    const std::string_view text(name);
    for (const FormatSuffix& row : formatSuffixTable) {
        if (text.find(row.tag) != std::string_view::npos) {
            return row.format;
        }
    }
    return Unspecified;
}

int stereoFormatFromPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return stereoFormatFromName(path);
    }
    return stereoFormatFromName(path.substr(slash + 1));
}
