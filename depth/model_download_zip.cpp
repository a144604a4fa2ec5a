// Extraction of the one model file from a downloaded archive (minizip).
#include "depth/model_download.h"

#include "depth/model_download_detail.h"

#include <minizip/unzip.h>

#include <memory>
#include <vector>

namespace {

constexpr uint64_t maxModelBytes = uint64_t{1} << 33;  // 8 GiB
constexpr size_t blockBytes = 64 * 1024;

constexpr char unsafeEntryText[] = "Model ZIP contains an unsafe or unsupported model file.";

struct UnzCloser {
    void operator()(void* zip) const { unzClose(static_cast<unzFile>(zip)); }
};

// Only plain stored or deflated files are models; anything else in the
// archive's record (encryption, another method, a link, no size or an absurd
// one) is refused before a byte is written.
bool isSupportedModelEntry(const unz_file_info64& info)
{
    // A size still at the zip64 marker was not read from its zip64 field
    // (minizip 1.1 on 64-bit Linux compares the marker with a 64-bit -1), so
    // the real size is unknown.
    constexpr uint64_t zip64Marker = 0xFFFFFFFFu;
    if (info.uncompressed_size == zip64Marker || info.compressed_size == zip64Marker) {
        return false;
    }
    const bool encrypted = (info.flag & 1u) != 0;
    const bool plainMethod = info.compression_method == 0 || info.compression_method == 8;
    const bool symbolicLink = ((info.external_fa >> 28) & 0xFu) == 0xAu;
    return info.uncompressed_size != 0 && info.uncompressed_size <= maxModelBytes && !encrypted && plainMethod &&
           !symbolicLink;
}

// Copies the open entry to `out`; true on a clean end after exactly
// `declared` bytes.
bool copyEntry(unzFile zip, FILE* out, uint64_t declared, ModelDownloadProgress* progress)
{
    std::vector<unsigned char> block(blockBytes);
    uint64_t total = 0;
    for (;;) {
        if (progress && progress->cancel) {
            return false;
        }
        const int got = unzReadCurrentFile(zip, block.data(), static_cast<unsigned>(block.size()));
        if (got == 0) {
            return total == declared;
        }
        if (got < 0) {
            return false;
        }
        const auto bytes = static_cast<uint64_t>(got);
        if (bytes > declared - total || std::fwrite(block.data(), 1, bytes, out) != bytes) {
            return false;
        }
        total += bytes;
    }
}

}  // namespace

bool extractModelFromZip(const std::filesystem::path& zipPath, const std::filesystem::path& outPath,
                         const std::string& entryName, ModelDownloadProgress* progress, std::string& error)
{
    try {
        if (!isSafeEntryName(entryName)) {
            error = unsafeEntryText;
            return false;
        }
        std::unique_ptr<void, UnzCloser> zip(unzOpen64(zipPath.c_str()));
        if (!zip) {
            error = "Could not open downloaded model ZIP.";
            return false;
        }
        if (unzLocateFile(zip.get(), entryName.c_str(), 1) != UNZ_OK) {
            error = "Model ZIP does not contain " + entryName + ".";
            return false;
        }
        unz_file_info64 info{};
        char storedName[512] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, storedName, sizeof(storedName) - 1, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            entryName != storedName || !isSupportedModelEntry(info)) {
            error = unsafeEntryText;
            return false;
        }
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            error = "Could not extract model from ZIP.";
            return false;
        }

        bool copied = false;
        bool outputClosed = false;
        if (FILE* out = std::fopen(outPath.c_str(), "wb")) {
            try {
                copied = copyEntry(zip.get(), out, info.uncompressed_size, progress);
            } catch (...) {
                std::fclose(out);
                unzCloseCurrentFile(zip.get());
                throw;
            }
            outputClosed = std::fclose(out) == 0;
        }
        // Closing the entry is where minizip compares the CRC, so it runs
        // even when the copy already failed.
        const bool entryClosed = unzCloseCurrentFile(zip.get()) == UNZ_OK;
        const bool cancelled = progress && progress->cancel;
        if (copied && outputClosed && entryClosed && !cancelled) {
            return true;
        }
        error = cancelled ? "Model download cancelled." : "Model ZIP failed extraction or its integrity check.";
        return false;
    } catch (...) {
        setErrorFromException(error, "Model extraction failed", std::current_exception());
    }
    return false;
}
