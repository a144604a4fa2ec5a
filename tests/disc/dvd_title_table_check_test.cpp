// The title table check made before libdvdread reads a DVD's title table:
// the header rules on built bytes, and discs whose VIDEO_TS.IFO names a
// damaged table, which fail to open with the reason instead of ending the
// program inside the library.
#include "disc/dvd_ifo_check.h"
#include "disc/dvd_reader.h"
#include "disc/dvd_disc.h"
#include "disc/dvd_disc_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> tableHeader(uint16_t count, uint32_t lastByte)
{
    return {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0, 0,
            static_cast<uint8_t>(lastByte >> 24), static_cast<uint8_t>(lastByte >> 16),
            static_cast<uint8_t>(lastByte >> 8), static_cast<uint8_t>(lastByte)};
}

std::string bigEndian(uint32_t value, int bytes)
{
    std::string text;
    for (int i = bytes - 1; i >= 0; --i) text.push_back(static_cast<char>(value >> (8 * i)));
    return text;
}

uint32_t titleTableSector(const std::filesystem::path& ifo)
{
    std::ifstream in(ifo, std::ios::binary);
    std::vector<uint8_t> start(2048);
    in.read(reinterpret_cast<char*>(start.data()), 2048);
    start.resize(static_cast<size_t>(in.gcount()));
    return dvdTitleTableSector(start);
}

}  // namespace

TEST(DvdTitleTableCheck, HeaderRules)
{
    const struct Case {
        const char* what;
        uint16_t count;
        uint32_t lastByte;
        uint64_t offset;
        uint64_t fileBytes;
        bool fits;
    } cases[] = {
        {"eight titles, exactly their entries", 8, 8 + 8 * 12 - 1, 2048, 4096, true},
        {"one title, table to the file's last byte", 1, 2047, 2048, 4096, true},
        {"no titles", 0, 7, 2048, 4096, false},
        {"a hundred titles", 100, 8 + 100 * 12 - 1, 2048, 4096, false},
        {"the largest count and last byte", 0xFFFF, 0xFFFFFFFF, 2048, 4096, false},
        {"99 titles with the largest last byte", 99, 0xFFFFFFFF, 2048, 4096, false},
        {"last byte short of the entries", 8, 8 + 7 * 12, 2048, 4096, false},
        {"table runs one byte past the file", 1, 2048, 2048, 4096, false},
        {"table starts past the file", 1, 19, 8192, 4096, false},
        {"table header cut by the file's end", 1, 19, 4092, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(dvdTitleTableFits(tableHeader(c.count, c.lastByte), c.offset, c.fileBytes, error), c.fits);
        EXPECT_EQ(error.empty(), c.fits) << error;
    }
    std::string error;
    EXPECT_FALSE(dvdTitleTableFits(std::vector<uint8_t>(7, 0), 2048, 4096, error));  // a header of 7 bytes
}

TEST(DvdTitleTableCheck, TableSectorFromTheManagerHeader)
{
    std::vector<uint8_t> header(0xC8, 0);
    header[0xC4] = 0x01;
    header[0xC7] = 0x02;
    EXPECT_EQ(dvdTitleTableSector(header), 0x01000002u);
    header.pop_back();  // the field cut short
    EXPECT_EQ(dvdTitleTableSector(header), 0u);
    // The authored disc's table lies in its manager file.
    EXPECT_EQ(titleTableSector(dvd_disc::folder() / "VIDEO_TS" / "VIDEO_TS.IFO"), 1u);
}

// A damaged title table fails the open with the reason; the library never
// reads it (it would free memory twice and abort this test program).
TEST(DvdTitleTableCheck, DamagedTablesFailTheOpen)
{
    const struct Case {
        const char* what;
        uint16_t count;
        uint32_t lastByte;
        std::string error;
    } cases[] = {
        {"largest count and last byte", 0xFFFF, 0xFFFFFFFF, "DVD title table lists 65535 titles."},
        {"no titles", 0, 7, "DVD title table lists 0 titles."},
        {"largest last byte", 8, 0xFFFFFFFF, "runs past its"},
        {"last byte short of the entries", 8, 20, "cannot hold its 8 titles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DamagedDisc disc;
        const int64_t offset = int64_t{titleTableSector(disc.file("VIDEO_TS.IFO"))} * 2048;
        ASSERT_GT(offset, 0);
        disc.write("VIDEO_TS.IFO", offset, bigEndian(c.count, 2) + bigEndian(0, 2) + bigEndian(c.lastByte, 4));
        DvdReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(disc.root(), error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(reader.titles().empty());
    }
}

// A damaged manager file whose backup is whole: libdvdread reads the backup,
// and so does the check, so the disc opens.
TEST(DvdTitleTableCheck, ManagerFileThatIsNotOneLeavesItsBackup)
{
    DamagedDisc disc;
    disc.write("VIDEO_TS.IFO", 0, "NOT-A-MANAGER");
    DvdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc.root(), error)) << error;
    EXPECT_EQ(reader.titles().size(), dvd_disc::titles().size());
}
