/*
 * Lets calibration code run against files, variables and log messages that the test itself
 * controls. A test writes its input under a ScratchFolder or into an Environment handed over
 * through lookupIn, calls the code, and then checks the outcome with SdlLogCapture and
 * expectSameCalibration. The folder and the log capture undo their effects in their destructors,
 * so their scope decides how long they apply. The lookup only borrows its map, which therefore has
 * to outlive it.
 */
#pragma once
// Shared pieces of the calibration tests: a scratch folder per test, SDL's
// developer log captured, an environment given as a map, and a whole-record
// comparison of NativeCalibration.

#include "render/calibration_search.h"
#include "render/native_calibration.h"
#include "tests/file_helpers.h"

#include <SDL3/SDL_log.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace calibration_test {

namespace fs = std::filesystem;

// The record the built-in Looking Glass Go document gives a Go panel named `source`.
inline NativeCalibration goFallback(const std::string& source)
{
    // Fields not set below keep the defaults of NativeCalibration and are part of the expected
    // record too. The 66 views fill the 11 x 6 quilt grid, and a built-in record counts as loaded
    // as well.
    NativeCalibration c;
    c.source = source;
    c.isLookingGlassGo = 1;
    c.pitch = 80.74475016919882f;
    c.slope = -6.6587766801719095f;
    c.center = 0.47708486403293315f;
    c.viewCone = 54.0f;
    c.dpi = 491.0f;
    c.screenWidth = 1440;
    c.screenHeight = 2560;
    c.views = 66;
    c.quiltColumns = 11.0f;
    c.quiltRows = 6.0f;
    c.loaded = 1;
    c.builtIn = 1;
    return c;
}

// An empty folder named after the running test, removed afterwards.
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        // There is a current test only while one is running, so a ScratchFolder must be created
        // inside a test, not as a global.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process ID keeps test programs running at the same time apart. Within one test the
        // path is the same each time, so only one ScratchFolder may live at once: a second would
        // empty the first.
        path = fs::temp_directory_path() / ("stelvano-calibration-" + std::to_string(::getpid()) + "-" +
                                            info->test_suite_name() + "-" + info->name());
        std::error_code ignored;
        // Clears what a crashed earlier run may have left under the same name. The call after it
        // has no error code, so failing to create the folder throws and fails the test.
        fs::remove_all(path, ignored);
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // A test may have taken permissions away from the folder, and without them its content
        // could not be listed or deleted. Errors are ignored because a destructor must not throw.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    // A copy would delete the folder while the original still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes `content` at `relative`, creating the folders on the way.
    fs::path write(const fs::path& relative, const std::string& content) const
    {
        // The path has to be relative: joining an absolute one would replace the scratch folder
        // and write outside it.
        const fs::path file = path / relative;
        fs::create_directories(file.parent_path());
        writeFile(file, content);
        return file;
    }
};

// Every SDL log message written while it lives.
class SdlLogCapture {
public:
    // SDL keeps the raw `this` pointer, so the object must stay where it is, hence no copies.
    // Messages go to `lines` in place of the usual output.
    SdlLogCapture() { SDL_SetLogOutputFunction(&SdlLogCapture::capture, this); }
    // Puts back SDL's default output, not the function set before, so captures cannot be nested.
    ~SdlLogCapture() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }
    SdlLogCapture(const SdlLogCapture&) = delete;
    SdlLogCapture& operator=(const SdlLogCapture&) = delete;

    bool has(const std::string& text) const { return count(text) > 0; }
    int count(const std::string& text) const
    {
        int n = 0;
        // Adds 0 or 1 per message: a message holding the text twice counts once, and an empty text
        // matches each message.
        for (const std::string& line : lines) n += line.find(text) != std::string::npos;
        return n;
    }
    void clear() { lines.clear(); }

    std::vector<std::string> lines;

private:
    // Static because SDL takes a plain function pointer; the object comes back through the user
    // data. The text is copied into a string, so it outlasts the call.
    static void capture(void* self, int, SDL_LogPriority, const char* message)
    {
        static_cast<SdlLogCapture*>(self)->lines.push_back(message);
    }
};

using Environment = std::map<std::string, std::string>;

inline EnvironmentLookup lookupIn(const Environment& environment)
{
    // Captures the map by reference and returns pointers into its strings, so a temporary map must
    // not be passed. An absent name gives null, while a variable set to nothing gives an empty
    // string; the two stay distinct.
    return [&environment](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    };
}

// Compares every field, each reported by name.
inline void expectSameCalibration(const NativeCalibration& actual, const NativeCalibration& expected)
{
// Macros, so that #field can put the field's name into the failure message. A field added to
// NativeCalibration needs its own line below, or differences in it go unnoticed.
#define STELVANO_EXPECT_FIELD(field) EXPECT_EQ(actual.field, expected.field) << #field
#define STELVANO_EXPECT_FLOAT_FIELD(field) EXPECT_FLOAT_EQ(actual.field, expected.field) << #field
// The cast makes flags print as numbers, even if they are stored in a character-sized type.
#define STELVANO_EXPECT_FLAG(field) EXPECT_EQ(int(actual.field), int(expected.field)) << #field
    STELVANO_EXPECT_FIELD(source);
    STELVANO_EXPECT_FLAG(isCubeVi);
    STELVANO_EXPECT_FLAG(isLookingGlassGo);
    STELVANO_EXPECT_FLOAT_FIELD(interval);
    STELVANO_EXPECT_FLOAT_FIELD(obliquity);
    STELVANO_EXPECT_FLOAT_FIELD(deviation);
    STELVANO_EXPECT_FLOAT_FIELD(quiltColumns);
    STELVANO_EXPECT_FLOAT_FIELD(quiltRows);
    STELVANO_EXPECT_FIELD(views);
    STELVANO_EXPECT_FLOAT_FIELD(pitch);
    STELVANO_EXPECT_FLOAT_FIELD(slope);
    STELVANO_EXPECT_FLOAT_FIELD(center);
    STELVANO_EXPECT_FLOAT_FIELD(dpi);
    STELVANO_EXPECT_FIELD(screenWidth);
    STELVANO_EXPECT_FIELD(screenHeight);
    STELVANO_EXPECT_FLOAT_FIELD(viewCone);
    STELVANO_EXPECT_FLOAT_FIELD(subpixel);
    STELVANO_EXPECT_FLAG(invert);
    STELVANO_EXPECT_FLAG(flipX);
    STELVANO_EXPECT_FLAG(flipY);
    STELVANO_EXPECT_FLAG(flipSubpixel);
    STELVANO_EXPECT_FLAG(loaded);
    STELVANO_EXPECT_FLAG(builtIn);
#undef STELVANO_EXPECT_FIELD
#undef STELVANO_EXPECT_FLOAT_FIELD
#undef STELVANO_EXPECT_FLAG
}

}  // namespace calibration_test
