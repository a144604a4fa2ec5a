#pragma once
// ZIP archives for the model download tests: real deflated archives through
// minizip's writer, and hand-built stored archives whose records can say
// anything (flags, method, attributes, sizes, CRC) to exercise the checks.

#include <minizip/zip.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

inline uint32_t crc32Of(const std::string& data)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// One entry of a hand-built archive; its data is stored as given.
struct StoredEntry {
    std::string name;
    std::string data;
    uint16_t method = 0;              // what the records claim
    uint16_t flags = 0;               // general-purpose flags
    uint16_t versionMadeBy = 20;      // 0x3xx: Unix attributes in externalAttributes
    uint32_t externalAttributes = 0;
    std::optional<uint32_t> crc = std::nullopt;           // default: the data's CRC-32
    std::optional<uint64_t> declaredSize = std::nullopt;  // default: the data's size; above 4 GiB uses a zip64 field
};

inline void put16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put64(std::string& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

inline std::string buildStoredZip(const std::vector<StoredEntry>& entries)
{
    std::string archive;
    std::string central;
    for (const StoredEntry& e : entries) {
        const uint32_t crc = e.crc.value_or(crc32Of(e.data));
        const uint64_t declared = e.declaredSize.value_or(e.data.size());
        const bool zip64 = declared > 0xFFFFFFFFu;
        std::string extra;
        if (zip64) {
            put16(extra, 0x0001);
            put16(extra, 8);
            put64(extra, declared);
        }
        const uint32_t size32 = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(declared);
        const auto offset = static_cast<uint32_t>(archive.size());
        const auto writeCommon = [&](std::string& out) {
            put16(out, zip64 ? 45 : 20);  // version needed
            put16(out, e.flags);
            put16(out, e.method);
            put16(out, 0);       // time
            put16(out, 0x0021);  // date: 1980-01-01
            put32(out, crc);
            put32(out, static_cast<uint32_t>(e.data.size()));  // compressed size
            put32(out, size32);
            put16(out, static_cast<uint32_t>(e.name.size()));
            put16(out, static_cast<uint32_t>(extra.size()));
        };
        put32(archive, 0x04034b50);
        writeCommon(archive);
        archive += e.name;
        archive += extra;
        archive += e.data;

        put32(central, 0x02014b50);
        put16(central, e.versionMadeBy);
        writeCommon(central);
        put16(central, 0);  // comment length
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, e.externalAttributes);
        put32(central, offset);
        central += e.name;
        central += extra;
    }
    const auto centralOffset = static_cast<uint32_t>(archive.size());
    archive += central;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(entries.size()));
    put16(archive, static_cast<uint32_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
}

// A deflated archive as ordinary ZIP tools write it; false when minizip
// could not write it.
inline bool writeDeflatedZip(const std::filesystem::path& path,
                             const std::vector<std::pair<std::string, std::string>>& files)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        return false;
    }
    bool ok = true;
    for (const auto& [name, data] : files) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Bytes that do not compress, so sizes on the wire are those on disk.
inline std::string noiseBytes(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

}  // namespace ziptest
