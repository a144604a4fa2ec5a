// The reader's title table: one row per title that libbluray lists as
// playable, with its length, chapters, stream languages, display aspects,
// name and 3D flag.
#include "disc/bluray_navigation.h"
#include "disc/bluray_reader.h"
#include "disc/bluray_rules.h"

#include <libbluray/bluray.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
constexpr double kTicksPerSecond = 90000.0;

// Adds the language of every stream with a known code under its PID; a PID
// already present keeps its first language.
void collectStreamLanguages(const BLURAY_STREAM_INFO* streams, int count, std::map<uint16_t, std::string>& byPid)
{
    for (int i = 0; streams && i < count; ++i) {
        const std::string code = blurayLanguageCode(streams[i].lang);
        if (!code.empty()) byPid.emplace(streams[i].pid, code);
    }
}

// Streams, aspects and languages of one clip; its piece of the title's
// clip signature.
std::string addClip(BlurayTitle& row, const BLURAY_CLIP_INFO& clip)
{
    row.audioStreamCount = std::max<int32_t>(row.audioStreamCount, clip.audio_stream_count);
    for (int v = 0; clip.video_streams && v < clip.video_stream_count; ++v) {
        const BLURAY_STREAM_INFO& video = clip.video_streams[v];
        if (video.aspect == BLURAY_ASPECT_RATIO_16_9) row.videoAspectByPid.emplace(video.pid, 16.0 / 9.0);
        else if (video.aspect == BLURAY_ASPECT_RATIO_4_3) row.videoAspectByPid.emplace(video.pid, 4.0 / 3.0);
    }
    collectStreamLanguages(clip.audio_streams, clip.audio_stream_count, row.audioLanguageByPid);
    collectStreamLanguages(clip.sec_audio_streams, clip.sec_audio_stream_count, row.audioLanguageByPid);
    collectStreamLanguages(clip.pg_streams, clip.pg_stream_count, row.subtitleLanguageByPid);
    for (int a = 0; clip.audio_streams && a < clip.audio_stream_count; ++a) {
        const std::string code = blurayLanguageCode(clip.audio_streams[a].lang);
        if (!code.empty() && std::find(row.audioLanguages.begin(), row.audioLanguages.end(), code) ==
                                 row.audioLanguages.end())
            row.audioLanguages.push_back(code);
    }
    const std::string id(clip.clip_id, strnlen(clip.clip_id, sizeof clip.clip_id));
    return id + ":" + std::to_string(clip.in_time) + ":" + std::to_string(clip.out_time) + ";";
}
}  // namespace

int BlurayReader::buildTitleTable()
{
    titles_.clear();
    uint32_t count = bd_get_titles(bluray_, TITLES_RELEVANT, 0);
    if (count == 0) count = bd_get_titles(bluray_, TITLES_ALL, 0);
    const int libblurayMain = bd_get_main_title(bluray_);
    const BlurayPlaylistNames names = readBlurayPlaylistNames(bluray_);

    std::vector<std::string> signatures;
    for (uint32_t i = 0; i < count; ++i) {
        BLURAY_TITLE_INFO* info = bd_get_title_info(bluray_, i, 0);
        if (!info) continue;
        BlurayTitle row;
        row.index = static_cast<int32_t>(i);
        row.playlist = info->playlist;
        row.duration = static_cast<double>(info->duration) / kTicksPerSecond;
        row.chapterCount = static_cast<int32_t>(info->chapter_count);
        row.angleCount = info->angle_count;
        row.mainFeature = static_cast<int>(i) == libblurayMain;
        row.name = blurayPlaylistName(names, info->playlist);
        row.is3D = readBlurayPlaylistIs3d(bluray_, info->playlist, info->clip_count);
        std::string signature;
        for (uint32_t c = 0; info->clips && c < info->clip_count; ++c) signature += addClip(row, info->clips[c]);
        for (uint32_t j = 0; info->chapters && j < info->chapter_count; ++j) {
            const BLURAY_TITLE_CHAPTER& mark = info->chapters[j];
            row.chapters.push_back({static_cast<int32_t>(j), static_cast<double>(mark.start) / kTicksPerSecond,
                                    static_cast<double>(mark.duration) / kTicksPerSecond,
                                    "Chapter " + std::to_string(j + 1)});
        }
        titles_.push_back(std::move(row));
        signatures.push_back(std::move(signature));
        bd_free_title_info(info);
    }
    shareBlurayNamesBySignature(titles_, signatures);
    return libblurayMain;
}
