// The Blu-ray and DVD readers as far as this build has them: neither can open
// a disc yet, so each open fails with a sentence saying so and the player
// stays closed.
#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"

bool BlurayReader::open(const std::filesystem::path&, std::string& error, int)
{
    error = "Blu-ray playback is not available in this build.";
    return false;
}

AVIOContext* BlurayReader::createAvioContext(int) { return nullptr; }
int64_t BlurayReader::seek(int64_t, int) { return -1; }
bool BlurayReader::seekTime(double) { return false; }
int BlurayReader::read(uint8_t*, int) { return -1; }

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

std::function<std::unique_ptr<BlurayReader>()> makeBlurayReader = [] { return std::make_unique<BlurayReader>(); };
std::function<std::unique_ptr<DvdReader>()> makeDvdReader = [] { return std::make_unique<DvdReader>(); };
