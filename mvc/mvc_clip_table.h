#pragma once
// The clip table of a 3D Blu-ray title: one row per base-view clip, in
// playlist order, with the SubPlayItem of its dependent-view clip and where
// the base clip lies in the title stream that the disc reader presents (its
// byte range and the time that moves its timestamps onto the title's).

#include "common/bluray_playlist.h"

#include <cstdint>
#include <string>
#include <vector>

struct MvcClip {
    std::string clipName;  // the dependent clip, BDMV/STREAM/<name>.m2ts
    uint16_t syncPlayItemId = 0;
    uint32_t inTime = 0;        // 45 kHz
    uint32_t outTime = 0;       // 45 kHz
    uint32_t syncStartPts = 0;  // 45 kHz
    int64_t byteStart = 0;      // the base clip in the title stream, end exclusive
    int64_t byteEnd = 0;
    int64_t timeOffset = 0;  // 90 kHz
};

// A base clip of the title as libbluray lists it (90 kHz times).
struct MvcBaseClip {
    uint32_t packetCount = 0;  // 192-byte source packets
    uint64_t startTime = 0;    // where the clip starts in the title
    uint64_t inTime = 0;       // its first timestamp
};

// One row per base clip, each with the first SubPlayItem synchronised to
// it. False with "MVC playlist has an unmatched base-view clip." when a
// clip has none.
bool buildMvcClipTable(const std::vector<MvcBaseClip>& clips, const std::vector<MvcSubPlayItem>& items,
                       std::vector<MvcClip>& table, std::string& error);

// The row whose byte range holds `bytePosition`, -1 when none does.
int mvcClipAt(const std::vector<MvcClip>& table, int64_t bytePosition);

// The time offset of the row holding `bytePosition`, 0 when none does.
int64_t mvcClipTimeOffset(const std::vector<MvcClip>& table, int64_t bytePosition);

// The dependent view's presentation time (90 kHz) of a base packet of row
// `clip` whose time, already moved onto the title's, is `basePts`.
int64_t mvcDependentPts(const MvcClip& clip, int64_t basePts);
