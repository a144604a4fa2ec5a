#include "player/track_labels.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {
struct LanguageName {
    std::string_view code;
    std::string_view name;
};

constexpr std::array<LanguageName, 32> languageNames{{
    {"eng", "English"},    {"en", "English"},    {"spa", "Spanish"},   {"es", "Spanish"},
    {"fra", "French"},     {"fre", "French"},    {"fr", "French"},     {"deu", "German"},
    {"ger", "German"},     {"de", "German"},     {"ita", "Italian"},   {"it", "Italian"},
    {"por", "Portuguese"}, {"pt", "Portuguese"}, {"rus", "Russian"},   {"ru", "Russian"},
    {"jpn", "Japanese"},   {"ja", "Japanese"},   {"kor", "Korean"},    {"ko", "Korean"},
    {"zho", "Chinese"},    {"chi", "Chinese"},   {"zh", "Chinese"},    {"nld", "Dutch"},
    {"dut", "Dutch"},      {"nl", "Dutch"},      {"pol", "Polish"},    {"pl", "Polish"},
    {"tur", "Turkish"},    {"tr", "Turkish"},    {"und", "Unknown"},   {"", "Unknown"},
}};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

std::string languageNameForCode(const std::string& code)
{
    const std::string lower = lowerCase(code);
    for (const LanguageName& entry : languageNames) {
        if (entry.code == lower) return std::string(entry.name);
    }
    return lower;
}

std::string languageDisplayName(const AVStream* stream)
{
    if (!stream) return "Unknown";
    const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0);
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
    if (name == "Unknown" || name == "unknown" || name == handler) return (audio ? "Track " : "Captions ") + counter;
    return name + (audio ? " (Track " : " (Captions ") + counter + ")";
}

int shownTrack(int requested, int noRequest, int current) { return requested != noRequest ? requested : current; }

int nextAudioTrack(int requested, int current, int count)
{
    const int base = requested >= 0 ? requested : current;
    return (base + 1) % count;
}

int nextCaptionChoice(int requested, int current, int count)
{
    const int base = requested != -2 ? requested : current;
    if (base < 0) return 0;
    return base + 1 < count ? base + 1 : -1;
}
