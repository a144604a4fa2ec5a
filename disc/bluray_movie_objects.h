#pragma once
// The movie objects of a Blu-ray disc's "BDMV/MovieObject.bdmv" (file type
// "MOBJ") as far as naming titles needs them: which playlist each movie
// object plays, when that is one playlist and known without running the
// object's commands.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// One entry per movie object, in file order: the playlist it plays, or an
// empty set when it plays none, several, or one that depends on the disc's
// state (a register set elsewhere, a compare, a jump into the command).
using MovieObjectPlaylists = std::vector<std::set<uint32_t>>;

// Empty on any format error (wrong type, block or command counts past the
// end of the file).
MovieObjectPlaylists parseMovieObjects(const uint8_t* data, size_t size);
