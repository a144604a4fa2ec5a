#pragma once
// Builders of the Blu-ray navigation files that the parser tests feed in
// crafted form: MovieObject.bdmv from commands, and playlist files whose
// extension data holds SubPaths of SubPlayItems. Every field is big-endian,
// laid out as the generator (make_bluray.py) writes them on the test discs.

#include <cstdint>
#include <string>
#include <vector>

namespace bdfile {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
inline void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void set32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A copy of a file with one change, for the tables of malformed files.
template <class Change>
Bytes changed(Bytes file, Change change)
{
    change(file);
    return file;
}
struct BadFile {
    const char* what;
    Bytes file;
};

// ---------------------------------------------------------------- movie objects

struct Command {
    uint32_t opcode = 0, destination = 0, source = 0;
};
constexpr uint32_t kPlayImmediate = 0x22800000;  // PlayPL, immediate playlist
constexpr uint32_t kPlayRegister = 0x22000000;   // PlayPL, playlist in a register
constexpr uint32_t kMoveImmediate = 0x50400001;  // Move immediate into register
constexpr uint32_t kGotoImmediate = 0x20810000;  // Goto command number (immediate)
constexpr uint32_t kGotoRegister = 0x20010000;   // Goto command number in a register
constexpr uint32_t kCompareEqual = 0x48400000 | 0x00000100;  // compare group, "equal", immediate operand

inline Command play(uint32_t playlist) { return {kPlayImmediate, playlist, 0}; }
inline Command playRegister(uint32_t reg) { return {kPlayRegister, reg, 0}; }
inline Command move(uint32_t reg, uint32_t value) { return {kMoveImmediate, reg, value}; }

inline Bytes movieObjects(const std::vector<std::vector<Command>>& objects)
{
    Bytes block;
    put32(block, 0);
    put16(block, uint32_t(objects.size()));
    for (const auto& commands : objects) {
        put16(block, 0x8000);
        put16(block, uint32_t(commands.size()));
        for (const Command& c : commands) {
            put32(block, c.opcode);
            put32(block, c.destination);
            put32(block, c.source);
        }
    }
    Bytes file{'M', 'O', 'B', 'J', '0', '2', '0', '0'};
    put32(file, 0);
    file.resize(40, 0);
    put32(file, uint32_t(block.size()));
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

// ---------------------------------------------------------------- playlists

struct SubPlayItem {
    std::string clip = "01003";
    std::string codec = "M2TS";
    bool multiClip = false;
    uint32_t in = 63000, out = 333000;
    uint16_t syncItem = 0;
};
struct SubPath {
    uint8_t type = 8;
    std::vector<SubPlayItem> items;
};
struct Entry {
    uint16_t id1 = 2, id2 = 2;
    std::vector<SubPath> subPaths;
};

inline Bytes subPlayItem(const SubPlayItem& s)
{
    Bytes body;
    putText(body, s.clip);
    putText(body, s.codec);
    body.insert(body.end(), {0, 0, 0, uint8_t(1 << 1 | (s.multiClip ? 1 : 0)), 0});
    put32(body, s.in);
    put32(body, s.out);
    put16(body, s.syncItem);
    put32(body, s.in);
    if (s.multiClip) {
        body.push_back(2);
        putText(body, s.clip);
        putText(body, s.codec);
        body.insert(body.end(), {0, 0, 0});
    }
    Bytes out;
    put16(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes subPathBlock(const std::vector<SubPath>& paths)
{
    Bytes block;
    put16(block, uint32_t(paths.size()));
    for (const SubPath& p : paths) {
        Bytes body{0, p.type, 0, 0, 0, uint8_t(p.items.size())};
        for (const SubPlayItem& s : p.items) {
            const Bytes item = subPlayItem(s);
            body.insert(body.end(), item.begin(), item.end());
        }
        put32(block, uint32_t(body.size()));
        block.insert(block.end(), body.begin(), body.end());
    }
    Bytes out;
    put32(out, uint32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// A playlist file of a 40-byte header and its extension data (the parts the
// parser reads); the ExtensionData starts at `kExtensionStart`.
constexpr uint32_t kExtensionStart = 40;

inline Bytes playlist(const std::vector<Entry>& entries)
{
    std::vector<Bytes> blocks;
    for (const Entry& e : entries) blocks.push_back(subPathBlock(e.subPaths));
    const uint32_t tableSize = 12 + 12 * uint32_t(entries.size());
    Bytes ext;
    put32(ext, tableSize);
    ext.insert(ext.end(), {0, 0, 0, uint8_t(entries.size())});
    uint32_t at = tableSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        put16(ext, entries[i].id1);
        put16(ext, entries[i].id2);
        put32(ext, at);
        put32(ext, uint32_t(blocks[i].size()));
        at += uint32_t(blocks[i].size());
    }
    for (const Bytes& b : blocks) ext.insert(ext.end(), b.begin(), b.end());
    Bytes file{'M', 'P', 'L', 'S', '0', '2', '0', '0'};
    put32(file, 0);
    put32(file, 0);
    put32(file, kExtensionStart);
    file.resize(kExtensionStart, 0);
    put32(file, uint32_t(ext.size()));
    file.insert(file.end(), ext.begin(), ext.end());
    return file;
}

}  // namespace bdfile
