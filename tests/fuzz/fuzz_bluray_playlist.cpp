// Fuzz target for the reader of a Blu-ray playlist's extension data and its
// MVC dependent-view subpath: arbitrary bytes as the playlist file. Every
// SubPlayItem it returns is one the stereo decoder can open, the 3D answer
// agrees with the parse, and a refused file leaves nothing behind.

#include "common/bluray_playlist.h"
#include "tests/fuzz/fuzz.h"

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<MvcSubPlayItem> items(1);
    const bool parsed = parseMvcSubPaths(data, size, items);
    if (!parsed) {
        check(items.empty());
        check(!playlistIsPlayable3d(data, size, 0));
        return 0;
    }
    check(!items.empty() && items.size() <= 255);
    uint32_t clips = 0;
    for (const MvcSubPlayItem& item : items) {
        check(item.clipName.size() == 5);
        for (char c : item.clipName) check(c >= '0' && c <= '9');
        check(int32_t(item.inTime) < int32_t(item.outTime));
        if (item.syncPlayItemId == clips) ++clips;
    }
    // Items synchronised to 0, 1, ... in order cover that many clips.
    check(mvcSubPathsCoverClips(items, clips));
    check(playlistIsPlayable3d(data, size, clips));
    check(playlistIsPlayable3d(data, size, 0));
    return 0;
}
