#pragma once
// What the Blu-ray title table takes from the disc's own navigation files,
// read through libbluray (bd_read_file) from an open disc: title names by
// playlist (the disc's title names and the movie objects that play them) and
// whether a title's playlist is a 3D title the stereo decoder can open.

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct bluray;

// Playlist number -> the names of the disc titles that play it.
using BlurayPlaylistNames = std::map<uint32_t, std::set<std::string>>;

// From "BDMV/MovieObject.bdmv" and the disc info's HDMV titles; empty when
// the file is missing or malformed.
BlurayPlaylistNames readBlurayPlaylistNames(bluray* disc);

// The one name of the playlist; empty when it has none or several.
std::string blurayPlaylistName(const BlurayPlaylistNames& names, uint32_t playlist);

// Reads "BDMV/PLAYLIST/<playlist, five digits>.mpls": true when its MVC
// dependent-view subpath passes the stereo decoder's checks and covers the
// title's `clipCount` clips. A missing, empty or malformed file is 2D.
bool readBlurayPlaylistIs3d(bluray* disc, uint32_t playlist, uint32_t clipCount);
