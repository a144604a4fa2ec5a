// The Blu-ray reader as far as this build has it: it cannot open a disc yet,
// so its open fails with a sentence saying so and the player stays closed.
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

std::function<std::unique_ptr<BlurayReader>()> makeBlurayReader = [] { return std::make_unique<BlurayReader>(); };
