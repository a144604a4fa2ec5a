#pragma once
// What the player uses of an audio CD: the whole disc as one WAV stream
// (a 44-byte header, then 16-bit stereo 44.1 kHz samples) and its track starts.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVIOContext;

class AudioCdReader {
public:
    virtual ~AudioCdReader() = default;
    virtual bool open(const std::filesystem::path& path, std::string& error);
    virtual AVIOContext* createAvioContext();
    virtual double duration() const { return 0; }
    virtual const std::vector<double>& trackStarts() const { return trackStarts_; }

protected:
    std::vector<double> trackStarts_;
};

extern std::function<std::unique_ptr<AudioCdReader>()> makeAudioCdReader;
