/*
 * Builds the labels shown for audio and caption tracks and works out which track comes next when
 * stepping through them. Track indices count from 0, while labels count from 1; negative values
 * stand for no track or no request.
 */
#include "player/track_labels.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}


std::string languageDisplayName(const AVStream* stream)
{
    if (!stream) return "Unknown";
    const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0);
    // An empty title is passed over, so the language tag still gets its turn.
    if (title && title->value && title->value[0]) return title->value;
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    if (!language || !language->value) return "Unknown";
    return languageNameForCode(language->value);
}

std::string formatTrackLabel(TrackKind kind, const std::string& name, int shown, int count)
{
    const bool audio = kind == TrackKind::Audio;
    const std::string counter = std::to_string(shown + 1) + "/" + std::to_string(count);
    const char* handler = audio ? "SoundHandler" : "SubtitleHandler";
    // These names tell the viewer nothing, so the counter stands alone: "Track 1/3" instead of
    // "English (Track 1/3)".
    if (name == "Unknown" || name == "unknown" || name == handler) return (audio ? "Track " : "Captions ") + counter;
    return name + (audio ? " (Track " : " (Captions ") + counter + ")";
}

int shownTrack(int requested, int noRequest, int current) { return requested != noRequest ? requested : current; }

int nextAudioTrack(int requested, int current, int count)
{
    const int base = requested >= 0 ? requested : current;
    // `count` must not be 0. With no track yet, a base of -1 leads to track 0.
    return (base + 1) % count;
}

int nextCaptionChoice(int requested, int current, int count)
{
    // Here -2 means no request, because -1 is itself a choice: no captions. With two tracks the
    // cycle runs 0, 1, -1 and back to 0.
    const int base = requested != -2 ? requested : current;
    if (base < 0) return 0;
    return base + 1 < count ? base + 1 : -1;
}
