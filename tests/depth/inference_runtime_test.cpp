// Loading ONNX Runtime at run time. The runtime state is process-wide and
// loads once, so the main path runs in this process against the CPU build
// staged beside the tests, and each other first load runs in a child process
// of its own (a death-test child that re-executes this program and exits with
// its findings on stderr).
#include "depth/inference_runtime.h"
#include "depth/runtime_pack_permissions.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_init.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The build passes this folder in through a macro. It serves as the base folder for loads that
// should succeed, so it must hold Runtimes/cpu/lib with a working CPU library; tests that need the
// CPU load to fail name a folder that does not exist instead.
const fs::path kStage = STELVANO_STAGE_DIR;

// The expected answers follow from comparing text with the five characters "1.22." and nothing
// else. No part is read as a number, so "1.22.10" and "1.22.0-dev" pass alike, while a leading
// space shifts the text and fails.
TEST(SupportedRuntimeVersion, OnlyOneTwentyTwoReleases)
{
    struct Case {
        const char* version;
        bool supported;
    };
    const Case cases[] = {
        {"1.22.0", true},
        {"1.22.1", true},
        {"1.22.10", true},
        {"1.22.0-dev", true},
        {"1.22", false},     // four characters
        {"1.22.", true},     // the prefix alone decides
        {"1.221.0", false},  // the fifth character must be the point
        {"1.23.0", false},
        {"1.2.22", false},
        {"11.22.0", false},
        {" 1.22.0", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSupportedRuntimeVersion(c.version), c.supported) << "'" << c.version << "'";
    }
}

// Owner and mode go in as plain values, so other owners can be tried without root and without real
// files. The rows also fix the order of the checks: owner 1001 with mode 0777 is reported for its
// owner, and 01777 for its group although other users may write too.
TEST(PackEntryProblem, OnlyTheUserOrRootMayOwnAndOnlyTheOwnerMayWrite)
{
    const uid_t user = 1000;
    struct Case {
        uid_t owner;
        mode_t mode;
        const char* problem;  // after the path; "" when the entry may be loaded
    };
    // The octal digits decide each row. In 0765 the group digit is 6 = 4 + 2, so the write bit 2
    // is set; in 0757 the group digit is 5 = 4 + 1, so only the last digit, 7, offends. The sticky
    // bit in 01777 and 01757 excuses nothing.
    const Case cases[] = {
        {user, S_IFREG | 0755, ""},
        {user, S_IFREG | 0644, ""},
        {user, S_IFREG | 0700, ""},
        {0, S_IFDIR | 0755, ""},
        {0, S_IFREG | 0555, ""},
        {user, S_IFREG | 0775, " is writable by its group"},
        {user, S_IFDIR | 0765, " is writable by its group"},
        {user, S_IFREG | 0757, " is writable by other users"},
        {0, S_IFDIR | 01777, " is writable by its group"},
        {0, S_IFDIR | 01757, " is writable by other users"},
        {1001, S_IFREG | 0755, " belongs to another user"},
        {1001, S_IFREG | 0777, " belongs to another user"},
    };
    for (const Case& c : cases) {
        const std::string problem = packEntryProblem("/p", c.owner, c.mode, user);
        // A problem reads as the path followed directly by the phrase, hence the leading space in
        // each phrase. An entry that may be loaded gives a wholly empty string, not the bare path.
        EXPECT_EQ(problem, c.problem[0] ? std::string("/p") + c.problem : "") << c.owner << " " << std::oct << c.mode;
    }
    // Root's own packs: root is the user.
    EXPECT_EQ(packEntryProblem("/p", 0, S_IFREG | 0755, 0), "");
    // The same owner 1000 passed in the table above, where it was the user. Ownership is judged
    // against the last argument, with root as the one standing exception.
    EXPECT_EQ(packEntryProblem("/p", 1000, S_IFREG | 0755, 0), "/p belongs to another user");
}

// This test works on real files, because the function looks up owner and mode itself and must
// follow links and report entries it cannot examine.
TEST(PackPermissionProblem, ExaminesEveryEntryInOrder)
{
    const fs::path base = fs::temp_directory_path() / ("stelvano-pack-permissions-" + std::to_string(getpid()));
    fs::create_directories(base / "folder");
    std::ofstream(base / "folder/safe") << "x";
    std::ofstream(base / "folder/shared") << "x";
    // Modes are set outright because the umask shapes those of new files. With a umask of 002 the
    // folder would start as 0775 and be reported as writable by its group.
    fs::permissions(base / "folder", fs::perms(0755));
    fs::permissions(base / "folder/safe", fs::perms(0644));
    fs::permissions(base / "folder/shared", fs::perms(0646));
    // On Linux a link's own mode reads as 0777, so examining the link itself would report its
    // group. The message expected below speaks of other users, which only the target's 0646 can
    // produce.
    fs::create_symlink(base / "folder/shared", base / "link");
    const uid_t user = geteuid();
    EXPECT_EQ(packPermissionProblem({base / "folder", base / "folder/safe"}, user), "");
    // The examination stops at the first problem. The missing third entry would yield a sentence
    // of its own, but the shared file comes before it in the list and decides the answer.
    EXPECT_EQ(packPermissionProblem({base / "folder", base / "folder/shared", base / "missing"}, user),
              (base / "folder/shared").string() + " is writable by other users");
    // A symbolic link is judged by what it points at.
    EXPECT_EQ(packPermissionProblem({base / "link"}, user), (base / "link").string() + " is writable by other users");
    // An entry that cannot be examined counts as a problem and is not skipped, so a path that
    // vanishes makes the whole list fail. The end of the sentence is the system's text for a
    // missing file.
    EXPECT_EQ(packPermissionProblem({base / "folder/safe", base / "missing"}, user),
              (base / "missing").string() + " cannot be examined: No such file or directory");
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

TEST(CpuRuntimeLibrary, LiesUnderTheBaseFolder)
{
    EXPECT_EQ(cpuRuntimeLibrary("/opt/stelvano"), fs::path("/opt/stelvano/Runtimes/cpu/lib/libonnxruntime.so.1"));
    // Unlike the line above, this one looks at the disk. If the stage was never filled, this check
    // names the absent library before the loading tests fail for the same reason.
    EXPECT_TRUE(fs::is_regular_file(cpuRuntimeLibrary(kStage))) << cpuRuntimeLibrary(kStage);
}

TEST(GpuRuntimeLibrary, LiesInThePackFolderOfItsKind)
{
    EXPECT_EQ(gpuRuntimeLibrary("/packs", BackendCuda), fs::path("/packs/cuda/lib/libonnxruntime.so.1"));
    EXPECT_EQ(gpuRuntimeLibrary("/packs", BackendRocm), fs::path("/packs/rocm/lib/libonnxruntime.so.1"));
    // Core ML gets the rocm path, so a path from this function does not prove that the backend is
    // supported. That decision falls in initInferenceRuntime, as
    // UnsupportedBackendFallsBackToTheCpuBuild shows.
    EXPECT_EQ(gpuRuntimeLibrary("/packs", BackendCoreMl), fs::path("/packs/rocm/lib/libonnxruntime.so.1"));
    // No folder must give no path. Joining the parts to an empty folder would leave the relative
    // path cuda/lib/libonnxruntime.so.1, which would be looked up from the working directory.
    EXPECT_EQ(gpuRuntimeLibrary("", BackendCuda), fs::path());
}

// The first load of this process: the staged CPU build.
TEST(InferenceRuntime, LoadsTheStagedCpuBuildOnce)
{
    // The backend named here is the one that a later initInferenceRuntime(0, ...) loads; a
    // non-zero argument there takes its place.
    configureInferenceRuntime(kStage, "", BackendCpu);
    std::string error = "untouched";
    ASSERT_TRUE(initInferenceRuntime(0, error)) << error;
    EXPECT_EQ(error, "untouched") << "the error is written only on failure";
    // rfind with position 0 can match only at the start, so this is a prefix test. The last part
    // of the version stays open, and a stage with another 1.22 release still passes.
    EXPECT_EQ(inferenceStatusText().rfind("CPU runtime 1.22.", 0), 0u) << inferenceStatusText();
    EXPECT_EQ(activeInferenceBackend(), BackendCpu);
    // Kept for the comparison at the end of the test: the same pointer after all the later calls
    // shows that no second API table was fetched in place of the first.
    const OrtApi* api = inferenceApi();
    ASSERT_NE(api, nullptr);

    // Configuration is frozen once the runtime has started, and later calls
    // return the first result whatever backend they ask for.
    const std::string status = inferenceStatusText();
    // Both folders are bad on purpose. If this call took effect, a repeated load could not find
    // any library, and the loop below would see a failure.
    configureInferenceRuntime("/nonexistent", "/nonexistent-gpu", BackendCuda);
    // The value 2 is refused on a first load, yet here it succeeds like the others, because a call
    // after the load no longer looks at the backend it is given.
    for (int backend : {0, int(BackendCpu), int(BackendCuda), int(BackendRocm), 2}) {
        std::string again = "untouched";
        EXPECT_TRUE(initInferenceRuntime(backend, again)) << "backend " << backend;
        EXPECT_EQ(again, "untouched");
    }
    EXPECT_EQ(inferenceStatusText(), status);
    EXPECT_EQ(activeInferenceBackend(), BackendCpu);
    EXPECT_EQ(inferenceApi(), api);
}

// ------------------------------------------------------------ first loads in a child

// The child's report: result, backend, whether an API table is set, status
// and error, on one line each so that the parent can match them.
[[noreturn]] void reportAndExit(bool result, const std::string& error)
{
    const std::string status = inferenceStatusText();
    // The brackets show where status and error end. They are needed because a fallback status
    // holds a line break of its own and an error may be empty.
    std::fprintf(stderr, "result=%d\nbackend=%d\napi=%d\nstatus=[%s]\nerror=[%s]\n", result ? 1 : 0,
                 activeInferenceBackend(), inferenceApi() ? 1 : 0, status.c_str(), error.c_str());
    std::fflush(stderr);
    // The exit code is 0 even when the load failed, since the parent reads the outcome from the
    // result line. Another code, such as the 3 used below, means that the child found a mismatch
    // itself.
    std::_Exit(0);  // no exit handlers: the runtime library stays loaded
}

// The threadsafe style starts the program anew and runs the test again up to its EXPECT_EXIT. A
// child that was merely forked would inherit the runtime that LoadsTheStagedCpuBuildOnce may
// already have loaded, and its load would no longer be a first one.
class InferenceRuntimeFirstLoad : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(InferenceRuntimeFirstLoad, MissingCpuBuildFailsForTheWholeRun)
{
    // The child tries again with a good base folder, so a loader that retried would succeed and
    // end the child with code 3. The expected text is a regular expression searched for in the
    // child's stderr: literal brackets are escaped, and .+ stands for the dynamic loader's own
    // wording, which differs between systems.
    EXPECT_EXIT(
        {
            configureInferenceRuntime("/nonexistent-stelvano", "", BackendCpu);
            std::string error;
            const bool first = initInferenceRuntime(0, error);
            // A failed first load is final: every later call repeats its sentence.
            configureInferenceRuntime(kStage, "", BackendCpu);
            std::string again;
            const bool second = initInferenceRuntime(BackendCpu, again);
            if (first || second || again != error) std::_Exit(3);
            reportAndExit(first, error);
        },
        testing::ExitedWithCode(0),
        "result=0\nbackend=1\napi=0\n"
        "status=\\[Inference unavailable: CPU runtime could not load\\]\n"
        "error=\\[Could not load /nonexistent-stelvano/Runtimes/cpu/lib/libonnxruntime.so.1: .+\\]");
}

TEST_F(InferenceRuntimeFirstLoad, LibraryThatIsNoRuntimeIsRefusedByItsVersion)
{
    // A real shared library without OrtGetApiBase, placed where the CPU build belongs.
    Dl_info info{};
    // dladdr names the file from which an address was loaded, which finds the SDL library wherever
    // it is installed. It returns 0 on failure, the reverse of most system calls.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&SDL_Init), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    // The child re-runs this test from its start: it finds the folder the
    // parent chose through the environment, so both name the same library.
    const char* kFolderVariable = "STELVANO_TEST_FAKE_RUNTIME";
    const char* inherited = std::getenv(kFolderVariable);
    const fs::path base = inherited ? fs::path(inherited)
                                    : fs::temp_directory_path() / ("stelvano-fake-runtime-" + std::to_string(getpid()));
    // The last argument 0 keeps a value that is already there. The parent therefore sets the
    // variable, and the child, which inherits the environment, leaves the parent's choice alone.
    setenv(kFolderVariable, base.c_str(), 0);
    const fs::path library = cpuRuntimeLibrary(base);
    fs::create_directories(library.parent_path());
    // The child copies the library again over the parent's copy. Without overwrite_existing,
    // copy_file would throw on the file that is already there, and the child would never reach its
    // load.
    fs::copy_file(info.dli_fname, library, fs::copy_options::overwrite_existing);

    // The library opens without trouble here, so the refusal comes from the later step that asks
    // for the version. The status is the same as for a missing library; only the error tells the
    // two apart.
    EXPECT_EXIT(
        {
            configureInferenceRuntime(base, "", BackendCpu);
            std::string error;
            reportAndExit(initInferenceRuntime(0, error), error);
        },
        testing::ExitedWithCode(0),
        "result=0\nbackend=1\napi=0\n"
        "status=\\[Inference unavailable: CPU runtime could not load\\]\n"
        "error=\\[ONNX Runtime pack must be 1\\.22\\.x; found an unknown version in " + library.string() + "\\]");
    // If the variable stayed set, a repeat of this test in the same process would take the old
    // folder for one chosen by a parent.
    unsetenv(kFolderVariable);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// A fallback counts as success: the result is true, an API table is set and the error string is
// not touched. The reason for the fallback appears only in the second line of the status.
TEST_F(InferenceRuntimeFirstLoad, MissingGpuPackFallsBackToTheCpuBuild)
{
    const std::string gpu = (fs::temp_directory_path() / "stelvano-no-gpu-packs").string();
    EXPECT_EXIT(
        {
            configureInferenceRuntime(kStage, gpu, BackendCuda);
            std::string error = "untouched";
            reportAndExit(initInferenceRuntime(0, error), error);
        },
        testing::ExitedWithCode(0),
        "result=1\nbackend=1\napi=1\n"
        "status=\\[CPU fallback: GPU runtime unavailable\n"
        "GPU runtime pack is missing or incomplete: " + gpu + "/cuda/lib\\]\n"
        "error=\\[untouched\\]");
}

TEST_F(InferenceRuntimeFirstLoad, UnsupportedBackendFallsBackToTheCpuBuild)
{
    // The configured backend is CPU and the call asks for 2, so the fallback status proves that a
    // non-zero argument overrides the configuration.
    EXPECT_EXIT(
        {
            configureInferenceRuntime(kStage, "", BackendCpu);
            std::string error = "untouched";
            reportAndExit(initInferenceRuntime(2, error), error);  // Core ML
        },
        testing::ExitedWithCode(0),
        "result=1\nbackend=1\napi=1\n"
        "status=\\[CPU fallback: GPU runtime unavailable\nUnsupported inference backend\\.\\]\n"
        "error=\\[untouched\\]");
}

TEST_F(InferenceRuntimeFirstLoad, LaterConfigurationBeforeTheLoadReplacesTheEarlier)
{
    // Each value of the first call must be gone. Its base folder would make the load fail, and its
    // CUDA request would lead to a status other than the plain CPU one.
    EXPECT_EXIT(
        {
            configureInferenceRuntime("/nonexistent-stelvano", "", BackendCuda);
            configureInferenceRuntime(kStage, "", BackendCpu);
            std::string error = "untouched";
            reportAndExit(initInferenceRuntime(0, error), error);
        },
        testing::ExitedWithCode(0), "result=1\nbackend=1\napi=1\nstatus=\\[CPU runtime 1\\.22\\.[0-9]+\\]\n");
}

// GPU packs below: stand-in packs whose runtime library is the staged CPU
// build (see makeStandInGpuPack), so the loader's GPU path runs for real.
class GpuPackFirstLoad : public InferenceRuntimeFirstLoad {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so it has to call it; otherwise the death tests
        // would run in the default style and lose their fresh process.
        InferenceRuntimeFirstLoad::SetUp();
        // Parent and child must arrive at the same folder, because the parent builds the expected
        // messages from its own packs path while the child prints the one it used.
        packs = model_test::sharedTestFolder("STELVANO_TEST_GPU_PACKS", "stelvano-runtime-packs");
    }
    // This runs in the parent only after its children have ended. A child leaves through _Exit
    // inside EXPECT_EXIT and never gets here, so it cannot delete the packs under the parent's
    // feet.
    void TearDown() override
    {
        unsetenv("STELVANO_TEST_GPU_PACKS");
        std::error_code ignored;
        fs::remove_all(packs, ignored);
    }
    // Either the folder above cuda and rocm itself, or, in tests with several packs, a folder with
    // one such root for each of them.
    fs::path packs;
};

TEST_F(GpuPackFirstLoad, CompleteCudaPackLoadsAsTheCudaRuntimeUntilASessionFails)
{
    model_test::makeStandInGpuPack(packs, "cuda");
    // The child reports twice, before and after the fallback. The fallback changes the backend
    // from 5 to 1 and replaces the status, but the API table stays set. The line about the failed
    // session comes from fallBackToCpuRuntime itself, which is why it stands between the two
    // reports.
    EXPECT_EXIT(
        {
            configureInferenceRuntime(kStage, packs, BackendCuda);
            std::string error = "untouched";
            const bool result = initInferenceRuntime(0, error);
            std::fprintf(stderr, "first backend=%d status=[%s]\n", activeInferenceBackend(),
                         inferenceStatusText().c_str());
            fallBackToCpuRuntime("no CUDA device");
            reportAndExit(result, error);
        },
        testing::ExitedWithCode(0),
        "first backend=5 status=\\[CUDA runtime 1\\.22\\.[0-9]+\\]\n"
        "GPU session failed; retrying with CPU: no CUDA device\n"
        "result=1\nbackend=1\napi=1\n"
        "status=\\[CPU fallback: GPU inference failed\nno CUDA device\\]\nerror=\\[untouched\\]");
}

// A pack that another account could change is not loaded: the CPU build runs
// and the status says why. The same pack with safe permissions loads (and
// passes the version check of the real library it carries).
TEST_F(GpuPackFirstLoad, PackOthersCouldChangeIsRefusedInFavourOfTheCpuBuild)
{
    // What else a case puts into the pack before the entry's mode is set.
    enum class Extra { None, File, FileInFolder, LinkOut, LoopBack };
    struct Case {
        // Used both as the trace label and as the folder of the case, so it must be unique and fit
        // for a file name.
        const char* name;
        const char* entry;  // below the pack's kind folder; "" is the kind folder itself
        int mode;           // -1: leave it; else the new mode
        bool otherOwner;    // given to another user (only possible as root)
        // Follows the entry's path directly in the status. Null means that the pack must load as
        // CUDA.
        const char* problem;
        Extra extra = Extra::None;
    };
    const Case cases[] = {
        {"safe", "", -1, false, nullptr},
        {"group-writable-library", "lib/libonnxruntime.so.1", 0775, false, " is writable by its group"},
        {"other-writable-library", "lib/libonnxruntime.so.1", 0757, false, " is writable by other users"},
        {"other-writable-provider", "lib/libonnxruntime_providers_cuda.so", 0646, false, " is writable by other users"},
        {"group-writable-shared", "lib/libonnxruntime_providers_shared.so", 0664, false, " is writable by its group"},
        {"group-writable-lib-folder", "lib", 0775, false, " is writable by its group"},
        {"other-writable-pack-folder", "", 0757, false, " is writable by other users"},
        {"library-of-another-user", "lib/libonnxruntime.so.1", -1, true, " belongs to another user"},
        // The libraries the providers load from beside them count as much
        // as the runtime's own, in sub-folders and through links too; a link
        // back up ends the walk, so a pack with one still loads.
        {"group-writable-dependency", "lib/libcudnn.so.9", 0664, false, " is writable by its group", Extra::File},
        {"other-writable-nested-library", "lib/stubs/libcuda.so.1", 0646, false, " is writable by other users",
         Extra::FileInFolder},
        {"group-writable-nested-folder", "lib/stubs", 0775, false, " is writable by its group", Extra::FileInFolder},
        {"link-to-a-shared-library", "lib/libcublas.so.12", -1, false, " is writable by its group", Extra::LinkOut},
        {"dependency-of-another-user", "lib/libcudnn.so.9", -1, true, " belongs to another user", Extra::File},
        {"safe-with-a-link-back-up", "lib/loop", -1, false, nullptr, Extra::LoopBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parent and child run as the same user and skip the same rows, so the child still reaches
        // the very case for which the parent started it.
        if (c.otherOwner && geteuid() != 0) continue;  // only root can give a file away
        const fs::path root = packs / c.name;
        model_test::makeStandInGpuPack(root, "cuda", true, true);
        // Joining an empty entry would add a slash at the end, and the path would no longer equal
        // the one in the loader's message.
        const fs::path entry = c.entry[0] ? root / "cuda" / c.entry : root / "cuda";
        // The death-test child runs this again on the same folders.
        std::error_code ignored;
        // create_symlink fails if the name exists, and the parent has already made the link when
        // the child comes here. remove takes away the link itself and leaves its target alone.
        if (c.extra == Extra::LinkOut || c.extra == Extra::LoopBack) fs::remove(entry, ignored);
        switch (c.extra) {
        case Extra::None: break;
        case Extra::FileInFolder:
            // The folder and the file both start with harmless modes. Only the mode applied after
            // the switch then offends, so the message must name exactly that entry.
            fs::create_directories(root / "cuda/lib/stubs");
            fs::permissions(root / "cuda/lib/stubs", fs::perms(0755));
            std::ofstream(root / "cuda/lib/stubs/libcuda.so.1") << "a dependency\n";
            fs::permissions(root / "cuda/lib/stubs/libcuda.so.1", fs::perms(0644));
            break;
        case Extra::File:
            std::ofstream(entry) << "a dependency\n";
            fs::permissions(entry, fs::perms(0644));
            break;
        case Extra::LinkOut:
            // A library outside the pack that the group may change.
            std::ofstream(root / "shared.so") << "a dependency\n";
            // The offending mode lies on the target outside the pack, yet the expected message
            // names the link inside it, the path at which the walk found the library.
            fs::permissions(root / "shared.so", fs::perms(0664));
            fs::create_symlink(root / "shared.so", entry);
            break;
        // The target is read relative to the folder that holds the link, so lib/loop leads back to
        // the cuda folder. A walk that followed it without a check would go round through lib
        // again and again.
        case Extra::LoopBack: fs::create_directory_symlink("..", entry); break;
        }
        // The mode comes last because the entry may have been created only in the switch above.
        // permissions follows links, so the rows with links leave the mode at -1.
        if (c.mode >= 0) fs::permissions(entry, fs::perms(c.mode));
        if (c.otherOwner) {
            // Any owner that is neither root nor the current user would serve. A failure here ends
            // the test, since the case would otherwise check a pack with its old owner.
            ASSERT_EQ(chown(entry.c_str(), 65534, 65534), 0);
        }
        const std::string expected =
            c.problem ? "result=1\nbackend=1\napi=1\nstatus=\\[CPU fallback: GPU runtime unavailable\n"
                        "GPU runtime pack is not safe to load: " + entry.string() + c.problem + "\\.\\]\n"
                      : "result=1\nbackend=5\napi=1\nstatus=\\[CUDA runtime 1\\.22\\.[0-9]+\\]\n";
        // Every row expects installed=1, the refused ones included: isRuntimePackInstalled does
        // not weigh permissions, and the refusal comes only at the load. The (.|\n)* lets the
        // loader print lines of its own between that report and the result.
        EXPECT_EXIT(
            {
                configureInferenceRuntime(kStage, root, BackendCuda);
                std::fprintf(stderr, "installed=%d\n", isRuntimePackInstalled(BackendCuda));
                std::string error = "untouched";
                reportAndExit(initInferenceRuntime(0, error), error);
            },
            testing::ExitedWithCode(0), "installed=1\n(.|\n)*" + expected + "error=\\[untouched\\]");
    }
}

TEST_F(GpuPackFirstLoad, PackWithoutTheSharedProviderIsNeitherInstalledNorLoaded)
{
    const fs::path complete = packs / "complete", incomplete = packs / "incomplete";
    model_test::makeStandInGpuPack(complete, "cuda");
    model_test::makeStandInGpuPack(complete, "rocm");
    model_test::makeStandInGpuPack(incomplete, "cuda", false);
    // Three configurations follow one another before the load, and each query answers for the
    // latest. Asking whether a pack is installed therefore does not freeze the configuration. With
    // the nonexistent base folder even the CPU build counts as not installed.
    EXPECT_EXIT(
        {
            configureInferenceRuntime(kStage, complete, BackendCpu);
            std::fprintf(stderr, "complete cpu=%d cuda=%d rocm=%d\n", isRuntimePackInstalled(BackendCpu),
                         isRuntimePackInstalled(BackendCuda), isRuntimePackInstalled(BackendRocm));
            configureInferenceRuntime("/nonexistent-stelvano", incomplete, BackendCuda);
            std::fprintf(stderr, "incomplete cpu=%d cuda=%d rocm=%d folder=%s\n", isRuntimePackInstalled(BackendCpu),
                         isRuntimePackInstalled(BackendCuda), isRuntimePackInstalled(BackendRocm),
                         gpuRuntimeDirectory().c_str());
            configureInferenceRuntime(kStage, incomplete, BackendCuda);
            std::string error = "untouched";
            reportAndExit(initInferenceRuntime(0, error), error);
        },
        testing::ExitedWithCode(0),
        "complete cpu=1 cuda=1 rocm=1\n"
        "incomplete cpu=0 cuda=0 rocm=0 folder=" + incomplete.string() + "\n"
        "GPU runtime unavailable; using CPU: GPU runtime pack is missing or incomplete: " + incomplete.string() +
            "/cuda/lib\n"
        "result=1\nbackend=1\napi=1\n"
        "status=\\[CPU fallback: GPU runtime unavailable\n"
        "GPU runtime pack is missing or incomplete: " + incomplete.string() + "/cuda/lib\\]\n"
        "error=\\[untouched\\]");
}

TEST_F(InferenceRuntimeFirstLoad, GpuRequestWithoutAnyGpuFolderUsesTheCpuBuild)
{
    // HOME is removed in the child only, so the parent keeps its own. With neither a configured
    // folder nor HOME there is no place to search, and the reason differs from that of an
    // incomplete pack.
    EXPECT_EXIT(
        {
            unsetenv("HOME");
            configureInferenceRuntime(kStage, "", BackendCuda);
            std::fprintf(stderr, "folder=[%s]\n", gpuRuntimeDirectory().c_str());
            std::string error = "untouched";
            reportAndExit(initInferenceRuntime(0, error), error);
        },
        testing::ExitedWithCode(0),
        "folder=\\[\\]\n"
        "GPU runtime unavailable; using CPU: GPU runtime directory is unavailable\\.\n"
        "result=1\nbackend=1\napi=1\n"
        "status=\\[CPU fallback: GPU runtime unavailable\nGPU runtime directory is unavailable\\.\\]\n"
        "error=\\[untouched\\]");
}

TEST_F(InferenceRuntimeFirstLoad, GpuFolderDefaultsToTheHomeFolder)
{
    // Only the folder is asked for and no runtime is loaded, so the child prints its one line and
    // leaves without the usual report.
    EXPECT_EXIT(
        {
            setenv("HOME", "/home/stelvano-test", 1);
            configureInferenceRuntime(kStage, "", BackendCpu);
            std::fprintf(stderr, "folder=[%s]\n", gpuRuntimeDirectory().c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "folder=\\[/home/stelvano-test/\\.Stelvano/Runtimes\\]\n");
}

TEST_F(GpuPackFirstLoad, RocmPackPointsMiopenAtItsDatabaseUnlessOneIsSet)
{
    model_test::makeStandInGpuPack(packs, "rocm");
    const fs::path database = packs / "rocm/share/miopen/db";
    fs::create_directories(database);
    struct Case {
        const char* preset;  // null: unset
        std::string expected;
    };
    // The first row expects the loader to fill in the pack's own database folder; the second
    // expects a value set beforehand to survive the load.
    const Case cases[] = {{nullptr, database.string()}, {"/opt/miopen-db", "/opt/miopen-db"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset ? c.preset : "(unset)");
        EXPECT_EXIT(
            {
                if (c.preset) {
                    setenv("MIOPEN_SYSTEM_DB_PATH", c.preset, 1);
                } else {
                    // A value inherited from the shell that started the tests would pass for a
                    // preset one and hide the default under test.
                    unsetenv("MIOPEN_SYSTEM_DB_PATH");
                }
                configureInferenceRuntime(kStage, packs, BackendRocm);
                std::string error;
                const bool result = initInferenceRuntime(0, error);
                const char* value = std::getenv("MIOPEN_SYSTEM_DB_PATH");
                std::fprintf(stderr, "miopen=[%s]\n", value ? value : "(unset)");
                reportAndExit(result, error);
            },
            testing::ExitedWithCode(0),
            "miopen=\\[" + c.expected + "\\]\nresult=1\nbackend=3\napi=1\nstatus=\\[ROCm runtime 1\\.22\\.[0-9]+\\]");
    }
}

TEST_F(GpuPackFirstLoad, RocmPackWithoutADatabaseStillLoads)
{
    model_test::makeStandInGpuPack(packs, "rocm");
    // The variable must stay unset when the pack has no database folder, not point at a folder
    // that does not exist. The parentheses in the pattern are escaped because bare ones would form
    // a group and match the text without them.
    EXPECT_EXIT(
        {
            unsetenv("MIOPEN_SYSTEM_DB_PATH");
            configureInferenceRuntime(kStage, packs, BackendRocm);
            std::string error;
            const bool result = initInferenceRuntime(0, error);
            std::fprintf(stderr, "miopen=[%s]\n", std::getenv("MIOPEN_SYSTEM_DB_PATH") ? "set" : "(unset)");
            reportAndExit(result, error);
        },
        testing::ExitedWithCode(0),
        "miopen=\\[\\(unset\\)\\]\nresult=1\nbackend=3\napi=1\nstatus=\\[ROCm runtime 1\\.22\\.[0-9]+\\]");
}

}  // namespace
