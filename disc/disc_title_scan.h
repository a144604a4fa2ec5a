#pragma once
// The scan of a disc's titles on a thread of its own: the reader's title
// table as ranked rows, the automatic choice, and (when the user is to
// choose) a preview of each title, published row by row.

#include "disc/disc_title_preview.h"
#include "disc/disc_title_rows.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Shared by the menu on the main thread and the scan thread.
struct DiscTitleScan {
    std::mutex mutex;                // guards titles, discName, error, version, autoChoice
    std::atomic<bool> cancel{false};  // stop request
    std::atomic<bool> done{false};    // the scan thread's last action
    std::vector<DiscTitleInfo> titles;
    std::string discName;
    std::string error;
    int version = 0;  // raised at every publication
    bool autoChoose = false;
    std::optional<int> autoChoice;  // the title index chosen by the scan
    DiscPreviewLimits previewLimits;
};

// The scan thread's body: reads `path` with the Blu-ray reader when it is a
// Blu-ray disc, else the DVD reader (both made by their factories), and sets
// `done` last whatever happens.
void runDiscTitleScan(DiscTitleScan& scan, const std::filesystem::path& path);
