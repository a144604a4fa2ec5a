// Model downloads against a local HTTPS server with a test CA: every path of
// ensureModel and downloadHttps runs for real, with real archives, companions
// and a server that misbehaves on request (see model_server.py).
#include "depth/model_catalog.h"
#include "depth/model_download.h"

#include "common/session_log.h"
#include "file_helpers.h"
#include "https_test_server.h"
#include "zip_builder.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both names must stay a pair: publish() writes to modelArchiveName(kModel), while the tests
// measure the archive through kArchive and spell out its URL in the server rules.
const std::string kModel = "tiny.onnx";
const std::string kArchive = "tiny.zip";

std::string curlText(CURLcode code)
{
    // Gives the text that ensureModel and downloadHttps are expected to pass on unchanged when
    // libcurl itself reports the failure.
    return curl_easy_strerror(code);
}

std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator of a missing folder equals the end iterator, so the result
    // is an empty list. An expectation of no names therefore holds for an empty folder and for one
    // that was never created.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before tests compare them with fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

class ModelDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One server runs for the whole suite. A failed start is only kept in startError here;
        // SetUp turns it into a failure of every test.
        server = startSuiteServer("stelvano-download", base, startError);
    }
    static void TearDownTestSuite() { stopSuiteServer(server, base); }

    void SetUp() override
    {
        // This has to come before the first use of server. A fatal failure in SetUp also makes
        // GoogleTest skip the test body.
        ASSERT_TRUE(startError.empty()) << startError;
        // The rules and the served folder outlive a test, so both are reset; otherwise a redirect
        // or truncation set by one test would reach the next.
        server->setRules("{}");
        fs::remove_all(served());
        fs::create_directories(served());
        // The model folder is named after the running test, for example
        // "models-CancelDuringTheArchiveTransfer". It is removed but not created, which lets a
        // test see whether ensureModel made it.
        models = base / ("models-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(models);
        // The server's request list keeps growing across tests, so its length is remembered here
        // and newRequests() returns what was added since.
        requestsBefore = server->requests().size();
    }
    // The active catalog is shared by all tests, so the one a test set must not stay in force for
    // the next.
    void TearDown() override { setDownloadCatalog(nullptr); }

    static fs::path served() { return server->root() / "models"; }

    // Publishes a model as the server's archive (deflated unless archive
    // bytes are given) with a matching companion; returns its catalog entry.
    ModelTableEntry publish(const std::string& fileName, const std::string& model, const std::string* archive = nullptr)
    {
        const fs::path zipPath = served() / modelArchiveName(fileName);
        if (archive) {
            writeFile(zipPath, *archive);
        } else {
            EXPECT_TRUE(ziptest::writeDeflatedZip(zipPath, {{fileName, model}}));
        }
        // Both digests start empty and are filled in below: zipDigest from the archive on disk,
        // fileDigest from the unpacked model.
        ModelTableEntry entry{fileName, "", ""};
        EXPECT_TRUE(sha256File(zipPath, entry.zipDigest));
        // sha256File reads a path, so the bare model needs a file of its own. It lies outside the
        // served folder and the model folder, where it would upset the folderNames() checks.
        const fs::path modelCopy = base / "model-copy";
        writeFile(modelCopy, model);
        EXPECT_TRUE(sha256File(modelCopy, entry.fileDigest));
        // The companion is the digest, two spaces, the archive name and a newline: 64 + 2 + 8 + 1
        // = 75 bytes for tiny.zip, well under the 256 byte limit tested below.
        writeCompanion(fileName, entry.zipDigest + "  " + modelArchiveName(fileName) + "\n");
        return entry;
    }
    static void writeCompanion(const std::string& fileName, const std::string& text)
    {
        // Being static, this can be called from the case lambdas that capture nothing; they use it
        // to replace the companion that publish() wrote.
        writeFile(served() / (modelArchiveName(fileName) + ".sha256"), text);
    }

    static DownloadCatalog testCatalog(std::vector<ModelTableEntry> entries)
    {
        // The host is used as it stands in the redirect URLs too, so it must carry the server's
        // port. The CA file is what lets libcurl accept the test certificate.
        return DownloadCatalog{server->host(), server->caFile().string(), std::move(entries)};
    }
    static void useCatalog(std::vector<ModelTableEntry> entries)
    {
        setDownloadCatalog(std::make_shared<DownloadCatalog>(testCatalog(std::move(entries))));
    }

    std::vector<std::string> newRequests() const
    {
        std::vector<std::string> all = server->requests();
        // Copies the tail of the list in arrival order, so a test can check the sequence of
        // requests as well as their number.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(requestsBefore), all.end());
    }

    static inline HttpsTestServer* server = nullptr;
    static inline fs::path base;
    static inline std::string startError;
    fs::path models;
    size_t requestsBefore = 0;
};

// The event names of the session log, in order.
std::vector<std::string> loggedEvents(const fs::path& logFolder, std::vector<std::string>* details = nullptr)
{
    std::vector<std::string> events;
    std::istringstream in(readFile(logFolder / "error_log.txt"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string time, level, event, rest;
        // A line counts as an event only if it has three fields and the first ends in "ms"; others
        // are skipped. A line "12ms <level> model_check model=tiny.onnx" gives the event
        // model_check and the detail "model=tiny.onnx".
        if (!(fields >> time >> level >> event) || !time.ends_with("ms")) {
            continue;
        }
        std::getline(fields, rest);
        events.push_back(event);
        if (details) {
            // The rest of the line still begins with the space after the event name, so one
            // character is dropped. An event without details adds an empty string, which keeps
            // details[i] beside events[i].
            details->push_back(rest.empty() ? rest : rest.substr(1));
        }
    }
    return events;
}

TEST_F(ModelDownload, DownloadsVerifiesInstallsAndThenUsesTheCache)
{
    const std::string model = ziptest::noiseBytes(150000, 7);
    // Two models are in the catalog and the wanted one is second, so the entry has to be found by
    // its name rather than its position.
    useCatalog({publish("other.onnx", "another model"), publish(kModel, model)});
    const fs::path logFolder = base / "log";
    SessionLog::open(logFolder);

    ModelDownloadProgress progress;
    std::string error;
    const fs::path path = ensureModel(models, kModel, error, &progress);
    ASSERT_EQ(path, models / kModel) << error;
    EXPECT_EQ(readFile(path), model);
    // The installed model must be the only file, which also shows that the temporary downloads are
    // gone after a success.
    EXPECT_EQ(folderNames(models), std::vector<std::string>{kModel});
    // The small companion is fetched first, so that a mismatch with the catalog can stop the run
    // before the large archive is requested.
    EXPECT_EQ(newRequests(), (std::vector<std::string>{"GET /models/tiny.zip.sha256", "GET /models/tiny.zip"}));
    const uint64_t archiveSize = fs::file_size(served() / kArchive);
    EXPECT_FALSE(progress.downloading);
    EXPECT_EQ(progress.downloadCount.load(), 1u);
    // The byte counters describe the latest transfer alone: they end at the archive's size and do
    // not include the companion's bytes.
    EXPECT_EQ(progress.totalBytes.load(), archiveSize);
    EXPECT_EQ(progress.downloadedBytes.load(), archiveSize);

    // The second call verifies the installed copy and asks the server nothing.
    EXPECT_EQ(ensureModel(models, kModel, error, &progress), models / kModel) << error;
    EXPECT_EQ(newRequests().size(), 2u);
    EXPECT_EQ(progress.downloadCount.load(), 1u);
    // A call that finds the cached copy still clears the byte total of the earlier download, while
    // downloadCount keeps its value across calls.
    EXPECT_EQ(progress.totalBytes.load(), 0u);

    std::vector<std::string> details;
    const std::vector<std::string> events = loggedEvents(logFolder, &details);
    SessionLog::resetForTesting();
    // The first seven events belong to the download, with one model_http for each of its two
    // transfers; the last two belong to the cached call.
    EXPECT_EQ(events, (std::vector<std::string>{"model_check", "model_sidecar_start", "model_http",
                                                "model_archive_start", "model_http", "model_extract_start",
                                                "model_installed", "model_check", "model_cached"}));
    // Fatal, because the fixed indexes below would read past the end of a shorter list.
    ASSERT_EQ(details.size(), events.size());
    EXPECT_EQ(details[0], "model=tiny.onnx");
    // Index 4 is the second model_http, the archive's, so the received count is compared with the
    // archive and not with the companion.
    EXPECT_EQ(details[4], fmt::format("status=200 received={}", archiveSize));
    EXPECT_EQ(details[8], "model=tiny.onnx");
}

TEST_F(ModelDownload, CachedModelIsCheckedWithoutAnyRequest)
{
    const std::string model = "the cached model";
    const ModelTableEntry entry = publish(kModel, model);
    useCatalog({entry});
    struct Case {
        std::string cached;
        bool accepted;
    };
    // The catalog is the same for both cases; only the bytes on disk differ. The second case
    // overwrites the first one's file.
    const Case cases[] = {{model, true}, {"a model changed on disk", false}};
    for (const Case& c : cases) {
        fs::create_directories(models);
        writeFile(models / kModel, c.cached);
        std::string error;
        ModelDownloadProgress progress;
        const fs::path path = ensureModel(models, kModel, error, &progress);
        if (c.accepted) {
            EXPECT_EQ(path, models / kModel) << error;
        } else {
            EXPECT_TRUE(path.empty());
            EXPECT_EQ(error, "Cached model failed its SHA-256 integrity check: " + (models / kModel).string());
        }
        EXPECT_EQ(readFile(models / kModel), c.cached);  // a wrong copy is kept, not replaced
        EXPECT_EQ(progress.downloadCount.load(), 0u);
        // Comparing with an empty list instead of calling empty() makes a failure print the
        // unexpected requests.
        EXPECT_EQ(newRequests(), std::vector<std::string>{}) << c.cached;
    }
    // Without a progress record the cached copy is used the same way.
    writeFile(models / kModel, model);
    std::string error;
    EXPECT_EQ(ensureModel(models, kModel, error, nullptr), models / kModel) << error;
    EXPECT_TRUE(newRequests().empty());
}

// A catalog that cannot install a model (the shipped placeholder: a host in
// the reserved ".invalid" domain, or digests of zeros) says so without any
// request, also to a user who put a copy of the model into the folder: with
// no digest to check it against, the copy is not taken.
TEST_F(ModelDownload, CatalogWithoutServerOrDigestsReportsModelsNotInstalled)
{
    const std::string model = "a genuine model";
    const ModelTableEntry real = publish(kModel, model);
    const std::string zero(64, '0');
    struct Case {
        const char* what;
        std::string host;
        ModelTableEntry entry;
        bool copied;  // the model is in the folder already
    };
    // Each case spoils one thing at a time where it can: the placeholder hosts come with real
    // digests, and the missing digests with the live server. The second host adds mixed case, a
    // final dot and a port, none of which may hide the ".invalid" ending.
    const Case cases[] = {
        {"placeholder host", "models.stelvano.invalid", real, false},
        {"placeholder host with a port", "Models.Example.INVALID.:443", real, false},
        {"no archive digest", server->host(), {kModel, zero, real.fileDigest}, false},
        {"no file digest", server->host(), {kModel, real.zipDigest, zero}, false},
        {"as shipped, model copied by hand", "models.stelvano.invalid", {kModel, zero, zero}, true},
        {"no file digest, model copied by hand", server->host(), {kModel, real.zipDigest, zero}, true},
    };
    const fs::path logFolder = base / "log-not-installed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(models);
        fs::create_directories(models);
        if (c.copied) writeFile(models / kModel, model);
        DownloadCatalog catalog = testCatalog({c.entry});
        // Only the host is replaced, so the CA file and the entry stay as testCatalog made them.
        catalog.host = c.host;
        setDownloadCatalog(std::make_shared<DownloadCatalog>(catalog));
        // Removing the old log first means the events read below come from this case alone.
        fs::remove_all(logFolder);
        SessionLog::open(logFolder);
        ModelDownloadProgress progress;
        std::string error;
        EXPECT_TRUE(ensureModel(models, kModel, error, &progress).empty());
        std::vector<std::string> details;
        const std::vector<std::string> events = loggedEvents(logFolder, &details);
        SessionLog::resetForTesting();

        // Only the start of the error is fixed. What follows varies by case, and names the model's
        // path exactly when a copy lies in the folder, as the next check requires.
        EXPECT_TRUE(error.starts_with(modelsNotInstalledError)) << error;
        EXPECT_EQ(error.find((models / kModel).string()) != std::string::npos, c.copied) << error;
        EXPECT_STREQ(depthModelUnavailableStatus(error), "Depth Models Not Installed: No Download Server Configured");
        EXPECT_EQ(events, (std::vector<std::string>{"model_check", "model_not_installed"}));
        // A wrong number of events has already failed above. This guard avoids reading past the
        // end and lets the remaining cases run, which a fatal assertion would not.
        if (details.size() == 2) {
            EXPECT_EQ(details[1], "model=" + kModel + " " + error);
        }
        EXPECT_EQ(progress.downloadCount.load(), 0u);
        // A copy placed by hand is refused but left where it is, and nothing is added beside it.
        EXPECT_EQ(folderNames(models), c.copied ? std::vector<std::string>{kModel} : std::vector<std::string>{});
        EXPECT_TRUE(newRequests().empty());
    }
}

TEST_F(ModelDownload, RefusesUnknownNamesAndFoldersWithoutTouchingFiles)
{
    const ModelTableEntry entry = publish(kModel, "model");
    ModelTableEntry nested = entry;
    nested.fileName = "sub/" + kModel;  // only a catalog built in code can hold this
    struct Case {
        const char* what;
        bool emptyFolder;
        std::string name;
    };
    // The empty folder is paired with a valid name, so the folder alone causes that refusal. The
    // name with a folder part is in the catalog, so finding an entry is not enough to be accepted.
    const Case cases[] = {
        {"not in the catalog", false, "missing.onnx"},
        {"other letter case", false, "Tiny.onnx"},
        {"empty model folder", true, kModel},
        {"folder part", false, nested.fileName},
    };
    useCatalog({entry, nested});
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(ensureModel(c.emptyFolder ? fs::path() : models, c.name, error, nullptr).empty()) << c.what;
        EXPECT_EQ(error, "Model directory or ONNX filename is invalid.") << c.what;
        // SetUp removed the folder, so its absence shows that the arguments are refused before
        // anything is created on disk.
        EXPECT_FALSE(fs::exists(models)) << c.what;
    }
    EXPECT_TRUE(newRequests().empty());
}

TEST_F(ModelDownload, AcceptedServerVariants)
{
    struct Case {
        const char* what;
        // Runs after publish() has set up a normal download and before the catalog is installed,
        // so it may change the server's files, its rules or the entry itself.
        std::function<void(ModelTableEntry&)> prepare;
        bool sizeKnown = true;  // totalBytes ends as the archive's size
    };
    const std::string model = ziptest::noiseBytes(70000, 9);
    const Case cases[] = {
        {"CRLF companion", [](ModelTableEntry& e) { writeCompanion(kModel, e.zipDigest + "  tiny.zip\r\n"); }},
        {"stored archive",
         [&](ModelTableEntry& e) {
             // Publishing again replaces the archive and the companion, and the new entry must
             // replace the old one because the stored archive has another digest.
             const std::string stored = ziptest::buildStoredZip({{.name = kModel, .data = model}});
             e = publish(kModel, model, &stored);
         }},
        {"size from a weak ETag, no length",
         [](ModelTableEntry&) {
             // The size is written in hexadecimal before the dash of the ETag, so 70000 bytes
             // would read W/"11170-5f0a;gz". With no Content-Length, this is where totalBytes has
             // to come from.
             const uint64_t size = fs::file_size(served() / kArchive);
             server->setRules(fmt::format(
                 R"({{"/models/tiny.zip": {{"no_length": true, "etag": "W/\"{:x}-5f0a;gz\""}}}})", size));
         }},
        {"no length, no hint",
         [](ModelTableEntry&) { server->setRules(R"({"/models/tiny.zip": {"no_length": true}})"); }, false},
        {"redirected within the server",
         [](ModelTableEntry&) {
             // The original archive stays in place, so the size check at the end of the loop can
             // still measure it.
             fs::copy_file(served() / kArchive, served() / "elsewhere.zip");
             server->setRules(fmt::format(
                 R"({{"/models/tiny.zip": {{"redirect": "https://{}/models/elsewhere.zip"}}}})", server->host()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the model installed by the previous case would be taken from the cache and
        // the server variant would never be exercised.
        fs::remove_all(models);
        server->setRules("{}");
        ModelTableEntry entry = publish(kModel, model);
        c.prepare(entry);
        useCatalog({entry});
        ModelDownloadProgress progress;
        std::string error;
        EXPECT_EQ(ensureModel(models, kModel, error, &progress), models / kModel) << error;
        EXPECT_EQ(readFile(models / kModel), model);
        EXPECT_EQ(folderNames(models), std::vector<std::string>{kModel});
        // When neither a length nor a usable ETag is sent, the total stays 0, meaning unknown, and
        // the download still succeeds.
        EXPECT_EQ(progress.totalBytes.load(), c.sizeKnown ? fs::file_size(served() / kArchive) : 0u);
    }
}

// Every failure of the pipeline: the sentence, no temporary file left and no
// model installed.
TEST_F(ModelDownload, FailuresReportAndLeaveNoTemporaryFiles)
{
    const std::string model = ziptest::noiseBytes(80000, 11);
    // The lambda keeps just the pointer, so callers must pass text that outlives the case table,
    // such as the string literals used here.
    const auto setRules = [](const char* json) { return [json](ModelTableEntry&) { server->setRules(json); }; };
    // Serves a hand-built archive whose digest the catalog and companion
    // accept; the catalog still expects the model itself.
    const auto serveArchive = [](std::string archive) {
        // The archive is captured by value because the lambda runs later, in the case loop, when
        // the caller's temporary no longer exists.
        return [archive](ModelTableEntry& e) {
            writeFile(served() / kArchive, archive);
            ASSERT_TRUE(sha256File(served() / kArchive, e.zipDigest));
            writeCompanion(kModel, e.zipDigest + "  tiny.zip\n");
        };
    };
    struct Case {
        const char* what;
        std::function<void(ModelTableEntry&)> prepare;
        std::string error;
        // The first five cases end at the companion and expect 1 request; the others get as far as
        // asking for the archive and expect 2.
        size_t requests;
    };
    // Well formed as a digest, so the cases that use it fail on the comparison and not on the
    // shape of the text.
    const std::string otherDigest(64, 'e');
    // The hand-built archives pass the ZIP digest check, so extraction must catch them. For the
    // link entry, a high byte of 3 in versionMadeBy means Unix, and the upper 16 bits of the
    // attributes hold the mode 0xA1FF, octal 120777, a symbolic link. The CRC case flips a single
    // bit of the right value.
    const Case cases[] = {
        {"companion missing", setRules(R"({"/models/tiny.zip.sha256": {"status": 404}})"),
         curlText(CURLE_HTTP_RETURNED_ERROR), 1},
        {"companion of another release",
         [&](ModelTableEntry&) { writeCompanion(kModel, otherDigest + "  tiny.zip\n"); },
         "Model ZIP checksum does not match this app release.", 1},
        {"companion in uppercase",
         [](ModelTableEntry& e) {
             // The digest comparison is exact, so even the right digest is refused when its
             // letters are uppercase.
             std::string upper = e.zipDigest;
             for (char& ch : upper) {
                 ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             }
             writeCompanion(kModel, upper + "  tiny.zip\n");
         },
         "Model ZIP checksum does not match this app release.", 1},
        {"companion over 256 bytes, with length",
         [](ModelTableEntry& e) { writeCompanion(kModel, e.zipDigest + "  tiny.zip\n" + std::string(200, '#')); },
         curlText(CURLE_FILESIZE_EXCEEDED), 1},
        {"companion over 256 bytes, without length",
         [](ModelTableEntry& e) {
             // The same 275 bytes without a length are only noticed while they arrive, so the
             // write is stopped and libcurl reports a write error instead.
             writeCompanion(kModel, e.zipDigest + "  tiny.zip\n" + std::string(200, '#'));
             server->setRules(R"({"/models/tiny.zip.sha256": {"no_length": true}})");
         },
         curlText(CURLE_WRITE_ERROR), 1},
        {"archive missing", setRules(R"({"/models/tiny.zip": {"status": 404}})"), curlText(CURLE_HTTP_RETURNED_ERROR),
         2},
        {"archive of another release",
         [&](ModelTableEntry& e) {
             e.zipDigest = otherDigest;  // the companion agrees with the catalog, the archive does not
             writeCompanion(kModel, otherDigest + "  tiny.zip\n");
         },
         "Downloaded model ZIP failed its SHA-256 integrity check.", 2},
        {"extracted model of another release", [&](ModelTableEntry& e) { e.fileDigest = otherDigest; },
         "Extracted model failed its SHA-256 integrity check.", 2},
        {"archive cut short, with length", setRules(R"({"/models/tiny.zip": {"truncate": 3000}})"),
         curlText(CURLE_PARTIAL_FILE), 2},
        {"archive cut short, size from a weak ETag",
         [](ModelTableEntry&) {
             // With no length, libcurl sees a body short by one byte as complete; only comparing
             // the received bytes with the ETag's size reveals the cut. In the next case no size
             // is known at all, and the digest is what catches it.
             const uint64_t size = fs::file_size(served() / kArchive);
             server->setRules(fmt::format(
                 R"({{"/models/tiny.zip": {{"no_length": true, "truncate": {}, "etag": "W/\"{:x}-1;gz\""}}}})",
                 size - 1, size));
         },
         "The model ZIP download ended before the complete file was received.", 2},
        {"archive cut short, size unknown", setRules(R"({"/models/tiny.zip": {"no_length": true, "truncate": 3000}})"),
         "Downloaded model ZIP failed its SHA-256 integrity check.", 2},
        {"archive without the model, only escaping names",
         serveArchive(ziptest::buildStoredZip({{.name = "../tiny.onnx", .data = "escaped"},
                                               {.name = "sub/tiny.onnx", .data = "escaped"},
                                               {.name = "/tmp/tiny.onnx", .data = "escaped"}})),
         "Model ZIP does not contain tiny.onnx.", 2},
        {"model entry is a symbolic link",
         serveArchive(ziptest::buildStoredZip({{.name = kModel, .data = "/etc/passwd", .versionMadeBy = 0x031E,
                                                .externalAttributes = 0xA1FFu << 16}})),
         "Model ZIP contains an unsafe or unsupported model file.", 2},
        {"model entry fails its CRC",
         serveArchive(ziptest::buildStoredZip({{.name = kModel, .data = model, .crc = ziptest::crc32Of(model) ^ 4}})),
         "Model ZIP failed extraction or its integrity check.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(models);
        server->setRules("{}");
        ModelTableEntry entry = publish(kModel, model);
        c.prepare(entry);
        useCatalog({entry});
        // Counted per case, because newRequests() would include the requests of all earlier cases
        // in this test.
        const size_t before = server->requests().size();
        ModelDownloadProgress progress;
        std::string error;
        EXPECT_TRUE(ensureModel(models, kModel, error, &progress).empty());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(progress.downloading);
        // The counter rises for a started download, not for a finished one, so it is 1 even when
        // the companion is missing.
        EXPECT_EQ(progress.downloadCount.load(), 1u);
        // Covers the temporary files and also a "sub" folder, which would appear here if the
        // nested archive entry had been unpacked.
        EXPECT_EQ(folderNames(models), std::vector<std::string>{});
        // The model folder lies directly in base, so this is where the entry "../tiny.onnx" would
        // land if its name were followed.
        EXPECT_FALSE(fs::exists(base / kModel));
        EXPECT_EQ(server->requests().size() - before, c.requests);
    }
}

// A killed run leaves its temporary files; the next download clears them
// first, so none survive it whether it succeeds or fails early.
TEST_F(ModelDownload, LeftoversOfAKilledRunAreCleared)
{
    const std::string model = ziptest::noiseBytes(5000, 13);
    struct Case {
        const char* what;
        const char* rules;
        std::vector<std::string> left;
    };
    // An empty list of remaining files also marks the case as one where ensureModel must fail.
    // That case stops at the first request, so the leftovers have to be cleared before it.
    const Case cases[] = {
        {"download succeeds", "{}", {kModel}},
        {"companion missing", R"({"/models/tiny.zip.sha256": {"status": 404}})", {}},
    };
    useCatalog({publish(kModel, model)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(models);
        fs::create_directories(models);
        // One leftover for each temporary file of a run: the archive, the extracted model and the
        // companion.
        for (const char* leftover : {"tiny.zip.download", "tiny.onnx.download", "tiny.zip.sha256.download"}) {
            writeFile(models / leftover, "left by a killed run");
        }
        server->setRules(c.rules);
        std::string error;
        const fs::path path = ensureModel(models, kModel, error, nullptr);
        EXPECT_EQ(path.empty(), c.left.empty()) << error;
        EXPECT_EQ(folderNames(models), c.left);
        if (!path.empty()) {
            EXPECT_EQ(readFile(path), model);
        }
    }
}

TEST_F(ModelDownload, LeftoverThatCannotBeRemovedStopsBeforeAnyRequest)
{
    useCatalog({publish(kModel, "model")});
    fs::create_directories(models / "tiny.zip.download");
    writeFile(models / "tiny.zip.download" / "inside", "x");  // a folder that is not empty
    std::string error;
    EXPECT_TRUE(ensureModel(models, kModel, error, nullptr).empty());
    EXPECT_TRUE(error.starts_with("Could not clear temporary model files: ")) << error;
    // The sentence must go on after its prefix, so that the reason for the failed removal reaches
    // the user.
    EXPECT_GT(error.size(), std::string("Could not clear temporary model files: ").size());
    EXPECT_TRUE(newRequests().empty());
}

// After a failed download the next call starts again from the checksum.
TEST_F(ModelDownload, RetryAfterAFailureStartsFromTheChecksum)
{
    const std::string model = ziptest::noiseBytes(20000, 17);
    useCatalog({publish(kModel, model)});
    // The companion still arrives whole here; the first call fails in the archive transfer, after
    // the checksum was already accepted.
    server->setRules(R"({"/models/tiny.zip": {"truncate": 100}})");
    ModelDownloadProgress progress;
    std::string error;
    EXPECT_TRUE(ensureModel(models, kModel, error, &progress).empty());
    server->setRules("{}");
    EXPECT_EQ(ensureModel(models, kModel, error, &progress), models / kModel) << error;
    // The same progress record serves both calls, so its count adds up. The four requests below
    // show that the checksum from the first call is not reused.
    EXPECT_EQ(progress.downloadCount.load(), 2u);
    EXPECT_EQ(newRequests(), (std::vector<std::string>{"GET /models/tiny.zip.sha256", "GET /models/tiny.zip",
                                                       "GET /models/tiny.zip.sha256", "GET /models/tiny.zip"}));
}

// The owner sets `cancel` from its own thread while the archive arrives.
TEST_F(ModelDownload, CancelDuringTheArchiveTransfer)
{
    const std::string model = ziptest::noiseBytes(1 << 20, 19);
    useCatalog({publish(kModel, model)});
    // Small pieces with pauses give the owner time to act. At 16384 bytes each, three pieces make
    // 49152 and the fourth makes 65536, so the threshold of 50000 is passed early in an archive of
    // about a megabyte.
    server->setRules(R"({"/models/tiny.zip": {"chunk": 16384, "delay": 0.02}})");
    ModelDownloadProgress progress;
    // Ends the owner's wait when ensureModel returns early; otherwise join() could last until the
    // 60 second deadline.
    std::atomic<bool> done{false};
    std::thread owner([&] {
        // Bounds the wait if the transfer stalls: after the deadline the owner cancels anyway, and
        // the test cannot hang in this loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // More than the companion's size: the archive is arriving.
        while (!done && progress.downloadedBytes < 50000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        progress.cancel = true;
    });
    std::string error;
    const fs::path path = ensureModel(models, kModel, error, &progress);
    done = true;
    // The thread uses local variables by reference and must be joined before they go. No fatal
    // assertion may stand between its start and this line, since destroying a joinable thread ends
    // the program.
    owner.join();
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(error, curlText(CURLE_ABORTED_BY_CALLBACK));
    // Fewer bytes than the archive holds shows that the cancel took effect during the transfer and
    // not after it.
    EXPECT_LT(progress.downloadedBytes.load(), fs::file_size(served() / kArchive));
    EXPECT_FALSE(progress.downloading);
    EXPECT_EQ(folderNames(models), std::vector<std::string>{});
}

// The transfer alone: limits, redirects and certificate checks.
TEST_F(ModelDownload, TransferLimitsRedirectsAndCertificates)
{
    const std::string body = ziptest::noiseBytes(10000, 23);
    writeFile(served() / "file.bin", body);
    for (int i = 1; i <= 4; ++i) {
        writeFile(served() / fmt::format("hop{}.bin", i), body);
    }
    const std::string h = server->host();
    // The hops form a chain: hop1, hop2, hop3, hop4, file.bin. Starting at hop1 takes four
    // redirects and starting at hop2 takes three, which puts the two cases on either side of the
    // limit. Doubled braces become single ones in the JSON.
    server->setRules(fmt::format(R"({{
        "/models/nolength.bin": {{"no_length": true}},
        "/models/tohttp.bin": {{"redirect": "http://{0}/models/file.bin"}},
        "/models/hop1.bin": {{"redirect": "https://{0}/models/hop2.bin"}},
        "/models/hop2.bin": {{"redirect": "https://{0}/models/hop3.bin"}},
        "/models/hop3.bin": {{"redirect": "https://{0}/models/hop4.bin"}},
        "/models/hop4.bin": {{"redirect": "https://{0}/models/file.bin"}}
    }})",
                                 h));
    // Rules apply to a path, so the body needs a second name to be served without a length while
    // file.bin keeps its own.
    fs::copy_file(served() / "file.bin", served() / "nolength.bin");

    // No entries are needed, because downloadHttps is given the file name directly and does no
    // digest check of its own here.
    const DownloadCatalog trusted = testCatalog({});
    DownloadCatalog systemStore = trusted;
    // Without a CA file the system's certificate store decides, and the test CA is not expected
    // there.
    systemStore.caFile.clear();
    DownloadCatalog otherName = trusted;
    // Reaches the same server and port under a name its certificate does not cover, so the CA is
    // trusted and only the name check can fail.
    otherName.host = fmt::format("localhost:{}", server->port());
    struct Case {
        const char* what;
        const DownloadCatalog* catalog;
        const char* file;
        uint64_t maxBytes;
        CURLcode result;
    };
    // The limit is inclusive: the 10000 byte body passes at 10000 and fails at 9999. The error
    // then depends on whether the length was announced, as with the oversized companions.
    const Case cases[] = {
        {"plain", &trusted, "file.bin", 1 << 20, CURLE_OK},
        {"exactly the limit", &trusted, "file.bin", 10000, CURLE_OK},
        {"over the limit, length known", &trusted, "file.bin", 9999, CURLE_FILESIZE_EXCEEDED},
        {"over the limit while arriving", &trusted, "nolength.bin", 9999, CURLE_WRITE_ERROR},
        {"redirect to plain HTTP", &trusted, "tohttp.bin", 1 << 20, CURLE_UNSUPPORTED_PROTOCOL},
        {"three redirects", &trusted, "hop2.bin", 1 << 20, CURLE_OK},
        {"four redirects", &trusted, "hop1.bin", 1 << 20, CURLE_TOO_MANY_REDIRECTS},
        {"CA not trusted", &systemStore, "file.bin", 1 << 20, CURLE_PEER_FAILED_VERIFICATION},
        {"certificate for another name", &otherName, "file.bin", 1 << 20, CURLE_PEER_FAILED_VERIFICATION},
        {"missing", &trusted, "absent.bin", 1 << 20, CURLE_HTTP_RETURNED_ERROR},
    };
    const fs::path outPath = base / "transfer.out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening with "wb" empties the file, so bytes from an earlier case cannot satisfy the
        // comparison below.
        FILE* out = std::fopen(outPath.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string error;
        const bool ok = downloadHttps(*c.catalog, c.file, out, nullptr, c.maxBytes, error);
        // The caller owns the stream and closes it. This must precede readFile, because written
        // bytes may still sit in the stream's buffer.
        std::fclose(out);
        EXPECT_EQ(ok, c.result == CURLE_OK);
        if (c.result == CURLE_OK) {
            EXPECT_EQ(readFile(outPath), body);
        } else {
            EXPECT_EQ(error, curlText(c.result));
        }
    }
    // The one-catalog form uses the active catalog.
    setDownloadCatalog(std::make_shared<DownloadCatalog>(trusted));
    // The same output file is emptied and used again, so the body read at the end can only come
    // from this last transfer.
    FILE* out = std::fopen(outPath.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string error;
    EXPECT_TRUE(downloadHttps("file.bin", out, nullptr, 1 << 20, error)) << error;
    std::fclose(out);
    EXPECT_EQ(readFile(outPath), body);
}

}  // namespace
