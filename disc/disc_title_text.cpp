#include "disc/disc_title_text.h"

#include "common/language_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace {

const char* const kEllipsis = "...";

bool isContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The start of the character at or before `pos`; never before the text's start.
size_t characterStart(const std::string& text, size_t pos)
{
    while (pos > 0 && pos < text.size() && isContinuationByte(static_cast<unsigned char>(text[pos]))) --pos;
    return pos;
}

}  // namespace

std::string discTitleSummary(const DiscTitleInfo& row)
{
    const long long s = row.duration > 0 && std::isfinite(row.duration) ? static_cast<long long>(row.duration) : 0;
    const std::string length = s < 3600 ? fmt::format("{}:{:02}", s / 60, s % 60)
                                        : fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    const std::string summary =
        fmt::format("{} / {} {}", length, row.chapterCount, row.chapterCount == 1 ? "Chapter" : "Chapters");
    return row.unplayable ? summary + " / Unplayable" : summary;
}

std::string discTitleLine(const DiscTitleInfo& row)
{
    std::string line = row.label.empty() ? row.name : fmt::format("{} ({})", row.label, row.number);
    if (row.is3D) line += " / Blu-ray 3D";
    return line;
}

std::string discTitleDescription(const DiscTitleInfo& row)
{
    std::string text = discTitleSummary(row);
    if (row.audioTrackCount > 0) {
        text += fmt::format(" / {} Audio {}", row.audioTrackCount, row.audioTrackCount == 1 ? "Track" : "Tracks");
    }
    // Languages by name, as the audio track labels give them.
    for (const std::string& code : row.audioLanguages) text += " / " + languageNameForCode(code);
    if (row.commentary) text += " / Commentary Available";
    if (row.name != "Likely Main Feature" && row.name != fmt::format("Title {}", row.number)) text += " / " + row.name;
    return text;
}

std::string discPageStatus(int rowCount, int page, int pageCount, bool chosen)
{
    if (chosen) return "Opening selected title...";
    return fmt::format("{} titles   /   Page {} of {}", rowCount, page + 1, pageCount);
}

std::string fitDiscPageText(const std::string& text, int limit, const std::function<int(const std::string&)>& measure)
{
    // A drawn character is at least a pixel wide and at most four bytes
    // long: more than four bytes a pixel never fit.
    const size_t cap = 4 * (static_cast<size_t>(std::max(limit, 0)) + 1);
    const bool capped = text.size() > cap;
    const std::string head = capped ? text.substr(0, characterStart(text, cap)) : text;
    if (!capped && measure(head) <= limit) return head;

    // Where a cut may go: before each character, and after the last.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < head.size(); ++i) {
        if (i == 0 || !isContinuationByte(static_cast<unsigned char>(head[i]))) cuts.push_back(i);
    }
    cuts.push_back(head.size());
    // cuts[lo] fits (the empty prefix is taken as fitting), cuts[hi] does not;
    // the whole capped head may fit only when it was capped.
    size_t lo = 0, hi = cuts.size() - 1;
    if (capped && measure(head + kEllipsis) <= limit) return head + kEllipsis;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (measure(head.substr(0, cuts[mid]) + kEllipsis) <= limit) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return head.substr(0, cuts[lo]) + kEllipsis;
}
