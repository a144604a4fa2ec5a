/*
 * Converts both readers' title tables into one row type and applies the rules that need no disc
 * access. Ranking reorders the rows but leaves each row's index alone, so the automatic choice can
 * return an index the reader understands rather than a position in the list. The preview helpers
 * work on plain sizes and pixels.
 */
#include "disc/disc_title_rows.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLikelyMainMinimum = 2400;  // seconds
constexpr double kLikelyMainLead = 1.2;       // times the second title's length

std::string titleName(int number)
{
    return "Title " + std::to_string(number);
}

}  // namespace

DiscTitleInfo discTitleRow(const BlurayTitle& title)
{
    DiscTitleInfo row;
    row.index = title.index;
    row.number = title.index + 1;
    row.name = titleName(row.number);
    row.duration = title.duration;
    row.chapterCount = title.chapterCount;
    row.audioTrackCount = title.audioStreamCount;
    row.audioLanguages = title.audioLanguages;
    row.mainFeature = title.mainFeature;
    row.is3D = title.is3D;
    row.label = title.name;
    row.unplayable = title.unplayable;
    return row;
}

// The table row serves as index and the disc's own title number is only for display, so the two
// need not agree.
DiscTitleInfo discTitleRow(const DvdTitle& title, int row)
{
    DiscTitleInfo info;
    info.index = row;
    info.number = title.titleNumber;
    info.name = titleName(info.number);
    info.duration = title.duration;
    info.chapterCount = title.chapterCount;
    info.audioTrackCount = title.audioStreamCount;
    info.audioLanguages = title.audioLanguages;
    info.commentary = title.hasCommentary;
    info.unplayable = title.unplayable;
    return info;
}

void rankDiscTitles(std::vector<DiscTitleInfo>& rows, bool bluray)
{
    std::stable_sort(rows.begin(), rows.end(), [](const DiscTitleInfo& a, const DiscTitleInfo& b) {
        if (a.duration != b.duration) return a.duration > b.duration;
        return a.mainFeature && !b.mainFeature;
    });
    if (rows.empty()) return;
    DiscTitleInfo& first = rows.front();
    // The size test comes first so that rows[1] is not touched on a single-title disc. With a
    // second title of 4500 seconds the bar is about 5400: 6000 passes, 5000 does not.
    const bool clearlyLongest = rows.size() == 1 || first.duration > kLikelyMainLead * rows[1].duration;
    if (!(first.duration >= kLikelyMainMinimum) || !clearlyLongest) return;
    if (bluray && !first.mainFeature) return;
    first.likelyMainFeature = true;
    first.name = "Likely Main Feature";
    if (!bluray) first.mainFeature = true;
}

std::optional<int> automaticDiscTitle(const std::vector<DiscTitleInfo>& ranked, int readerSelected)
{
    int choice = readerSelected;
    for (const DiscTitleInfo& row : ranked) {
        if (row.mainFeature && !row.unplayable) {
            choice = row.index;
            break;
        }
    }
    // A negative value here means that no flagged title was found and the reader has none
    // selected.
    if (choice < 0) return std::nullopt;
    auto chosen =
        std::find_if(ranked.begin(), ranked.end(), [&](const DiscTitleInfo& r) { return r.index == choice; });
    // A title the reader could not open gives way to the first ranked one it can.
    if (chosen != ranked.end() && chosen->unplayable) {
        chosen = std::find_if(ranked.begin(), ranked.end(), [](const DiscTitleInfo& r) { return !r.unplayable; });
        if (chosen == ranked.end()) return std::nullopt;
        choice = chosen->index;
    }
    // A reader's selection that is missing from the rows is returned unchanged, as there is
    // nothing to compare it with.
    if (chosen == ranked.end() || chosen->is3D) return choice;
    for (const DiscTitleInfo& row : ranked) {
        if (row.is3D && !row.unplayable && std::fabs(row.duration - chosen->duration) < 1.0 &&
            row.chapterCount == chosen->chapterCount) {
            return row.index;
        }
    }
    return choice;
}

int discPreviewHeight(int frameWidth, int frameHeight, double sampleAspect)
{
    if (frameWidth <= 0 || frameHeight <= 0) return 0;
    if (!std::isfinite(sampleAspect) || !(sampleAspect > 0)) sampleAspect = 1.0;
    const double h = static_cast<double>(frameHeight) * kDiscPreviewWidth / (frameWidth * sampleAspect);
    // Tested before the cast, so an infinite height from a tiny aspect is capped rather than
    // converted to int. A 1920 x 1080 frame gives 270, and a 100 x 400 one gives 1920, capped to
    // 960.
    if (!(h < kDiscPreviewMaxHeight)) return kDiscPreviewMaxHeight;
    return std::max(1, static_cast<int>(h));
}

bool discPreviewIsBright(const uint8_t* pixels, int pitch, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0) return false;
    int64_t sum = 0;
    int64_t sampled = 0;
    for (int y = 0; y < height; y += 8) {
        const uint8_t* row = pixels + static_cast<int64_t>(y) * pitch;
        for (int x = 0; x < width; x += 8) {
            const uint8_t* p = row + static_cast<int64_t>(x) * 4;
            sum += p[0] + p[1] + p[2];
            ++sampled;
        }
    }
    // The bar is a mean of 8 per channel, alpha ignored, and must be exceeded: uniform (8, 8, 8)
    // fails, (9, 8, 8) passes. A 480 x 270 picture has 60 * 34 = 2040 samples, so its sum must
    // pass 48960.
    return sum > 24 * sampled;
}
