// Fuzz target for what a model download reads from the server: the companion
// checksum file, header lines (the ETag size hint) and the archive itself,
// plus the model catalog text. Whatever the bytes, an accepted companion is
// exactly the expected line, a size hint is never zero, and an extracted model
// is a non-empty file of the archive's one named entry.

#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "tests/fuzz/fuzz.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

const std::string kDigest(64, '7');
const std::string kArchiveName = "m.zip";

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A folder of this process for the archive and its output, removed at exit.
struct WorkFolder {
    fs::path path;
    WorkFolder()
    {
        const fs::path shm = "/dev/shm";  // memory-backed where there is one: many small files
        std::error_code ec;
        const fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
        path = base / ("stelvano-fuzz-download-" + std::to_string(getpid()));
        fs::create_directories(path);
    }
    ~WorkFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& workFolder()
{
    static const WorkFolder folder;
    return folder.path;
}

void checkArchive(std::string_view bytes)
{
    const fs::path zip = workFolder() / "archive.zip";
    const fs::path out = workFolder() / "m.onnx.download";
    FILE* file = std::fopen(zip.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    check(std::fclose(file) == 0);
    fs::remove(out);
    std::string error;
    if (extractModelFromZip(zip, out, "m.onnx", nullptr, error)) {
        check(error.empty());
        std::error_code ec;
        const uintmax_t size = fs::file_size(out, ec);
        check(!ec && size > 0 && size <= bytes.size() * 1032 + 1024);  // deflate expands at most ~1032:1
    } else {
        check(!error.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (checksumFileMatches(text, kDigest, kArchiveName)) {
        const std::string line = kDigest + "  " + kArchiveName;
        check(text == line + "\n" || text == line + "\r\n");
    }

    uint64_t hint = 0;
    if (weakEtagSizeHint(text, hint)) {
        check(hint != 0);
    }

    if (isSafeEntryName(text)) {
        check(!text.empty() && text.find('/') == std::string_view::npos &&
              text.find('\\') == std::string_view::npos && text.find("..") == std::string_view::npos);
    }

    DownloadCatalog catalog;
    std::string error;
    if (parseDownloadCatalog(text, catalog, error)) {
        check(!catalog.host.empty());
        for (const ModelTableEntry& entry : catalog.models) {
            check(entry.zipDigest.size() == 64 && entry.fileDigest.size() == 64);
            check(findModelEntry(catalog, entry.fileName) == &entry);  // names are unique
            check(isSafeEntryName(entry.fileName));
        }
        for (const PackTableEntry& pack : catalog.packs) {
            check(pack.kind == "cuda" || pack.kind == "rocm");
            check(findPackEntry(catalog, pack.kind) == &pack);  // one row per kind
            check(pack.digest.size() == 64 && pack.archive.ends_with(".tar.gz"));
            check(pack.archive.find_first_of("/\\?#%") == std::string::npos);
        }
    }

    // Archives start as the seeds do; skipping other inputs keeps the run short.
    if (text.starts_with("PK")) {
        checkArchive(text);
    }
    return 0;
}
