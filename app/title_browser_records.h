#pragma once
// The developer records of the disc title browser, written with
// STELVANO_PLAYBACK_RECORDS=1 so that tests and benchmarks can time it:
// "title_list_requested" when Track Selection opens a disc's title list over
// the film, "title_browser_first_page" (titles=, previews=) when the
// browser's first page is shown, "title_browser_all_previews" (titles=) the
// first time a page shown has every title's preview probe ended, and
// "title_browser_choice" (title=) when a title is chosen on the page or the
// film is returned to.

#include "disc/disc_title_menu.h"

#include <optional>
#include <string>
#include <vector>

struct TitleBrowserRecord {
    std::string event;
    std::string details;
};

// Tells the browser's moments from one frame's look at the menu to the next.
class TitleBrowserWatch {
public:
    // The records due for this frame: `open` and `ready` are the menu's
    // flags, `drawn` what its page shows, `choice` the title chosen and not
    // yet handed over.
    std::vector<TitleBrowserRecord> look(bool open, bool ready, const DiscPageProgress& drawn,
                                         std::optional<int> choice);

private:
    bool shown_ = false;
    bool allPreviews_ = false;
    std::optional<int> choice_;
};

// After the menu rendered its page, took an event or was given a choice:
// writes the records due (a choice handed over in the next frame is seen
// when it is made).
void noteTitleBrowserFrame(const DiscTitleMenu& menu);
// When Track Selection opens the title list over the film.
void noteTitleListRequested();
