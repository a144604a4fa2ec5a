#pragma once
// The runtime depth folder of this run and the colour-plus-depth pictures
// written into it.
//
// A colour-plus-depth picture is 2W x H: the colour picture in columns
// 0 .. W-1, its grey, opaque depth picture in columns W .. 2W-1. It is
// written as JPEG (quality 90, no alpha) or, with the "losslessDepthmaps"
// setting, as QOI, under a name carrying "_rgbd" so that readers treat it as
// colour plus depth.
//
// Threads: runtimeDepthDirectory may be called first from any thread; the
// folder is made once. The forms without a `lossless` argument read the
// "losslessDepthmaps" setting, a plain value of the main thread, so only the
// main thread calls them; the depth thread passes the flag it took with its
// job, which also keeps a file's name and its encoding in agreement.

#include <SDL3/SDL_surface.h>

#include <filesystem>

// The per-run folder for colour-plus-depth images: made (after the stale
// folders of earlier runs were swept) on the first call, the same value on
// every later call; empty for the whole run when it could not be made.
std::filesystem::path runtimeDepthDirectory();

// The runtime depth folder joined with the source's cache file name
// (depthCacheFileName); empty when there is no runtime depth folder.
std::filesystem::path depthCachePath(const std::filesystem::path& source, bool lossless);
std::filesystem::path depthCachePath(const std::filesystem::path& source);

// Writes a composed colour-plus-depth picture to `path`: QOI when `lossless`
// (the picture must be ABGR8888; row padding is dropped), else JPEG at
// quality 90. True only when the whole file was written; false for a null
// picture. The folder must exist.
bool writeDepthImage(SDL_Surface* picture, const std::filesystem::path& path, bool lossless);
bool writeDepthImage(SDL_Surface* picture, const std::filesystem::path& path);

// ---- The steps behind runtimeDepthDirectory, for callers that choose the base ----

// Makes "Runtime"/"Stelvano-<nanoseconds since 1970>" inside `base`, sweeping
// stale run folders from "Runtime" first, and holds the new folder's lock
// (holdRunFolderLock) for the rest of the process. Empty (after a log line)
// on failure.
std::filesystem::path makeRuntimeDepthDirectory(const std::filesystem::path& base);

// The lock file inside a run folder. The run that made the folder holds an
// exclusive flock on it until the process ends, so a later run's sweep can
// tell the folder of a run that is still going, however old, from a stale one.
inline constexpr const char* runFolderLockName = "instance.lock";

// Creates the folder's lock file and takes its lock, kept until the process
// ends (the descriptor is never closed). False when either failed.
bool holdRunFolderLock(const std::filesystem::path& folder);

// True when the folder's lock file is held: another open of it, in this
// process or another, has its lock. A missing lock file (a folder of an older
// version), a link in its place or one that cannot be opened is not held.
bool isRunFolderLocked(const std::filesystem::path& folder);

// Removes every run folder in `runs` (isRunFolderName) that is a real
// directory, not a symbolic link, is stale at `now` (isStaleRunFolder) and
// whose lock is not held (isRunFolderLocked: its run is still going).
// Links are never followed, neither at this level nor inside a removed
// folder. Entries whose type or time cannot be read are left alone; a failed
// listing ends the sweep. Returns how many folders were removed.
int sweepStaleRunFolders(const std::filesystem::path& runs, std::filesystem::file_time_type now);
