// installPack: the checksum file, the archive downloaded and hashed in one
// pass, extraction with the system's tar, the checks of what it unpacked and
// the one rename that puts the pack in place.
#include "depth/runtime_pack_install.h"

#include "depth/curl_global.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "depth/runtime_pack_install_detail.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxChecksumFileBytes = 256;
constexpr uint64_t maxArchiveBytes = uint64_t{5} << 30;  // 5 GiB

// The system's tar by its absolute path: a tar earlier in PATH is never run.
constexpr const char* systemTar = "/usr/bin/tar";

std::mutex extractionProgramMutex;
fs::path extractionProgram = systemTar;  // guarded by extractionProgramMutex

fs::path currentExtractionProgram()
{
    std::lock_guard lock(extractionProgramMutex);
    return extractionProgram;
}

// One pack as this installation uses it: the catalog's row and its server.
struct PackInfo {
    std::string kind;     // "cuda" or "rocm", also the pack folder's name
    std::string archive;  // file name on the server
    std::string sha256;   // 64 lowercase hexadecimal digits
    std::string host;     // download server, host[:port]
    std::string caFile;   // trusted CAs; empty: the system's store
};

// What the libcurl callbacks of one transfer share.
struct PackDownloadContext {
    const std::atomic<bool>* cancel = nullptr;
    RuntimePackDownloader::Progress* progress = nullptr;  // null for the checksum file
    std::function<bool(const char*, std::size_t)> sink;
    bool refused = false;          // the sink refused a block; its sentence is in the error
    std::exception_ptr exception;  // thrown by the sink; rethrown once libcurl has returned
};

struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string systemErrorText(int code)
{
    return std::system_category().message(code);
}

// An exception must not unwind through libcurl's C frames: the callback
// keeps it for httpsDownload, which rethrows it after the clean-up.
size_t onPackWrite(char* data, size_t size, size_t count, void* userData)
{
    PackDownloadContext& context = *static_cast<PackDownloadContext*>(userData);
    if (context.cancel->load()) {
        return 0;
    }
    if (size != 0 && count > SIZE_MAX / size) {
        return 0;
    }
    const size_t bytes = size * count;
    try {
        if (context.sink(data, bytes)) {
            return bytes;
        }
        context.refused = true;
    } catch (...) {
        context.exception = std::current_exception();
    }
    return 0;
}

int onPackTransferInfo(void* userData, curl_off_t downloadTotal, curl_off_t, curl_off_t, curl_off_t)
{
    PackDownloadContext& context = *static_cast<PackDownloadContext*>(userData);
    if (downloadTotal > 0 && context.progress) {
        context.progress->total.store(static_cast<uint64_t>(downloadTotal));
    }
    return context.cancel->load() ? 1 : 0;
}

// One HTTPS GET of /packs/<fileName> from the catalog's server, every block
// through the context's sink. True only for a complete answer with status 200.
bool httpsDownload(const PackInfo& pack, const std::string& fileName, PackDownloadContext& context,
                   std::string& error)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};  // outlives the handle that writes into it
    std::unique_ptr<CURL, CurlEasyDeleter> curl(initCurlOnce() ? curl_easy_init() : nullptr);
    if (!curl) {
        error = "Could not start HTTPS connection.";
        return false;
    }
    const std::string url = "https://" + pack.host + "/packs/" + fileName;
    CURL* handle = curl.get();

    // A transfer that could not be restricted to verified HTTPS does not run.
    CurlOptionSetter set{handle};
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_USERAGENT, "Stelvano/3.0");
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 3L);
    set(CURLOPT_CONNECTTIMEOUT, 20L);
    set(CURLOPT_LOW_SPEED_LIMIT, 1024L);
    set(CURLOPT_LOW_SPEED_TIME, 30L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!pack.caFile.empty()) {
        set(CURLOPT_CAINFO, pack.caFile.c_str());
    }
    set(CURLOPT_NOSIGNAL, 1L);  // a worker thread: no SIGALRM for name look-up time-outs
    set(CURLOPT_WRITEFUNCTION, &onPackWrite);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&context));
    set(CURLOPT_XFERINFOFUNCTION, &onPackTransferInfo);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&context));
    set(CURLOPT_NOPROGRESS, 0L);
    CURLcode result = set.result;
    if (result == CURLE_OK) {
        result = curl_easy_perform(handle);
    }
    long status = 0;
    if (result == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    }
    const std::string curlText = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
    curl.reset();
    if (context.exception) {
        std::rethrow_exception(context.exception);
    }

    if (result == CURLE_OK) {
        if (status == 200) {
            return true;
        }
        error = "GPU pack download returned HTTP " + std::to_string(status) + ".";
        return false;
    }
    if (context.refused) {
        return false;
    }
    if (context.cancel->load()) {
        error = "GPU pack download cancelled.";
        return false;
    }
    error = "Could not download the GPU pack from " + pack.host + ": " + curlText;
    return false;
}

// The published checksum file must name exactly the digest this build expects.
bool readChecksum(const PackInfo& pack, const std::atomic<bool>& cancel, std::string& error)
{
    std::string text;
    PackDownloadContext context;
    context.cancel = &cancel;
    context.sink = [&](const char* data, std::size_t size) {
        if (text.size() + size > maxChecksumFileBytes) {
            error = "GPU pack checksum file is too large.";
            return false;
        }
        text.append(data, size);
        return true;
    };
    if (!httpsDownload(pack, pack.archive + ".sha256", context, error)) {
        return false;
    }
    if (!checksumFileMatches(text, pack.sha256, pack.archive)) {
        error = "GPU pack checksum file does not match this Stelvano release.";
        return false;
    }
    return true;
}

std::string lowerHex(const unsigned char* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Downloads the archive into `archive`, hashing every block as it is written.
bool downloadArchive(const PackInfo& pack, const fs::path& archive, const std::atomic<bool>& cancel,
                     RuntimePackDownloader::Progress& progress, std::string& error)
{
    std::ofstream out(archive, std::ios::out | std::ios::binary);
    if (!out.is_open()) {
        error = "Could not create temporary GPU pack archive.";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        error = "Could not start SHA-256 verification.";
        return false;
    }
    progress.stage.store(1);
    progress.downloaded.store(0);
    progress.total.store(0);

    PackDownloadContext context;
    context.cancel = &cancel;
    context.progress = &progress;
    context.sink = [&](const char* data, std::size_t size) {
        const uint64_t downloaded = progress.downloaded.load();
        if (size > maxArchiveBytes - downloaded) {
            error = "GPU pack archive is too large.";
            return false;
        }
        out.write(data, static_cast<std::streamsize>(size));
        if (out.fail()) {
            error = "Could not write downloaded GPU pack.";
            return false;
        }
        if (EVP_DigestUpdate(digest.get(), data, size) != 1) {
            error = "Could not verify downloaded GPU pack.";
            return false;
        }
        progress.downloaded.store(downloaded + size);
        return true;
    };
    const bool transferred = httpsDownload(pack, pack.archive, context, error);
    out.close();
    if (!transferred) {
        return false;
    }
    if (out.fail() || out.bad()) {
        error = "Could not finish writing GPU pack.";
        return false;
    }
    const uint64_t total = progress.total.load();
    if (total != 0 && progress.downloaded.load() != total) {
        error = "GPU pack download is incomplete.";
        return false;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), value, &length) != 1 || length != 32) {
        error = "Could not finish GPU pack verification.";
        return false;
    }
    if (lowerHex(value, length) != pack.sha256) {
        error = "GPU pack SHA-256 does not match the published archive.";
        return false;
    }
    return true;
}

void sleepInterruptibly(std::chrono::milliseconds duration)
{
    timespec remaining{0, static_cast<long>(std::chrono::nanoseconds(duration).count())};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// The program's environment without TAR_OPTIONS, whose options GNU tar would
// take before its own arguments (--absolute-names among them).
std::vector<char*> extractionEnvironment()
{
    std::vector<char*> variables;
    for (char** variable = environ; variable && *variable; ++variable) {
        if (std::string_view(*variable).rfind("TAR_OPTIONS=", 0) != 0) {
            variables.push_back(*variable);
        }
    }
    variables.push_back(nullptr);
    return variables;
}

// Starts the extraction program with a clean signal state: the worker thread
// that runs the installer may block SIGTERM (SDL's threads do), and a child
// that inherited that mask could never be cancelled.
bool spawnExtraction(const fs::path& program, std::vector<std::string>& arguments, pid_t& pid, std::string& error)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> environment = extractionEnvironment();

    posix_spawnattr_t attributes;
    if (const int r = posix_spawnattr_init(&attributes); r != 0) {
        error = "Could not start GPU pack extraction: " + systemErrorText(r);
        return false;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaddset(&defaults, signal);
    }
    int r = posix_spawnattr_setsigmask(&attributes, &none);
    if (r == 0) r = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (r == 0) r = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (r == 0) r = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    if (r != 0) {
        error = "Could not start GPU pack extraction: " + systemErrorText(r);
        return false;
    }
    return true;
}

bool isWithin(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// What tar unpacked must stay in the pack folder: beside it in the staging
// folder only the downloaded archive, inside it only folders, regular files
// and links whose relative target resolves inside it. Devices, pipes and
// sockets are refused too. Throws filesystem_error when the folder cannot be
// read or a link cannot be resolved (a loop).
bool staysInsidePackFolder(const fs::path& stagingFolder, const std::string& kind, const fs::path& archive)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(stagingFolder)) {
        const fs::file_type type = entry.symlink_status().type();
        const fs::path name = entry.path().filename();
        const bool expected = name == kind ? type == fs::file_type::directory
                                           : name == archive.filename() && type == fs::file_type::regular;
        if (!expected) {
            return false;
        }
    }
    const fs::path packFolder = fs::canonical(stagingFolder / kind);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(packFolder)) {
        const fs::file_type type = entry.symlink_status().type();
        if (type == fs::file_type::directory || type == fs::file_type::regular) {
            continue;
        }
        if (type != fs::file_type::symlink) {
            return false;
        }
        // The link's own target, resolved from the link's folder: the
        // existing part through the file system (so links it passes through
        // count), the rest by its names. A dangling link is judged too.
        const fs::path target = fs::read_symlink(entry.path());
        if (target.is_absolute() || !isWithin(fs::weakly_canonical(entry.path().parent_path() / target), packFolder)) {
            return false;
        }
    }
    return true;
}

// tar gives what it unpacks the modes the umask allows; a umask of 002, as
// user-private groups have, would leave the pack writable by the group, and
// the loader refuses a pack that another account could change. So no folder
// or file of the pack stays writable by anyone but its owner. Links have no
// modes of their own and are left alone.
void withholdWriteFromOthers(const fs::path& packFolder)
{
    const fs::perms othersWrite = fs::perms::group_write | fs::perms::others_write;
    fs::permissions(packFolder, othersWrite, fs::perm_options::remove);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(packFolder)) {
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), othersWrite, fs::perm_options::remove);
        }
    }
}

// Unpacks the archive into the staging folder with the system's tar and
// checks the pack folder it must hold.
bool extractPack(const PackInfo& pack, const fs::path& archive, const fs::path& stagingFolder,
                 const std::atomic<bool>& cancel, std::string& error)
{
    // "--" ends the options: no name that follows can be taken for one.
    std::vector<std::string> arguments = {"tar", "-xzf", archive.string(), "-C", stagingFolder.string(),
                                          "--no-same-owner", "--no-same-permissions", "--"};
    pid_t pid = -1;
    if (!spawnExtraction(currentExtractionProgram(), arguments, pid, error)) {
        return false;
    }
    int status = 0;
    for (;;) {
        if (cancel.load()) {
            kill(pid, SIGTERM);
        }
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            break;
        }
        if (waited == -1 && errno != EINTR) {
            error = "Could not finish GPU pack extraction.";
            return false;
        }
        sleepInterruptibly(std::chrono::milliseconds(100));
    }
    if (cancel.load()) {
        error = "GPU pack installation cancelled.";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "GPU pack extraction failed.";
        return false;
    }

    const fs::path packFolder = stagingFolder / pack.kind;
    const fs::path requiredFiles[] = {"pack.json", "lib/libonnxruntime.so.1", "lib/libonnxruntime_providers_shared.so",
                                      "lib/libonnxruntime_providers_" + pack.kind + ".so"};
    for (const fs::path& file : requiredFiles) {
        if (fs::status(packFolder / file).type() != fs::file_type::regular) {
            error = "Downloaded GPU pack is missing required runtime files.";
            return false;
        }
    }
    if (!staysInsidePackFolder(stagingFolder, pack.kind, archive)) {
        error = "Downloaded GPU pack contains files outside its folder.";
        return false;
    }
    withholdWriteFromOthers(packFolder);
    return true;
}

std::string stagingFolderName(const std::string& kind)
{
    return "." + kind + ".install-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The staging folder is removed however the installation ends, with the
// archive and whatever tar wrote; errors of the removal are ignored.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
    ~StagingFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

private:
    fs::path path_;
};

// The pack of a kind from the download catalog. A catalog without that pack,
// without a real digest for it or without a server cannot install it.
bool packFromCatalog(const std::string& kind, PackInfo& pack, std::string& error)
{
    const std::shared_ptr<const DownloadCatalog> catalog = downloadCatalog();
    const PackTableEntry* entry = findPackEntry(*catalog, kind);
    if (!entry || !catalogCanInstallPack(*catalog, *entry)) {
        error = "This Stelvano build has no download server for GPU packs.";
        return false;
    }
    pack = PackInfo{entry->kind, entry->archive, entry->digest, catalog->host, catalog->caFile};
    return true;
}

}  // namespace

void setPackExtractionProgram(const fs::path& program)
{
    std::lock_guard lock(extractionProgramMutex);
    extractionProgram = program.empty() ? fs::path(systemTar) : program;
}

bool installPack(int kind, const fs::path& runtimeDirectory, const std::atomic<bool>& cancel,
                 RuntimePackDownloader::Progress& progress, std::string& error)
{
    if (runtimeDirectory.empty()) {
        error = "GPU pack folder is unavailable.";
        return false;
    }
    const std::string kindName = kind == 0 ? "cuda" : "rocm";
    const fs::path target = runtimeDirectory / kindName;
    // A missing target, the usual case, also sets the error code ("not
    // found"); only a status that could not be read at all fails the check.
    std::error_code ec;
    const fs::file_status targetStatus = fs::status(target, ec);
    if (targetStatus.type() == fs::file_type::none || fs::exists(targetStatus)) {
        error = "A GPU pack folder already exists or cannot be checked. Move it before retrying.";
        return false;
    }
    PackInfo pack;
    if (!packFromCatalog(kindName, pack, error)) {
        return false;
    }

    progress.stage.store(0);
    if (!readChecksum(pack, cancel, error)) {
        return false;
    }
    fs::create_directories(runtimeDirectory, ec);
    if (ec) {
        error = "Could not create GPU pack folder: " + ec.message();
        return false;
    }
    // The staging folder is the owner's alone from its first moment: what
    // tar writes into it takes the modes the umask allows (group-writable
    // under a umask of 002) until the pack is checked, and no other account
    // may reach it meanwhile.
    const fs::path staging = runtimeDirectory / stagingFolderName(kindName);
    if (::mkdir(staging.c_str(), 0700) != 0) {
        error = "Could not create temporary GPU pack folder.";
        return false;
    }
    const StagingFolder removeStaging(staging);
    if (::chmod(staging.c_str(), 0700) != 0) {
        error = "Could not create temporary GPU pack folder.";
        return false;
    }

    const fs::path archive = staging / "pack.tar.gz";
    if (!downloadArchive(pack, archive, cancel, progress, error)) {
        return false;
    }
    progress.stage.store(2);
    if (!extractPack(pack, archive, staging, cancel, error)) {
        return false;
    }
    // Never replaces an entry, also one that came into being since the check.
    if (renameat2(AT_FDCWD, (staging / kindName).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        const int code = errno;
        error = "Could not install GPU pack: " + systemErrorText(code);
        return false;
    }
    progress.stage.store(3);
    return true;
}
