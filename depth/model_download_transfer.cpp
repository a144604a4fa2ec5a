// One HTTPS transfer of a model file through libcurl, and its callbacks.
#include "depth/model_download.h"

#include "common/frame_loop_wake.h"
#include "common/session_log.h"
#include "depth/curl_global.h"
#include "depth/model_catalog.h"
#include "depth/model_download_detail.h"

#include <SDL3/SDL_timer.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>

// libcurl calls the progress callback through a pointer whose parameters are curl_off_t, so
// another type there would make the call mismatch the function.
static_assert(std::is_same_v<curl_off_t, int64_t>, "onTransferProgress is declared with int64_t for curl_off_t");

namespace {

// How often a transfer's progress wakes the frame loop, at most.
constexpr uint64_t progressWakeMs = 200;

// Owning the handle this way frees it on early returns and when building a string throws.
struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

size_t onTransferWrite(char* data, size_t size, size_t count, void* sinkData)
{
    TransferSink& sink = *static_cast<TransferSink*>(sinkData);
    // Without this test the product could wrap to a small number and slip past the limit below.
    if (size != 0 && count > SIZE_MAX / size) {
        return 0;
    }
    const size_t bytes = size * count;
    // The room left is computed by subtraction, because `written + bytes` could wrap. The first
    // half of the test keeps that subtraction from wrapping too. With limit 100 and 90 written, 10
    // bytes are taken and 11 are refused.
    if (sink.written > sink.limit || bytes > sink.limit - sink.written) {
        return 0;
    }
    // An empty piece skips the write and returns 0, which equals the bytes offered and so counts
    // as success.
    if (bytes != 0 && std::fwrite(data, 1, bytes, sink.out) != bytes) {
        return 0;
    }
    sink.written += bytes;
    return bytes;
}

int onTransferProgress(void* progressData, int64_t dltotal, int64_t dlnow, int64_t, int64_t)
{
    ModelDownloadProgress& progress = *static_cast<ModelDownloadProgress*>(progressData);
    // libcurl reports 0 while the length is unknown. Skipping it keeps the hint that
    // onTransferHeader may have stored, and a real total replaces that hint.
    if (dltotal > 0) {
        progress.totalBytes = static_cast<uint64_t>(dltotal);
    }
    const uint64_t now = dlnow > 0 ? static_cast<uint64_t>(dlnow) : 0;
    const uint64_t before = progress.downloadedBytes.exchange(now);
    // The status line shows the progress: a sleeping frame loop is woken for
    // it a few times a second, not for every piece that arrives.
    static std::atomic<uint64_t> lastWakeMs{0};
    const uint64_t ms = SDL_GetTicks();
    // The time of the last wake is shared by all transfers of the process. The exchange lets one
    // thread win when several are due together. With the last wake at 1000 ms, a change at 1150 ms
    // wakes nothing and one at 1200 ms does.
    uint64_t last = lastWakeMs.load();
    if (now != before && ms - last >= progressWakeMs && lastWakeMs.compare_exchange_strong(last, ms)) wakeFrameLoop();
    return progress.cancel ? 1 : 0;
}

size_t onTransferHeader(char* line, size_t size, size_t count, void* progressData)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return size * count;  // cannot be: libcurl hands lines of size 1
    }
    const size_t length = size * count;
    uint64_t hint = 0;
    // This runs for each header line, those of a redirect answer included, so a later matching
    // line overwrites an earlier hint.
    if (weakEtagSizeHint(std::string_view(line, length), hint)) {
        static_cast<ModelDownloadProgress*>(progressData)->totalBytes = hint;
    }
    // Any count other than the full length would make libcurl fail the transfer, so a line without
    // a hint is accepted as well.
    return length;
}

bool downloadHttps(const DownloadCatalog& catalog, const std::string& serverFileName, FILE* out,
                   ModelDownloadProgress* progress, uint64_t maxBytes, std::string& error)
{
    try {
        // The process-wide set-up of libcurl has to be done before a handle is created.
        if (!initCurlOnce()) {
            error = "Could not initialize HTTPS model download.";
            return false;
        }
        std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
        if (!curl) {
            error = "Could not create HTTPS model download.";
            return false;
        }
        const std::string url = "https://" + catalog.host + "/models/" + serverFileName;
        // The handle keeps only a pointer to this sink, so the sink has to stay in scope until the
        // transfer has ended. Its limit also holds when the server announces no length, which
        // CURLOPT_MAXFILESIZE_LARGE alone may not catch in advance.
        TransferSink sink{out, 0, maxBytes};
        CURL* handle = curl.get();

        // Every option must take: a transfer that could not be restricted to
        // verified HTTPS does not run.
        CurlOptionSetter set{handle};
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 3L);
        set(CURLOPT_FAILONERROR, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // With no file given, libcurl's default certificate authorities stay in force;
        // verification is on either way.
        if (!catalog.caFile.empty()) {
            set(CURLOPT_CAINFO, catalog.caFile.c_str());
        }
        set(CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-up timeouts
        set(CURLOPT_CONNECTTIMEOUT, 20L);
        set(CURLOPT_TIMEOUT, 0L);
        set(CURLOPT_LOW_SPEED_LIMIT, 1024L);
        set(CURLOPT_LOW_SPEED_TIME, 30L);
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        set(CURLOPT_WRITEFUNCTION, &onTransferWrite);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
        // Without `progress` libcurl's progress meter stays off, and with it the callback that
        // carries cancellation.
        if (progress) {
            set(CURLOPT_NOPROGRESS, 0L);
            set(CURLOPT_HEADERFUNCTION, &onTransferHeader);
            set(CURLOPT_HEADERDATA, static_cast<void*>(progress));
            set(CURLOPT_XFERINFOFUNCTION, &onTransferProgress);
            set(CURLOPT_XFERINFODATA, static_cast<void*>(progress));
        }
        // A failed option takes the same path as a failed transfer: nothing is sent, and the log
        // shows status 0 and 0 bytes received.
        CURLcode result = set.result;
        if (result == CURLE_OK) {
            result = curl_easy_perform(handle);
        }
        // The status must be read before the handle is released. It stays 0 when no answer came.
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl.reset();

        // A cancelled transfer ends here too, with libcurl's text for an aborted callback. Bytes
        // already written stay in `out`, which remains the caller's to close and discard.
        if (result != CURLE_OK) {
            SessionLog::write("ERROR", "model_http",
                              fmt::format("curl_code={} status={} received={}", static_cast<int>(result), status,
                                          sink.written));
            error = curl_easy_strerror(result);
            return false;
        }
        // Success means the bytes were handed to `out`, not that they reached the disk: the stream
        // is neither flushed nor closed here.
        SessionLog::write("INFO", "model_http", fmt::format("status={} received={}", status, sink.written));
        return true;
    } catch (...) {
        setErrorFromException(error, "HTTPS model download failed", std::current_exception());
    }
    return false;
}

bool downloadHttps(const std::string& serverFileName, FILE* out, ModelDownloadProgress* progress, uint64_t maxBytes,
                   std::string& error)
{
    // Holding the shared pointer until the return keeps the catalog alive for the whole transfer,
    // as the other form takes it by reference.
    std::shared_ptr<const DownloadCatalog> catalog;
    try {
        // This look-up lies outside the other form's try block, so an exception from it has to be
        // turned into an error text here.
        catalog = downloadCatalog();
    } catch (...) {
        setErrorFromException(error, "HTTPS model download failed", std::current_exception());
        return false;
    }
    return downloadHttps(*catalog, serverFileName, out, progress, maxBytes, error);
}
