#include "player/disc_time_rebase.h"

#include <cmath>

RebaseStep rebaseDiscPacket(DiscRebase& state, bool primary, bool timed, double t, bool dropOthersWhilePending)
{
    RebaseStep step;
    if (!state.pending) return step;
    if (!primary) {
        step.keep = !dropOthersWhilePending;
        return step;
    }
    if (!timed) return step;
    if (std::fabs(t - state.seekTime) > discRebaseThreshold) {
        state.adjust = state.seekTime - t;
        step.adjustSet = true;
    }
    state.pending = false;
    return step;
}

int64_t adjustTicks(double adjustSeconds, int tbNum, int tbDen)
{
    if (tbNum <= 0 || tbDen <= 0) return 0;
    return std::llround(adjustSeconds / (static_cast<double>(tbNum) / tbDen));
}
