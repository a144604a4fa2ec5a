#include "app/video_pacing.h"

#include "app/app_state.h"
#include "player/video_player.h"

// The player opens nothing in this build, so no frame is ever due; this
// only keeps the player's own state in step with the application's.
void paceVideoPlayback()
{
    if (!videoPlayer.isOpen()) videoOpen = false;
}
