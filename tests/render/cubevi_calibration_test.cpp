/*
 * Covers the way from a vendor's calibration file to CubeViOptics: finding the file, reading it
 * within a size limit and parsing its JSON. The parser tests pass text straight from memory, the
 * file tests write into a ScratchFolder, and the search tests lay out vendor files there and
 * present the folder as APPDATA. A refusal has to give a reason and leave the caller's optics as
 * they were, while success has to leave the error empty. To prove this, the table tests start from
 * marker values and compare the optics after refusals as well.
 */
#include "render/cubevi_calibration.h"

#include "tests/render/calibration_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace calibration_test;

// The parser uses one message for a value that is absent, of the wrong type or out of range, so
// these rows cannot tell the causes apart except by their input.
constexpr const char* badOptics = "missing or out-of-range CubeVi optical parameters";

// `optics` counts only in accepted rows; refused rows leave it at its default and are compared
// with the marker values instead.
struct ParseCase {
    const char* name;
    std::string text;
    const char* error;  // "" when accepted
    CubeViOptics optics{};
};

bool parse(const std::string& text, CubeViOptics& optics, std::string& error)
{
    // Passes the length along with the bytes, so the parser need not look for a terminator.
    return readCubeViCalibration(text.size(), reinterpret_cast<const uint8_t*>(text.data()), optics, error);
}

TEST(CubeViCalibration, ParserTable)
{
    // A `config` member, even null or a number, stops the root members from being used, and a
    // string there has its own error. Among alternative names the first that holds a number wins:
    // "x" is passed over, so line_number 5 beats LineNumber 6. Limits are inclusive: an interval
    // of 0.001 or 100000 passes, while 0.0009 and 100000.5 are refused.
    const ParseCase cases[] = {
        {"config object", R"({"config": {"lineNumber": 19.5, "obliquity": 0.125, "deviation": 11.25}})", "",
         {19.5f, 0.125f, 11.25f}},
        {"root members", R"({"lineNumber": 19.5, "obliquity": 0.125, "deviation": 11.25})", "", {19.5f, 0.125f, 11.25f}},
        {"config wins over the root",
         R"({"lineNumber": 1, "obliquity": 2, "deviation": 3,)"
         R"( "config": {"lineNumber": 19.5, "obliquity": 0.125, "deviation": 11.25}})",
         "", {19.5f, 0.125f, 11.25f}},
        {"config does not fall back to the root",
         R"({"lineNumber": 1, "obliquity": 2, "deviation": 3, "config": {"lineNumber": 19.5}})", badOptics},
        {"alternative names", R"({"line_number": 4, "Obliquity": -5, "Deviation": 6})", "", {4.0f, -5.0f, 6.0f}},
        {"spaced name", R"({"line number": 4, "obliquity": 0, "deviation": 0})", "", {4.0f, 0.0f, 0.0f}},
        {"capitalised name", R"({"LineNumber": 4, "obliquity": 0, "deviation": 0})", "", {4.0f, 0.0f, 0.0f}},
        {"first name that reads wins", R"({"lineNumber": "x", "line_number": 5, "LineNumber": 6, "obliquity": 0,)"
                                       R"( "deviation": 0})",
         "", {5.0f, 0.0f, 0.0f}},
        {"wrapped interval", R"({"lineNumber": {"value": 19.5}, "obliquity": 0, "deviation": 0})", "", {19.5f, 0, 0}},
        {"numeric string refused", R"({"lineNumber": "19.5", "obliquity": 0, "deviation": 0})", badOptics},
        {"boolean refused", R"({"lineNumber": 19.5, "obliquity": true, "deviation": 0})", badOptics},
        {"wrapped without value refused", R"({"lineNumber": {"v": 19.5}, "obliquity": 0, "deviation": 0})", badOptics},
        {"deviation missing", R"({"lineNumber": 19.5, "obliquity": 0})", badOptics},
        {"interval 0.001 accepted", R"({"lineNumber": 0.001, "obliquity": 0, "deviation": 0})", "", {0.001f, 0, 0}},
        {"interval 0.0009 refused", R"({"lineNumber": 0.0009, "obliquity": 0, "deviation": 0})", badOptics},
        {"interval 100000 accepted", R"({"lineNumber": 100000, "obliquity": 0, "deviation": 0})", "", {100000.0f, 0, 0}},
        {"interval 100000.5 refused", R"({"lineNumber": 100000.5, "obliquity": 0, "deviation": 0})", badOptics},
        {"obliquity -100 accepted", R"({"lineNumber": 1, "obliquity": -100, "deviation": 0})", "", {1.0f, -100.0f, 0}},
        {"obliquity -100.5 refused", R"({"lineNumber": 1, "obliquity": -100.5, "deviation": 0})", badOptics},
        {"deviation -100000 accepted", R"({"lineNumber": 1, "obliquity": 0, "deviation": -100000})", "",
         {1.0f, 0, -100000.0f}},
        {"deviation 100001 refused", R"({"lineNumber": 1, "obliquity": 0, "deviation": 100001})", badOptics},
        {"beyond float range refused", R"({"lineNumber": 1e39, "obliquity": 0, "deviation": 0})", badOptics},
        {"config string refused", R"({"lineNumber": 19.5, "obliquity": 0, "deviation": 0, "config": "U2FsdGVk"})",
         "encrypted CubeVi calibration is currently supported on Windows; use decoded JSON"},
        {"config number", R"({"lineNumber": 19.5, "obliquity": 0, "deviation": 0, "config": 1})", badOptics},
        {"config null", R"({"lineNumber": 19.5, "obliquity": 0, "deviation": 0, "config": null})", badOptics},
        {"config array", R"({"config": [19.5, 0, 0]})", badOptics},
        {"byte-order mark", "\xEF\xBB\xBF{\"lineNumber\": 2, \"obliquity\": 0, \"deviation\": 0}", "", {2.0f, 0, 0}},
        {"trailing garbage", R"({"lineNumber": 2, "obliquity": 0, "deviation": 0},)", "invalid calibration JSON"},
        {"NaN", R"({"lineNumber": NaN, "obliquity": 0, "deviation": 0})", "invalid calibration JSON"},
        {"root array", R"([{"lineNumber": 2, "obliquity": 0, "deviation": 0}])", "invalid calibration JSON"},
        {"not JSON", "lineNumber=2", "invalid calibration JSON"},
    };
    for (const ParseCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Three different negative markers, so that a refusal that writes or swaps even one value
        // is noticed.
        const CubeViOptics untouched{-1.0f, -2.0f, -3.0f};
        CubeViOptics optics = untouched;
        // Starts non-empty to show that success clears an old message and does not merely leave
        // the string alone.
        std::string error = "stale";
        const bool accepted = parse(test.text, optics, error);
        EXPECT_EQ(error, test.error);
        // The return value and the error text must agree: accepted exactly when the error is
        // empty.
        EXPECT_EQ(accepted, std::string(test.error).empty());
        const CubeViOptics& expected = accepted ? test.optics : untouched;
        EXPECT_FLOAT_EQ(optics.interval, expected.interval);
        EXPECT_FLOAT_EQ(optics.obliquity, expected.obliquity);
        EXPECT_FLOAT_EQ(optics.deviation, expected.deviation);
    }
}

TEST(CubeViCalibration, ParserRefusesEmptyAndOversizedInput)
{
    std::string error;
    CubeViOptics optics;
    // The pointer leads to real text, but the length is 0, and the length decides.
    EXPECT_FALSE(readCubeViCalibration(0, reinterpret_cast<const uint8_t*>("{}"), optics, error));
    EXPECT_EQ(error, "empty or oversized calibration");

    std::string large = R"({"lineNumber": 2, "obliquity": 0, "deviation": 0})";
    // JSON allows white space after the value, so padding changes the size and nothing else. 65536
    // bytes is the largest size accepted.
    large.resize(65536, ' ');
    EXPECT_TRUE(parse(large, optics, error)) << error;
    // Makes it 65537 bytes, one over the limit, with the content still valid JSON.
    large.push_back(' ');
    EXPECT_FALSE(parse(large, optics, error));
    EXPECT_EQ(error, "empty or oversized calibration");
}

TEST(CubeViCalibration, ReadsFilesWithinTheSizeLimit)
{
    ScratchFolder folder;
    const std::string valid = R"({"config": {"lineNumber": 19.5, "obliquity": 0.125, "deviation": 11.25}})";
    std::string exact = valid;
    // Padded with newlines to exactly the limit; `over` is the same text plus one byte, so size is
    // the only reason to refuse it.
    exact.resize(65536, '\n');
    std::string over = exact + "\n";

    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no such file
        const char* error;
    };
    // An empty string creates a file of 0 bytes, whereas nullopt creates none; both end in the
    // same message. The "invalid" row gets the parser's message, which shows that the file passed
    // the size check first.
    const Case cases[] = {
        {"valid", valid, ""},
        {"exactly 65536 bytes", exact, ""},
        {"65537 bytes", over, "calibration file is missing, empty or oversized"},
        {"empty", std::string(), "calibration file is missing, empty or oversized"},
        {"missing", std::nullopt, "calibration file is missing, empty or oversized"},
        {"invalid", std::string("{"), "invalid calibration JSON"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each row has its own file name, so the missing file cannot be one that an earlier row
        // wrote.
        const fs::path file = folder.path / (std::string(test.name) + ".json");
        if (test.content) writeFile(file, *test.content);
        CubeViOptics optics{-1.0f, -1.0f, -1.0f};
        std::string error;
        const bool accepted = readCubeViCalibrationFile(file, optics, error);
        EXPECT_EQ(error, test.error);
        EXPECT_EQ(accepted, std::string(test.error).empty());
        // The valid rows share the same JSON, so 19.5 is the interval for each of them; after a
        // refusal the marker must remain.
        EXPECT_FLOAT_EQ(optics.interval, accepted ? 19.5f : -1.0f);
    }

    // A folder has no file size to read.
    CubeViOptics optics;
    std::string error;
    EXPECT_FALSE(readCubeViCalibrationFile(folder.path, optics, error));
    EXPECT_EQ(error, "calibration file is missing, empty or oversized");
}

// Which file the search names for a set of vendor files under APPDATA.
struct FindCase {
    const char* name;
    std::vector<const char*> files;        // relative to APPDATA
    std::optional<std::string> namedFile;  // STELVANO_NATIVE_CALIBRATION
    bool appDataSet;
    std::string expected;  // relative to APPDATA; "" for none; "=" + text for the named file itself
};

TEST(CubeViCalibration, FindsTheVendorFileInOrder)
{
    // The first existing file in the order Cubestage, OpenstageAI, 3DGallery is taken, and each
    // folder counts only with its own file name. A named file replaces the search altogether: it
    // is returned even if it does not exist, and an empty name gives no file instead of falling
    // back to the vendor folders.
    const FindCase cases[] = {
        {"Cubestage before OpenstageAI",
         {"Cubestage/deviceConfig.json", "OpenstageAI/deviceConfig.json", "3DGallery/screen_params.json"},
         std::nullopt, true, "Cubestage/deviceConfig.json"},
        {"OpenstageAI before 3DGallery", {"OpenstageAI/deviceConfig.json", "3DGallery/screen_params.json"}, std::nullopt,
         true, "OpenstageAI/deviceConfig.json"},
        {"3DGallery last", {"3DGallery/screen_params.json"}, std::nullopt, true, "3DGallery/screen_params.json"},
        {"screen_params only in 3DGallery",
         {"Cubestage/screen_params.json", "OpenstageAI/screen_params.json", "3DGallery/deviceConfig.json"},
         std::nullopt, true, ""},
        {"no APPDATA", {"Cubestage/deviceConfig.json"}, std::nullopt, false, ""},
        {"named file wins without an existence test", {"Cubestage/deviceConfig.json"}, "/nowhere/cubevi.json", true,
         "=/nowhere/cubevi.json"},
        {"empty named file names none", {"Cubestage/deviceConfig.json"}, "", true, ""},
    };
    for (const FindCase& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        // "{}" holds no usable optics, but the search picks a file by its place and does not parse
        // it.
        for (const char* file : test.files) folder.write(file, "{}");
        CalibrationSearchPaths paths;
        paths.namedFile = test.namedFile;
        // Left unset otherwise, which stands for an environment without APPDATA, although the
        // files are there.
        if (test.appDataSet) paths.appData = folder.path;
        fs::path expected;
        if (!test.expected.empty()) {
            // A leading "=" marks a path to be compared as it stands, so "=/nowhere/cubevi.json"
            // expects /nowhere/cubevi.json. Other texts are joined to the scratch folder, and an
            // empty one leaves `expected` an empty path, the answer for no file.
            expected = test.expected[0] == '=' ? fs::path(test.expected.substr(1)) : folder.path / test.expected;
        }
        EXPECT_EQ(findCubeViCalibrationFile(paths), expected);
    }

    // A folder in the place of the first file is passed over.
    ScratchFolder folder;
    // The path exists but is a directory, so a bare existence test would stop here; the search has
    // to go on to the next vendor.
    fs::create_directories(folder.path / "Cubestage" / "deviceConfig.json");
    folder.write("OpenstageAI/deviceConfig.json", "{}");
    CalibrationSearchPaths paths;
    paths.appData = folder.path;
    EXPECT_EQ(findCubeViCalibrationFile(paths), folder.path / "OpenstageAI" / "deviceConfig.json");
}

}  // namespace
