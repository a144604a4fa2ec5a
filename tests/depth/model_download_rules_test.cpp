// The rules of a model download that need no server: the companion checksum
// line, the ETag size hint, entry-name safety, archive names, the catalog
// parser and the catalog built into the program, and SHA-256 of files.
#include "depth/model_catalog.h"
#include "depth/model_download.h"

#include "file_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// As long as a SHA-256 digest in hexadecimal, and made of a valid lowercase digit, so the rows
// below fail only for the fault each one introduces.
const std::string digest(64, 'a');

// The whole content must be the digest, two spaces, the name and one line end. For this name that
// is 64 + 2 + 16 + 1 = 83 bytes with LF, or 84 with CRLF. A content without its line end is
// refused, as a file cut short would be.
TEST(ChecksumFile, OnlyTheExactSha256sumLineMatches)
{
    const std::string name = "DA2-BASE-644.zip";
    struct Case {
        std::string content;
        bool matches;
        const char* what;
    };
    std::string upper = digest;
    // The changed digest still has the same value as a number, so its refusal shows that the
    // comparison goes by characters.
    upper[0] = 'A';
    const Case cases[] = {
        {digest + "  " + name + "\n", true, "LF line end"},
        {digest + "  " + name + "\r\n", true, "CRLF line end"},
        {digest + "  " + name, false, "no line end"},
        {upper + "  " + name + "\n", false, "uppercase digit"},
        {digest + " " + name + "\n", false, "one space"},
        {digest + " *" + name + "\n", false, "binary-mode marker"},
        {digest + "  " + name + "\n\n", false, "trailing blank line"},
        {digest + "  " + name + "\n" + digest + "  other.zip\n", false, "extra line"},
        {digest + "  " + name + " \n", false, "trailing space"},
        {digest + "  " + name + "\r", false, "lone CR"},
        {digest + "  " + name + "\n\r", false, "LF then CR"},
        {digest + "  DA2-BASE-644.ZIP\n", false, "archive name in other case"},
        {digest + "  other.zip\n", false, "other archive"},
        {std::string(64, 'b') + "  " + name + "\n", false, "other digest"},
        {digest.substr(1) + "  " + name + "\n", false, "digest one digit short"},
        {"", false, "empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checksumFileMatches(c.content, digest, name), c.matches) << c.what;
    }
}

// The size is the hexadecimal number between W/" and the hyphen, and it counts only if the tag
// ends in ;gz". For 1a2b that is 4096 + 2560 + 32 + 11 = 6699. The header's name may be in either
// case, but the W and the gz may not vary.
TEST(WeakEtag, SizeHintFromHexFieldOfGzipTag)
{
    struct Case {
        const char* line;
        bool taken;
        uint64_t size;
    };
    const Case cases[] = {
        {"ETag: W/\"1a2b-xyz;gz\"\r\n", true, 0x1a2b},
        {"etag: W/\"1A2B-xyz;gz\"\r\n", true, 0x1a2b},
        {"ETAG:\t \tW/\"00ff-1;gz\"\r\n", true, 0xff},
        {"ETag:W/\"ffffffffffffffff-x;gz\"", true, UINT64_MAX},
        {"ETag: W/\"0000000000000000001-x;gz\"", true, 1},  // leading zeros do not count
        {"ETag: W/\"10000000000000000-x;gz\"", false, 0},   // 65 significant bits
        {"ETag: W/\"1a2b-xyz\"\r\n", false, 0},             // not the gzip form
        {"ETag: W/\"1a2b-xyz;GZ\"\r\n", false, 0},
        {"ETag: \"1a2b-xyz;gz\"\r\n", false, 0},            // strong tag
        {"ETag: w/\"1a2b-xyz;gz\"\r\n", false, 0},          // the W is capital
        {"ETag: W/\"0-xyz;gz\"\r\n", false, 0},             // zero
        {"ETag: W/\"000-xyz;gz\"\r\n", false, 0},
        {"ETag: W/\"1g2b-xyz;gz\"\r\n", false, 0},          // not hexadecimal
        {"ETag: W/\"-1a2b;gz\"\r\n", false, 0},             // empty number
        {"ETag: W/\"1a2b;gz\"\r\n", false, 0},              // no hyphen before the end
        {"ETag: W/\"\r\n", false, 0},
        {"ETags: W/\"1a2b-xyz;gz\"\r\n", false, 0},         // other header
        {"Content-Length: 12\r\n", false, 0},
        {"ETag", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 7, so a call that refuses the line but still writes to size is caught.
        uint64_t size = 7;
        EXPECT_EQ(weakEtagSizeHint(c.line, size), c.taken) << c.line;
        EXPECT_EQ(size, c.taken ? c.size : 7u) << c.line;
    }
}

// libcurl aborts a transfer when a header callback returns anything but the number of bytes it was
// given. Lines without a usable hint must therefore be accepted in full too, and they leave the
// total of 99 as it was.
TEST(WeakEtag, HeaderCallbackSetsTotalAndAcceptsEveryLine)
{
    struct Case {
        std::string line;
        uint64_t totalAfter;
    };
    const Case cases[] = {
        {"ETag: W/\"1a2b-xyz;gz\"\r\n", 6699},
        {"ETag: W/\"1a2b-xyz\"\r\n", 99},
        {"ETag: W/\"0-xyz;gz\"\r\n", 99},
        {"HTTP/1.1 200 OK\r\n", 99},
    };
    for (const Case& c : cases) {
        ModelDownloadProgress progress;
        progress.totalBytes = 99;
        // The callback wants a buffer it could write to, and the table is const, so each line is
        // copied first.
        std::string line = c.line;
        EXPECT_EQ(onTransferHeader(line.data(), 1, line.size(), &progress), line.size()) << c.line;
        EXPECT_EQ(progress.totalBytes.load(), c.totalAfter) << c.line;
    }
}

TEST(TransferCallbacks, ProgressReportsAndCancels)
{
    ModelDownloadProgress progress;
    // The arguments after the pointer are total and current bytes of the download, then the same
    // two for the upload. Returning 0 lets the transfer go on; any other value makes libcurl abort
    // it.
    EXPECT_EQ(onTransferProgress(&progress, 1000, 10, 0, 0), 0);
    EXPECT_EQ(progress.totalBytes.load(), 1000u);
    EXPECT_EQ(progress.downloadedBytes.load(), 10u);
    // An unknown total keeps the one known (for instance from the ETag).
    EXPECT_EQ(onTransferProgress(&progress, 0, 20, 0, 0), 0);
    EXPECT_EQ(progress.totalBytes.load(), 1000u);
    EXPECT_EQ(progress.downloadedBytes.load(), 20u);
    // A negative count is stored as 0. Converted directly to the unsigned counter, -5 would become
    // a number close to the largest one it can hold.
    EXPECT_EQ(onTransferProgress(&progress, -1, -5, 0, 0), 0);
    EXPECT_EQ(progress.downloadedBytes.load(), 0u);
    // Cancelling works through the return value: the flag is noticed at the next progress call,
    // which then answers 1.
    progress.cancel = true;
    EXPECT_EQ(onTransferProgress(&progress, 1000, 30, 0, 0), 1);
}

TEST(TransferCallbacks, WriteStopsAtTheLimit)
{
    const fs::path file = fs::temp_directory_path() / ("stelvano-sink-" + std::to_string(getpid()));
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The fields are the open file, the bytes written so far and the limit, here 10.
    TransferSink sink{out, 0, 10};
    char data[] = "0123456789ABCDEF";
    // The callback returns the number of bytes it took. libcurl treats a smaller number as a write
    // error and ends the transfer, so 0 is how the sink refuses a block.
    EXPECT_EQ(onTransferWrite(data, 1, 6, &sink), 6u);
    // Two items of two bytes bring the count from 6 to 10. Reaching the limit is allowed; the
    // single byte on the next line would make 11 and is refused.
    EXPECT_EQ(onTransferWrite(data + 6, 2, 2, &sink), 4u);  // exactly up to the limit
    EXPECT_EQ(onTransferWrite(data + 10, 1, 1, &sink), 0u);
    // Three times half of SIZE_MAX does not fit in size_t. The block has to be refused before
    // anything is read from data, which holds far fewer bytes than the sizes claim.
    EXPECT_EQ(onTransferWrite(data, SIZE_MAX / 2, 3, &sink), 0u);  // product overflows
    EXPECT_EQ(sink.written, 10u);
    // The bytes may still sit in the stream's buffer, so the file is closed before its content is
    // compared.
    std::fclose(out);
    EXPECT_EQ(readFile(file), "0123456789");
    fs::remove(file);
}

// A bare name cannot lead out of the folder it is joined to. Both kinds of slash are refused,
// although a backslash is an ordinary character on Linux, and so are a colon, a control character
// and two points in a row, as in model..onnx.
TEST(EntryName, OnlyBareFileNamesAreSafe)
{
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"DA2-SMALL-280.onnx", true},
        {"RFDN_x4.onnx", true},
        {"model.v2.onnx", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../model.onnx", false},
        {"..\\model.onnx", false},
        {"sub/model.onnx", false},
        {"sub\\model.onnx", false},
        {"/abs/model.onnx", false},
        {"/model.onnx", false},
        {"C:model.onnx", false},
        {"model..onnx", false},
        {"model.onnx/", false},
        {"model\n.onnx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSafeEntryName(c.name), c.safe) << "'" << c.name << "'";
    }
}

// Only the last extension is replaced: model.v2.onnx keeps its .v2.
TEST(ArchiveName, ExtensionBecomesZip)
{
    EXPECT_EQ(modelArchiveName("DA2-SMALL-280.onnx"), "DA2-SMALL-280.zip");
    EXPECT_EQ(modelArchiveName("RFDN_x4.onnx"), "RFDN_x4.zip");
    EXPECT_EQ(modelArchiveName("model.v2.onnx"), "model.v2.zip");
}

TEST(CatalogParser, ReadsHostCaFileAndModels)
{
    const std::string zip(64, '1');
    const std::string file(64, '2');
    // The text mixes what the parser must put up with: a comment, an empty line, leading and
    // repeated spaces, a tab between fields, both kinds of line end and a last line with none.
    const std::string text = "# comment\r\n\n  host   example.invalid:8443\n"
                             "ca-file /etc/test-ca.pem\n"
                             "model a.onnx " + zip + "\t" + file + "\r\n"
                             "model b.onnx " + file + " " + zip;
    DownloadCatalog catalog;
    std::string error;
    ASSERT_TRUE(parseDownloadCatalog(text, catalog, error)) << error;
    EXPECT_EQ(catalog.host, "example.invalid:8443");
    EXPECT_EQ(catalog.caFile, "/etc/test-ca.pem");
    ASSERT_EQ(catalog.models.size(), 2u);
    const ModelTableEntry* a = findModelEntry(catalog, "a.onnx");
    ASSERT_NE(a, nullptr);
    // The archive's digest comes first in the record and the file's second. The two differ here,
    // so reading them in the wrong order would show.
    EXPECT_EQ(a->zipDigest, zip);
    EXPECT_EQ(a->fileDigest, file);
    // The result points into the catalog's own list and not at a copy, so it is good only as long
    // as that list lives and does not change.
    EXPECT_EQ(findModelEntry(catalog, "b.onnx"), &catalog.models[1]);
    EXPECT_EQ(findModelEntry(catalog, "A.onnx"), nullptr);  // case-sensitive
    EXPECT_EQ(findModelEntry(catalog, "c.onnx"), nullptr);
}

TEST(CatalogParser, RefusesMalformedText)
{
    const std::string d(64, 'c');
    struct Case {
        std::string text;
        const char* errorPart;
    };
    const Case cases[] = {
        {"model a.onnx " + d + " " + d + "\n", "no host"},
        {"host a.invalid\nmodel a.onnx " + d + "\n", "line 2"},
        {"host a.invalid\nmodel a.onnx " + d + " " + std::string(64, 'C') + "\n", "digest"},
        {"host a.invalid\nmodel a.onnx " + d + " " + d.substr(1) + "\n", "digest"},
        {"host a.invalid\nmodel a.onnx " + d + " " + d + "\nmodel a.onnx " + d + " " + d + "\n", "twice"},
        {"host a.invalid\nmodel ../a.onnx " + d + " " + d + "\n", "bare"},
        {"host a.invalid\nmodel a.zip " + d + " " + d + "\n", "bare"},
        // Names that no archive entry may bear.
        {"host a.invalid\nmodel \x03m.onnx " + d + " " + d + "\n", "bare"},
        {"host a.invalid\nmodel m\x7f.onnx " + d + " " + d + "\n", "bare"},
        {"host a.invalid\nmodel c:m.onnx " + d + " " + d + "\n", "bare"},
        {"host https://a.invalid\n", "line 1"},
        {"host a.invalid/models\n", "line 1"},
        {"host user@a.invalid\n", "line 1"},
        {"host\n", "line 1"},
        {"host a.invalid\nserver b.invalid\n", "line 2: not a host, ca-file, model or pack record"},
    };
    for (const Case& c : cases) {
        DownloadCatalog catalog;
        // Filled in beforehand to show that a refused text leaves the caller's catalog alone, even
        // in the rows where a valid host line was read before the faulty one.
        catalog.host = "kept";
        std::string error;
        EXPECT_FALSE(parseDownloadCatalog(c.text, catalog, error)) << c.text;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(catalog.host, "kept") << c.text;
    }
}

TEST(CatalogParser, ReadsPackRecords)
{
    const std::string a(64, 'a'), b(64, 'b');
    // The rocm record comes first, so the cuda entry is found at index 1. This shows that the
    // lookup goes by kind and not by position, and that pack and model records may follow one
    // another in one text.
    const std::string text = "host packs.example.org\n"
                             "pack rocm stelvano-rocm_7.1+1.tar.gz " + b + "\r\n"
                             "pack\tcuda  c.tar.gz\t" + a + "\n"
                             "model m.onnx " + a + " " + b + "\n";
    DownloadCatalog catalog;
    std::string error;
    ASSERT_TRUE(parseDownloadCatalog(text, catalog, error)) << error;
    ASSERT_EQ(catalog.packs.size(), 2u);
    const PackTableEntry* cuda = findPackEntry(catalog, "cuda");
    ASSERT_EQ(cuda, &catalog.packs[1]);
    EXPECT_EQ(cuda->archive, "c.tar.gz");
    EXPECT_EQ(cuda->digest, a);
    const PackTableEntry* rocm = findPackEntry(catalog, "rocm");
    ASSERT_NE(rocm, nullptr);
    // Underscore, plus sign and further points are allowed in an archive name; the malformed names
    // in the next test show what is not.
    EXPECT_EQ(rocm->archive, "stelvano-rocm_7.1+1.tar.gz");
    EXPECT_EQ(rocm->digest, b);
    EXPECT_EQ(findPackEntry(catalog, "CUDA"), nullptr);
    EXPECT_EQ(catalog.models.size(), 1u);
}

TEST(CatalogParser, RefusesMalformedPackRecords)
{
    const std::string d(64, 'c');
    struct Case {
        std::string record;
        const char* errorPart;
    };
    // A record needs exactly a kind, an archive name and a digest. With a field too few or too
    // many it is not recognised as a record at all, so its message differs from that of a bad name
    // or digest.
    const Case cases[] = {
        {"pack CUDA c.tar.gz " + d, "line 2: CUDA is not a pack kind"},
        {"pack vulkan c.tar.gz " + d, "line 2: vulkan is not a pack kind"},
        {"pack cuda ../c.tar.gz " + d, "line 2: ../c.tar.gz is not a bare .tar.gz file name"},
        {"pack cuda dir/c.tar.gz " + d, "not a bare .tar.gz"},
        {"pack cuda c..tar.gz " + d, "not a bare .tar.gz"},
        {"pack cuda c.tar.gz?x=1 " + d, "not a bare .tar.gz"},
        {"pack cuda c%2F.tar.gz " + d, "not a bare .tar.gz"},
        {"pack cuda c.zip " + d, "not a bare .tar.gz"},
        {"pack cuda .tar.gz " + d, "not a bare .tar.gz"},
        {"pack cuda -c.tar.gz " + d, "not a bare .tar.gz"},
        {"pack cuda c.tar.gz " + std::string(64, 'C'), "line 2: a digest is not"},
        {"pack cuda c.tar.gz " + d.substr(1), "a digest is not"},
        {"pack cuda c.tar.gz", "line 2: not a host, ca-file, model or pack record"},
        {"pack cuda c.tar.gz " + d + " extra", "not a host, ca-file, model or pack record"},
        {"pack cuda c.tar.gz " + d + "\npack cuda d.tar.gz " + d, "line 3: the cuda pack is listed twice"},
    };
    for (const Case& c : cases) {
        DownloadCatalog catalog;
        catalog.host = "kept";
        std::string error;
        EXPECT_FALSE(parseDownloadCatalog("host a.invalid\n" + c.record + "\n", catalog, error)) << c.record;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.record << " -> " << error;
        EXPECT_EQ(catalog.host, "kept") << c.record;
    }
}

TEST(BuiltInCatalog, ListsBothGpuPacksWithPlaceholderDigests)
{
    DownloadCatalog catalog;
    std::string error;
    ASSERT_TRUE(parseDownloadCatalog(builtInModelCatalogText(), catalog, error)) << error;
    ASSERT_EQ(catalog.packs.size(), 2u);
    const PackTableEntry* cuda = findPackEntry(catalog, "cuda");
    const PackTableEntry* rocm = findPackEntry(catalog, "rocm");
    // Both pointers are used below, so a missing entry has to end the test here.
    ASSERT_TRUE(cuda && rocm);
    EXPECT_EQ(cuda->archive, "stelvano-cuda-linux-x64-ort1.22.0-cuda12-cudnn9.tar.gz");
    EXPECT_EQ(rocm->archive, "stelvano-rocm-linux-x64-ort1.22.2-rocm7.1.1.tar.gz");
    // The shipped file names no server, so neither pack can be installed.
    EXPECT_FALSE(catalogCanInstallPack(catalog, *cuda));
    EXPECT_FALSE(catalogCanInstallPack(catalog, *rocm));
    // The query by kind has to agree with the query by entry above; it looks the entry up itself.
    EXPECT_FALSE(catalogCanInstallPackKind(catalog, "cuda"));
    EXPECT_FALSE(catalogCanInstallPackKind(catalog, "rocm"));
}

TEST(Catalog, CanInstallAPackOnlyWithAServerAndARealDigest)
{
    struct Case {
        std::string host;
        std::string digest;
        bool installable;
    };
    // The digest of 63 zeros and a final 1 counts as a real one: only the digest made up wholly of
    // zeros is taken for a placeholder.
    const Case cases[] = {
        {"packs.example.org", std::string(64, 'a'), true},
        {"127.0.0.1:8443", std::string(63, '0') + "1", true},
        {"packs.example.org", std::string(64, '0'), false},
        {"packs.stelvano.invalid", std::string(64, 'a'), false},
        {"", std::string(64, 'a'), false},
    };
    for (const Case& c : cases) {
        // The initialiser fills the host, an empty CA file, no models and a single pack in that
        // order, so it must follow the order of the struct's members.
        const DownloadCatalog catalog{c.host, "", {}, {{"cuda", "c.tar.gz", c.digest}}};
        EXPECT_EQ(catalogCanInstallPack(catalog, catalog.packs[0]), c.installable) << c.host << " " << c.digest;
        // By kind: only a listed kind, exactly as spelt.
        EXPECT_EQ(catalogCanInstallPackKind(catalog, "cuda"), c.installable) << c.host << " " << c.digest;
        EXPECT_FALSE(catalogCanInstallPackKind(catalog, "rocm"));
        EXPECT_FALSE(catalogCanInstallPackKind(catalog, "CUDA"));
    }
}

// The packager's file must parse and list the models the program asks for.
TEST(BuiltInCatalog, ListsTheSevenModels)
{
    DownloadCatalog catalog;
    std::string error;
    ASSERT_TRUE(parseDownloadCatalog(builtInModelCatalogText(), catalog, error)) << error;
    // The parser refuses a text without a host, so even a catalog without a server has to name
    // one. Whether that name stands for a server is for hasDownloadServer to say.
    EXPECT_FALSE(catalog.host.empty());
    const char* names[] = {"DA2-SMALL-280.onnx", "DA2-SMALL-336.onnx", "DA2-SMALL-392.onnx", "DA2-SMALL-560.onnx",
                           "DA2-BASE-644.onnx",  "DA2-LARGE-714.onnx", "RFDN_x4.onnx"};
    // The sizes must agree before the loop below indexes both lists. The loop then compares
    // position by position, so the order of the records counts as well.
    ASSERT_EQ(catalog.models.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(catalog.models[i].fileName, names[i]);
    }
    // The four SMALL models are one model under four names.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(catalog.models[i].fileDigest, catalog.models[0].fileDigest) << names[i];
    }
    // With nothing put in its place, downloadCatalog answers with the built-in text parsed. A test
    // that replaces the catalog must therefore restore it, or this check would depend on the order
    // of the tests.
    EXPECT_EQ(downloadCatalog()->host, catalog.host);
    EXPECT_EQ(downloadCatalog()->models.size(), catalog.models.size());
}

TEST(Catalog, CanInstallOnlyWithAServerAndRealDigests)
{
    const std::string real(64, 'a');
    const std::string zero(64, '0');
    struct Case {
        std::string host;
        std::string zipDigest, fileDigest;
        bool server, installable;
    };
    // A host whose last label is invalid, a name reserved so that it never resolves, counts as no
    // server. Case, a port and a final point do not matter, while invalidated.example.org is an
    // ordinary name. The last two rows show that a server alone is not enough: both digests must
    // be real.
    const Case cases[] = {
        {"models.example.org", real, real, true, true},
        {"127.0.0.1:8443", real, real, true, true},
        {"invalidated.example.org", real, real, true, true},
        {"models.stelvano.invalid", real, real, false, false},
        {"models.stelvano.INVALID:443", real, real, false, false},
        {"models.stelvano.invalid.", real, real, false, false},
        {"invalid", real, real, false, false},
        {"", real, real, false, false},
        {"models.example.org", zero, real, true, false},
        {"models.example.org", real, zero, true, false},
    };
    for (const Case& c : cases) {
        const DownloadCatalog catalog{c.host, "", {}};
        const ModelTableEntry entry{"a.onnx", c.zipDigest, c.fileDigest};
        EXPECT_EQ(hasDownloadServer(catalog), c.server) << c.host;
        EXPECT_EQ(catalogCanInstall(catalog, entry), c.installable) << c.host << " " << c.zipDigest;
    }
    EXPECT_TRUE(isPlaceholderDigest(zero));
    EXPECT_FALSE(isPlaceholderDigest(real));
    EXPECT_FALSE(isPlaceholderDigest(std::string(63, '0') + "1"));
    // A single zero is no placeholder; the digest must have its full 64 digits.
    EXPECT_FALSE(isPlaceholderDigest("0"));
}

TEST(DepthModelStatus, TellsMissingModelsFromFailedDownloads)
{
    const std::string notInstalled(modelsNotInstalledError);
    struct Case {
        std::string error;
        const char* status;
    };
    // The second row adds a sentence after the fixed error text and still gets the same status, so
    // the text need not be the whole error. Anything else, an empty error included, is told as a
    // failed download.
    const Case cases[] = {
        {notInstalled, "Depth Models Not Installed: No Download Server Configured"},
        {notInstalled + " This build's model catalog has no digest to verify /m/a.onnx against.",
         "Depth Models Not Installed: No Download Server Configured"},
        {"Could not download model ZIP.", "Could Not Download Depth Model"},
        {"Couldn't connect to server", "Could Not Download Depth Model"},
        {"Cached model failed its SHA-256 integrity check: /m/a.onnx", "Could Not Download Depth Model"},
        {"Model directory or ONNX filename is invalid.", "Could Not Download Depth Model"},
        {"", "Could Not Download Depth Model"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(depthModelUnavailableStatus(c.error), c.status) << c.error;
    }
}

TEST(Catalog, ReplacedAndRestored)
{
    auto test = std::make_shared<DownloadCatalog>();
    test->host = "127.0.0.1:1";
    setDownloadCatalog(test);
    EXPECT_EQ(downloadCatalog()->host, "127.0.0.1:1");
    // Null brings the built-in catalog back. The catalog is shared by the whole process, so
    // without this step later tests would see the one with the local host and no models.
    setDownloadCatalog(nullptr);
    EXPECT_EQ(downloadCatalog()->models.size(), 7u);
}

TEST(Sha256File, KnownDigestsAcrossBlockBoundaries)
{
    const fs::path file = fs::temp_directory_path() / ("stelvano-sha-" + std::to_string(getpid()));
    struct Case {
        std::string content;
        const char* digest;
    };
    // SHA-256 works on blocks of 64 bytes. The rows cover no data, less than one block, and
    // 1000000 bytes, which are exactly 15625 blocks, so the padding needs a further block of its
    // own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        writeFile(file, c.content);
        std::string hex = "untouched";
        EXPECT_TRUE(sha256File(file, hex));
        EXPECT_EQ(hex, c.digest) << c.content.size() << " bytes";
    }
    // Removed before the next call on purpose: the same path now stands for a file that cannot be
    // opened, and the digest string must stay as it was.
    fs::remove(file);
    std::string hex = "untouched";
    EXPECT_FALSE(sha256File(file, hex));
    EXPECT_EQ(hex, "untouched");
    // Opening a folder for reading can succeed on Linux, and only the read fails. If that failure
    // were taken for the end of the file, the digest of empty content would come back as a
    // success.
    EXPECT_FALSE(sha256File(fs::temp_directory_path(), hex));  // a folder reads with an error
    EXPECT_EQ(hex, "untouched");
}

}  // namespace
