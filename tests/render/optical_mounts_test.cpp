/*
 * Checks how optical disc mounts are found in a mount table and how a path is matched against
 * them. The table is a scratch file in the format of the system's own, so no disc or real mount is
 * needed. listOpticalMounts accepts a path or an open stream, and isUnderMount works on the kind
 * of list it returns.
 */
#include "render/optical_mounts.h"

#include "tests/render/calibration_fixtures.h"

#include <gtest/gtest.h>

#include <mntent.h>

#include <string>
#include <vector>

namespace {

using namespace calibration_test;

// A line counts by its file system type (iso9660, udf) or, with type auto, by its device name, as
// for /dev/cdrom. The type is matched by case, so ISO9660 on a loop device is left out. The escape
// \040 in a mount point comes back as a space.
TEST(OpticalMounts, ListsDiscMountsOfAMountTableInOrder)
{
    ScratchFolder folder;
    const fs::path table = folder.write("mounts",
                                        "/dev/sda1 / ext4 rw,relatime 0 0\n"
                                        "proc /proc proc rw 0 0\n"
                                        "/dev/sr0 /media/u/DISC iso9660 ro,nosuid 0 0\n"
                                        "/dev/sdb1 /media/u/USB vfat rw 0 0\n"
                                        "/dev/loop3 /mnt/image udf ro 0 0\n"
                                        "/dev/cdrom /mnt/cd auto ro 0 0\n"
                                        "/dev/dvdrw /mnt/dvd auto ro 0 0\n"
                                        "/dev/loop4 /mnt/upper ISO9660 ro 0 0\n"
                                        "server:/iso /mnt/nfs nfs rw 0 0\n"
                                        "/dev/sr1 /run/media/u/My\\040Movie udf ro 0 0\n"
                                        "/dev/dm-0 /home ext4 rw 0 0\n");
    const std::vector<fs::path> expected = {"/media/u/DISC", "/mnt/image", "/mnt/cd", "/mnt/dvd",
                                            "/run/media/u/My Movie"};
    EXPECT_EQ(listOpticalMounts(table), expected);

    // The stream overload leaves the stream open: the caller opened it and closes it with
    // endmntent.
    FILE* open = setmntent(table.c_str(), "r");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(listOpticalMounts(open), expected);
    endmntent(open);
}

TEST(OpticalMounts, AnUnreadableTableListsNothing)
{
    ScratchFolder folder;
    // The cast selects the stream overload, which takes a null stream as an empty table.
    EXPECT_TRUE(listOpticalMounts(static_cast<FILE*>(nullptr)).empty());
    EXPECT_TRUE(listOpticalMounts(folder.path / "no-such-table").empty());
    EXPECT_TRUE(listOpticalMounts(folder.write("empty", "")).empty());
}

// None of these paths has to exist. Dot parts are resolved in the text first, then whole path
// components are compared.
TEST(OpticalMounts, UnderAMountIsALexicalTest)
{
    const std::vector<fs::path> mounts = {"/media/u/DISC", "/run/media/u/BD"};
    struct Case {
        const char* path;
        bool under;
    };
    const Case cases[] = {
        {"/media/u/DISC", true},                // the mount point itself
        {"/media/u/DISC/", true},
        {"/media/u/DISC/LKG_calibration", true},
        {"/run/media/u/BD/a/b/visual.json", true},
        {"/media/u/./DISC", true},
        {"/media/u/USB/../DISC/x", true},
        {"/media/u/DISC/..", false},            // normalises to the parent
        {"/media/u/DISC/../USB", false},
        {"/media/u/DISC2", false},              // a name that only starts like it
        {"/media/u", false},
        {"/media", false},
        {"media/u/DISC", false},                // relative: never under an absolute mount
        {"", false},
    };
    for (const Case& test : cases) {
        // The quotes keep the empty path visible in a failure message.
        EXPECT_EQ(isUnderMount(mounts, test.path), test.under) << "'" << test.path << "'";
    }
    EXPECT_FALSE(isUnderMount({}, "/media/u/DISC"));
}

}  // namespace
