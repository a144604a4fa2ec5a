// Movie objects: a 40-byte header ("MOBJ", version), then at 40 the length
// of the MovieObjects block (counted from 44), at 48 the number of objects
// and from 50 the objects: a 16-bit flag word, a 16-bit command count and
// 12-byte navigation commands (opcode word, destination, source).
#include "disc/bluray_movie_objects.h"

#include "common/bluray_bytes.h"

#include <cstring>

namespace {

constexpr size_t kBlockLengthAt = 40;
constexpr size_t kBlockStart = 44;
constexpr size_t kCountAt = 48;
constexpr size_t kFirstObject = 50;
constexpr size_t kCommandSize = 12;
constexpr uint32_t kMoveImmediate = 0x50400001;  // Set/Move with an immediate source
constexpr uint32_t kPlaylistLimit = 100000;

struct Command {
    uint32_t opcode = 0;
    uint32_t destination = 0;
    uint32_t source = 0;

    int operandCount() const { return opcode >> 29; }
    int group() const { return opcode >> 27 & 3; }
    int subGroup() const { return opcode >> 24 & 7; }
    bool immediateDestination() const { return opcode >> 23 & 1; }
    int branchOption() const { return opcode >> 16 & 15; }
    bool isGoto() const { return group() == 0 && subGroup() == 0 && branchOption() == 1; }
    bool isPlayPlaylist() const
    {
        return group() == 0 && subGroup() == 2 && branchOption() == 0 && operandCount() >= 1;
    }
    bool isCompare() const { return group() == 1; }
};

// The playlist one object plays; empty unless exactly one is known.
std::set<uint32_t> objectPlaylists(const std::vector<Command>& commands)
{
    std::set<uint32_t> jumpTargets;
    bool indirectJump = false;
    for (const Command& c : commands) {
        if (!c.isGoto()) continue;
        if (c.immediateDestination()) jumpTargets.insert(c.destination);
        else indirectJump = true;
    }
    std::set<uint32_t> playlists;
    bool ambiguous = false;
    for (size_t j = 0; j < commands.size(); ++j) {
        const Command& c = commands[j];
        if (!c.isPlayPlaylist()) continue;
        bool known = false;
        uint32_t playlist = 0;
        if (c.immediateDestination()) {
            known = true;
            playlist = c.destination;
        } else if (j > 0 && !indirectJump && !jumpTargets.count(uint32_t(j))) {
            // A register operand is known only when the command before sets
            // that register to an immediate value and nothing can come
            // between: no jump lands here and no compare skips the move.
            const Command& move = commands[j - 1];
            if (move.opcode == kMoveImmediate && move.destination == c.destination &&
                (j == 1 || !commands[j - 2].isCompare())) {
                known = true;
                playlist = move.source;
            }
        }
        if (known && playlist < kPlaylistLimit) playlists.insert(playlist);
        else ambiguous = true;
    }
    if (ambiguous || playlists.size() > 1) playlists.clear();
    return playlists;
}

}  // namespace

MovieObjectPlaylists parseMovieObjects(const uint8_t* data, size_t size)
{
    const BlurayBytes file{data, size};
    if (!data || size < kFirstObject || std::memcmp(data, "MOBJ", 4) != 0) return {};
    const uint32_t length = file.readBe32(kBlockLengthAt);
    if (length < 6 || length > size - kBlockStart) return {};
    const size_t end = kBlockStart + length;
    const uint16_t count = file.be16(kCountAt);
    if (count == 0 || length < 10) return {};

    MovieObjectPlaylists objects;
    size_t at = kFirstObject;
    for (uint32_t k = 0; k < count; ++k) {
        if (end - at < 4) return {};
        const uint16_t commandCount = file.be16(at + 2);
        if ((end - at - 4) / kCommandSize < commandCount) return {};
        std::vector<Command> commands(commandCount);
        for (size_t j = 0; j < commandCount; ++j) {
            const size_t c = at + 4 + j * kCommandSize;
            commands[j] = {file.readBe32(c), file.readBe32(c + 4), file.readBe32(c + 8)};
        }
        objects.push_back(objectPlaylists(commands));
        at += 4 + kCommandSize * commandCount;
    }
    return objects;
}
