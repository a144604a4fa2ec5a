// Fuzz target for the reader of a Blu-ray disc's MovieObject.bdmv: arbitrary
// bytes as the file. Whatever they are, each movie object names at most one
// playlist, and only a number a playlist file can carry.

#include "disc/bluray_movie_objects.h"
#include "tests/fuzz/fuzz.h"

#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MovieObjectPlaylists objects = parseMovieObjects(data, size);
    if (size < 50 || std::memcmp(data, "MOBJ", 4) != 0) check(objects.empty());
    // Each object takes at least its 4-byte head after the 50-byte header.
    check(objects.size() <= (size > 50 ? (size - 50) / 4 : 0));
    for (const auto& playlists : objects) {
        check(playlists.size() <= 1);
        for (uint32_t p : playlists) check(p < 100000);
    }
    return 0;
}
