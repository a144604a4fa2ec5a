// The end-to-end tests read what the program shows from the X display, where
// a window of another test could cover it; ./test.sh gives them a display of
// their own in STELVANO_E2E_DISPLAY. It is chosen before any test starts, so
// the test process and every program it runs use it.
#include <cstdlib>

namespace {

const bool ownDisplayChosen = [] {
    const char* display = std::getenv("STELVANO_E2E_DISPLAY");
    if (display && *display) setenv("DISPLAY", display, 1);
    return true;
}();

}  // namespace
