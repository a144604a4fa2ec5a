// Telling disc sources from plain paths: disc folders and the files inside
// them, ISO images asked through the disc libraries, CD devices and their
// links, "cdda://" locations and file-manager mounts, and images or drives
// that do not answer.
#include "disc/bounded_probe.h"
#include "disc/disc_detect.h"
#include "disc/disc_library_probe.h"
#include "tests/disc/cd_tables.h"
#include "tests/disc/dvd_disc.h"
#include "tests/disc/fake_cd_drive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path bluray(const std::string& name) { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }

// A folder of its own, removed with the fixture.
class DiscDetect : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/stelvano_detect_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path file(const fs::path& relative, const std::string& content = "x")
    {
        const fs::path p = dir / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return p;
    }
    fs::path link(const std::string& name, const fs::path& target)
    {
        fs::create_symlink(target, dir / name);
        return dir / name;
    }
    fs::path dir;
};

struct Case {
    std::string path;
    DiscKind kind;
    bool discPath;
};

void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        EXPECT_EQ(detectDiscSource(c.path), c.kind) << c.path;
        EXPECT_EQ(isDiscPath(c.path), c.discPath) << c.path;
    }
}

TEST_F(DiscDetect, DiscFoldersAndTheFilesInsideThemNameTheirDisc)
{
    const fs::path bd = bluray("disc");
    const fs::path dvd = dvd_disc::folder();
    file("both/BDMV/index.bdmv");
    file("both/VIDEO_TS/VIDEO_TS.IFO");
    file("lower/bdmv/INDEX.BDMV");
    file("lowerdvd/video_ts/video_ts.ifo");
    file("mixed/Video_TS/Video_TS.ifo");
    file("upperfile/BDMV/MOVIEOBJECT.BDMV");  // no index: no disc
    fs::create_directories(dir / "empty" / "BDMV");
    fs::create_directories(dir / "empty" / "VIDEO_TS");
    file("folderindex/BDMV/index.bdmv/inside");  // a folder named like the index
    const fs::path clip = file("clip.mkv");
    expectCases({
        {bd.string(), DiscKind::Bluray, true},
        {bd.string() + "/", DiscKind::Bluray, true},
        {(bd / "BDMV").string(), DiscKind::Bluray, true},
        {(bd / "BDMV" / "index.bdmv").string(), DiscKind::Bluray, true},
        {(bd / "BDMV" / "MovieObject.bdmv").string(), DiscKind::Bluray, true},
        {dvd.string(), DiscKind::Dvd, true},
        {(dvd / "VIDEO_TS").string(), DiscKind::Dvd, true},
        {(dvd / "VIDEO_TS" / "VTS_01_0.IFO").string(), DiscKind::Dvd, true},
        {(dvd / "VIDEO_TS" / "VIDEO_TS.IFO").string(), DiscKind::Dvd, true},
        {(dir / "both").string(), DiscKind::Bluray, true},
        {(dir / "lower").string(), DiscKind::Bluray, true},
        {(dir / "lower" / "bdmv").string(), DiscKind::Bluray, true},
        {(dir / "lowerdvd" / "video_ts" / "vts_01_0.ifo").string(), DiscKind::Dvd, true},
        {(dir / "mixed").string(), DiscKind::Dvd, true},
        {(dir / "mixed" / "Video_TS").string(), DiscKind::Dvd, true},
        {(dir / "upperfile").string(), DiscKind::None, false},
        {(dir / "empty").string(), DiscKind::None, false},
        {(dir / "folderindex").string(), DiscKind::None, false},
        {clip.string(), DiscKind::None, false},
        {dir.string(), DiscKind::None, false},
        {(dir / "missing").string(), DiscKind::None, false},
        {"", DiscKind::None, false},
    });
    EXPECT_TRUE(isDvdPath(dvd / "VIDEO_TS"));
    EXPECT_FALSE(isDvdPath(bd));
    EXPECT_TRUE(isDvdPath(dir / "mixed"));
}

// A VIDEO_TS or BDMV folder that cannot be read, a link to itself or to
// nothing, or one named in another case with its index file, names its
// disc: the user is told the disc cannot be read instead of being shown
// the files beside it. An empty one in another case holds no disc.
TEST_F(DiscDetect, StructureFoldersThatCannotBeReadStillNameTheirDisc)
{
    // Locked with its IFO inside: to root, which may read it anyway, a disc
    // by its files; to anyone else by the folder that cannot be entered.
    file("locked/VIDEO_TS/VIDEO_TS.IFO");
    fs::permissions(dir / "locked" / "VIDEO_TS", fs::perms::none);
    fs::create_directories(dir / "loop");
    fs::create_symlink("VIDEO_TS", dir / "loop" / "VIDEO_TS");
    fs::create_directories(dir / "dangling");
    fs::create_symlink(dir / "nothing", dir / "dangling" / "BDMV");
    file("cased/Video_Ts/vIdEo_Ts.Ifo");
    file("casedbd/Bdmv/Index.Bdmv");
    fs::create_directories(dir / "plain" / "photos");
    fs::create_directories(dir / "emptycase" / "Video_Ts");
    file("plain/VIDEO_TS.txt");
    file("plain/video_ts", "a file named like the folder");
    expectCases({
        {(dir / "locked").string(), DiscKind::Dvd, true},
        {(dir / "locked" / "VIDEO_TS").string(), DiscKind::Dvd, true},
        {(dir / "loop").string(), DiscKind::Dvd, true},
        {(dir / "loop" / "VIDEO_TS").string(), DiscKind::Dvd, true},
        {(dir / "dangling").string(), DiscKind::Bluray, true},
        {(dir / "dangling" / "BDMV").string(), DiscKind::Bluray, true},
        {(dir / "cased").string(), DiscKind::Dvd, true},
        {(dir / "cased" / "Video_Ts").string(), DiscKind::Dvd, true},
        {(dir / "casedbd").string(), DiscKind::Bluray, true},
        {(dir / "casedbd" / "Bdmv").string(), DiscKind::Bluray, true},
        {(dir / "emptycase").string(), DiscKind::None, false},
        {(dir / "emptycase" / "Video_Ts").string(), DiscKind::None, false},
        {(dir / "plain").string(), DiscKind::None, false},
        {(dir / "plain" / "video_ts").string(), DiscKind::None, false},
        {(dir / "plain" / "photos").string(), DiscKind::None, false},
    });
    fs::permissions(dir / "locked" / "VIDEO_TS", fs::perms::owner_all);
}

// Images are opened with the libraries whatever the letter case of ".iso";
// what they hold decides, not the name.
TEST_F(DiscDetect, ImagesAreAskedWhatTheyHold)
{
    ASSERT_TRUE(fs::is_regular_file(bluray("disc.iso")));
    ASSERT_TRUE(fs::is_regular_file(dvd_disc::iso()));
    std::vector<Case> cases = {
        {bluray("disc.iso").string(), DiscKind::Bluray, true},
        {link("Movie.ISO", bluray("disc.iso")).string(), DiscKind::Bluray, true},
        {dvd_disc::iso().string(), DiscKind::Dvd, true},
        {link("film.IsO", dvd_disc::iso()).string(), DiscKind::Dvd, true},
        // The name without the image: an ISO name, but no disc.
        {link("Movie.iso.bak", bluray("disc.iso")).string(), DiscKind::None, false},
        {file("zeros.iso", std::string(1 << 20, '\0')).string(), DiscKind::None, true},
        {file("notes.Iso", "not an image").string(), DiscKind::None, true},
        {(dir / "missing.iso").string(), DiscKind::None, true},
    };
    // A data CD image: a real ISO 9660 file system without a disc structure.
    file("data/readme.txt", "hello");
    const fs::path data = dir / "data.iso";
    const std::string make = "genisoimage -quiet -o '" + data.string() + "' '" + (dir / "data").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    cases.push_back({data.string(), DiscKind::None, true});
    expectCases(cases);
}

// A fresh folder under /dev/shm (so that its paths begin with "/dev/") with
// a block device node named like a CD drive, and a link to it as /dev/cdrom
// is one; the fake drive answers for the node.
class FakeDeviceNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/dev/shm/stelvano_cd_XXXXXX";
        if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no folder under /dev/shm";
        dir = pattern;
        node = dir / "sr7";
        if (mknod(node.c_str(), S_IFBLK | 0600, makedev(11, 7)) != 0) GTEST_SKIP() << "no device nodes can be made here";
        fs::create_symlink(node, dir / "cdrom");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path dir, node;
};

TEST_F(FakeDeviceNode, CdDevicesAreAskedForAudioFirst)
{
    const std::string gvfs = "/run/user/1000/gvfs/cdda:host=sr0";
    {
        FakeCdDrive drive(cd_tables::mixedMode());
        expectCases({
            {"cdda://sr0", DiscKind::AudioCd, true},
            {"cdda://sr0/Track 01.wav", DiscKind::AudioCd, true},
            {gvfs, DiscKind::AudioCd, true},
            {gvfs + "/Track 02.wav", DiscKind::AudioCd, true},
            // No drive sr1; nothing in libbluray or libdvdread opens it either.
            {"cdda://sr1", DiscKind::None, true},
            {"cdda://cdrom", DiscKind::None, false},
            {"cdda://sr", DiscKind::None, false},
            {"cdda://srA", DiscKind::None, false},
            {"/dev/sda", DiscKind::None, false},
            {"/dev/", DiscKind::None, false},
        });
        EXPECT_EQ(drive.opens, 4);
        EXPECT_EQ(drive.closes, drive.opens);
    }
    {
        FakeCdDrive drive(cd_tables::mixedMode(), node.string());
        expectCases({
            {node.string(), DiscKind::AudioCd, true},
            {(dir / "cdrom").string(), DiscKind::AudioCd, true},
        });
        EXPECT_EQ(drive.opens, 2);
    }
    // A drive without audio: the libraries are asked, and an empty node gives them nothing.
    FakeCdDrive data(cd_tables::dataOnly(), node.string());
    expectCases({
        {(dir / "cdrom").string(), DiscKind::None, true},
        {"cdda://sr0", DiscKind::None, true},
    });
    EXPECT_EQ(data.opens, 1);
    EXPECT_EQ(data.closes, 1);
}

TEST_F(DiscDetect, AFifoNamedLikeAnImageDoesNotHoldDetection)
{
    const fs::path fifo = dir / "stream.iso";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto start = Clock::now();
    EXPECT_EQ(detectDiscSource(fifo), DiscKind::None);
    EXPECT_TRUE(isDiscPath(fifo));
    EXPECT_LT(Clock::now() - start, 1s);
}

// The libraries themselves wait forever on a FIFO for a writer; the deadline
// returns to the caller and the probe goes on alone until it is let go.
TEST_F(DiscDetect, AProbeThatHangsIsLeftBehindAtTheDeadline)
{
    const fs::path fifo = dir / "blocked";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    const DiscKind kind = probeWithin(fifo.string(), 200ms, [fifo, finished] {
        const DiscKind k = probeDiscLibraries(fifo);
        *finished = true;
        return k;
    });
    EXPECT_EQ(kind, DiscKind::None);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(*finished);
    // Let every open of the FIFO through: a writer that comes and goes ends
    // each read with the end of the stream.
    const auto deadline = Clock::now() + 20s;
    while (!*finished && Clock::now() < deadline) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(*finished);
}

TEST(BoundedProbe, ACallWhileAProbeRunsTakesOverItsAnswer)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<int>>(0);
    const auto slow = [release, started] {
        *started += 1;
        while (!*release) std::this_thread::sleep_for(1ms);
        return DiscKind::Dvd;
    };
    EXPECT_EQ(probeWithin("/dev/sr9", 50ms, slow), DiscKind::None);
    EXPECT_EQ(probeWithin("/dev/sr9", 50ms, slow), DiscKind::None);
    EXPECT_EQ(*started, 1) << "a second probe of the same drive";
    // Another drive is probed on its own.
    EXPECT_EQ(probeWithin("/dev/sr8", 5s, [] { return DiscKind::Bluray; }), DiscKind::Bluray);
    std::thread later([release] {
        std::this_thread::sleep_for(50ms);
        *release = true;
    });
    EXPECT_EQ(probeWithin("/dev/sr9", 5s, slow), DiscKind::Dvd);
    later.join();
    EXPECT_EQ(*started, 1);
    // Once answered, the next call probes afresh; a probe that throws is no disc.
    EXPECT_EQ(probeWithin("/dev/sr9", 5s, []() -> DiscKind { throw std::runtime_error("gone"); }), DiscKind::None);
}

}  // namespace
