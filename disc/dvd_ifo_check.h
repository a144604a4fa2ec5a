#pragma once
// Checks of a DVD's VIDEO_TS.IFO bytes made before libdvdread reads its
// title table: the library trusts the table's own header (its entry count
// and last byte) and a damaged one makes it free memory twice, which ends
// the program. A table that fails here is never handed to it.

#include <cstdint>
#include <span>
#include <string>

// Bytes of a title table's header: the entry count, a reserved word and the
// table's last byte, relative to its start.
constexpr int kDvdTitleTableHeaderBytes = 8;
// Bytes of one title search pointer entry.
constexpr int kDvdTitleEntryBytes = 12;

// The sector (2,048 bytes) at which the file's title table starts, from the
// manager header at its start; 0 when the header is shorter than the field
// or names no table.
uint32_t dvdTitleTableSector(std::span<const uint8_t> fileStart);

// Whether the title table whose header is `tableHeader` and which starts
// `tableOffset` bytes into a file of `fileBytes` bytes lies in the file with
// 1 .. 99 entries, each within the table. False with the reason otherwise.
bool dvdTitleTableFits(std::span<const uint8_t> tableHeader, uint64_t tableOffset, uint64_t fileBytes,
                       std::string& error);
