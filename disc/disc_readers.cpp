// The DVD and audio CD readers as far as this build has them: neither can
// open a disc yet, so each open fails with a sentence saying so and the
// player stays closed.
#include "disc/audio_cd_reader.h"
#include "disc/dvd_reader.h"

bool DvdReader::open(const std::filesystem::path&, std::string& error)
{
    error = "DVD playback is not available in this build.";
    return false;
}

bool DvdReader::openTitle(int, std::string& error)
{
    error = "DVD playback is not available in this build.";
    return false;
}

AVIOContext* DvdReader::createAvioContext(int) { return nullptr; }
bool DvdReader::seekTime(double) { return false; }

bool AudioCdReader::open(const std::filesystem::path&, std::string& error)
{
    error = "Could not read audio CD tracks. Check the disc and drive permissions.";
    return false;
}

AVIOContext* AudioCdReader::createAvioContext() { return nullptr; }

std::function<std::unique_ptr<DvdReader>()> makeDvdReader = [] { return std::make_unique<DvdReader>(); };
std::function<std::unique_ptr<AudioCdReader>()> makeAudioCdReader = [] { return std::make_unique<AudioCdReader>(); };
