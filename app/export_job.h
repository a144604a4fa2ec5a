#pragma once
// Records that carry an export from the main thread to the save worker and
// its outcome back to the frame loop.

#include <SDL3/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

// One destination file; the worker tries the targets of a job in order.
struct ExportTarget {
    std::filesystem::path path;  // full file path
    std::string label;           // "" for the source's folder, "Pictures", "Home"
};

// A rendered export waiting to be encoded. Moved, never copied: it owns its
// surface, which the worker destroys when the job ends.
struct ExportJob {
    SDL_Surface* surface = nullptr;
    int saveFormat = 0;          // 0 JPEG, 1 JPEG XL, 2 AVIF
    std::vector<ExportTarget> targets;
    std::string displayName;     // short name for the result message
    std::string photoBaseName;   // browser photos: the base name that gets a number
    std::string photoSuffix;     // browser photos: "_" + word + quilt suffix + extension
    std::string photoLabel;      // browser photos: appended to the numbered name
    bool batch = false;

    ExportJob() = default;
    ExportJob(ExportJob&& o) noexcept { *this = std::move(o); }
    ExportJob& operator=(ExportJob&& o) noexcept
    {
        if (this != &o) {
            if (surface) SDL_DestroySurface(surface);
            surface = o.surface;
            o.surface = nullptr;
            saveFormat = o.saveFormat;
            targets = std::move(o.targets);
            displayName = std::move(o.displayName);
            photoBaseName = std::move(o.photoBaseName);
            photoSuffix = std::move(o.photoSuffix);
            photoLabel = std::move(o.photoLabel);
            batch = o.batch;
        }
        return *this;
    }
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;
    ~ExportJob()
    {
        if (surface) SDL_DestroySurface(surface);
    }
};

struct ExportResult {
    bool ok = false;
    bool batch = false;
    std::string displayName;
    std::string label;           // label of the destination written; "" on failure
    // The folder written, as its parent's name (cut when long) and its own
    // ("Holiday/3D Export"), so that a picture saved beside its source can be
    // found.
    std::string folder;
};
