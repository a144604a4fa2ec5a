// The title browser's records follow the menu frame by frame: one first page
// per showing, one all-previews record once every probe has ended on a page
// shown, and one choice record per title chosen.
#include "app/title_browser_records.h"

#include <gtest/gtest.h>

namespace {

// The arguments of one look call and the records it must return, in order. An empty expected list
// is a check too: that frame must record nothing.
struct Frame {
    bool open;
    bool ready;
    DiscPageProgress drawn;
    std::optional<int> choice;
    std::vector<std::string> expected;  // "event details"
};

std::vector<std::string> lines(const std::vector<TitleBrowserRecord>& records)
{
    std::vector<std::string> out;
    for (const TitleBrowserRecord& r : records) out.push_back(r.event + " " + r.details);
    return out;
}

// One watch lives through the whole list, so a frame's result depends on the frames before it and
// their order matters. Each call starts a fresh watch, which keeps the scenarios independent.
void play(const char* what, const std::vector<Frame>& frames)
{
    SCOPED_TRACE(what);
    TitleBrowserWatch watch;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame& f = frames[i];
        EXPECT_EQ(lines(watch.look(f.open, f.ready, f.drawn, f.choice)), f.expected);
    }
}

TEST(TitleBrowserRecords, EachMomentOfAShowingIsRecordedOnce)
{
    // At {9, 4} five previews are still missing, so nothing is recorded until {9, 9}. The choice
    // stays 3 for a second frame and must not be recorded again.
    play("scanning, the page, previews one by one, a pick",
         {
             {true, false, {}, std::nullopt, {}},
             {true, true, {9, 0}, std::nullopt, {"title_browser_first_page titles=9 previews=0"}},
             {true, true, {9, 4}, std::nullopt, {}},
             {true, true, {9, 9}, std::nullopt, {"title_browser_all_previews titles=9"}},
             {true, true, {9, 9}, std::nullopt, {}},
             {true, true, {9, 9}, 3, {"title_browser_choice title=3"}},
             {true, true, {9, 9}, 3, {}},
             {false, false, {}, std::nullopt, {}},
         });
    // Both records come from the same call, the first page before the previews.
    play("every preview already ended on the first page",
         {
             {true, true,
              {2, 2},
              std::nullopt,
              {"title_browser_first_page titles=2 previews=2", "title_browser_all_previews titles=2"}},
         });
    // The second showing stops at {9, 1}, so its first page is recorded anew but all-previews is
    // not.
    play("shown again after being hidden",
         {
             {true, true, {9, 9}, std::nullopt,
              {"title_browser_first_page titles=9 previews=9", "title_browser_all_previews titles=9"}},
             {false, false, {}, std::nullopt, {}},
             {true, false, {}, std::nullopt, {}},
             {true, true, {9, 1}, std::nullopt, {"title_browser_first_page titles=9 previews=1"}},
         });
    // The menu stays open throughout; the single frame that is not ready is enough to make both
    // records due again.
    play("reopened within a frame: not ready once, then a new first page",
         {
             {true, true, {9, 9}, std::nullopt,
              {"title_browser_first_page titles=9 previews=9", "title_browser_all_previews titles=9"}},
             {true, false, {}, std::nullopt, {}},
             {true, true, {9, 9}, std::nullopt,
              {"title_browser_first_page titles=9 previews=9", "title_browser_all_previews titles=9"}},
         });
    // A choice counts even while the page is not ready. Title 0 is a real choice, distinct from
    // nullopt, and is recorded again after the menu has closed in between.
    play("a return to the film before the page is shown, then a pick on the next showing",
         {
             {true, false, {}, 0, {"title_browser_choice title=0"}},
             {false, false, {}, std::nullopt, {}},
             {true, true, {9, 0}, std::nullopt, {"title_browser_first_page titles=9 previews=0"}},
             {true, true, {9, 0}, 0, {"title_browser_choice title=0"}},
         });
    play("a closed menu has no choice", {{false, false, {}, 5, {}}});
}

}  // namespace
