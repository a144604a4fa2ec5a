#pragma once
// A copy of a generated Blu-ray folder whose clips other than the main
// feature's are named pipes that nobody writes: opening one never returns,
// as a drive stuck on a bad sector. The main feature (clips 3 and 4 of the
// generator's playlist 3) plays and its preview is made; the probe of the
// next title's preview hangs.

#include <filesystem>
#include <set>
#include <string>

#include <sys/stat.h>

namespace e2e {

// The copy as `under`/disc (files linked, pipes in place of the clips);
// empty when a pipe could not be made.
inline std::filesystem::path stuckBlurayCopy(const std::filesystem::path& bluray, const std::filesystem::path& under)
{
    namespace fs = std::filesystem;
    const std::set<std::string> mainFeature = {"00003.m2ts", "00004.m2ts"};
    const fs::path disc = under / "disc";
    fs::create_directories(disc);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(bluray)) {
        const fs::path to = disc / fs::relative(e.path(), bluray);
        if (e.is_directory()) {
            fs::create_directories(to);
        } else if (e.path().extension() == ".m2ts" && !mainFeature.count(e.path().filename().string())) {
            if (mkfifo(to.c_str(), 0600) != 0) return {};
        } else {
            fs::create_symlink(e.path(), to);
        }
    }
    return disc;
}

}  // namespace e2e
