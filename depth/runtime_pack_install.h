#pragma once
// Installing a GPU runtime pack: a gzip tar archive of one ONNX Runtime build
// for CUDA or ROCm, published on the download server beside a checksum file.
// installPack checks the checksum file against the digest built into the
// program, downloads and hashes the archive in one pass into a staging folder,
// unpacks it with the system's tar, checks the runtime files and moves the
// pack folder into the GPU runtime folder without ever replacing an entry.
//
// Threads: installPack blocks and runs on its own worker thread. `progress` is
// written by the installer and read by the main thread at any time; `cancel`
// is written by the main thread and read by the installer. Neither takes a lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

struct RuntimePackDownloader {
    struct Progress {
        std::atomic<int32_t> stage{0};  // 0 checksum file, 1 archive download, 2 extracting, 3 installed
        std::atomic<uint64_t> downloaded{0};  // archive bytes received, written and hashed
        std::atomic<uint64_t> total{0};       // size the server announced; 0 until it does
    };
};

// Installs the pack of `kind` (0 "cuda", any other value "rocm") into
// runtimeDirectory / kind. True when the pack folder is in place; otherwise
// false with one sentence in `error` (written only on failure) and nothing
// of the attempt left in the folder.
bool installPack(int kind, const std::filesystem::path& runtimeDirectory, const std::atomic<bool>& cancel,
                 RuntimePackDownloader::Progress& progress, std::string& error);
