/*
 * Computes the frame loop's small decisions, such as animation step, zoom, message time-outs, item
 * choice and hint texts, from the arguments it is given. No state is kept here: the caller owns
 * the interval ring, its index and the leftover wheel notches, and passes them by reference where
 * a rule has to update them.
 */
#include "app/frame_rules.h"

#include "disc/disc_detect.h"
#include "layout/theme.h"
#include "render/renderer.h"
#include "render/title_line.h"

#include <algorithm>
#include <cmath>

double advanceFrameTimes(double (&times)[16], int& index, double& lastTime, double now)
{
    times[index] = now - lastTime;
    // The index must be 0 to 15 on entry; after 15 it wraps to 0 and the oldest interval is
    // overwritten next.
    index = (index + 1) % 16;
    lastTime = now;
    double sum = 0;
    for (double t : times) sum += t;
    // The factor is 1/16, so slots not yet filled count too: one interval of 0.016 among zeros
    // gives 0.001.
    return sum * 0.0625;
}

double fadeInFirstStep(double frameAverage)
{
    return easeToward(0.0, 1.0, 9 * frameAverage);
}

double zoomTargetAfterNotches(double zoomTarget, double& notches)
{
    // Fractions that add up to a whole notch may fall a rounding error short of it.
    const double whole = std::trunc(notches + std::copysign(1e-9, notches));
    // A sum of 0.9999999999 counts as one notch, and copysign does the same for notches out. With
    // 0.4 the target and the fraction both stay as they are.
    if (whole == 0) return zoomTarget;
    notches -= whole;
    // A negative count divides: two notches out from 2.0 give 2.0 / 1.2321, about 1.62.
    const double z = zoomTarget * std::pow(1.11, whole);
    return z < 1.0 ? 1.0 : std::min(z, 4.31);
}

bool statusMessageExpired(double now, double shownAt, double longMessageAt, double timeout)
{
    // The long message is recognised by its start time alone, so both arguments must hold the very
    // same stored value.
    if (shownAt == longMessageAt) return now - shownAt > 4.0;
    return now - shownAt > timeout;
}

bool coveredMessageReturns(bool coveredStillDue, const std::string& covered, const std::string& helpText,
                           const std::string& longText)
{
    return coveredStillDue && !covered.empty() && helpText == longText;
}

std::string downloadProgressText(const std::string& text, uint64_t downloaded, uint64_t total)
{
    if (total == 0) return text;
    // The product needs 128 bits, as a large byte count times 100 can overflow 64. The division
    // rounds down, so 999 of 1000 bytes shows 99%.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(downloaded) * 100 / total;
    const uint64_t percent = scaled > 100 ? 100 : static_cast<uint64_t>(scaled);
    return text + " " + std::to_string(percent) + "%";
}

std::string batchFolderLabel(const std::string& name)
{
    if (name.size() <= 18) return name;
    // Names of up to 18 bytes stay whole because 15 bytes plus the three dots would be just as
    // long.
    return name.substr(0, utf8PrefixBytes(name, 15)) + "...";
}

int forcedFormatMenuItem(int stereoFormat)
{
    switch (stereoFormat) {
    case 3: return 0;
    case 5: return 1;
    case 9: return 2;
    case 10: return 3;
    case 0: return 4;
    case 1: return 5;
    default: return 4;
    }
}

int fullscreenModeRenderMode(int selectedMode, bool fullscreen, int contentFormat)
{
    if (fullscreen) return selectedMode;
    return contentFormat != 0 ? 1 : 0;
}

const char* modeHintText(const ModeHintInput& in)
{
    if (!in.stereoEnabled) return nullptr;
    const int mode = in.selectedMode;
    if ((mode == OutputColorDepth || mode == OutputSbsFull || mode == OutputSbsHalf) && !in.fullscreen) {
        return "Go Fullscreen to Enable 3D";
    }
    if (mode == OutputLightField && in.lenticularProbed && !in.lenticularFound) return "No Lenticular Display Found";
    return nullptr;
}

int chooseStepIndex(const StepTarget& request, int current, int previousSameKind, int nextSameKind, int picked,
                    int count)
{
    int target = current;
    // If several flags are set, back wins over forward and forward over jump.
    if (request.back) {
        target = previousSameKind;
    } else if (request.forward) {
        target = nextSameKind;
    } else if (request.jump) {
        target = picked;
    }
    // An index the list no longer has (it shrank since the request) keeps the
    // current item.
    return target >= 0 && target < count ? target : current;
}

bool stepMayBeServed(double now, double lastChange, bool stereoOn, double contentFade)
{
    const double guard = stereoOn ? 0.25 : 0.125;
    return now - lastChange > guard && contentFade > 0.75;
}

bool chosenFolderIsDisc(const std::filesystem::path& folder)
{
    // A copy is handed over, so the caller's path stays unchanged.
    std::filesystem::path root = folder;
    return discFolderKind(root) != DiscKind::None;
}

ControlHighlight controlHighlight(bool loadingIndicator, bool loadingDue, int hoverState, bool standsOut)
{
    if (loadingIndicator) return {loadingDue ? 1.0 : 0.0, false};
    if (hoverState == 2 || standsOut) return {1.0, true};
    return {hoverState == 1 ? 1.0 : 0.0, false};
}
