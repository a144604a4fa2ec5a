#include "depth/runtime_pack_install.h"

// The installer itself is not part of this build yet: every attempt fails
// with a sentence saying so, and nothing is written.
bool installPack(int, const std::filesystem::path&, const std::atomic<bool>&, RuntimePackDownloader::Progress&,
                 std::string& error)
{
    error = "GPU pack installation is not available in this build.";
    return false;
}
