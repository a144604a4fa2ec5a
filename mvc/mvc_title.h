#pragma once
// A 3D Blu-ray title as the stereo decoder reads it: the disc open through
// libbluray, the title's clip table from its playlist's dependent-view
// SubPath, and which eye the base view is.

#include "mvc/mvc_clip_table.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct bluray;

struct MvcTitle {
    std::shared_ptr<bluray> disc;  // closed when the last holder lets go
    std::vector<MvcClip> clips;
    bool baseViewRight = false;
};

// Opens the disc at `path` (a disc root, BDMV folder, index or ISO image)
// and reads libbluray title `title`. False with one sentence in `error`.
bool openMvcTitle(const std::filesystem::path& path, int title, MvcTitle& out, std::string& error);
