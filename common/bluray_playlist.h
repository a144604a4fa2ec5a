#pragma once
// The MVC dependent-view subpath of a Blu-ray playlist file
// ("BDMV/PLAYLIST/NNNNN.mpls", type "MPLS"): the SubPlayItems of the first
// SubPath of type 8 in the playlist's extension data (entry ID1 2, ID2 2),
// as the stereo decoder reads them. A title is 3D only when its playlist
// passes this parse and every base clip has its dependent clip.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MvcSubPlayItem {
    std::string clipName;         // five decimal digits: BDMV/STREAM/<name>.m2ts
    uint16_t syncPlayItemId = 0;  // the base clip (play item) it belongs to
    uint32_t inTime = 0;          // 45 kHz
    uint32_t outTime = 0;         // 45 kHz
    uint32_t syncStartPts = 0;    // 45 kHz
};

// Clears `out`, then fills it from the first type-8 SubPath that has
// SubPlayItems. False when there is none, or when one of its SubPlayItems
// is malformed or unusable: multi-clip entries, a clip name that is not five
// digits, a codec other than "M2TS", an IN time not before its OUT time.
bool parseMvcSubPaths(const uint8_t* data, size_t size, std::vector<MvcSubPlayItem>& out);

// Every base clip 0 .. clipCount - 1 has a SubPlayItem synchronised to it.
bool mvcSubPathsCoverClips(const std::vector<MvcSubPlayItem>& items, uint32_t clipCount);

// The playlist is a 3D title the stereo decoder can open: its MVC subpath
// parses and covers its `clipCount` base clips.
bool playlistIsPlayable3d(const uint8_t* data, size_t size, uint32_t clipCount);
