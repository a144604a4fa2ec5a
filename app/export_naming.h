#pragma once
// Names and destination folders of exported pictures. A single export's file
// name is composed as
//   exportBaseName(title) + sourceQualifier(...) + frameTimeStamp(t)
//     + "_" + suffix word + quiltSuffix(...) + saveFormatExtension(...)
// (exportFileName does the last part), and it is tried in each folder of
// singleExportDestinations in turn. Everything here but userFolderPath and
// listSiblingMedia is a pure function of its arguments.

#include "app/export_job.h"

#include <SDL3/SDL_filesystem.h>

#include <filesystem>
#include <string>
#include <vector>

// Folder that every export is written into, beside its source or in a user
// folder.
inline constexpr const char* exportFolderName = "3D Export";

// The name with every 3D layout tag of the file-name tag table removed
// (case-sensitive; ".jps" and ".pns" are kept): "trip_sbs_half_width" -> "trip".
std::string stripStereoTags(const std::string& name);
// The tags stripStereoTags removes, in order: "trip_sbs_half_width" ->
// "_sbs_half_width", "trip" -> "".
std::string stereoTagsOf(const std::string& name);

// A user folder as SDL knows it; empty when SDL has none.
std::filesystem::path userFolderPath(SDL_Folder folder);

// One folder an export may be written into, with the label that the result
// message names ("" for the source's own folder, "Pictures", "Home").
struct ExportDestination {
    std::filesystem::path folder;  // ends in "3D Export"
    std::string label;
};

// Appends folder / "3D Export" (the folder itself when it already is a
// "3D Export" folder) unless the folder is empty or that path is listed.
void addExportDestination(std::vector<ExportDestination>& list, const std::filesystem::path& folder,
                          const std::string& label);

// What the destinations of a single export depend on.
struct SingleExportPlace {
    std::filesystem::path sourcePath;    // the shown source (the renderer's source path)
    bool sourceIsDisc = false;           // the player reads a disc, the path is a disc path,
                                         // or it is the disc last opened in the title menu
    bool liveSourceShown = false;        // a live source is on screen
    bool browserPhoto = false;           // the picture is a photo sent by the browser
    std::filesystem::path picturesFolder;  // userFolderPath(SDL_FOLDER_PICTURES)
    std::filesystem::path userHomeFolder;  // userFolderPath(SDL_FOLDER_HOME)
    std::filesystem::path appHomeFolder;   // the program's own idea of the home folder
};

// Whether an export takes the shown source for a disc, which has no folder
// of its own to be written into and no sibling files to be told apart from:
// the player reads a disc, the source is a disc path (a Blu-ray or DVD
// folder, an ISO image, a CD device), or it is the disc last opened in the
// title menu. Reads the file system.
bool exportSourceIsDisc(bool playerReadsDisc, const std::filesystem::path& source,
                        const std::filesystem::path& openDiscPath);

// What names a single export.
struct SingleExportNaming {
    std::string title;                 // the shown item's title
    std::filesystem::path source;      // the renderer's source path
    bool browserPhoto = false;         // "Web_Photo"
    bool browserVideo = false;         // "Web_Video"
    bool liveSourceShown = false;
    bool sourceIsDisc = false;         // exportSourceIsDisc
    bool frameShown = false;           // a video or live frame is exported...
    double frameTime = 0;              // ...showing this time, in seconds
};

// The name of a single export up to its suffix word: "Web_Photo",
// "Web_Video" or exportBaseName(title); a plain file's sourceQualifier among
// its siblings (never for a disc, a live frame or a browser photo); then the
// frame's time stamp. Reads the folder of a plain file.
std::string singleExportBaseName(const SingleExportNaming& naming);

// The folders of a single export in the order they are tried: beside the
// source (only for a plain file that is not a browser photo), then pictures,
// then home.
std::vector<ExportDestination> singleExportDestinations(const SingleExportPlace& place);

// One target per destination: folder / fileName with the folder's label.
std::vector<ExportTarget> exportTargets(const std::vector<ExportDestination>& destinations,
                                        const std::string& fileName);

// File-name component of a shown title, safe on every common file system:
// tags stripped, control bytes and < > : " / \ | ? * replaced by "_",
// trailing spaces and dots removed; "Disc" when nothing is left.
std::string exportBaseName(const std::string& title);

// "_t01h02m05s042ms" for a frame time in seconds (rounded to the millisecond,
// hours not wrapped); "" for a negative or non-finite time.
std::string frameTimeStamp(double seconds);

// "9x8a1.778" (the content's width / height) for the quilt export format 8,
// "" for every other format.
std::string quiltSuffix(int exportFormat, float contentWidth, float contentHeight);

// ".jxl" for 1, ".avif" for 2, ".jpg" for anything else.
std::string saveFormatExtension(int saveFormat);

// base + "_" + suffixWord + quilt + extension.
std::string exportFileName(const std::string& base, const std::string& suffixWord, const std::string& quilt,
                           const std::string& extension);

// The short name of the result message: the name whole when shorter than 27
// bytes, else its first 23 bytes (never half a UTF-8 character) and "...";
// always followed by " to 3D".
std::string exportDisplayName(const std::string& baseWithStamp);

// Media files (pictures, videos, audio, discs) beside the source, without the
// source itself. Any file-system error gives an empty list.
std::vector<std::filesystem::path> listSiblingMedia(const std::filesystem::path& source);

// What keeps the exports of two sources of one folder apart when their names
// would otherwise come out equal (holiday.jpg and holiday.png, trip_sbs.png and
// trip_tab.png): "" when no sibling shares the source's tag-stripped stem.
// When one does, the first of these that no such sibling shares: the
// source's lower-case extension ("_png"); its 3D tags ("_sbs", or "" for an
// untagged source beside tagged ones); its tags and extension ("_sbs_png");
// else "_" + 8 hex digits of a hash of the source's file name. It depends on
// the source and its folder only, so exporting the same source again
// replaces its own earlier file.
std::string sourceQualifier(const std::filesystem::path& source,
                            const std::vector<std::filesystem::path>& siblings);
