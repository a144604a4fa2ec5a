// A new "Depth Conversion" quality restarts the video depth processor only
// when it runs and runs with another model than the one chosen.
#include "depth/video_depth_quality.h"

#include <gtest/gtest.h>

namespace {

struct RestartCase {
    const char* name;
    bool active;
    int running;
    int chosen;
    bool restart;
};

TEST(VideoDepthQualityTest, RestartFollowsTheModelOfTheRunningProcessor)
{
    const RestartCase cases[] = {
        {"no processor runs", false, 1, 2, false},
        {"no processor runs, none recorded", false, -1, 0, false},
        {"the running model chosen again", true, 1, 1, false},
        {"another model", true, 0, 2, true},
        // Back to the running model after choosing another one: nothing to restart for.
        {"back to the running model", true, 2, 2, false},
        {"an index past the table names the last model", true, 2, 7, false},
        {"an index below the table names the first model", true, 0, -3, false},
        {"an index past the table, another model running", true, 0, 7, true},
        {"a running processor of unknown quality", true, -1, 0, true},
    };
    for (const RestartCase& c : cases) {
        EXPECT_EQ(videoDepthQualityNeedsRestart(c.active, c.running, c.chosen), c.restart) << c.name;
    }
}

}  // namespace
