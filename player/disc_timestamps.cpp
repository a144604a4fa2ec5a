// Disc packet times: DVD cells and Blu-ray clips restart their timestamps;
// the player moves them onto the title's clock (a Blu-ray clip by its play
// item, a DVD cell by its first packet against the cell's start) and
// rebases them after a seek, so that the media time stays continuous.
#include "player/player_state.h"

#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"
#include "player/disc_time_rebase.h"

#include <SDL3/SDL_log.h>

namespace {
void shiftPacket(AVPacket* packet, int64_t ticks)
{
    if (ticks == 0) return;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += ticks;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += ticks;
}
}  // namespace

bool VideoPlayer::Impl::repairPacketTimes(AVPacket* packet)
{
    if (!formatContext || !packet || packet->stream_index < 0 ||
        packet->stream_index >= static_cast<int>(formatContext->nb_streams))
        return true;
    if (!dvd && !bluray) return true;
    const AVStream* stream = formatContext->streams[packet->stream_index];
    const AVRational tb = stream->time_base;

    if (bluray && mvc) {
        // The base view's clips each start their own clock; the stereo decoder
        // knows each clip's place in the playlist.
        const int64_t offset = mvc->clipTimeOffset(packet->pos);
        shiftPacket(packet, av_rescale_q(offset, AVRational{1, 90000}, tb));
        return true;
    }

    if (bluray) {
        // Each play item's clip counts from where its own stream begins; the
        // title's playlist places it on the title's clock.
        const int64_t offset = bluray->clipTimeOffset(packet->pos);
        shiftPacket(packet, av_rescale_q(offset, AVRational{1, 90000}, tb));
    }

    const bool timed = packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE;
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const double t = timed ? static_cast<double>(stamp) * av_q2d(tb) - startOffset : 0.0;
    const bool primary = stream == primaryStream;

    if (dvd) {
        DiscRebase rebase{dvdSeekTime, dvdRebasePending, dvdTimeAdjust, dvdRebaseThreshold, dvdRebaseAnyStream};
        // A title plays its cells in order on one clock, but a cell of
        // another VOB may start its timestamps again.
        double cellStart = 0;
        const int cell = dvd->cellAt(packet->pos, cellStart);
        const CellStep entered = enterDiscCell(rebase, dvdCells, cell, cellStart);
        if (entered == CellStep::Previous) {
            shiftPacket(packet, adjustTicks(dvdCells.previousAdjust, tb.num, tb.den));
            return true;
        }
        if (entered == CellStep::Entered) SDL_Log("Video: DVD cell %d starts at %.3f seconds.", cell + 1, cellStart);
        const RebaseStep step = rebaseDiscPacket(rebase, primary, timed, t, true);
        dvdSeekTime = rebase.seekTime;
        dvdRebasePending = rebase.pending;
        dvdTimeAdjust = rebase.adjust;
        dvdRebaseThreshold = rebase.threshold;
        dvdRebaseAnyStream = rebase.anyStream;
        if (step.adjustSet) SDL_Log("Video: DVD timestamp reset; adjusted by %.2f seconds.", dvdTimeAdjust);
        // Sound read before the first picture after a seek has no time to
        // be placed against yet.
        if (!step.keep) return false;
        if (dvdTimeAdjust != 0) shiftPacket(packet, adjustTicks(dvdTimeAdjust, tb.num, tb.den));
        return true;
    }

    DiscRebase rebase{bluraySeekTime, blurayRebasePending, blurayTimeAdjust};
    const RebaseStep step = rebaseDiscPacket(rebase, primary, timed, t, false);
    blurayRebasePending = rebase.pending;
    blurayTimeAdjust = rebase.adjust;
    if (step.adjustSet)
        SDL_Log("Video: Blu-ray transport timestamp reset; adjusted by %.2f seconds.", blurayTimeAdjust);
    if (blurayTimeAdjust != 0) shiftPacket(packet, adjustTicks(blurayTimeAdjust, tb.num, tb.den));
    return true;
}
