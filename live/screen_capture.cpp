#include "live/screen_capture.h"

bool ScreenCapture::startBrowser(const std::string& sessionDirectory, std::string& error, bool)
{
    error = "Browser streams are not available in this build: " + sessionDirectory;
    return false;
}
