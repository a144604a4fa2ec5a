#include "disc/dvd_ifo_check.h"

#include <fmt/format.h>

namespace {

constexpr size_t kTableSectorField = 0xC4;  // the title table's sector in the manager header
constexpr int kMostTitles = 99;

uint32_t bigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

uint32_t dvdTitleTableSector(std::span<const uint8_t> fileStart)
{
    if (fileStart.size() < kTableSectorField + 4) return 0;
    return bigEndian32(fileStart.data() + kTableSectorField);
}

bool dvdTitleTableFits(std::span<const uint8_t> tableHeader, uint64_t tableOffset, uint64_t fileBytes,
                       std::string& error)
{
    if (tableHeader.size() < kDvdTitleTableHeaderBytes || tableOffset > fileBytes ||
        fileBytes - tableOffset < kDvdTitleTableHeaderBytes) {
        error = fmt::format("DVD title table at byte {} lies outside its {}-byte file.", tableOffset, fileBytes);
        return false;
    }
    const int count = (tableHeader[0] << 8) | tableHeader[1];
    // The last byte counts from the table's start, so the table holds one
    // byte more; in 64 bits, since the field may be the largest 32-bit value.
    const uint64_t tableBytes = uint64_t{bigEndian32(tableHeader.data() + 4)} + 1;
    if (count < 1 || count > kMostTitles) {
        error = fmt::format("DVD title table lists {} titles.", count);
        return false;
    }
    const uint64_t needed = kDvdTitleTableHeaderBytes + uint64_t(count) * kDvdTitleEntryBytes;
    if (tableBytes < needed) {
        error = fmt::format("DVD title table of {} bytes cannot hold its {} titles.", tableBytes, count);
        return false;
    }
    if (tableBytes > fileBytes - tableOffset) {
        error = fmt::format("DVD title table of {} bytes at byte {} runs past its {}-byte file.", tableBytes,
                            tableOffset, fileBytes);
        return false;
    }
    return true;
}
