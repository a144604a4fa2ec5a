/*
 * Finds the title table through the first block of the disc's video manager file and has the
 * table's header checked against the file's size, so that damage is known before libdvdread parses
 * the file. The backup is opened only when the main file turns out not to be a manager file; a
 * damaged main file is reported at once.
 */
#include "disc/dvd_title_table_guard.h"

#include "disc/dvd_ifo_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace {

constexpr int64_t kBlock = DVD_VIDEO_LB_LEN;  // 2,048

// Fits also stands for a manager file without a table, NoManagerFile also for one that cannot be
// opened or gives fewer than 12 bytes.
enum class TableCheck { Fits, Damaged, NoManagerFile };

// Checks the title table of the disc's VIDEO_TS.IFO (or of its backup) by
// the file's own bytes, read through libdvdread's file calls, which do not
// parse them.
TableCheck checkTitleTable(dvd_reader_t* dvd, dvd_read_domain_t domain, std::string& error)
{
    dvd_file_t* file = DVDOpenFile(dvd, 0, domain);
    if (!file) return TableCheck::NoManagerFile;
    TableCheck result = TableCheck::NoManagerFile;
    uint8_t header[kBlock] = {};
    // DVDFileSize counts blocks and is negative on failure; without the floor of 0 the unsigned
    // cast would turn -1 into an enormous size.
    const uint64_t fileBytes = static_cast<uint64_t>(std::max<ssize_t>(DVDFileSize(file), 0)) * kBlock;
    const ssize_t headerBytes = DVDFileSeek(file, 0) == 0 ? DVDReadBytes(file, header, sizeof header) : -1;
    if (headerBytes >= 12 && std::memcmp(header, "DVDVIDEO-VMG", 12) == 0) {
        const std::span<const uint8_t> start(header, static_cast<size_t>(headerBytes));
        const uint64_t offset = uint64_t{dvdTitleTableSector(start)} * kBlock;
        result = TableCheck::Fits;
        // No table (sector 0) leaves the disc without titles, which the
        // library handles.
        if (offset != 0) {
            uint8_t table[kDvdTitleTableHeaderBytes] = {};
            // DVDFileSeek takes a signed 32-bit offset, so larger ones are refused before the
            // cast: sector 1,048,576 would start at byte 2,147,483,648, one past the limit.
            const bool got = offset <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) &&
                             DVDFileSeek(file, static_cast<int32_t>(offset)) == static_cast<int32_t>(offset) &&
                             DVDReadBytes(file, table, sizeof table) == ssize_t{sizeof table};
            if (!got || !dvdTitleTableFits(table, offset, fileBytes, error)) {
                if (!got) error = "DVD title table could not be read from VIDEO_TS.IFO.";
                result = TableCheck::Damaged;
            }
        }
    }
    DVDCloseFile(file);
    return result;
}

}  // namespace

bool dvdTitleTableSafe(dvd_reader_t* dvd, std::string& error)
{
    if (!dvd) return true;
    std::string reason;
    TableCheck table = checkTitleTable(dvd, DVD_READ_INFO_FILE, reason);
    if (table == TableCheck::NoManagerFile) table = checkTitleTable(dvd, DVD_READ_INFO_BACKUP_FILE, reason);
    if (table != TableCheck::Damaged) return true;
    error = reason;
    return false;
}
