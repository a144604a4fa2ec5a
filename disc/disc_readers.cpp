// The disc readers as far as this build has them: none can open a disc yet,
// so each open fails with a sentence saying so and the player stays closed.
#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"

bool BlurayReader::open(const std::filesystem::path&, std::string& error, int)
{
    error = "Blu-ray playback is not available in this build.";
    return false;
}

AVIOContext* BlurayReader::createAvioContext(int) { return nullptr; }
int64_t BlurayReader::seek(int64_t, int) { return -1; }
bool BlurayReader::seekTime(double) { return false; }
int BlurayReader::read(uint8_t*, int) { return -1; }

bool AudioCdReader::open(const std::filesystem::path&, std::string& error)
{
    error = "Could not read audio CD tracks. Check the disc and drive permissions.";
    return false;
}

AVIOContext* AudioCdReader::createAvioContext() { return nullptr; }

std::function<std::unique_ptr<BlurayReader>()> makeBlurayReader = [] { return std::make_unique<BlurayReader>(); };
std::function<std::unique_ptr<AudioCdReader>()> makeAudioCdReader = [] { return std::make_unique<AudioCdReader>(); };
