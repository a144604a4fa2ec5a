/*
 * Lays the base clips end to end to give each a byte range, and joins each with its dependent clip
 * and time shift. The lookups turn a byte position into a row, and mvcDependentPts turns a title
 * time into the dependent view's.
 */
#include "mvc/mvc_clip_table.h"

namespace {
constexpr int64_t kSourcePacketBytes = 192;
}

bool buildMvcClipTable(const std::vector<MvcBaseClip>& clips, const std::vector<MvcSubPlayItem>& items,
                       std::vector<MvcClip>& table, std::string& error)
{
    table.clear();
    int64_t byteEnd = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        const MvcSubPlayItem* item = nullptr;
        for (const MvcSubPlayItem& candidate : items) {
            if (candidate.syncPlayItemId == i) {
                item = &candidate;
                break;
            }
        }
        if (!item) {
            table.clear();
            error = "MVC playlist has an unmatched base-view clip.";
            return false;
        }
        MvcClip row;
        row.clipName = item->clipName;
        row.syncPlayItemId = item->syncPlayItemId;
        row.inTime = item->inTime;
        row.outTime = item->outTime;
        row.syncStartPts = item->syncStartPts;
        row.byteStart = byteEnd;
        // Clips of 10 and 5 packets get the ranges 0 to 1920 and 1920 to 2880.
        row.byteEnd = row.byteStart + int64_t(clips[i].packetCount) * kSourcePacketBytes;
        row.timeOffset = int64_t(clips[i].startTime) + int64_t(clips.front().inTime) - int64_t(clips[i].inTime);
        byteEnd = row.byteEnd;
        table.push_back(std::move(row));
    }
    return true;
}

int mvcClipAt(const std::vector<MvcClip>& table, int64_t bytePosition)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (bytePosition >= table[i].byteStart && bytePosition < table[i].byteEnd) return static_cast<int>(i);
    }
    return -1;
}

int64_t mvcClipTimeOffset(const std::vector<MvcClip>& table, int64_t bytePosition)
{
    const int row = mvcClipAt(table, bytePosition);
    return row < 0 ? 0 : table[static_cast<size_t>(row)].timeOffset;
}

int64_t mvcDependentPts(const MvcClip& clip, int64_t basePts)
{
    // Widened before subtracting, since inTime may be below syncStartPts; doubled to go from 45 to
    // 90 kHz. With basePts 500000, timeOffset 100000, inTime 45000 and syncStartPts 40000 the
    // result is 410000.
    return basePts - clip.timeOffset + 2 * (int64_t(clip.inTime) - int64_t(clip.syncStartPts));
}
