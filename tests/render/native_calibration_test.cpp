/*
 * Checks how loadNativeCalibration fills a record from built-in values, JSON files and environment
 * overrides. The fixture points each search path into a scratch folder and feeds the overrides
 * from a map, so a test only writes files, loads a record and compares it whole with an expected
 * one. Each JSON document carries its own pitch, which shows afterwards which file was read, and
 * the captured log shows which message went with it. Tests that load more than once clear the log
 * where an earlier message could satisfy or spoil a later check. The last test leaves the fixture
 * aside and goes through the process environment, which it restores when it ends.
 */
#include "render/native_calibration.h"

#include "render/calibration_search.h"
#include "render/cubevi_calibration.h"
#include "tests/render/calibration_fixtures.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace calibration_test;

// A complete Looking Glass document told apart by its pitch.
std::string lookingGlassDocument(int pitch)
{
    // The slope and center have exact binary values, so the text parsed from JSON and the float
    // literals in fromDocument are the same numbers.
    return R"({"pitch": )" + std::to_string(pitch) +
           R"(, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})";
}

// The record a document of lookingGlassDocument gives a generic panel.
NativeCalibration fromDocument(int pitch, const std::string& source)
{
    // Fields the document doesn't mention keep their default values, so a load that touched views
    // or the flips would show up as a difference. The pair loaded = 1 and builtIn = 0 marks values
    // that came from a file.
    NativeCalibration c;
    c.source = source;
    c.pitch = static_cast<float>(pitch);
    c.slope = -5.25f;
    c.center = 0.25f;
    c.dpi = 324.0f;
    c.screenWidth = 2560;
    c.screenHeight = 1600;
    c.loaded = 1;
    c.builtIn = 0;
    return c;
}

// What a generic panel has when no file was accepted: a default record in which only the source is
// filled in. Tests use it to show that a refused or missing file leaves nothing behind.
NativeCalibration startValues(const std::string& source)
{
    NativeCalibration c;
    c.source = source;
    return c;
}

// The optics used when no file supplies them. Here loaded is 1 although no file was read, and
// builtIn = 1 tells the two origins apart. The 40 views fill the 8 x 5 quilt exactly, so these
// three numbers have to change together.
NativeCalibration builtInCubeVi(const std::string& source)
{
    NativeCalibration c;
    c.source = source;
    c.isCubeVi = 1;
    c.views = 40;
    c.screenWidth = 1440;
    c.screenHeight = 2560;
    c.quiltColumns = 8.0f;
    c.quiltRows = 5.0f;
    c.interval = 19.6186f;
    c.obliquity = 0.10744f;
    c.deviation = 11.193443f;
    c.loaded = 1;
    c.builtIn = 1;
    return c;
}

// Copied word for word from the message the loader logs, so a change of wording there has to be
// repeated here. The checks that this text is absent would otherwise pass without testing
// anything.
constexpr const char* noCalibrationWarning =
    "No Looking Glass calibration found; using default native output calibration.";

// The warning for a file that was chosen but refused. It names the path, unlike
// noCalibrationWarning, which means that no candidate was found.
std::string couldNotLoad(const fs::path& file)
{
    return "Could not load Looking Glass calibration from " + file.string() + "; using defaults.";
}

// Each test searches a folder of its own: two volume roots, a mount table,
// a working folder and a home folder, all empty until the test fills them.
class NativeCalibrationLoad : public ::testing::Test {
protected:
    // The order of the two roots matters: SearchOrder expects a volume under run-media to win over
    // one under media. The mount table starts with a single ext4 line, so no folder of the test
    // counts as an optical disc until a test rewrites the table.
    NativeCalibrationLoad()
    {
        paths.volumeRoots = {root / "run-media", root / "media"};
        paths.mountTable = root / "mounts";
        paths.workingFolder = root / "work";
        paths.homeFolder = root / "home";
        for (const fs::path& folder : {root / "run-media", root / "media", root / "work", root / "home"}) {
            fs::create_directories(folder);
        }
        writeFile(paths.mountTable, "/dev/sda1 / ext4 rw 0 0\n");
    }

    // Takes the record by value and returns the filled copy, so the caller's own record stays as
    // it was. Overrides come from the environment member through lookupIn, which keeps variables
    // of the calling shell out of these tests.
    NativeCalibration load(NativeCalibration c)
    {
        loadNativeCalibration(c, paths, lookupIn(environment));
        return c;
    }
    // Only the source and the Go flag are set before loading; all other values in the result come
    // from defaults, a file or an override.
    NativeCalibration loadPanel(const std::string& source, bool go = false)
    {
        NativeCalibration c;
        c.source = source;
        c.isLookingGlassGo = go ? 1 : 0;
        return load(c);
    }

    // A volume two levels below a root holding LKG_calibration/visual.json.
    fs::path volumeFile(const std::string& rootName, const std::string& user, const std::string& volume, int pitch)
    {
        return files.write(fs::path(rootName) / user / volume / "LKG_calibration" / "visual.json",
                           lookingGlassDocument(pitch));
    }

    ScratchFolder files;
    // Initialised from files and used by the constructor body, so it must stay declared after
    // files: members are initialised in the order of their declaration.
    const fs::path root = files.path;
    CalibrationSearchPaths paths;
    Environment environment;
    SdlLogCapture log;
};

// The record handed in is full of stale values, such as a pitch of 999 and loaded = 1. Loading has
// to reset all of them and keep only the source, so a second load can't inherit anything from a
// first one. The warning must come exactly once.
TEST_F(NativeCalibrationLoad, WithoutFilesAGenericPanelGetsTheStartValues)
{
    NativeCalibration given;
    given.source = "LKG-A01234";
    given.pitch = 999.0f;
    given.views = 9;
    given.interval = 3.0f;
    given.loaded = 1;
    given.builtIn = 0;
    NativeCalibration expected;
    expected.source = "LKG-A01234";
    expectSameCalibration(load(given), expected);
    EXPECT_EQ(log.count(noCalibrationWarning), 1);
}

// For a Go the built-in values are a proper result, not a failure, so the log gets the line about
// loaded values and no warning.
TEST_F(NativeCalibrationLoad, AGoWithoutFilesGetsTheBuiltInGoValuesQuietly)
{
    expectSameCalibration(loadPanel("LKG-E01234", true), goFallback("LKG-E01234"));
    EXPECT_FALSE(log.has(noCalibrationWarning));
    EXPECT_TRUE(log.has("Loaded Looking Glass calibration from built-in LKG Go fallback: pitch=80.744751"));
}

// Files in every place the search looks, each with its own pitch: the first
// place wins, and removing its file hands over to the next.
TEST_F(NativeCalibrationLoad, SearchOrder)
{
    // The folder named elsewhere is outside the searched places, so this file can be found only
    // through paths.namedFile. The pitches run from 1 to 7 in the order of the list, which lets
    // the loop below expect i + 1 for entry i.
    const fs::path named = files.write("elsewhere/named.json", lookingGlassDocument(1));
    std::vector<fs::path> order = {
        named,
        volumeFile("run-media", "user", "VOLUME", 2),
        volumeFile("media", "user", "VOLUME", 3),
        files.write("work/calibration.json", lookingGlassDocument(4)),
        files.write("work/visual.json", lookingGlassDocument(5)),
        files.write("home/.config/stelvano/calibration.json", lookingGlassDocument(6)),
        files.write("home/.stelvano/calibration.json", lookingGlassDocument(7)),
    };
    // Set only after all files exist, so the first round has all seven candidates to choose from
    // and must still take the named one.
    paths.namedFile = named.string();
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].string());
        log.clear();
        expectSameCalibration(loadPanel("Panel"), fromDocument(static_cast<int>(i) + 1, "Panel"));
        EXPECT_TRUE(log.has("Loaded Looking Glass calibration from " + order[i].string() + ":"));
        fs::remove(order[i]);
        // Removing the named file isn't enough, because a name that points to a missing file ends
        // the search. The name has to go too before the second round can reach the volumes; in
        // later rounds this changes nothing.
        paths.namedFile.reset();
    }
    // With all seven files gone the search runs to its end, which gives the start values and the
    // general warning.
    expectSameCalibration(loadPanel("Panel"), startValues("Panel"));
    EXPECT_TRUE(log.has(noCalibrationWarning));
}

TEST_F(NativeCalibrationLoad, TheNamedFileIsTakenWithoutLookingElsewhere)
{
    // A valid file in a place that is normally searched. If the loader went on after the missing
    // named file, the pitch would become 4 instead of staying at its start value.
    files.write("work/calibration.json", lookingGlassDocument(4));
    const fs::path missing = root / "missing.json";
    paths.namedFile = missing.string();
    expectSameCalibration(loadPanel("Panel"), startValues("Panel"));
    EXPECT_TRUE(log.has(couldNotLoad(missing)));
    EXPECT_FALSE(log.has(noCalibrationWarning));

    // An empty name is a candidate that is no file at all.
    log.clear();
    // The file in the working folder still exists, so start values here mean that the search ended
    // at the name. No path can be blamed, hence the general warning instead of the one that names
    // a file.
    paths.namedFile = "";
    expectSameCalibration(loadPanel("Panel"), startValues("Panel"));
    EXPECT_EQ(log.count(noCalibrationWarning), 1);
    EXPECT_FALSE(log.has("Could not load"));

    log.clear();
    // The same name with a Go: the built-in values step in and the warning is dropped.
    expectSameCalibration(loadPanel("Go", true), goFallback("Go"));
    EXPECT_FALSE(log.has(noCalibrationWarning));
}

TEST_F(NativeCalibrationLoad, VolumesAreTwoLevelsBelowARoot)
{
    // Three decoys at the wrong depth: here the calibration folder lies directly in the root, then
    // one level below it, then three levels below it. Each has its own pitch, so a failure tells
    // which depth was searched by mistake.
    files.write("media/LKG_calibration/visual.json", lookingGlassDocument(2));
    files.write("media/user/LKG_calibration/visual.json", lookingGlassDocument(3));
    files.write("media/user/VOLUME/sub/LKG_calibration/visual.json", lookingGlassDocument(4));
    fs::create_directories(root / "media/user/VOLUME/LKG_calibration/visual.json");  // a folder, not a file
    // A plain file where the search expects a volume folder; it must be passed over without ending
    // the search.
    files.write("run-media/user/file-not-folder", "{}");
    EXPECT_EQ(loadPanel("Panel").loaded, 0);
    EXPECT_TRUE(log.has(noCalibrationWarning));

    // The decoys stay in place, so this also shows that they don't hide a volume at the right
    // depth.
    volumeFile("media", "user", "USB", 5);
    expectSameCalibration(loadPanel("Panel"), fromDocument(5, "Panel"));
}

TEST_F(NativeCalibrationLoad, VolumesFollowLinksAndSkipRootsThatAreFiles)
{
    // A root that is a regular file goes to the front of the list, so the search has to get past
    // it before it reaches the roots that are folders.
    paths.volumeRoots.insert(paths.volumeRoots.begin(), files.write("not-a-root", "{}"));
    volumeFile("elsewhere", "user", "REAL", 6);
    fs::create_directories(root / "media" / "user");
    // The real volume lies outside both roots and can be reached only through this link, so
    // finding pitch 6 proves that links to folders are followed.
    fs::create_directory_symlink(root / "elsewhere" / "user" / "REAL", root / "media" / "user" / "LINKED");
    expectSameCalibration(loadPanel("Panel"), fromDocument(6, "Panel"));
}

TEST_F(NativeCalibrationLoad, OpticalMountsAreNeverLookedInto)
{
    // The two mounts differ in what gives them away and in their depth. DISC is a volume whose
    // type, auto, says nothing, so only the device /dev/sr0 marks it. The folder bd is a
    // user-level folder on a loop device, so only the type udf marks it, and the volume MOVIE
    // below it has to be left out as well.
    const fs::path disc = root / "media" / "user" / "DISC";
    const fs::path bluRayUser = root / "run-media" / "bd";
    writeFile(paths.mountTable, "/dev/sda1 / ext4 rw 0 0\n"
                                "/dev/sr0 " + disc.string() + " auto ro 0 0\n"
                                "/dev/loop2 " + bluRayUser.string() + " udf ro 0 0\n");
    volumeFile("media", "user", "DISC", 2);
    volumeFile("run-media", "bd", "MOVIE", 3);
    EXPECT_EQ(loadPanel("Panel").loaded, 0);

    // An ordinary volume beside the disc, in the same user folder, is still found: the rule leaves
    // out the mount itself, not its neighbours.
    volumeFile("media", "user", "USB", 4);
    expectSameCalibration(loadPanel("Panel"), fromDocument(4, "Panel"));
}

TEST_F(NativeCalibrationLoad, EntriesThatCannotBeQueriedAreSkipped)
{
    // Links that loop give an error for every query of their target; with
    // many of them, most listing orders put some before the real volume.
    fs::create_directories(root / "media" / "user");
    for (int i = 0; i < 16; ++i) {
        const fs::path link = root / "media" / "user" / ("loop" + std::to_string(i));
        fs::create_symlink(link, link);
    }
    // The same kind of loop one level higher, where the search expects a user folder.
    fs::create_symlink(root / "media" / "loop-user", root / "media" / "loop-user");
    volumeFile("media", "user", "USB", 4);
    expectSameCalibration(loadPanel("Panel"), fromDocument(4, "Panel"));
}

// Takes the rights to read any folder out of the calling thread's effective
// capabilities while it lives, so that a folder without read permission is
// unreadable also for root.
class WithoutReadOverride {
public:
    // Version 3 of the capability interface spreads the sets over two 32-bit words, hence the
    // arrays of two; both capabilities cleared here are in the first word. The process id 0 in the
    // header means the calling thread. Only the effective set is reduced: the permitted set keeps
    // the rights, and without them there the destructor could not raise them again.
    WithoutReadOverride()
    {
        // If the sets can't be read, changed_ stays false and the destructor leaves the thread
        // alone instead of writing the zeros in saved_.
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutReadOverride()
    {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }
    // A copy would give the rights back at its own end, possibly while the original is still meant
    // to hold them down.
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

TEST_F(NativeCalibrationLoad, FoldersThatCannotBeListedAreSkipped)
{
    // Locks at two levels: the whole run-media root can't be listed, and two volumes under media
    // can't be entered. The user folders aaa and zzz lie on both sides of user in the alphabet, so
    // a listing by name, forwards or backwards, meets a locked volume before the readable one.
    volumeFile("run-media", "locked", "VOLUME", 2);
    volumeFile("media", "aaa", "LOCKED", 3);
    volumeFile("media", "zzz", "LOCKED", 4);
    volumeFile("media", "user", "USB", 5);
    const fs::path lockedFolders[] = {root / "run-media", root / "media" / "aaa" / "LOCKED",
                                      root / "media" / "zzz" / "LOCKED"};
    for (const fs::path& folder : lockedFolders) fs::permissions(folder, fs::perms::none);

    // Declared outside the block so that the comparison can wait until the folders have their
    // permissions back.
    NativeCalibration result;
    {
        WithoutReadOverride reduced;
        std::error_code ec;
        // Tries out whether the missing permission has any effect here. Where the folder opens all
        // the same, the test would prove nothing, so it is skipped.
        fs::directory_iterator probe(root / "run-media", ec);
        if (!ec) {
            // GTEST_SKIP returns from the test and so passes over the restoring loop further down;
            // the permissions have to be put back here first.
            for (const fs::path& folder : lockedFolders) fs::permissions(folder, fs::perms::owner_all);
            GTEST_SKIP() << "folders without read permission are readable here";
        }
        result = loadPanel("Panel");
    }
    // Put back before the comparison, so the scratch folders are accessible again whatever the
    // result is.
    for (const fs::path& folder : lockedFolders) fs::permissions(folder, fs::perms::owner_all);
    expectSameCalibration(result, fromDocument(5, "Panel"));
}

TEST_F(NativeCalibrationLoad, FileSizeLimit)
{
    std::string exact = lookingGlassDocument(4);
    // Spaces after the closing brace are still valid JSON, so the padded text gives the same
    // record as the short one. The size alone decides between the first two cases: 65536 bytes are
    // read, one more is refused.
    exact.resize(65536, ' ');
    struct Case {
        const char* name;
        std::string content;
        bool read;
    };
    const Case cases[] = {
        {"exactly 65536 bytes", exact, true},
        {"65537 bytes", exact + " ", false},
        {"empty", "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        log.clear();
        const fs::path file = files.write("work/calibration.json", test.content);
        const NativeCalibration result = loadPanel("Panel");
        expectSameCalibration(result, test.read ? fromDocument(4, "Panel") : startValues("Panel"));
        // A refused file is reported by name, also when it is empty: an empty file counts as a
        // candidate that failed, not as a missing one.
        EXPECT_EQ(log.has(couldNotLoad(file)), !test.read);
    }
}

TEST_F(NativeCalibrationLoad, ARefusedFileLeavesTheDefaultsOrTheGoValues)
{
    // JSON that breaks off after a comma. It can't be parsed at all, so the log must not call it
    // incomplete.
    const fs::path garbage = files.write("work/calibration.json", "{\"pitch\": 40,");
    expectSameCalibration(loadPanel("Panel"), startValues("Panel"));
    EXPECT_TRUE(log.has(couldNotLoad(garbage)));
    EXPECT_FALSE(log.has("Incomplete"));

    log.clear();
    expectSameCalibration(loadPanel("Go", true), goFallback("Go"));
    EXPECT_TRUE(log.has(couldNotLoad(garbage)));

    log.clear();
    // This text parses but is turned down for its content, which gives two lines in a fixed order:
    // first what is wrong with the file, then that the defaults are used.
    const fs::path incomplete = files.write("work/calibration.json", R"({"pitch": 40, "slope": 0.0005, "center": 0})");
    expectSameCalibration(loadPanel("Panel"), startValues("Panel"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Incomplete Looking Glass calibration in " + incomplete.string());
    EXPECT_EQ(log.lines[1], couldNotLoad(incomplete));

    // A folder where the file should be is no candidate at all.
    log.clear();
    // The file has to be removed first, because a folder can't be created over it. The folder then
    // has exactly the searched name, yet the message is the general one, without a path.
    fs::remove(incomplete);
    fs::create_directories(incomplete);
    expectSameCalibration(loadPanel("Panel"), startValues("Panel"));
    EXPECT_TRUE(log.has(noCalibrationWarning));
}

TEST_F(NativeCalibrationLoad, OverridesApplyLastAndNeverMakeACalibration)
{
    // Without a file the overrides change pitch and views, but loaded keeps its start value: they
    // adjust a record and don't turn it into a calibration.
    environment = {{"STELVANO_NATIVE_PITCH", "100"}, {"STELVANO_NATIVE_VIEWS", "45"}};
    NativeCalibration expected = startValues("Panel");
    expected.pitch = 100.0f;
    expected.views = 45;
    expectSameCalibration(loadPanel("Panel"), expected);

    // Over the Go values: a 2-view override turns the 11 x 6 quilt back.
    environment = {{"STELVANO_NATIVE_VIEWS", "2"}};
    // The views override also resets the quilt: 2 views give 2 columns and 1 row, since an 11 x 6
    // grid would no longer fit them.
    expected = goFallback("Go");
    expected.views = 2;
    expected.quiltColumns = 2.0f;
    expected.quiltRows = 1.0f;
    expectSameCalibration(loadPanel("Go", true), expected);

    files.write("work/calibration.json", lookingGlassDocument(4));
    // Over a file only the named fields change: slope goes from -5.25 to -7.5 and the flip is set,
    // while pitch 4 and the other file values stay.
    environment = {{"STELVANO_NATIVE_SLOPE", "-7.5"}, {"STELVANO_NATIVE_FLIP_X", "true"}};
    expected = fromDocument(4, "Panel");
    expected.slope = -7.5f;
    expected.flipX = 1;
    expectSameCalibration(loadPanel("Panel"), expected);
}

// The same folders and log, with records marked isCubeVi before loading. That flag sends the
// loader to a different set of files and values.
class CubeViLoad : public NativeCalibrationLoad {
protected:
    NativeCalibration loadCubeVi(bool go = false)
    {
        NativeCalibration c;
        c.source = "CubeVi C1";
        c.isCubeVi = 1;
        c.isLookingGlassGo = go ? 1 : 0;
        return load(c);
    }
};

TEST_F(CubeViLoad, WithoutAFileTheBuiltInOpticsAreUsed)
{
    // Looking Glass files and overrides are not for this display.
    files.write("work/calibration.json", lookingGlassDocument(4));
    environment = {{"STELVANO_NATIVE_PITCH", "100"}, {"STELVANO_NATIVE_VIEWS", "2"}};
    // The Go flag is set as well and must have no effect: isCubeVi decides first. The single log
    // line shows that no warning about a missing file was added.
    expectSameCalibration(loadCubeVi(true), builtInCubeVi("CubeVi C1"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "Using built-in CubeVi C1 calibration: interval=19.618601 obliquity=0.107440 deviation=11.193443");

    log.clear();
    // The name ends the search here too, so the file in the application data folder stays unread.
    // Its 1, 2 and 3 are far from the built-in optics and would show at once.
    paths.namedFile = "";
    paths.appData = root / "appdata";
    files.write("appdata/Cubestage/deviceConfig.json", R"({"lineNumber": 1, "obliquity": 2, "deviation": 3})");
    expectSameCalibration(loadCubeVi(), builtInCubeVi("CubeVi C1"));
    EXPECT_FALSE(log.has("unavailable"));
}

TEST_F(CubeViLoad, TheVendorFileGivesTheOptics)
{
    paths.appData = root / "appdata";
    // The values are nested under config, and lineNumber becomes the interval. All three are exact
    // in binary, so they compare equal after parsing.
    const fs::path file = files.write("appdata/OpenstageAI/deviceConfig.json",
                                      R"({"config": {"lineNumber": 19.5, "obliquity": 0.125, "deviation": -11.25}})");
    // The file supplies only the optics. Views, quilt and screen size stay built in, while builtIn
    // drops to 0 because the interval, obliquity and deviation came from a file.
    NativeCalibration expected = builtInCubeVi("CubeVi C1");
    expected.interval = 19.5f;
    expected.obliquity = 0.125f;
    expected.deviation = -11.25f;
    expected.builtIn = 0;
    expectSameCalibration(loadCubeVi(), expected);
    EXPECT_TRUE(log.has("Loaded CubeVi C1 calibration from " + file.string() +
                        ": interval=19.500000 obliquity=0.125000 deviation=-11.250000"));
}

TEST_F(CubeViLoad, ARefusedFileFallsBackWithAWarning)
{
    // Here config is a string where the accepted file has an object, and the loader refuses it
    // with the reason in brackets. The built-in optics follow, so the log has the warning first
    // and the fallback second.
    const fs::path file = files.write("cubevi.json", R"({"config": "U2FsdGVkX1"})");
    paths.namedFile = file.string();
    expectSameCalibration(loadCubeVi(), builtInCubeVi("CubeVi C1"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "CubeVi C1 calibration unavailable: " + file.string() +
                                " (encrypted CubeVi calibration is currently supported on Windows; use decoded JSON)");
    EXPECT_EQ(log.lines[1].rfind("Using built-in CubeVi C1 calibration:", 0), 0u);
}

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
public:
    // Remembers the old value before each change; an empty optional stands for a variable that
    // wasn't set, both in value and in saved_. The old text is copied into a string at once,
    // because the pointer from getenv may become invalid with the next setenv or unsetenv.
    void set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Goes backwards so that a name set twice ends with its first saved value. The test below sets
    // STELVANO_NATIVE_CALIBRATION to a path and later unsets it: the path is put back first, then
    // whatever was there before the test. Going forwards would leave the path behind.
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(NativeCalibrationSystem, TheProgramEntryReadsTheRealEnvironment)
{
    ScratchFolder files;
    const fs::path file = files.write("panel.json", lookingGlassDocument(8));
    ScopedEnvironment environment;
    // Clears the overrides that the calling shell might have set, since any of them would change
    // the result. STELVANO_NATIVE_DPI isn't in the list because it gets a value of its own below.
    for (const char* name : {"STELVANO_NATIVE_WIDTH", "STELVANO_NATIVE_HEIGHT", "STELVANO_NATIVE_PITCH",
                             "STELVANO_NATIVE_TILT", "STELVANO_NATIVE_SLOPE", "STELVANO_NATIVE_CENTER",
                             "STELVANO_NATIVE_SUBPIXEL", "STELVANO_NATIVE_VIEWS", "STELVANO_NATIVE_FLIP_X",
                             "STELVANO_NATIVE_FLIP_Y", "STELVANO_NATIVE_FLIP_SUBPIXEL", "STELVANO_NATIVE_INVERT"}) {
        environment.set(name, std::nullopt);
    }
    environment.set("STELVANO_NATIVE_CALIBRATION", file.string());
    environment.set("STELVANO_NATIVE_DPI", "200");
    environment.set("HOME", (files.path / "home").string());
    environment.set("APPDATA", (files.path / "appdata").string());

    const CalibrationSearchPaths paths = defaultCalibrationSearchPaths();
    EXPECT_EQ(paths.namedFile, file.string());
    EXPECT_EQ(paths.homeFolder, files.path / "home");
    EXPECT_EQ(paths.appData, files.path / "appdata");
    EXPECT_EQ(paths.workingFolder, fs::current_path());
    EXPECT_EQ(paths.mountTable, "/proc/self/mounts");
    EXPECT_EQ(paths.volumeRoots, (std::vector<fs::path>{"/run/media", "/media"}));

    NativeCalibration c;
    c.source = "LKG-2K";
    // The call without paths and lookup has to find both by itself: the file through its variable,
    // and the DPI override, which replaces the document's 324 with 200.
    loadNativeCalibration(c);
    NativeCalibration expected = fromDocument(8, "LKG-2K");
    expected.dpi = 200.0f;
    expectSameCalibration(c, expected);

    // Without a named file and without an application data folder there is nowhere to look, and
    // the answer is an empty path instead of an error.
    environment.set("STELVANO_NATIVE_CALIBRATION", std::nullopt);
    environment.set("APPDATA", std::nullopt);
    EXPECT_EQ(findCubeViCalibrationFile(), fs::path());
}

}  // namespace
