#pragma once
// The Blu-ray reader's decisions that need no disc: time to 90 kHz ticks,
// byte-seek targets, sliced reads with a stop flag, whether a disc can be
// decrypted, the disc's name, language codes and the main-feature choice.

#include "disc/bluray_reader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Seconds as 90 kHz ticks, truncated: nothing for seconds that are not
// finite or do not fit 64 bits of ticks; 0 for seconds not above 0.
std::optional<uint64_t> blurayTicksFromSeconds(double seconds);

// Where a byte seek goes in a title of `size` bytes at `position`: the
// target (below 0 becomes 0), or nothing for an unknown whence, a SEEK_END
// or SEEK_CUR that overflows, or a SEEK_END on a title of size 0. The
// AVSEEK_FORCE bit is ignored.
std::optional<int64_t> blurayByteSeekTarget(int64_t offset, int whence, int64_t position, uint64_t size);

// Fills up to size bytes with readSlice calls of at most sliceSize bytes,
// asking `stopped` before each: the bytes gathered when a slice ends the
// title (0), fails (negative) or a stop comes; when none were gathered, the
// slice's result, or BlurayReader::kReadStopped for a stop.
int readInSlices(uint8_t* buffer, int size, int sliceSize, const std::function<int(uint8_t*, int)>& readSlice,
                 const std::function<bool()>& stopped);

// What libbluray's disc info says of a disc's protection.
struct BlurayProtection {
    bool aacsDetected = false, libaacsDetected = false, aacsHandled = false;
    bool bdplusDetected = false, libbdplusDetected = false, bdplusHandled = false;
    int aacsErrorCode = 0;
};
// The disc is refused: protection that libbluray did not handle.
bool blurayDecryptionRefused(const BlurayProtection& protection);
bool blurayEncrypted(const BlurayProtection& protection);

// The name shown for a disc: its disc name, else its UDF volume identifier,
// else the stem of its root.
std::string blurayDiscName(const char* discName, const char* volumeId, const std::filesystem::path& root);

// libbluray's stream language field up to its first zero byte (at most three
// bytes); empty for "und".
std::string blurayLanguageCode(const uint8_t (&lang)[4]);

// The row of the main feature: of the rows within a second of the longest,
// the one with the most languages, then chapters, then libbluray's main
// title (`libblurayMain`, a title index); earlier rows win ties. 0 for an
// empty table.
size_t blurayMainFeatureRow(const std::vector<BlurayTitle>& titles, int libblurayMain);

// Gives an unnamed title the name of the titles with the same clip
// signature when those agree on one name. `signatures` runs with `titles`.
void shareBlurayNamesBySignature(std::vector<BlurayTitle>& titles, const std::vector<std::string>& signatures);
