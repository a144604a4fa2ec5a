/*
 * Corrects restarted disc clocks: a seek or a move to a later cell arms a DiscRebase, and
 * rebaseDiscPacket settles it on the first qualifying timed packet.
 */
#include "player/disc_time_rebase.h"

#include <cmath>

RebaseStep rebaseDiscPacket(DiscRebase& state, bool primary, bool timed, double t, bool dropOthersWhilePending)
{
    RebaseStep step;
    if (!state.pending) return step;
    if (!primary && !state.anyStream) {
        step.keep = !dropOthersWhilePending;
        return step;
    }
    // An untimed packet is kept and leaves the rebase pending.
    if (!timed) return step;
    if (std::fabs(t - state.seekTime) > state.threshold) {
        // A seek to 600 s whose first packet says 2 s gives an adjustment of 598 s.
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

void armDiscSeekRebase(DiscRebase& state, double reached)
{
    state = DiscRebase{reached, true, 0, discRebaseThreshold, false};
}

CellStep enterDiscCell(DiscRebase& state, DiscCells& cells, int cell, double cellStart)
{
    if (cell < 0 || cell == cells.current) return CellStep::Same;
    if (cells.current < 0) {
        cells.current = cell;
        return CellStep::Same;
    }
    if (cell < cells.current) return cell == cells.previous ? CellStep::Previous : CellStep::Same;
    cells.previous = cells.current;
    // Saved before state is replaced below, which resets adjust to 0.
    cells.previousAdjust = state.adjust;
    cells.current = cell;
    state = DiscRebase{cellStart, true, 0, discCellRebaseThreshold, true};
    return CellStep::Entered;
}
