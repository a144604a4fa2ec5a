// What a new "Depth Conversion" quality does to the video depth restart
// mark: set when a flat video (or a live source) is shown in 3D with another
// model than the chosen one, cleared when the choice needs no restart there,
// kept when nothing plays.
#include "depth/video_depth_quality.h"

#include <gtest/gtest.h>

namespace {

struct RestartCase {
    const char* name;
    bool mark;  // before the choice
    VideoDepthChoiceState state;
    int chosen;
    bool restart;
};

TEST(VideoDepthQualityTest, RestartMarkFollowsWhatIsShownAndTheModelInUse)
{
    auto player = [](bool stereo, bool flat, int running) {
        return VideoDepthChoiceState{true, false, stereo, flat, running};
    };
    auto live = [](bool stereo, int running) { return VideoDepthChoiceState{false, true, stereo, false, running}; };
    const RestartCase cases[] = {
        {"flat video in 3D, another model", false, player(true, true, 0), 2, true},
        {"flat video in 3D, the model in use", false, player(true, true, 1), 1, false},
        {"flat video in 3D, back to the model in use", true, player(true, true, 2), 2, false},
        {"flat video in 3D, no model in use yet", false, player(true, true, -1), 0, true},
        {"stereo video in 3D", true, player(true, false, 0), 2, false},
        {"live source over a player in 3D", false, VideoDepthChoiceState{true, true, true, false, 0}, 1, true},
        {"video in 2D keeps a mark", true, player(false, true, 0), 2, true},
        {"video in 2D keeps no mark", false, player(false, true, 0), 2, false},
        {"live source in 3D, another model", false, live(true, 0), 2, true},
        {"live source in 3D, the model in use", true, live(true, 2), 2, false},
        {"live source in 2D", true, live(false, 0), 2, false},
        {"a picture keeps a mark", true, VideoDepthChoiceState{false, false, true, true, 0}, 2, true},
        {"a picture keeps no mark", false, VideoDepthChoiceState{false, false, true, true, 0}, 2, false},
        // Indices outside the table name its first or last model.
        {"an index past the table names the last model", false, player(true, true, 2), 7, false},
        {"an index below the table names the first model", false, player(true, true, 0), -3, false},
    };
    for (const RestartCase& c : cases) {
        EXPECT_EQ(videoDepthRestartAfterChoice(c.mark, c.state, c.chosen), c.restart) << c.name;
    }
}

}  // namespace
