#pragma once
// Which kind of source a path names: a plain file or folder, a Blu-ray or DVD
// (its root folder, a file or folder inside BDMV or VIDEO_TS, an ISO image or
// an optical drive) or an audio CD (a device node, a "cdda://" location or a
// file-manager mount of the CD).

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

enum class DiscKind : int {
    None = 0,     // a plain file or folder, an empty drive, an unreadable disc
    AudioCd = 1,  // a CD device whose table of contents holds an audio track
    Dvd = 2,      // a DVD-Video folder, image or drive
    Bluray = 3,   // a Blu-ray folder, image or drive
};

// How long detection waits for a drive or an image to answer. A drive that
// spins up within it is detected; one that takes longer counts as no disc
// this time, and its probe goes on alone so that a later detection of the
// same device takes over its answer.
constexpr std::chrono::milliseconds kDiscProbeDeadline{5000};

// The disc structure of a folder from names alone: `path` is rewritten to
// the disc root it tested (the folder above BDMV or VIDEO_TS for a path
// inside them). None, Dvd or Bluray; Blu-ray wins when both are there. The
// BDMV or VIDEO_TS folder and its index file (index.bdmv, VIDEO_TS.IFO) may
// be named in any case, and a structure folder that cannot be read (one
// that may not be entered, that links to itself or to nothing) names its
// disc too: opening it then fails as a disc. An empty one holds no disc.
DiscKind discFolderKind(std::filesystem::path& path);

// A name ending in ".iso" in any case: a disc image, whatever it holds.
bool isDiscImageName(const std::filesystem::path& path);

// A disc folder, an ".iso" name or a CD device path, from names and the
// file system alone: no device or image is opened.
bool isDiscPath(const std::filesystem::path& path);

// The kind of disc the path holds. Folders are told from their names; drives
// and ".iso" images are asked (the CD table of contents, libbluray,
// libdvdread) on a thread of their own, waiting at most `deadline`.
DiscKind detectDiscSource(const std::filesystem::path& path,
                          std::chrono::milliseconds deadline = kDiscProbeDeadline);

bool isDvdPath(const std::filesystem::path& path);

// How detectDiscSource answers for a path: from names and the file system
// at once (`probe` empty, the answer in `known`), or by asking a drive or an
// image (`probe`, which may block, and `key`, the device or image it asks).
struct DiscDetectionPlan {
    DiscKind known = DiscKind::None;
    std::string key;
    std::function<DiscKind()> probe;
};
DiscDetectionPlan planDiscDetection(const std::filesystem::path& path);
