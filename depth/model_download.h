#pragma once
// Model files: the ONNX models are not installed with the program. Before a
// model is loaded its holder's worker calls ensureModel, which returns a
// verified copy in the model folder, downloading it on first use as a ZIP
// archive from the download server of the model catalog (depth/model_catalog.h).
// The cached model, the archive's ".sha256" companion, the archive and the
// extracted model are each checked against the catalog's SHA-256 digests.
//
// Threads: ensureModel and everything below run on the calling worker thread
// (libcurl's callbacks included). ModelDownloadProgress is written by that
// worker, read by the main thread each frame and its `cancel` is written by the
// owner from any thread; all fields are atomics, no lock is taken.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

struct DownloadCatalog;

// How one model's download reports to the user interface and is cancelled.
struct ModelDownloadProgress {
    std::atomic<bool> downloading{false};  // checksum, archive or extraction under way
    std::atomic<bool> cancel{false};       // set by the owner to abort
    std::atomic<uint64_t> downloadCount{0};  // changes with every new download
    std::atomic<uint64_t> downloadedBytes{0};  // of the current transfer
    std::atomic<uint64_t> totalBytes{0};  // of the current transfer; 0: unknown
};

// The path of the verified model `fileName` in `modelFolder`, downloaded and
// installed first when it is missing; an empty path with `error` set on any
// failure. `progress` may be null (no progress, no cancellation, no size check).
std::filesystem::path ensureModel(const std::filesystem::path& modelFolder, const std::string& fileName,
                                  std::string& error, ModelDownloadProgress* progress);

// One HTTPS GET of "/models/" + serverFileName from the active catalog's
// server into `out`, refusing more than maxBytes. False with libcurl's text in
// `error`. The second form uses the given catalog.
bool downloadHttps(const std::string& serverFileName, FILE* out, ModelDownloadProgress* progress, uint64_t maxBytes,
                   std::string& error);
bool downloadHttps(const DownloadCatalog& catalog, const std::string& serverFileName, FILE* out,
                   ModelDownloadProgress* progress, uint64_t maxBytes, std::string& error);

// Writes the archive entry named exactly `entryName` (a bare file name) to
// outPath. On failure a partial output is left for the caller to remove.
bool extractModelFromZip(const std::filesystem::path& zipPath, const std::filesystem::path& outPath,
                         const std::string& entryName, ModelDownloadProgress* progress, std::string& error);

// SHA-256 of a file as 64 lowercase hexadecimal digits; hexDigest is written
// only on success.
bool sha256File(const std::filesystem::path& file, std::string& hexDigest);

// ---- libcurl callbacks of one transfer ----

// Write target of one transfer.
struct TransferSink {
    FILE* out = nullptr;
    uint64_t written = 0;
    uint64_t limit = 0;
};
// CURLOPT_WRITEFUNCTION: appends to the sink; 0 (fails the transfer) when the
// limit would be passed or the file takes fewer bytes.
size_t onTransferWrite(char* data, size_t size, size_t count, void* sink);
// CURLOPT_XFERINFOFUNCTION with a ModelDownloadProgress: reports the figures;
// 1 (abort) once `cancel` is set.
int onTransferProgress(void* progress, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);
// CURLOPT_HEADERFUNCTION with a ModelDownloadProgress: takes a size hint from
// a weak ETag (see weakEtagSizeHint); always accepts the whole line.
size_t onTransferHeader(char* line, size_t size, size_t count, void* progress);

// ---- Rules of the download, free of I/O ----

// The error of ensureModel when the model is not in the folder (or cannot be
// verified there) and the catalog cannot install it: no download server, or
// placeholder digests (catalogCanInstall). Nothing is downloaded then.
inline constexpr std::string_view modelsNotInstalledError =
    "Depth models are not installed and no download server is configured.";

// The status shown when the photo depth model could not be had, from
// ensureModel's error: "Depth Models Not Installed: No Download Server
// Configured" for modelsNotInstalledError (with or without a sentence
// after it), "Could Not Download Depth Model" for anything else.
const char* depthModelUnavailableStatus(std::string_view ensureModelError);

// The archive name of a model: its extension replaced by ".zip".
std::string modelArchiveName(const std::string& fileName);
// True when a companion file's content is exactly the digest, two spaces, the
// archive name and one line end ("\n" or "\r\n").
bool checksumFileMatches(std::string_view content, std::string_view zipDigest, std::string_view archiveName);
// The size hint of a header line "ETag: W/\"<hex>-...;gz\"": the hexadecimal
// number before the first hyphen. False (size untouched) for any other line,
// a zero or a number that does not fit 64 bits.
bool weakEtagSizeHint(std::string_view line, uint64_t& size);
// True for an archive entry name that can only name a file of its own: not
// empty, no path separator, no drive or absolute form, no "..".
bool isSafeEntryName(std::string_view name);
