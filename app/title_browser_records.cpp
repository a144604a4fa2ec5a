/*
 * Turns successive looks at the disc title menu into log records by comparing each look with what
 * the last one left behind. One watch serves the whole program, and noteTitleBrowserFrame writes
 * what it returns. With playback records off the watch is not called, so its state stands still.
 */
#include "app/title_browser_records.h"

#include "app/video_pacing.h"
#include "common/session_log.h"

#include <fmt/format.h>

std::vector<TitleBrowserRecord> TitleBrowserWatch::look(bool open, bool ready, const DiscPageProgress& drawn,
                                                        std::optional<int> choice)
{
    std::vector<TitleBrowserRecord> records;
    // A hidden or reopened menu starts over: its next page is a first page.
    if (!open || !ready) shown_ = allPreviews_ = false;
    if (open && ready) {
        if (!shown_) {
            shown_ = true;
            records.push_back({"title_browser_first_page",
                               fmt::format("titles={} previews={}", drawn.rows, drawn.previewsDone)});
        }
        // Without the row test an empty page, 0 of 0, would count as complete.
        if (!allPreviews_ && drawn.rows > 0 && drawn.previewsDone >= drawn.rows) {
            allPreviews_ = true;
            records.push_back({"title_browser_all_previews", fmt::format("titles={}", drawn.rows)});
        }
    }
    // Closing the menu forgets the choice, so picking the same title after reopening is recorded
    // again.
    if (!open) choice = std::nullopt;
    if (choice && choice != choice_) records.push_back({"title_browser_choice", fmt::format("title={}", *choice)});
    choice_ = choice;
    return records;
}

namespace {
TitleBrowserWatch watch;
}

void noteTitleBrowserFrame(const DiscTitleMenu& menu)
{
    if (!playbackRecordsEnabled()) return;
    for (const TitleBrowserRecord& r :
         watch.look(menu.isOpen(), menu.isReady(), menu.drawnProgress(), menu.pendingChoice())) {
        SessionLog::write("INFO", r.event, r.details);
    }
}

void noteTitleListRequested()
{
    if (playbackRecordsEnabled()) SessionLog::write("INFO", "title_list_requested", "");
}
