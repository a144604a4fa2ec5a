/*
 * Turns a disc path and a title number into an open disc, a clip table and the eye of the base
 * view. The title's clips come from libbluray, the dependent view's from the raw playlist file,
 * and buildMvcClipTable joins the two. Every failure resets the result, which also closes the
 * disc.
 */
#include "mvc/mvc_title.h"

#include "common/bluray_playlist.h"
#include "common/bluray_root.h"

#include <libbluray/bluray.h>

#include <fmt/format.h>

#include <cstdlib>

bool openMvcTitle(const std::filesystem::path& path, int title, MvcTitle& out, std::string& error)
{
    out = MvcTitle{};
    BLURAY* disc = bd_open(blurayRootFromPath(path).string().c_str(), nullptr);
    if (!disc) {
        error = "Could not open MVC disc source.";
        return false;
    }
    out.disc = std::shared_ptr<BLURAY>(disc, bd_close);
    // libbluray answers for titles only once it has listed them.
    if (bd_get_titles(disc, TITLES_RELEVANT, 0) == 0) bd_get_titles(disc, TITLES_ALL, 0);
    // A negative title is caught before the cast, which would turn it into a huge index.
    BLURAY_TITLE_INFO* info = title < 0 ? nullptr : bd_get_title_info(disc, static_cast<uint32_t>(title), 0);
    if (!info) {
        error = "Could not inspect MVC playlist.";
        out = MvcTitle{};
        return false;
    }
    std::vector<MvcSubPlayItem> items;
    void* data = nullptr;
    int64_t size = 0;
    // Playlist 800 is read from BDMV/PLAYLIST/00800.mpls.
    const std::string playlist = fmt::format("BDMV/PLAYLIST/{:05}.mpls", info->playlist);
    const bool read = bd_read_file(disc, playlist.c_str(), &data, &size) != 0 && data && size > 0;
    const bool parsed = read && parseMvcSubPaths(static_cast<const uint8_t*>(data), static_cast<size_t>(size), items);
    // The parser has filled items by now; free also accepts the null left by a failed read.
    free(data);
    if (!parsed) {
        bd_free_title_info(info);
        error = "Unsupported MVC playlist structure.";
        out = MvcTitle{};
        return false;
    }
    // Clip values and the eye flag are copied out here because info is freed before the table is
    // built.
    std::vector<MvcBaseClip> clips;
    for (uint32_t i = 0; i < info->clip_count; ++i)
        clips.push_back({info->clips[i].pkt_count, info->clips[i].start_time, info->clips[i].in_time});
    out.baseViewRight = info->mvc_base_view_r_flag != 0;
    bd_free_title_info(info);
    if (!buildMvcClipTable(clips, items, out.clips, error)) {
        out = MvcTitle{};
        return false;
    }
    return true;
}
