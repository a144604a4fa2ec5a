#include "live/browser_bridge.h"

#include <cstdlib>
#include <unistd.h>

bool BrowserBridge::open(const std::string& folder, std::string& error)
{
    error = "the browser bridge is not available in this build (" + folder + ")";
    return false;
}

void BrowserBridge::close()
{
    socket_ = -1;
    socketPath_.clear();
    folderPath_.clear();
}

std::string bridgeSocketDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = (runtime && *runtime) ? runtime : "/tmp";
    return base + "/stelvano-browser-" + std::to_string(getuid());
}

void BrowserBridge::poll(const Handler&)
{
    // No socket is ever bound in this build, so no request can be pending.
}
