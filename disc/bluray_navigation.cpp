#include "disc/bluray_navigation.h"

#include "disc/bluray_movie_objects.h"
#include "common/bluray_playlist.h"

#include <libbluray/bluray.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct FileData {
    void* data = nullptr;
    int64_t size = 0;
    ~FileData() { std::free(data); }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(data); }
};

// The whole file; false when libbluray cannot read it or it is empty.
bool readDiscFile(bluray* disc, const char* path, FileData& file)
{
    if (!disc || bd_read_file(disc, path, &file.data, &file.size) == 0) return false;
    return file.data && file.size > 0;
}

}  // namespace

BlurayPlaylistNames readBlurayPlaylistNames(bluray* disc)
{
    BlurayPlaylistNames names;
    FileData file;
    if (!readDiscFile(disc, "BDMV/MovieObject.bdmv", file)) return names;
    const MovieObjectPlaylists objects = parseMovieObjects(file.bytes(), static_cast<size_t>(file.size));
    const BLURAY_DISC_INFO* info = bd_get_disc_info(disc);
    if (!info || !info->titles) return names;
    // The disc info numbers its titles from 1.
    for (uint32_t t = 1; t <= info->num_titles; ++t) {
        const BLURAY_TITLE* title = info->titles[t];
        if (!title || title->bdj || !title->name || !*title->name) continue;
        if (title->id_ref >= objects.size()) continue;
        for (uint32_t playlist : objects[title->id_ref]) names[playlist].insert(title->name);
    }
    return names;
}

std::string blurayPlaylistName(const BlurayPlaylistNames& names, uint32_t playlist)
{
    const auto it = names.find(playlist);
    return it != names.end() && it->second.size() == 1 ? *it->second.begin() : std::string();
}

bool readBlurayPlaylistIs3d(bluray* disc, uint32_t playlist, uint32_t clipCount)
{
    if (playlist > 99999) return false;
    char path[32];
    std::snprintf(path, sizeof path, "BDMV/PLAYLIST/%05u.mpls", playlist);
    FileData file;
    if (!readDiscFile(disc, path, file)) return false;
    return playlistIsPlayable3d(file.bytes(), static_cast<size_t>(file.size), clipCount);
}
