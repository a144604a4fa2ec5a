// ensureModel: a verified model from the cache or through download, check and
// installation; and the SHA-256 of files.
#include "depth/model_download.h"

#include "common/session_log.h"
#include "depth/model_catalog.h"
#include "depth/model_download_detail.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Limits the companion file twice, during the transfer and again when it is read back. A 64-digit
// digest leaves 192 bytes for the rest.
constexpr uint64_t maxChecksumFileBytes = 256;
// The uint64_t operand matters: shifting a 32-bit int by 33 would be undefined.
constexpr uint64_t maxArchiveBytes = uint64_t{1} << 33;  // 8 GiB
constexpr size_t hashBlockBytes = 64 * 1024;

void logModel(std::string_view level, std::string_view event, const std::string& fileName)
{
    SessionLog::write(level, event, fmt::format("model={}", fileName));
}

// `+=` appends to the file name itself, where `/=` would start a new path component: "m.onnx"
// becomes "m.onnx.download".
fs::path withSuffix(const fs::path& path, std::string_view suffix)
{
    fs::path result = path;
    result += suffix;
    return result;
}

// Used on paths that already have an error to report, so a failed removal must not replace it. The
// error_code overload does not throw, and a missing file is no error to it.
void removeQuietly(const fs::path& path) noexcept
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A FILE* that is closed on every path; close() reports whether the data
// reached the file.
class OutputFile {
public:
    explicit OutputFile(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~OutputFile()
    {
        if (file_) {
            std::fclose(file_);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* get() const { return file_; }
    // fclose writes out what is still buffered, so a full disk may show up only here. The member
    // is cleared first because a FILE* must not be closed again, even after a failed fclose. False
    // also when the file was never opened.
    bool close()
    {
        FILE* file = file_;
        file_ = nullptr;
        return file && std::fclose(file) == 0;
    }

private:
    FILE* file_;
};

// Fails instead of truncating when the file is longer than `maxBytes`: with a limit of 256, 256
// bytes pass and 257 do not. `content` changes only on success.
bool readSmallFile(const fs::path& path, uint64_t maxBytes, std::string& content)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    std::string data;
    char buffer[512];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        data.append(buffer, got);
        if (data.size() > maxBytes) {
            ok = false;
            break;
        }
        // A short read means end of file or a read error, and only ferror tells them apart. A file
        // that exactly fills the buffer takes one more pass, which reads 0 bytes.
        if (got < sizeof(buffer)) {
            ok = !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    if (ok) {
        content = std::move(data);
    }
    return ok;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The steps after the cache check, for a model that is to be downloaded.
// Temporary files: Z.sha256.download (companion), Z.download (archive),
// M.download (extracted model), all in the model folder.
class ModelInstaller {
public:
    // Keeps references to the catalog, the entry and the error text, so all three must outlive the
    // installer. `progress` may be null.
    ModelInstaller(const DownloadCatalog& catalog, const ModelTableEntry& entry, const fs::path& folder,
                   ModelDownloadProgress* progress, std::string& error)
        : catalog_(catalog),
          entry_(entry),
          archiveName_(modelArchiveName(entry.fileName)),
          modelPath_(folder / entry.fileName),
          checksumTemp_(folder / (archiveName_ + ".sha256.download")),
          archiveTemp_(folder / (archiveName_ + ".download")),
          modelTemp_(withSuffix(modelPath_, ".download")),
          progress_(progress),
          error_(error)
    {
    }

    // Runs the steps in a fixed order, each relying on the file the previous one left. The ||
    // chain stops at the first failure; the failing step has by then set error_, cleared the
    // downloading flag and tried to remove its temporary files, so an empty path is all that is
    // left to return.
    fs::path run()
    {
        if (!clearLeftovers()) {
            return {};
        }
        // Set only after the leftovers are gone, which is why clearLeftovers can fail without
        // calling stopDownloading.
        if (progress_) {
            ++progress_->downloadCount;
            progress_->downloading = true;
        }
        if (!fetchChecksum() || !fetchArchive() || !extractModel() || !checkExtractedModel()) {
            return {};
        }
        return install();
    }

    // Leaves nothing behind when an exception ends the download.
    void abandon() noexcept
    {
        stopDownloading();
        removeQuietly(checksumTemp_);
        removeQuietly(archiveTemp_);
        removeQuietly(modelTemp_);
    }

private:
    void stopDownloading()
    {
        if (progress_) {
            progress_->downloading = false;
        }
    }
    void log(std::string_view level, std::string_view event) { logModel(level, event, entry_.fileName); }
    // Returns false so that a step can end with `return fail(...)`. It overwrites error_, so it
    // suits failures whose cause has not already been described there.
    bool fail(std::string_view event, std::string_view message)
    {
        log("ERROR", event);
        stopDownloading();
        error_ = message;
        return false;
    }

    // A run that was killed may have left files under these fixed names. remove returns false for
    // a missing file without setting `ec`, so only `ec` decides.
    bool clearLeftovers()
    {
        for (const fs::path& leftover : {archiveTemp_, modelTemp_, checksumTemp_}) {
            std::error_code ec;
            fs::remove(leftover, ec);
            if (ec) {
                error_ = "Could not clear temporary model files: " + ec.message();
                return false;
            }
        }
        return true;
    }

    // Fetches the small companion file first and compares it with the digest in the catalog, so a
    // server whose archive belongs to another release is noticed before the large transfer starts.
    // The catalog stays the reference; the companion never replaces it.
    bool fetchChecksum()
    {
        OutputFile file(checksumTemp_);
        log("INFO", "model_sidecar_start");
        if (!file.get()) {
            stopDownloading();
            error_ = "Could not create temporary model checksum file.";
            return false;
        }
        const bool transferred =
            downloadHttps(catalog_, archiveName_ + ".sha256", file.get(), progress_, maxChecksumFileBytes, error_);
        // close() stands first so that it runs even after a failed transfer, and so that the data
        // is flushed before readSmallFile opens the file by name.
        if (!file.close() || !transferred) {
            log("ERROR", "model_sidecar_transfer");
            stopDownloading();
            removeQuietly(checksumTemp_);
            // A reason already given by downloadHttps is more precise and is kept. The test works
            // because ensureModel clears the error at the start.
            if (error_.empty()) {
                error_ = "Could not download model ZIP checksum.";
            }
            return false;
        }
        std::string content;
        const bool read = readSmallFile(checksumTemp_, maxChecksumFileBytes, content);
        std::error_code ec;
        // The file is deleted before its content is judged, so a mismatch does not leave it lying
        // there. remove must also return true, meaning that the file was still there to delete.
        const bool removed = fs::remove(checksumTemp_, ec) && !ec;
        if (!read || !removed || !checksumFileMatches(content, entry_.zipDigest, archiveName_)) {
            return fail("model_sidecar_mismatch", "Model ZIP checksum does not match this app release.");
        }
        return true;
    }

    bool fetchArchive()
    {
        // The companion transfer was given the same progress object; its numbers must not be shown
        // for the archive or reach the size comparison below.
        if (progress_) {
            progress_->downloadedBytes = 0;
            progress_->totalBytes = 0;
        }
        OutputFile file(archiveTemp_);
        log("INFO", "model_archive_start");
        if (!file.get()) {
            stopDownloading();
            error_ = "Could not create temporary model ZIP: " + archiveTemp_.string();
            return false;
        }
        const bool transferred = downloadHttps(catalog_, archiveName_, file.get(), progress_, maxArchiveBytes, error_);
        // Kept in a variable because a failed close gets its own message, even over one from the
        // transfer: the local file is then incomplete whatever the server sent.
        const bool closed = file.close();
        if (!closed || !transferred) {
            log("ERROR", "model_archive_transfer");
            stopDownloading();
            removeQuietly(archiveTemp_);
            if (!closed) {
                error_ = "Could not finish writing model ZIP.";
            } else if (error_.empty()) {
                error_ = "Could not download model ZIP.";
            }
            return false;
        }
        // A total of 0 means that no size is known, and without a progress object there is none to
        // compare; the digest check below runs in either case. With 1000 bytes expected and 600 on
        // disk, the user reads of a cut-off download instead of a failed integrity check.
        if (progress_ && progress_->totalBytes != 0) {
            const uint64_t expected = progress_->totalBytes;
            std::error_code ec;
            const uintmax_t actual = fs::file_size(archiveTemp_, ec);
            // On error file_size returns the largest uintmax_t value, so the log record shows 0 in
            // its place.
            if (ec || actual != expected) {
                SessionLog::write("ERROR", "model_archive_size",
                                  fmt::format("model={} expected={} actual={}", entry_.fileName, expected,
                                              ec ? 0 : actual));
                stopDownloading();
                removeQuietly(archiveTemp_);
                error_ = "The model ZIP download ended before the complete file was received.";
                return false;
            }
        }
        std::string digest;
        // The file is read back from disk, so the digest covers what was really stored, and the
        // ZIP reader gets to see only an archive that matches the catalog.
        if (!sha256File(archiveTemp_, digest) || digest != entry_.zipDigest) {
            removeQuietly(archiveTemp_);
            return fail("model_archive_hash", "Downloaded model ZIP failed its SHA-256 integrity check.");
        }
        return true;
    }

    // The archive is removed and the downloading flag cleared whether or not extraction worked.
    // The flag stays set during extraction, which still receives the progress object.
    bool extractModel()
    {
        log("INFO", "model_extract_start");
        const bool extracted = extractModelFromZip(archiveTemp_, modelTemp_, entry_.fileName, progress_, error_);
        std::error_code ec;
        fs::remove(archiveTemp_, ec);
        stopDownloading();
        // Comes before the extraction result: an archive that cannot be removed fails the
        // installation even if the model was extracted well, and its message replaces an
        // extraction error.
        if (ec) {
            removeQuietly(modelTemp_);
            error_ = "Could not remove downloaded model ZIP.";
            return false;
        }
        // error_ is left as extractModelFromZip set it.
        if (!extracted) {
            log("ERROR", "model_extract");
            removeQuietly(modelTemp_);
            return false;
        }
        return true;
    }

    // Checks the model under its temporary name, before install() gives it the name that later
    // calls look for. extractModel has already cleared the downloading flag, so this step need
    // not.
    bool checkExtractedModel()
    {
        std::string digest;
        if (!sha256File(modelTemp_, digest) || digest != entry_.fileDigest) {
            log("ERROR", "model_file_hash");
            removeQuietly(modelTemp_);
            error_ = "Extracted model failed its SHA-256 integrity check.";
            return false;
        }
        return true;
    }

    // Both names lie in the same folder, so the rename copies no data and the final name never
    // shows a half-written model.
    fs::path install()
    {
        std::error_code ec;
        fs::rename(modelTemp_, modelPath_, ec);
        if (ec) {
            removeQuietly(modelTemp_);
            error_ = "Could not install downloaded model: " + ec.message();
            return {};
        }
        log("INFO", "model_installed");
        return modelPath_;
    }

    const DownloadCatalog& catalog_;
    const ModelTableEntry& entry_;
    // Members are initialised in the order declared here: archiveName_ must stay above
    // checksumTemp_ and archiveTemp_, and modelPath_ above modelTemp_, which are built from them.
    const std::string archiveName_;
    const fs::path modelPath_;
    const fs::path checksumTemp_;
    const fs::path archiveTemp_;
    const fs::path modelTemp_;
    ModelDownloadProgress* const progress_;
    std::string& error_;
};

// The catalog cannot install the model (no download server or placeholder
// digests): reported without any request, in the event log as well.
fs::path notInstalled(const std::string& fileName, std::string message, std::string& error)
{
    // Logged before the move below takes the text away.
    SessionLog::write("ERROR", "model_not_installed", fmt::format("model={} {}", fileName, message));
    error = std::move(message);
    return {};
}

// Ends in one of three ways: a cached model whose digest matches, a refusal with the reason in
// `error`, or a download through ModelInstaller. An empty path stands for failure.
fs::path findOrInstallModel(const DownloadCatalog& catalog, const fs::path& modelFolder, const std::string& fileName,
                            std::string& error, ModelDownloadProgress* progress)
{
    const ModelTableEntry* entry = findModelEntry(catalog, fileName);
    // The parser already refuses names with folders, but a catalog passed to setDownloadCatalog
    // need not come from the parser. The comparison keeps such a name from leading out of the
    // model folder.
    if (modelFolder.empty() || !entry || fs::path(fileName).filename().string() != fileName) {
        error = "Model directory or ONNX filename is invalid.";
        return {};
    }
    std::error_code ec;
    // An existing folder makes create_directories return false without an error, so `ec` is tested
    // and not the result.
    fs::create_directories(modelFolder, ec);
    if (ec) {
        error = "Could not create model directory: " + ec.message();
        return {};
    }

    logModel("INFO", "model_check", fileName);
    const fs::path modelPath = modelFolder / fileName;
    // A status that cannot be read counts as no cached file, and the code goes on towards a
    // download.
    if (fs::is_regular_file(modelPath, ec)) {
        if (isPlaceholderDigest(entry->fileDigest)) {
            // A copy put there by hand: with nothing to check it against it is
            // not taken, but the user is told why rather than of a bad file.
            return notInstalled(fileName,
                                fmt::format("{} This build's model catalog has no digest to verify {} against.",
                                            modelsNotInstalledError, modelPath.string()),
                                error);
        }
        std::string digest;
        // The whole file is hashed on each call, so a model altered since its installation is
        // noticed here.
        if (sha256File(modelPath, digest) && digest == entry->fileDigest) {
            logModel("INFO", "model_cached", fileName);
            return modelPath;
        }
        // Kept for the user to look at: a changed model is not silently replaced.
        logModel("ERROR", "model_cached_hash", fileName);
        error = "Cached model failed its SHA-256 integrity check: " + modelPath.string();
        return {};
    }

    // Tested only after the cache, so a model already in the folder keeps working with a catalog
    // that has no download server, provided its own digest is real.
    if (!catalogCanInstall(catalog, *entry)) {
        return notInstalled(fileName, std::string(modelsNotInstalledError), error);
    }

    ModelInstaller installer(catalog, *entry, modelFolder, progress, error);
    // Ordinary failures clean up inside the steps; this covers exceptions, such as a failed
    // allocation. ensureModel turns the rethrown exception into error text.
    try {
        return installer.run();
    } catch (...) {
        installer.abandon();
        throw;
    }
}

}  // namespace

// Returns the path of a verified model, or an empty path with the reason in `error`. Exceptions
// from the lookup and the download are caught here. The progress numbers start from zero, but
// downloadCount is left alone because it counts download attempts across calls.
fs::path ensureModel(const fs::path& modelFolder, const std::string& fileName, std::string& error,
                     ModelDownloadProgress* progress)
{
    if (progress) {
        progress->downloading = false;
        progress->downloadedBytes = 0;
        progress->totalBytes = 0;
    }
    try {
        error.clear();
        // This local pointer keeps the snapshot alive for the whole call; the entry pointer and
        // the installer's references point into it.
        const std::shared_ptr<const DownloadCatalog> catalog = downloadCatalog();
        return findOrInstallModel(*catalog, modelFolder, fileName, error, progress);
    } catch (...) {
        setErrorFromException(error, "Model download failed", std::current_exception());
    }
    return {};
}

// Reads the file in blocks, so memory use does not grow with model size. `hexDigest` is written
// only on success; a file that cannot be opened or read, or an OpenSSL failure, gives false.
bool sha256File(const fs::path& file, std::string& hexDigest)
{
    try {
        FILE* in = std::fopen(file.c_str(), "rb");
        if (!in) {
            return false;
        }
        std::unique_ptr<FILE, FileCloser> closer(in);
        std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> context(EVP_MD_CTX_new());
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
            return false;
        }
        std::vector<unsigned char> block(hashBlockBytes);
        for (;;) {
            const size_t got = std::fread(block.data(), 1, block.size(), in);
            // An empty file skips the update and gets the digest of zero bytes, which is a valid
            // result.
            if (got > 0 && EVP_DigestUpdate(context.get(), block.data(), got) != 1) {
                return false;
            }
            // As in readSmallFile, a short block is the end only if ferror is clear; otherwise a
            // partly read file would get a digest.
            if (got < block.size()) {
                if (std::ferror(in)) {
                    return false;
                }
                break;
            }
        }
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 32) {
            return false;
        }
        static constexpr char hexDigits[] = "0123456789abcdef";
        std::string hex(64, '0');
        for (unsigned int i = 0; i < 32; ++i) {
            // The high half of the byte comes first: 0xA7 gives index 10, 'a', then index 7, '7'.
            // Byte i fills positions 2i and 2i + 1, so 32 bytes fill all 64 characters.
            hex[2 * i] = hexDigits[digest[i] >> 4];
            hex[2 * i + 1] = hexDigits[digest[i] & 0xF];
        }
        hexDigest = std::move(hex);
        return true;
    } catch (...) {
        return false;
    }
}
