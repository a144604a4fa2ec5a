// Fuzz target for the title table check of a DVD's video manager file: the
// input is a VIDEO_TS.IFO. It is checked from its bytes, and again through
// libdvdread's file calls on a disc folder holding it; when the check lets
// the table through, libdvdread reads the manager header and the table as
// the DVD reader does. A table the check accepts lies inside the file with
// 1 .. 99 whole entries, both checks agree, and the library's read of it
// neither crashes nor aborts.

#include "disc/dvd_ifo_check.h"
#include "disc/dvd_title_table_guard.h"
#include "tests/fuzz/fuzz.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// A disc folder of this process, removed at exit.
struct DiscFolder {
    fs::path root = fs::temp_directory_path() / ("stelvano_fuzz_dvd_" + std::to_string(getpid()));
    DiscFolder() { fs::create_directories(root / "VIDEO_TS"); }
    ~DiscFolder()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DiscFolder folder;
    const std::span<const uint8_t> bytes(data, size);

    // The check on the bytes: the table of a manager file, whole blocks
    // only, as libdvdread counts and reads the file (a file shorter than a
    // block gives it no header).
    const uint64_t fileBytes = size / 2048 * 2048;
    const bool manager = fileBytes >= 2048 && std::string(reinterpret_cast<const char*>(data), 12) == "DVDVIDEO-VMG";
    const uint64_t offset = uint64_t{dvdTitleTableSector(bytes.first(std::min<size_t>(size, 2048)))} * 2048;
    bool fits = true;
    if (manager && offset != 0) {
        std::string error;
        const std::span<const uint8_t> header =
            offset < size ? bytes.subspan(offset, std::min<size_t>(size - offset, kDvdTitleTableHeaderBytes))
                          : std::span<const uint8_t>();
        fits = dvdTitleTableFits(header, offset, fileBytes, error);
        check(fits == error.empty());
        if (fits) {
            const int count = (header[0] << 8) | header[1];
            check(count >= 1 && count <= 99);
            check(offset + kDvdTitleTableHeaderBytes + uint64_t(count) * kDvdTitleEntryBytes <= fileBytes);
        }
    }

    {
        std::ofstream out(folder.root / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    dvd_reader_t* dvd = DVDOpen(folder.root.c_str());
    if (!dvd) return 0;
    std::string error;
    const bool safe = dvdTitleTableSafe(dvd, error);
    check(safe == error.empty());
    if (manager) check(safe == fits);
    if (safe) {
        if (ifo_handle_t* vmgi = ifoOpenVMGI(dvd)) {
            if (ifoRead_TT_SRPT(vmgi) && vmgi->tt_srpt) check(vmgi->tt_srpt->nr_of_srpts <= 99);
            ifoClose(vmgi);
        }
    }
    DVDClose(dvd);
    return 0;
}
