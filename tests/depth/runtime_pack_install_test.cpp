// GPU pack installation against a local HTTPS server with a test CA: real
// gzip tar archives written by make_pack_archive.py, the system's tar, and a
// server that misbehaves on request (see model_server.py). The full
// installation uses the staged CPU build of ONNX Runtime as the pack's
// runtime library, so the loader then opens the installed pack for real.
#include "depth/runtime_pack_install.h"

#include "depth/depth_estimator.h"
#include "depth/inference_runtime.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "depth/runtime_pack_install_detail.h"
#include "depth/runtime_pack_permissions.h"

#include "file_helpers.h"
#include "https_test_server.h"
#include "model_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The archive name is at once the file name on the server, the last part of the request path and
// the second field of the checksum line. Adding ".sha256" to it gives the name of the checksum
// file.
const std::string kCudaArchive = "stelvano-cuda-test.tar.gz";
const std::string kRocmArchive = "stelvano-rocm-test.tar.gz";
// install() puts this into the error string before it calls the installer, so a test can tell an
// error that was never written from one that was cleared.
const std::string kUntouched = "untouched";
// This sentence and the ones below are compared as whole strings with what the installer reports,
// so a change of wording there has to be made here too.
const std::string kOutside = "Downloaded GPU pack contains files outside its folder.";
const std::string kMissing = "Downloaded GPU pack is missing required runtime files.";
const std::string kExtractionFailed = "GPU pack extraction failed.";
const std::string kMismatch = "GPU pack checksum file does not match this Stelvano release.";
const std::string kTooLarge = "GPU pack checksum file is too large.";
const std::string kExists = "A GPU pack folder already exists or cannot be checked. Move it before retrying.";
// A death-test child re-runs its test from the start; it finds the pack the
// parent installed through this variable and needs no server of its own.
const char* const kInstalledVariable = "STELVANO_TEST_INSTALLED_GPU_PACKS";

// One archive member, as make_pack_archive.py takes it.
struct Member {
    std::string type;  // file, copy, dir, symlink, hardlink, fifo
    std::string name;
    // What it holds depends on the type: the text of a file, the source path of a copy, the target
    // of a link, and nothing for a folder or a pipe. publish() writes the three fields as one line
    // split by tabs, so none of them may contain a tab or a line break.
    std::string value;
};
using Members = std::vector<Member>;

// A pack of `kind` with every required file; the libraries are text files
// unless `runtimeLibrary` names a real one to copy.
Members completePack(const std::string& kind, const fs::path& runtimeLibrary = {})
{
    // The folders are listed ahead of what they contain, and the top folder carries the name of
    // the kind, which is also the name the installed pack has in the runtime folder.
    Members members = {{"dir", kind, ""},
                       {"file", kind + "/pack.json", "{\"kind\": \"" + kind + "\"}"},
                       {"dir", kind + "/lib", ""}};
    if (runtimeLibrary.empty()) {
        members.push_back({"file", kind + "/lib/libonnxruntime.so.1", "stand-in runtime"});
    } else {
        members.push_back({"copy", kind + "/lib/libonnxruntime.so.1", runtimeLibrary.string()});
    }
    // Both provider libraries stay plain text even when the runtime library is a real one. The
    // full installation test counts on that: the runtime loads, but its GPU provider cannot.
    members.push_back({"file", kind + "/lib/libonnxruntime_providers_shared.so", "not a library"});
    members.push_back({"file", kind + "/lib/libonnxruntime_providers_" + kind + ".so", "not a library"});
    return members;
}

// Takes the list by value, so a base pack kept in a test can be reused for each case. The new
// members go to the end, in the given order, which matters where a link must already be unpacked
// when a later member is written through it.
Members with(Members members, const std::vector<Member>& more)
{
    members.insert(members.end(), more.begin(), more.end());
    return members;
}

// Removes by exact name. Taking out a folder's entry would leave the members below it in the list,
// and a name that is not there changes nothing.
Members without(Members members, const std::string& name)
{
    std::erase_if(members, [&](const Member& m) { return m.name == name; });
    return members;
}

// Every entry below `folder`, as paths relative to it, sorted; links are not followed.
std::vector<std::string> treeOf(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code forms keep a missing folder from throwing: the result is then an empty list.
    // An error on the way ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().lexically_relative(folder).string());
    }
    // Directory order is unspecified, so the names are sorted to be comparable with a written-out
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// What one call of install() left behind, copied out of the installer's progress object and error
// string after it has returned.
struct InstallResult {
    bool installed = false;
    std::string error;
    int32_t stage = -1;
    uint64_t downloaded = 0;
    uint64_t total = 0;
};

// Runs fn until it returns true or 20 s have passed.
bool waitFor(const std::function<bool()>& fn)
{
    // The condition is tried before the clock is looked at, so one that already holds returns at
    // once. Callers wrap the result in ASSERT_TRUE, which turns a timeout into a test failure and
    // not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fn()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An executable script for the interpreter.
void writeScript(const fs::path& path, const std::string& body, const std::string& interpreter = "/bin/sh")
{
    writeFile(path, "#!" + interpreter + "\n" + body);
    // The mode becomes 0744: the owner can run the script, which is enough because the installer
    // in the same process starts it.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The installer runs on an SDL thread, which starts with SIGTERM, SIGPIPE
// and others blocked.
void blockSignalsAsSdlThreadsDo()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD}) sigaddset(&blocked, signal);
    // The mask belongs to the calling thread alone, so this must be called on the thread that will
    // run the installer. A program started from that thread inherits the mask across fork and exec
    // unless the installer resets it.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

class RuntimePackInstall : public ::testing::Test {
protected:
    // The first test sets the variable just before its death test. The re-run process inherits it
    // and so knows from its first step that it is the child.
    static bool isDeathTestChild() { return std::getenv(kInstalledVariable) != nullptr; }

    static void SetUpTestSuite()
    {
        // The child leaves `server` null and `base` empty; SetUp() returns early for the same
        // reason, before it would use them.
        if (isDeathTestChild()) return;
        server = startSuiteServer("stelvano-pack-install", base, startError);
    }
    static void TearDownTestSuite() { stopSuiteServer(server, base); }

    void SetUp() override
    {
        if (isDeathTestChild()) return;
        // A server that did not start is reported by each test here, ahead of the first use of the
        // `server` pointer.
        ASSERT_TRUE(startError.empty()) << startError;
        // One server serves the whole suite, so the rules and archives of the test before have to
        // go, or they would act on this one.
        server->setRules("{}");
        fs::remove_all(served());
        fs::create_directories(served());
        folder = base / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        // This folder has to stay empty: archive members and scripts aim at it, and
        // expectNothingLeft() looks inside.
        fs::create_directories(folder / "outside");
        fs::create_directories(folder / "tools");  // the test's own scripts and files
        // Just a name at this point. The installer creates the folder itself, and several tests
        // take its absence as the sign that an installation ended before that step.
        runtime = folder / "runtime";
        requestsBefore = server->requests().size();
    }
    void TearDown() override
    {
        // The catalog and the extraction program are settings of the process, not of the fixture,
        // and would otherwise carry over into the next test. An empty program path stands for the
        // system's tar.
        setDownloadCatalog(nullptr);
        setPackExtractionProgram({});
    }

    static fs::path served() { return server->root() / "packs"; }

    // Writes the archive of `members` onto the server under `archive`, with
    // its checksum file, and makes the catalog list it for `kind`. Returns
    // the archive's digest.
    std::string publish(const std::string& kind, const Members& members, const std::string& archive)
    {
        // make_pack_archive.py reads the members from a file in list order. That file,
        // members.txt, stays in the test's folder, and expectNothingLeft() expects to find it
        // there.
        std::ostringstream listing;
        for (const Member& m : members) listing << m.type << '\t' << m.name << '\t' << m.value << '\n';
        const fs::path membersFile = folder / "members.txt";
        writeFile(membersFile, listing.str());
        // The three paths stand in single quotes for the shell, so none of them may contain a
        // single quote.
        const std::string command =
            fmt::format("python3 '{}/tests/depth/make_pack_archive.py' '{}' '{}'", STELVANO_SOURCE_DIR,
                        (served() / archive).string(), membersFile.string());
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns a string. After a failure the publishing therefore goes on.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string digest;
        EXPECT_TRUE(sha256File(served() / archive, digest));
        // The digest, two spaces, the name and a line feed: the form that sha256sum prints, and
        // the one the installer accepts.
        writeChecksum(archive, digest + "  " + archive + "\n");
        listPack(kind, archive, digest);
        return digest;
    }
    std::string publish(const Members& members) { return publish("cuda", members, kCudaArchive); }

    static void writeChecksum(const std::string& archive, const std::string& text)
    {
        writeFile(served() / (archive + ".sha256"), text);
    }

    // The catalog: this server, its CA and the packs listed so far.
    void listPack(const std::string& kind, const std::string& archive, const std::string& digest)
    {
        // A newer entry replaces the one of the same kind and leaves the other kind alone, so a
        // test can list a CUDA and a ROCm pack together or publish the same pack again for each
        // case.
        std::erase_if(packs, [&](const PackTableEntry& p) { return p.kind == kind; });
        packs.push_back({kind, archive, digest});
        // A fresh catalog object is handed over each time. Adding to `packs` alone would not reach
        // the installer.
        setDownloadCatalog(std::make_shared<DownloadCatalog>(
            DownloadCatalog{server->host(), server->caFile().string(), {}, packs}));
    }

    // Runs the installer on the calling thread and returns when it does; CancelledInstall is the
    // counterpart for a run that must be stopped midway. An empty `directory` means the test's own
    // runtime folder, so the installer's answer to an empty folder name has to be tested without
    // this helper.
    InstallResult install(int kind = 0, const fs::path& directory = {})
    {
        InstallResult result;
        std::atomic<bool> cancel{false};
        RuntimePackDownloader::Progress progress;
        progress.stage = -1;       // set by the installer once the folder checks have passed
        progress.downloaded = 77;  // kept until the archive transfer starts
        result.error = kUntouched;
        result.installed = installPack(kind, directory.empty() ? runtime : directory, cancel, progress, result.error);
        result.stage = progress.stage;
        result.downloaded = progress.downloaded;
        result.total = progress.total;
        return result;
    }

    // The paths requested since the test began.
    std::vector<std::string> newRequests() const
    {
        // The server's list grows over the whole suite, so the part from before this test, whose
        // length SetUp() noted, is cut off.
        std::vector<std::string> all = server->requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(requestsBefore), all.end());
    }

    // After a failure: the runtime folder holds nothing but `kept` (no staging
    // folder, no pack), and nothing was written beside it.
    void expectNothingLeft(const std::vector<std::string>& kept = {}) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code a runtime folder that does not exist counts as empty, so this check
        // also fits failures that come before the folder is made.
        for (const fs::directory_entry& e : fs::directory_iterator(runtime, ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        // The names found are sorted, so `kept` must be given in sorted order too, as in {"cuda",
        // "rocm"}.
        EXPECT_EQ(names, kept);
        std::vector<std::string> beside;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            if (e.path().filename() != "runtime") beside.push_back(e.path().filename().string());
        }
        std::sort(beside.begin(), beside.end());
        // The list is exact: it needs a publish() earlier in the test, which writes members.txt,
        // and any file a test makes for itself has to go into "tools".
        EXPECT_EQ(beside, (std::vector<std::string>{"members.txt", "outside", "tools"}));
        EXPECT_TRUE(fs::is_empty(folder / "outside"));
    }

    static inline HttpsTestServer* server = nullptr;
    static inline fs::path base;
    static inline std::string startError;
    fs::path folder;
    fs::path runtime;
    // Each test gets a new fixture object, so this list starts empty while the static members
    // above are shared by the suite.
    std::vector<PackTableEntry> packs;
    size_t requestsBefore = 0;
};

// ------------------------------------------------------------------ installation

TEST_F(RuntimePackInstall, InstallsAPackThatTheLoaderThenRuns)
{
    // This body runs in two processes. The parent publishes, installs and checks the files. The
    // death-test child starts again from the top, finds the variable, skips all of that and goes
    // straight to the statement in EXPECT_EXIT with the same installed folder.
    fs::path installedRoot;
    if (const char* inherited = std::getenv(kInstalledVariable)) {
        installedRoot = inherited;
    } else {
        // The runtime folder and its parent do not exist yet.
        runtime = folder / "home" / "Runtimes";
        const fs::path library = fs::absolute(model_test::kStage / "Runtimes/cpu/lib/libonnxruntime.so.1");
        publish(completePack("cuda", library));
        const InstallResult result = install();
        ASSERT_TRUE(result.installed) << result.error;
        EXPECT_EQ(result.error, kUntouched) << "the error is written only on failure";
        EXPECT_EQ(result.stage, 3);
        const uint64_t size = fs::file_size(served() / kCudaArchive);
        EXPECT_EQ(result.downloaded, size);
        EXPECT_EQ(result.total, size);
        // The order is part of the check: the small checksum file comes first and decides whether
        // the archive is asked for at all.
        EXPECT_EQ(newRequests(), (std::vector<std::string>{"GET /packs/" + kCudaArchive + ".sha256",
                                                           "GET /packs/" + kCudaArchive}));
        // The full tree, so a leftover staging folder or the downloaded archive would show up here
        // as well.
        EXPECT_EQ(treeOf(runtime), (std::vector<std::string>{"cuda", "cuda/lib", "cuda/lib/libonnxruntime.so.1",
                                                             "cuda/lib/libonnxruntime_providers_cuda.so",
                                                             "cuda/lib/libonnxruntime_providers_shared.so",
                                                             "cuda/pack.json"}));
        EXPECT_EQ(fs::file_size(runtime / "cuda/lib/libonnxruntime.so.1"), fs::file_size(library));
        EXPECT_EQ(readFile(runtime / "cuda/pack.json"), "{\"kind\": \"cuda\"}");
        installedRoot = runtime;
        // Has to be set before EXPECT_EXIT, since the threadsafe style starts the test program
        // anew and the child gets its environment at that moment.
        setenv(kInstalledVariable, installedRoot.c_str(), 1);
    }

    // A fresh process, as after a restart: the loader takes the installed
    // folder for a complete CUDA pack, loads its library (the CPU build) as the
    // CUDA runtime, and the first session falls back to the CPU because the
    // provider library is no real CUDA one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The status is asked for twice because loading the model changes it: after
    // initInferenceRuntime() it names the CUDA runtime, and after estimator.load() it tells of the
    // fall back to the CPU. The report is gathered in one string and written at the end; the
    // pattern leaves room for other output ahead of the model line.
    EXPECT_EXIT(
        {
            configureInferenceRuntime(model_test::kStage, installedRoot, BackendCuda);
            std::string report = fmt::format("installed cuda={} rocm={}\n", isRuntimePackInstalled(BackendCuda),
                                             isRuntimePackInstalled(BackendRocm));
            std::string error;
            const bool loaded = initInferenceRuntime(BackendDefault, error);
            report += fmt::format("loaded={} backend={} status=[{}]\n", loaded, activeInferenceBackend(),
                                  inferenceRuntimeStatus());
            DepthEstimator estimator;
            DepthEstimatorOptions options;
            options.modelPath = model_test::model("depth_planes");
            options.inputSize = 32;
            const bool modelLoaded = estimator.load(options, error);
            report += fmt::format("model={} provider={} backend={} status=[{}]\n", modelLoaded,
                                  estimator.providerName(), activeInferenceBackend(), inferenceRuntimeStatus());
            model_test::reportFieldsAndExit(report);
        },
        testing::ExitedWithCode(0),
        "installed cuda=true rocm=false\n"
        "loaded=true backend=5 status=\\[CUDA runtime 1\\.22\\.[0-9]+\\]\n"
        "(.*\n)?model=true provider=CPU backend=1 status=\\[CPU fallback: GPU inference failed\n[^\n]+\\]\n");
    // Without this the later tests of the same process would take themselves for death-test
    // children, and SetUp() would return before giving them folders.
    unsetenv(kInstalledVariable);
}

TEST_F(RuntimePackInstall, InstallsARocmPackBesideAnInstalledCudaPack)
{
    publish(completePack("cuda"));
    ASSERT_TRUE(install(0).installed);
    // Kept to show that installing the second pack leaves the first one's content as it was.
    const std::string cudaJson = readFile(runtime / "cuda/pack.json");
    publish("rocm", with(completePack("rocm"), {{"dir", "rocm/share/miopen/db", ""}}), kRocmArchive);
    for (int kind : {1, 3, -1}) {  // every kind but 0 is ROCm
        SCOPED_TRACE(kind);
        // An installed pack blocks the next installation of the same kind, so it is removed before
        // each round.
        fs::remove_all(runtime / "rocm");
        const InstallResult result = install(kind);
        ASSERT_TRUE(result.installed) << result.error;
        EXPECT_TRUE(fs::is_directory(runtime / "rocm/share/miopen/db"));
        EXPECT_TRUE(fs::is_regular_file(runtime / "rocm/lib/libonnxruntime_providers_rocm.so"));
        EXPECT_EQ(readFile(runtime / "cuda/pack.json"), cudaJson);
        expectNothingLeft({"cuda", "rocm"});
    }
}

TEST_F(RuntimePackInstall, InstalledPackIsWritableByItsOwnerAloneWhateverTheUmask)
{
    Members members = with(completePack("cuda"), {{"dir", "cuda/share", ""}, {"symlink", "cuda/lib/link", "."}});
    publish(members);
    // The umask belongs to the whole process. It is put back right after the installation, ahead
    // of the first check that could leave the test.
    const mode_t before = umask(0);  // tar then keeps the archive's modes, 0666 and 0777
    const InstallResult result = install();
    umask(before);
    ASSERT_TRUE(result.installed) << result.error;
    const fs::path pack = runtime / "cuda";
    std::vector<fs::path> entries = {pack};
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(pack)) {
        // Links are left out because their own mode bits mean nothing on Linux. The walk does not
        // follow them either, so the link to "." adds no entries.
        if (!e.is_symlink()) entries.push_back(e.path());
    }
    // The pack folder, pack.json, lib, the three libraries in it and share make seven. The count
    // guards the permission check below against passing on a list that is too short.
    EXPECT_EQ(entries.size(), 7u);
    EXPECT_EQ(packPermissionProblem(entries, geteuid()), "");
    // The archive's 0777 and 0666 lose the write bits of group and others, 022, which gives 0755
    // for folders and 0644 for files.
    EXPECT_EQ(fs::status(pack / "lib").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(pack / "pack.json").permissions(), fs::perms(0644));
}

// While tar unpacks, what it writes takes the modes the umask allows; the
// staging folder around it is the owner's alone whatever the umask, so no
// other account can reach the pack before it is checked and its modes fixed.
TEST_F(RuntimePackInstall, StagingFolderIsTheOwnersAloneWhateverTheUmask)
{
    publish(completePack("cuda"));
    const fs::path record = folder / "tools/staging-mode";
    // The fourth argument is the folder that tar unpacks into: the call is -xzf, archive, -C,
    // folder and then the options. The script notes that folder's mode before anything is
    // unpacked, and exec then puts tar in its place, so tar's exit status is what the installer
    // sees.
    writeScript(folder / "tools/mode-tar",
                "stat -c %a \"$4\" > '" + record.string() + "'\n"
                "exec /usr/bin/tar \"$@\"\n");
    setPackExtractionProgram(folder / "tools/mode-tar");
    // With 077 a plainly created folder would come out as 0700 anyway. The looser masks show that
    // the mode does not come from the umask: with 0 such a folder would be 0777.
    for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
        fs::remove_all(runtime / "cuda");
        // Without this a round in which the script never ran would pass on the mode written by the
        // round before.
        fs::remove(record);
        const mode_t before = umask(mask);
        const InstallResult result = install();
        umask(before);
        ASSERT_TRUE(result.installed) << result.error;
        EXPECT_EQ(readFile(record), "700\n");
        expectNothingLeft({"cuda"});
    }
}

TEST_F(RuntimePackInstall, ArchiveWithoutContentLengthIsJudgedByItsDigest)
{
    publish(completePack("cuda"));
    server->setRules(fmt::format(R"({{"/packs/{}": {{"no_length": true}}}})", kCudaArchive));
    const InstallResult result = install();
    ASSERT_TRUE(result.installed) << result.error;
    // With no announced length the total stays 0 while the byte count still runs up to the full
    // size, so code that shows progress has to cope with a zero total.
    EXPECT_EQ(result.total, 0u);
    EXPECT_EQ(result.downloaded, fs::file_size(served() / kCudaArchive));
    expectNothingLeft({"cuda"});
}

TEST_F(RuntimePackInstall, RequiredFilesMayBeLinksInsideThePack)
{
    // The real file is listed ahead of the hard link because tar can link only to something
    // already unpacked. The two symbolic links stay inside: one names a file beside it, the other
    // resolves to cuda/lib itself.
    publish(with(without(completePack("cuda"), "cuda/lib/libonnxruntime.so.1"),
                 {{"file", "cuda/lib/libonnxruntime.so.1.22.0", "runtime"},
                  {"symlink", "cuda/lib/libonnxruntime.so.1", "libonnxruntime.so.1.22.0"},
                  {"symlink", "cuda/lib/self", "."},
                  {"hardlink", "cuda/lib/copy.so", "cuda/lib/libonnxruntime.so.1.22.0"}}));
    const InstallResult result = install();
    ASSERT_TRUE(result.installed) << result.error;
    EXPECT_EQ(fs::read_symlink(runtime / "cuda/lib/libonnxruntime.so.1"), "libonnxruntime.so.1.22.0");
    EXPECT_EQ(readFile(runtime / "cuda/lib/libonnxruntime.so.1"), "runtime");
}

// ------------------------------------------------------------------ the checksum file

TEST_F(RuntimePackInstall, ChecksumFileMustBeExactlyTheExpectedLine)
{
    const std::string digest = publish(completePack("cuda"));
    const std::string line = digest + "  " + kCudaArchive;
    std::string otherDigest = digest;
    // Swaps the first digit for another valid hex digit. The line keeps its length and form and
    // differs in value alone.
    otherDigest[0] = otherDigest[0] == 'a' ? 'b' : 'a';
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: accepted
    };
    // The last two cases sit on either side of the size cap: 256 bytes are still read and judged
    // as a wrong line, and one byte more is refused for its size.
    const Case cases[] = {
        {"sha256sum output", line + "\n", ""},
        {"CR LF line end", line + "\r\n", ""},
        {"one space", digest + " " + kCudaArchive + "\n", kMismatch},
        {"upper-case hex", upper + "  " + kCudaArchive + "\n", kMismatch},
        {"no line end", line, kMismatch},
        {"trailing empty line", line + "\n\n", kMismatch},
        {"second line", line + "\n" + line + "\n", kMismatch},
        {"another digest", otherDigest + "  " + kCudaArchive + "\n", kMismatch},
        {"another file", digest + "  other.tar.gz\n", kMismatch},
        {"binary-mode marker", digest + " *" + kCudaArchive + "\n", kMismatch},
        {"empty", "", kMismatch},
        {"256 bytes", std::string(256, 'x'), kMismatch},
        {"257 bytes", std::string(257, 'x'), kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed for each case, both because an installed pack would block the next run and
        // because its absence afterwards is one of the checks.
        fs::remove_all(runtime);
        writeChecksum(kCudaArchive, c.text);
        const size_t before = server->requests().size();
        const InstallResult result = install();
        EXPECT_EQ(result.installed, c.error.empty()) << result.error;
        if (c.error.empty()) {
            EXPECT_TRUE(fs::is_regular_file(runtime / "cuda/pack.json"));
            continue;
        }
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.stage, 0);
        EXPECT_EQ(result.downloaded, 77u) << "the checksum file does not count as the archive";
        EXPECT_FALSE(fs::exists(runtime)) << "the folder is made only once the checksum file is accepted";
        // The one extra request is the checksum file itself.
        EXPECT_EQ(server->requests().size(), before + 1) << "no archive request";
    }
}

TEST_F(RuntimePackInstall, ChecksumFileSizeCapAllowsExactly256Bytes)
{
    // An archive name that makes the expected line exactly 256 bytes long
    // with "\n", and 257 with "\r\n".
    const std::string archive = std::string(256 - 64 - 2 - 1 - 7, 'p') + ".tar.gz";
    // The name has 256 - 64 - 2 - 1 - 7 = 182 letters and the 7 characters of ".tar.gz", 189 in
    // all. Digest, two spaces and name make 64 + 2 + 189 = 255 bytes, and the line feed brings
    // them to 256.
    const std::string digest = publish("cuda", completePack("cuda"), archive);
    const std::string line = digest + "  " + archive;
    ASSERT_EQ(line.size() + 1, 256u);
    const InstallResult accepted = install();
    EXPECT_TRUE(accepted.installed) << accepted.error;

    fs::remove_all(runtime);
    // The same line with CR LF is a form the installer accepts for shorter names. Here it is one
    // byte over the cap, so the size is judged before the content.
    writeChecksum(archive, line + "\r\n");
    const InstallResult refused = install();
    EXPECT_FALSE(refused.installed);
    EXPECT_EQ(refused.error, kTooLarge);
    EXPECT_FALSE(fs::exists(runtime));
}

// ------------------------------------------------------------------ the transfers

TEST_F(RuntimePackInstall, ServerFailuresGiveTheirSentenceAndLeaveNothing)
{
    publish(completePack("cuda"));
    const std::string checksumPath = "/packs/" + kCudaArchive + ".sha256";
    const std::string archivePath = "/packs/" + kCudaArchive;
    const std::string host = server->host();
    const std::string url = "https://" + host;
    const std::string failed = "Could not download the GPU pack from " + host + ": ";
    const uint64_t size = fs::file_size(served() / kCudaArchive);
    struct Case {
        const char* name;
        std::string rules;
        std::string error;   // the whole sentence, or its start when `prefix`
        bool prefix = false;
        // Also decides two expected values: stage 1 with an existing, empty runtime folder for
        // archive failures, and stage 0 with no folder for checksum failures.
        bool archiveStage = false;  // the failure comes after the checksum file was accepted
    };
    // At 300 bytes the error page goes over the 256-byte cap, so the size sentence is reported and
    // not the HTTP status, unlike in the case with the short page.
    const std::string longPage(300, 'e');
    const Case cases[] = {
        {"checksum 404", fmt::format(R"({{"{}": {{"status": 404, "body": "not here"}}}})", checksumPath),
         "GPU pack download returned HTTP 404."},
        {"checksum error page over 256 bytes",
         fmt::format(R"({{"{}": {{"status": 404, "body": "{}"}}}})", checksumPath, longPage), kTooLarge},
        {"archive 500", fmt::format(R"({{"{}": {{"status": 500, "body": "oops"}}}})", archivePath),
         "GPU pack download returned HTTP 500.", false, true},
        {"archive 206", fmt::format(R"({{"{}": {{"status": 206}}}})", archivePath),
         "GPU pack download returned HTTP 206.", false, true},
        {"truncated archive", fmt::format(R"({{"{}": {{"truncate": {}}}}})", archivePath, size / 2), failed, true,
         true},
        {"redirect to http",
         fmt::format(R"({{"{}": {{"redirect": "http://{}{}"}}}})", checksumPath, host, checksumPath), failed, true},
        {"four redirects",
         fmt::format(R"({{"{0}": {{"redirect": "{1}/r1"}}, "/r1": {{"redirect": "{1}/r2"}},
                       "/r2": {{"redirect": "{1}/r3"}}, "/r3": {{"redirect": "{1}/r4"}},
                       "/r4": {{"redirect": "{1}{0}.copy"}}}})",
                     archivePath, url),
         failed + "Maximum (3) redirects followed", false, true},
    };
    // Gives the redirect chain a last stop with the same bytes under a path that has no rule of
    // its own, so the digest still matches when the chain is followed to the end.
    fs::copy_file(served() / kCudaArchive, served() / (kCudaArchive + ".copy"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtime);
        // setRules() is given the complete rules for the case, so what the case before had set up
        // is gone.
        server->setRules(c.rules);
        const InstallResult result = install();
        EXPECT_FALSE(result.installed);
        if (c.prefix) {
            // Finding the text at position 0 is a starts-with test. The rest of the sentence comes
            // from libcurl and is required just to be there, since its wording differs between
            // versions.
            EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
            EXPECT_GT(result.error.size(), c.error.size()) << "libcurl's text follows";
        } else {
            EXPECT_EQ(result.error, c.error);
        }
        EXPECT_EQ(result.stage, c.archiveStage ? 1 : 0);
        EXPECT_EQ(fs::exists(runtime), c.archiveStage);
        expectNothingLeft();
    }

    // Three redirects are followed.
    server->setRules(fmt::format(R"({{"{0}": {{"redirect": "{1}/r1"}}, "/r1": {{"redirect": "{1}/r2"}},
                                      "/r2": {{"redirect": "{1}{0}.copy"}}}})",
                                 archivePath, url));
    // The hops are archive to /r1, /r1 to /r2 and /r2 to the copy, exactly the three that are
    // allowed.
    fs::remove_all(runtime);
    const InstallResult redirected = install();
    EXPECT_TRUE(redirected.installed) << redirected.error;
}

TEST_F(RuntimePackInstall, ArchiveMustHaveTheBuiltInDigest)
{
    publish(completePack("cuda"));
    // The server's checksum file and the catalog agree on a digest that the
    // archive does not have.
    const std::string claimed(64, 'd');
    writeChecksum(kCudaArchive, claimed + "  " + kCudaArchive + "\n");
    // Both places have to be changed together. If the checksum file alone were different, the
    // installer would stop at it and never fetch the archive.
    listPack("cuda", kCudaArchive, claimed);
    const InstallResult result = install();
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(result.error, "GPU pack SHA-256 does not match the published archive.");
    EXPECT_EQ(result.stage, 1);
    // The archive arrives in full before it is refused, because its digest is known only after the
    // last byte.
    EXPECT_EQ(result.downloaded, fs::file_size(served() / kCudaArchive));
    expectNothingLeft();
}

TEST_F(RuntimePackInstall, UntrustedServerIsRefused)
{
    publish(completePack("cuda"));
    // Names the same server and packs as listPack() does but leaves out the test CA's file. The
    // failure comes with the first transfer, the checksum file, so the runtime folder is not made.
    setDownloadCatalog(std::make_shared<DownloadCatalog>(DownloadCatalog{server->host(), "", {}, packs}));
    const InstallResult result = install();
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(result.error.rfind("Could not download the GPU pack from " + server->host() + ": ", 0), 0u)
        << result.error;
    EXPECT_FALSE(fs::exists(runtime));
}

TEST_F(RuntimePackInstall, CatalogWithoutAUsablePackDownloadsNothing)
{
    const std::string digest = publish(completePack("cuda"));
    const std::string zero(64, '0');
    struct Case {
        const char* name;
        DownloadCatalog catalog;
    };
    const Case cases[] = {
        {"no pack of the kind", {server->host(), server->caFile().string(), {}, {{"rocm", kRocmArchive, digest}}}},
        {"placeholder digest", {server->host(), server->caFile().string(), {}, {{"cuda", kCudaArchive, zero}}}},
        {"no server", {"packs.stelvano.invalid", "", {}, {{"cuda", kCudaArchive, digest}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDownloadCatalog(std::make_shared<DownloadCatalog>(c.catalog));
        const InstallResult result = install();
        EXPECT_FALSE(result.installed);
        EXPECT_EQ(result.error, "This Stelvano build has no download server for GPU packs.");
    }
    // Checked once after the loop, so it covers the three cases together.
    EXPECT_TRUE(newRequests().empty());
    EXPECT_FALSE(fs::exists(runtime));
}

// ------------------------------------------------------------------ folders

TEST_F(RuntimePackInstall, ExistingTargetIsNeverReplaced)
{
    publish(completePack("cuda"));
    fs::create_directories(folder / "tools/elsewhere");
    struct Case {
        const char* name;
        // Puts something in the place where the pack would go, given that path.
        std::function<void(const fs::path&)> make;
        std::string error;
        bool downloads;  // passes the first check and fails at the rename
    };
    // The first check follows links. A dangling link therefore looks like a free place, and what
    // is in the way shows up only when the finished pack is moved there, after both downloads and
    // the extraction.
    const Case cases[] = {
        {"empty folder", [](const fs::path& t) { fs::create_directory(t); }, kExists, false},
        {"plain file", [](const fs::path& t) { writeFile(t, "mine"); }, kExists, false},
        {"link to a folder", [&](const fs::path& t) { fs::create_directory_symlink(folder / "tools/elsewhere", t); },
         kExists, false},
        {"link loop", [](const fs::path& t) { fs::create_symlink(t.filename(), t); }, kExists, false},
        {"dangling link", [](const fs::path& t) { fs::create_symlink("nowhere", t); },
         "Could not install GPU pack: " + std::system_category().message(EEXIST), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtime);
        fs::create_directories(runtime);
        c.make(runtime / "cuda");
        // Looks at the entry itself and not through a link, so a link that had been swapped for a
        // folder would be noticed below.
        const fs::file_status before = fs::symlink_status(runtime / "cuda");
        const size_t requests = server->requests().size();
        const InstallResult result = install();
        EXPECT_FALSE(result.installed);
        EXPECT_EQ(result.error, c.error);
        // Two requests, checksum file and archive, in the case that gets past the first check, and
        // none in the others.
        EXPECT_EQ(server->requests().size(), requests + (c.downloads ? 2 : 0));
        EXPECT_EQ(result.stage, c.downloads ? 2 : -1) << "the stage is set only after the check";
        EXPECT_EQ(fs::symlink_status(runtime / "cuda").type(), before.type());
        expectNothingLeft({"cuda"});
    }
    // Shows that the link to this folder was not followed to install the pack into it.
    EXPECT_TRUE(fs::is_empty(folder / "tools/elsewhere"));
}

TEST_F(RuntimePackInstall, FolderBelowAFileCannotBeCreated)
{
    publish(completePack("cuda"));
    // The pack's status reads "not a folder" (as good as missing), and the
    // folder fails only when it is created, after the checksum file.
    writeFile(folder / "tools/file", "a file");
    const InstallResult result = install(0, folder / "tools/file/runtime");
    EXPECT_FALSE(result.installed);
    // The text is built from the same system error category the installer's message matches, so no
    // platform wording is written into the test.
    EXPECT_EQ(result.error, "Could not create GPU pack folder: " + std::system_category().message(ENOTDIR));
    EXPECT_EQ(newRequests(), (std::vector<std::string>{"GET /packs/" + kCudaArchive + ".sha256"}));
    EXPECT_EQ(readFile(folder / "tools/file"), "a file");
}

TEST_F(RuntimePackInstall, EmptyFolderNameIsRefused)
{
    std::atomic<bool> cancel{false};
    RuntimePackDownloader::Progress progress;
    std::string error;
    // Called directly because install() would replace an empty path with the test's runtime
    // folder.
    EXPECT_FALSE(installPack(0, fs::path(), cancel, progress, error));
    EXPECT_EQ(error, "GPU pack folder is unavailable.");
}

// ------------------------------------------------------------------ what the archive holds

TEST_F(RuntimePackInstall, PackMissingARuntimeFileIsRefused)
{
    struct Case {
        const char* name;
        Members members;
    };
    const Members cuda = completePack("cuda");
    Members upperCase;
    for (Member m : cuda) {
        // Only the leading four letters change. The provider library keeps its lower-case name, so
        // the top folder is the single difference from a good pack.
        m.name.replace(0, 4, "CUDA");
        upperCase.push_back(m);
    }
    Members noTopFolder;
    for (Member m : cuda) {
        // The entry of the top folder itself would end up with an empty name. From the others the
        // five characters of "cuda/" are cut: "cuda/lib" becomes "lib".
        if (m.name == "cuda") continue;
        m.name.erase(0, 5);
        noTopFolder.push_back(m);
    }
    // The folder and dangling-link cases show that a required name has to lead to a regular file;
    // that the name exists is not enough. The last case also has entries beside the pack folder,
    // yet the missing files are what is reported.
    const Case cases[] = {
        {"no pack.json", without(cuda, "cuda/pack.json")},
        {"no runtime library", without(cuda, "cuda/lib/libonnxruntime.so.1")},
        {"no shared provider", without(cuda, "cuda/lib/libonnxruntime_providers_shared.so")},
        {"no CUDA provider", without(cuda, "cuda/lib/libonnxruntime_providers_cuda.so")},
        {"ROCm provider in a CUDA pack",
         with(without(cuda, "cuda/lib/libonnxruntime_providers_cuda.so"),
              {{"file", "cuda/lib/libonnxruntime_providers_rocm.so", "x"}})},
        {"runtime library is a folder",
         with(without(cuda, "cuda/lib/libonnxruntime.so.1"), {{"dir", "cuda/lib/libonnxruntime.so.1", ""}})},
        {"runtime library is a dangling link",
         with(without(cuda, "cuda/lib/libonnxruntime.so.1"),
              {{"symlink", "cuda/lib/libonnxruntime.so.1", "libonnxruntime.so.1.22.0"}})},
        {"top folder CUDA", upperCase},
        {"no top folder", noTopFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtime);
        publish(c.members);
        const InstallResult result = install();
        EXPECT_FALSE(result.installed);
        EXPECT_EQ(result.error, kMissing);
        // Stage 2 means that the download and its digest were accepted and the refusal came from
        // looking at what was unpacked.
        EXPECT_EQ(result.stage, 2);
        expectNothingLeft();
    }
}

TEST_F(RuntimePackInstall, PackReachingOutsideItsFolderIsRefused)
{
    const Members cuda = completePack("cuda");
    const std::string outside = (folder / "outside").string();
    struct Case {
        const char* name;
        Members extra;
        std::string error;
    };
    // The two errors tell who refused. kExtractionFailed means tar ended with a failure; kOutside
    // means tar succeeded and the installer's own look at the staging folder found the entry. An
    // absolute member belongs to the second group: tar drops the leading slash and writes it
    // inside the staging folder, but beside "cuda". The link cuda/lib/up to ../../ leads to the
    // staging folder, also one level too high. For cuda/out, "here" is cuda itself, so here/../x
    // is x in the staging folder; joining the text alone would give cuda/x.
    const Case cases[] = {
        {"member ../x", {{"file", "../x", "planted"}}, kExtractionFailed},
        {"member cuda/../../x", {{"file", "cuda/../../x", "planted"}}, kExtractionFailed},
        {"absolute member", {{"file", outside + "/planted", "planted"}}, kOutside},
        {"link to /etc", {{"symlink", "cuda/lib/etc", "/etc"}}, kOutside},
        {"link to ../../", {{"symlink", "cuda/lib/up", "../../"}}, kOutside},
        {"link out through a link", {{"symlink", "cuda/here", "."}, {"symlink", "cuda/out", "here/../x"}}, kOutside},
        {"file through a linked folder",
         {{"symlink", "cuda/d", outside}, {"file", "cuda/d/planted", "planted"}}, kExtractionFailed},
        {"file through ../ link", {{"symlink", "cuda/up", "../../outside"}, {"file", "cuda/up/planted", "x"}},
         kExtractionFailed},
        {"hard link to a file outside", {{"hardlink", "cuda/lib/h", outside + "/../members.txt"}}, kExtractionFailed},
        {"entry beside the pack folder", {{"file", "README", "hello"}}, kOutside},
        {"archive replaced by a link", {{"symlink", "pack.tar.gz", "cuda/pack.json"}}, kOutside},
        {"pipe in the pack", {{"fifo", "cuda/lib/pipe", ""}}, kOutside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtime);
        // The extra members follow a complete pack, so a missing required file cannot be the
        // reason for the refusal.
        publish(with(cuda, c.extra));
        const InstallResult result = install();
        EXPECT_FALSE(result.installed);
        EXPECT_EQ(result.error, c.error);
        expectNothingLeft();
    }
}

TEST_F(RuntimePackInstall, LinkLoopInThePackThrowsAFilesystemErrorAndLeavesNothing)
{
    publish(with(completePack("cuda"), {{"symlink", "cuda/lib/loop", "loop"}}));
    std::atomic<bool> cancel{false};
    RuntimePackDownloader::Progress progress;
    std::string error;
    // Called directly because install() would not return its result when the installer throws, and
    // the stage has to be read afterwards. The check after it shows that the staging folder is
    // removed on this way out too.
    EXPECT_THROW(installPack(0, runtime, cancel, progress, error), fs::filesystem_error);
    EXPECT_EQ(progress.stage, 2);
    expectNothingLeft();
}

// ------------------------------------------------------------------ the extraction program

TEST_F(RuntimePackInstall, SystemTarRunsWhateverPathAndTarOptionsSay)
{
    publish(completePack("cuda"));
    // A tar first in PATH is not the one that runs.
    const fs::path bin = folder / "tools/bin";
    fs::create_directories(bin);
    // Leaves a mark and then fails, so running it would show twice: as a file in "outside" and as
    // a failed installation.
    writeScript(bin / "tar", "echo ran > '" + (folder / "outside/path-tar-ran").string() + "'\nexit 1\n");
    // Copied into a string first, since the pointer from getenv() may no longer be valid once
    // setenv() has changed the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const InstallResult fromPath = install();
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(fromPath.installed) << fromPath.error;
    EXPECT_FALSE(fs::exists(folder / "outside/path-tar-ran"));

    // Options in the environment do not reach tar: with --absolute-names the
    // absolute member would be written outside before any check could run.
    fs::remove_all(runtime);
    publish(with(completePack("cuda"), {{"file", (folder / "outside/planted").string(), "planted"}}));
    setenv("TAR_OPTIONS", "--absolute-names", 1);
    const InstallResult withOptions = install();
    unsetenv("TAR_OPTIONS");
    // This is the answer for a member whose leading slash tar removed. With the option in force
    // the file would lie in "outside", which the next check would find.
    EXPECT_EQ(withOptions.error, kOutside);
    expectNothingLeft();
}

TEST_F(RuntimePackInstall, ExtractionStartsWithItsArgumentsAndCleanSignals)
{
    publish(completePack("cuda"));
    // The arguments and the signal state the extraction program starts with,
    // from a thread that blocks signals as SDL's threads do, while the process
    // ignores SIGTERM. The probe is python, which leaves both as it finds
    // them (a shell would unblock signals when it starts), apart from the
    // SIGPIPE that it ignores itself.
    const fs::path record = folder / "tools/record";
    // The script writes one argument per line and the two signal lines of its own process status,
    // then replaces itself with the real tar, so the installation can go on and succeed.
    writeScript(folder / "tools/recording-tar",
                "import os, sys\n"
                "with open('" + record.string() + ".args', 'w') as f: f.write(''.join(a + '\\n' for a in sys.argv[1:]))\n"
                "with open('/proc/self/status') as s, open('" + record.string() + ".signals', 'w') as f:\n"
                "    f.write(''.join(l for l in s if l.startswith(('SigBlk:', 'SigIgn:'))))\n"
                "os.execv('/usr/bin/tar', ['tar'] + sys.argv[1:])\n",
                "/usr/bin/python3");
    setPackExtractionProgram(folder / "tools/recording-tar");
    InstallResult result;
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, just as a blocked one stays blocked. The test
    // sets up both, one for the process and one for the thread, so the installer has to undo both
    // for the program to be stoppable by SIGTERM.
    sigaction(SIGTERM, &ignore, &before);
    std::thread worker([&] {
        blockSignalsAsSdlThreadsDo();
        result = install();
    });
    // `result` is written by the worker and read only after this join.
    worker.join();
    sigaction(SIGTERM, &before, nullptr);
    EXPECT_TRUE(result.installed) << result.error;
    // Signal n is bit n - 1 of the masks.
    const std::string signals = readFile(record.string() + ".signals");
    std::istringstream masks(signals);
    int seen = 0;
    // Reads pairs such as "SigBlk:" and a hexadecimal mask. SIGTERM is 15 on Linux, so its bit is
    // 14, the value 0x4000; SIGPIPE is 13, which gives 0x1000.
    for (std::string name, value; masks >> name >> value; ++seen) {
        const unsigned long long mask = std::stoull(value, nullptr, 16);
        EXPECT_EQ(mask & (1ull << (SIGTERM - 1)), 0u) << name << " " << value;
        if (name == "SigBlk:") {
            EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << name << " " << value;
        }
    }
    // Without this the loop would pass on an empty or incomplete record.
    EXPECT_EQ(seen, 2) << signals;
    std::istringstream args(readFile(record.string() + ".args"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(args, line);) lines.push_back(line);
    // An ASSERT, because the lines below index into the list: -xzf, the archive, -C, the folder
    // and three options.
    ASSERT_EQ(lines.size(), 7u) << readFile(record.string() + ".args");
    EXPECT_EQ(lines[0], "-xzf");
    EXPECT_EQ(fs::path(lines[1]).filename(), "pack.tar.gz");
    EXPECT_EQ(lines[2], "-C");
    // The archive lies in the very folder it is unpacked into, which is why a member named
    // pack.tar.gz can take its place.
    EXPECT_EQ(fs::path(lines[1]).parent_path(), fs::path(lines[3]));
    // The staging folder sits directly in the runtime folder, hence normally on the same file
    // system, so the finished pack can be moved into place by a rename.
    EXPECT_EQ(fs::path(lines[3]).parent_path(), runtime);
    // The name starts with a dot and holds the kind and the process id. What follows the last dash
    // is left open here.
    EXPECT_EQ(fs::path(lines[3]).filename().string().rfind(".cuda.install-" + std::to_string(getpid()) + "-", 0),
              0u)
        << lines[3];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"--no-same-owner", "--no-same-permissions", "--"}));
}

TEST_F(RuntimePackInstall, ExtractionProgramFailuresAreReported)
{
    publish(completePack("cuda"));
    struct Case {
        const char* name;
        std::string script;  // empty: a program that does not exist
        std::string error;
    };
    // The shell in the last case kills itself, so it ends by a signal and has no exit status. It
    // has to count as a failure just like status 2.
    const Case cases[] = {
        {"missing program", "",
         "Could not start GPU pack extraction: " + std::system_category().message(ENOENT)},
        {"exit status 2", "exit 2\n", kExtractionFailed},
        {"killed", "kill -KILL $$\n", kExtractionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path program = folder / "tools" / "extract";
        // All cases use the same path, so the script of the case before has to go; for the empty
        // case nothing is then left to start.
        fs::remove(program);
        if (!c.script.empty()) writeScript(program, c.script);
        setPackExtractionProgram(program);
        const InstallResult result = install();
        EXPECT_FALSE(result.installed);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.stage, 2);
        expectNothingLeft();
    }

    // The system's tar on an archive that is no gzip tar.
    setPackExtractionProgram({});
    writeFile(served() / kCudaArchive, "not an archive");
    // The false archive is published with its true digest, so it passes the checksum file and the
    // digest check and tar is the first to find it unreadable.
    std::string digest;
    ASSERT_TRUE(sha256File(served() / kCudaArchive, digest));
    writeChecksum(kCudaArchive, digest + "  " + kCudaArchive + "\n");
    listPack("cuda", kCudaArchive, digest);
    const InstallResult corrupt = install();
    EXPECT_EQ(corrupt.error, kExtractionFailed);
    expectNothingLeft();
}

// ------------------------------------------------------------------ cancelling

// An installation on a worker thread that the test cancels once `ready` holds.
class CancelledInstall {
public:
    explicit CancelledInstall(const fs::path& runtime) : runtime_(runtime)
    {
        // The thread is started in the body, when the members it uses, among them the cancel flag
        // and the progress, have been initialised.
        thread_ = std::thread([this] {
            blockSignalsAsSdlThreadsDo();
            installed_ = installPack(0, runtime_, cancel_, progress_, error_);
        });
    }
    ~CancelledInstall()
    {
        // Covers a test that leaves early through a failed ASSERT: the installer is told to stop
        // and is waited for, as destroying a std::thread that is still joinable ends the process.
        // After cancel() the thread is no longer joinable and nothing is left to do.
        cancel_ = true;
        if (thread_.joinable()) thread_.join();
    }
    RuntimePackDownloader::Progress& progress() { return progress_; }
    // Cancels and waits for the installer to return.
    void cancel()
    {
        cancel_ = true;
        // May be called once per object, since joining a second time throws.
        thread_.join();
    }
    // This and error() read plain members that the worker writes, so they may be used only after
    // cancel() has joined it. progress() is the one to poll while the installer runs.
    bool installed() const { return installed_; }
    const std::string& error() const { return error_; }

private:
    fs::path runtime_;
    std::atomic<bool> cancel_{false};
    RuntimePackDownloader::Progress progress_;
    std::string error_;
    bool installed_ = false;
    std::thread thread_;
};

TEST_F(RuntimePackInstall, CancelDuringTheChecksumFile)
{
    publish(completePack("cuda"));
    // Nothing arrives: only the transfer-info callback sees the cancel.
    server->setRules(fmt::format(R"({{"/packs/{}.sha256": {{"stall": 60}}}})", kCudaArchive));
    CancelledInstall run(runtime);
    // The request shows that the transfer has begun, so the cancel meets a waiting transfer and
    // not an installer that has yet to start.
    ASSERT_TRUE(waitFor([&] { return !newRequests().empty(); }));
    run.cancel();
    EXPECT_FALSE(run.installed());
    EXPECT_EQ(run.error(), "GPU pack download cancelled.");
    EXPECT_EQ(run.progress().stage, 0);
    EXPECT_FALSE(fs::exists(runtime));
}

TEST_F(RuntimePackInstall, CancelDuringTheArchive)
{
    publish(completePack("cuda"));
    server->setRules(fmt::format(R"({{"/packs/{}": {{"stall": 60, "stall_after": 100}}}})", kCudaArchive));
    CancelledInstall run(runtime);
    const uint64_t size = fs::file_size(served() / kCudaArchive);
    // The server sends 100 bytes and then falls silent, so the count stops at a known value.
    // Waiting for the total as well makes sure that the announced length has been taken over.
    ASSERT_TRUE(waitFor([&] { return run.progress().downloaded == 100 && run.progress().total == size; }));
    EXPECT_EQ(run.progress().stage, 1);
    run.cancel();
    EXPECT_FALSE(run.installed());
    EXPECT_EQ(run.error(), "GPU pack download cancelled.");
    // The runtime folder exists by now, unlike after a cancel at the checksum file; the staging
    // folder with the partial archive has to be gone from it.
    expectNothingLeft();
}

TEST_F(RuntimePackInstall, CancelDuringExtractionSignalsUntilTheProgramEnds)
{
    publish(completePack("cuda"));
    // An extraction program that unpacks the archive, then takes three
    // SIGTERMs to end (or 20 s without them), and exits 0 either way. In
    // python, whose handler never runs while the signal stays blocked.
    const fs::path log = folder / "tools" / "signals";
    // The start mark is written after the handler is in place, so a SIGTERM sent once the mark
    // exists is counted and cannot end the program at once.
    writeScript(folder / "tools/slow-tar",
                "import signal, subprocess, sys, time\n"
                "if subprocess.call(['/usr/bin/tar'] + sys.argv[1:]) != 0: sys.exit(1)\n"
                "count = 0\n"
                "def on_term(number, frame):\n"
                "    global count\n"
                "    count += 1\n"
                "    with open('" + log.string() + "', 'a') as f: f.write('term\\n')\n"
                "    if count >= 3: sys.exit(0)\n"
                "signal.signal(signal.SIGTERM, on_term)\n"
                "with open('" + log.string() + ".started', 'w') as f: f.write('started')\n"
                "for _ in range(1000): time.sleep(0.02)\n",
                "/usr/bin/python3");
    setPackExtractionProgram(folder / "tools/slow-tar");
    CancelledInstall run(runtime);
    ASSERT_TRUE(waitFor([&] { return fs::exists(log.string() + ".started"); }));
    EXPECT_EQ(run.progress().stage, 2);
    run.cancel();
    EXPECT_FALSE(run.installed());
    // The program ends with status 0 and has unpacked a complete pack, yet the cancel decides the
    // outcome. The sentence also differs from the one for a cancelled download.
    EXPECT_EQ(run.error(), "GPU pack installation cancelled.");
    // Three lines mean that the signal was repeated until the program ended; a single signal would
    // leave one line and a wait until the sleeps are over.
    EXPECT_EQ(readFile(log), "term\nterm\nterm\n");
    expectNothingLeft();
}

}  // namespace
