// Extraction of the model from its archive: real deflated archives and
// hand-built ones whose records lie, are unsafe or unsupported.
#include "depth/model_download.h"

#include "file_helpers.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using ziptest::StoredEntry;

namespace {

// Each test writes an archive to `zip`, runs extractModelFromZip on it through the fixture's
// extract(), and checks the return value, the exact error text and often what is left on disk. The
// two texts here separate two kinds of failure: an entry refused for its name or its record, after
// which no output exists, and one that fails while its bytes are being written or checked. A
// missing entry, an archive that cannot be opened and a cancel each have a text of their own.
constexpr char unsafeText[] = "Model ZIP contains an unsafe or unsupported model file.";
constexpr char integrityText[] = "Model ZIP failed extraction or its integrity check.";

class ModelZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep processes and tests apart that run at the same
        // time. The removal below clears what an earlier process with the same id may have left.
        folder = fs::temp_directory_path() /
                 ("stelvano-zip-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // The archive and the output sit one level down, so that an entry written to
        // "../model.onnx" would land in `folder`, where a test can see it and TearDown removes it.
        fs::create_directories(folder / "inner");
        zip = folder / "inner" / "archive.zip";
        out = folder / "inner" / "model.onnx.download";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Reads `zip` and `out` at the time of the call, so a test can point `out` elsewhere first.
    bool extract(const std::string& entryName, std::string& error, ModelDownloadProgress* progress = nullptr)
    {
        return extractModelFromZip(zip, out, entryName, progress, error);
    }

    fs::path folder;
    fs::path zip;
    fs::path out;
};

TEST_F(ModelZip, ExtractsTheNamedEntryOfADeflatedArchive)
{
    const std::string model = ziptest::noiseBytes(200000, 1) + std::string(100000, 'z');  // several blocks
    // The wanted entry stands between two others, so taking the first or the last one would fail
    // the comparison.
    ASSERT_TRUE(ziptest::writeDeflatedZip(zip, {{"other.onnx", "not this"}, {"model.onnx", model}, {"b", "x"}}));
    std::string error;
    ASSERT_TRUE(extract("model.onnx", error)) << error;
    EXPECT_EQ(readFile(out), model);
    // Only the named entry is written: the folder holds the archive and the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "inner"), fs::directory_iterator()), 2);
}

TEST_F(ModelZip, ExtractsAStoredEntry)
{
    writeFile(zip, ziptest::buildStoredZip({{.name = "model.onnx", .data = "stored model bytes"}}));
    std::string error;
    ASSERT_TRUE(extract("model.onnx", error)) << error;
    EXPECT_EQ(readFile(out), "stored model bytes");
}

TEST_F(ModelZip, NameMatchesExactly)
{
    // One name differs only in case, the other only by its folder; neither may count as
    // model.onnx.
    writeFile(zip,
              ziptest::buildStoredZip({{.name = "Model.onnx", .data = "x"}, {.name = "sub/model.onnx", .data = "y"}}));
    std::string error;
    EXPECT_FALSE(extract("model.onnx", error));
    EXPECT_EQ(error, "Model ZIP does not contain model.onnx.");
    EXPECT_FALSE(fs::exists(out));
}

// Names that could reach outside the output's folder are refused before the
// archive is even searched, whatever the archive holds.
TEST_F(ModelZip, RefusesUnsafeEntryNames)
{
    const char* names[] = {"../model.onnx", "../../etc/model.onnx", "/tmp/model.onnx", "sub/../model.onnx",
                           "..\\model.onnx", "sub/model.onnx",      "",                ".."};
    // Every name is really in the archive, so a refusal cannot come from a failed search, which
    // has a different error text.
    std::vector<StoredEntry> entries;
    for (const char* name : names) {
        entries.push_back({.name = name, .data = "escaped"});
    }
    writeFile(zip, ziptest::buildStoredZip(entries));
    for (const char* name : names) {
        std::string error;
        EXPECT_FALSE(extract(name, error)) << name;
        EXPECT_EQ(error, unsafeText) << name;
    }
    EXPECT_FALSE(fs::exists(out));
    // This is where "../model.onnx" would end up, seen from the output's folder.
    EXPECT_FALSE(fs::exists(folder / "model.onnx"));
}

TEST_F(ModelZip, RefusesUnsupportedEntries)
{
    struct Case {
        const char* what;
        StoredEntry entry;
    };
    const std::string data = "model bytes";
    // In a ZIP record a high byte of 3 in versionMadeBy means Unix, and the upper 16 bits of the
    // attributes are then the file mode: 0xA1FF is octal 120777, a symbolic link. Bit 0 of the
    // flags marks encryption. The last size is 8 GiB plus one byte.
    const Case cases[] = {
        {"symbolic link", {.name = "model.onnx", .data = "/etc/passwd", .versionMadeBy = 0x031E,
                           .externalAttributes = 0xA1FFu << 16}},
        {"encrypted", {.name = "model.onnx", .data = data, .flags = 1}},
        {"bzip2 method", {.name = "model.onnx", .data = data, .method = 12}},
        {"empty", {.name = "model.onnx", .data = ""}},
        {"declared above 8 GiB", {.name = "model.onnx", .data = data, .declaredSize = (uint64_t{1} << 33) + 1}},
    };
    for (const Case& c : cases) {
        writeFile(zip, ziptest::buildStoredZip({c.entry}));
        std::string error;
        EXPECT_FALSE(extract("model.onnx", error)) << c.what;
        EXPECT_EQ(error, unsafeText) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
    // A Unix regular file's attributes are fine.
    writeFile(zip, ziptest::buildStoredZip({{.name = "model.onnx", .data = data, .versionMadeBy = 0x031E,
                                             .externalAttributes = 0x81A4u << 16}}));
    std::string error;
    // 0x81A4 is octal 100644, a regular file. The versionMadeBy equals that of the symbolic link
    // above, so only the mode separates the accepted entry from the refused one.
    EXPECT_TRUE(extract("model.onnx", error)) << error;
}

TEST_F(ModelZip, RefusesDataThatDisagreesWithItsRecord)
{
    struct Case {
        const char* what;
        StoredEntry entry;
    };
    const std::string data = ziptest::noiseBytes(5000, 2);
    // The first record has one bit of the right checksum flipped; the second declares 4990 bytes
    // for 5000.
    const Case cases[] = {
        {"wrong CRC", {.name = "model.onnx", .data = data, .crc = ziptest::crc32Of(data) ^ 1}},
        {"more bytes than declared", {.name = "model.onnx", .data = data, .declaredSize = data.size() - 10}},
    };
    for (const Case& c : cases) {
        writeFile(zip, ziptest::buildStoredZip({c.entry}));
        std::string error;
        EXPECT_FALSE(extract("model.onnx", error)) << c.what;
        EXPECT_EQ(error, integrityText) << c.what;
    }
}

TEST_F(ModelZip, CorruptOrMissingArchive)
{
    std::string error;
    EXPECT_FALSE(extract("model.onnx", error));
    EXPECT_EQ(error, "Could not open downloaded model ZIP.");
    // The hex escape \x04 ends at the space; a hex digit directly after it would become part of
    // the escape.
    writeFile(zip, "PK\x03\x04 this is no archive");
    EXPECT_FALSE(extract("model.onnx", error));
    EXPECT_EQ(error, "Could not open downloaded model ZIP.");
}

TEST_F(ModelZip, OutputThatCannotBeCreated)
{
    writeFile(zip, ziptest::buildStoredZip({{.name = "model.onnx", .data = "x"}}));
    // The archive is good, so the failure comes from the output's missing parent folder, which
    // extraction is expected not to create.
    out = folder / "missing-folder" / "model.onnx.download";
    std::string error;
    EXPECT_FALSE(extract("model.onnx", error));
    EXPECT_EQ(error, integrityText);
}

TEST_F(ModelZip, CancelStopsBeforeTheNextBlock)
{
    ASSERT_TRUE(ziptest::writeDeflatedZip(zip, {{"model.onnx", ziptest::noiseBytes(300000, 3)}}));
    ModelDownloadProgress progress;
    progress.cancel = true;
    std::string error;
    EXPECT_FALSE(extract("model.onnx", error, &progress));
    EXPECT_EQ(error, "Model download cancelled.");
    // file_size throws if there is no file, so this also requires that the output was created
    // before the cancel took effect.
    EXPECT_LT(fs::file_size(out), 300000u);  // the partial output is the caller's to remove
}

}  // namespace
