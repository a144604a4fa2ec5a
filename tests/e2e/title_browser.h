#pragma once
// The title browser as the end-to-end tests see it in the real program's
// window: where its cells lie, whether a cell is highlighted or shows a
// preview, the pointer over it and the controls that open it, and the
// records the program writes about it.

// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/bluray_reader.h"
#include "disc/disc_title_page_layout.h"
#include "disc/disc_title_scan.h"
#include "disc/dvd_disc.h"
#include "disc/title_colours.h"
#include "control_points.h"
#include "disc_fixtures.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"
#include "x_pointer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The test display takes size class 0 at UI scale 1: the Track Selection
// control sits in the inner column of the top-left group, lower row.
inline constexpr int kTrackSelectionX = 152, kTrackSelectionY = 160;

inline const Colour kAccent{253, 28, 104};

// The disc's titles in the order the browser shows them.
inline std::vector<DiscTitleInfo> rankedTitles(const fs::path& disc)
{
    DiscTitleScan scan;
    scan.autoChoose = true;
    runDiscTitleScan(scan, disc);
    return scan.titles;
}

// The colour of each title of the generated Blu-ray at `disc` by libbluray's
// title index, as its preview shows it in its middle.
inline std::map<int, Colour> blurayTitleColours(const fs::path& disc)
{
    std::map<int, Colour> colours;
    BlurayReader reader;
    std::string error;
    if (!reader.open(disc, error, -1)) {
        ADD_FAILURE() << disc << ": " << error;
        return colours;
    }
    for (const BlurayTitle& t : reader.titles())
        if (const std::optional<Colour> c = title_colours::blurayPlaylistColour(t.playlist)) colours[t.index] = *c;
    return colours;
}

// The same for the authored DVD, by the row of its title table.
inline std::map<int, Colour> dvdTitleColours()
{
    std::map<int, Colour> colours;
    const auto& dvd = dvd_disc::titles();
    for (size_t i = 0; i < dvd.size(); ++i) colours[static_cast<int>(i)] = dvd[i].colour;
    return colours;
}

// How far a preview's colour in the window may be from the one its clip was
// drawn in (coding, scaling and the page's filtered texture); the titles'
// colours are at least twice as far apart.
inline constexpr int kPreviewTolerance = 35;

// The cells of the page laid out as `layout` whose preview does not show its
// own title's colour in its middle: `ranked` gives the titles in page order
// (the page's first cell holds the title at page * perPage), `colours` their
// colours by title index, `pixel(x, y)` reads the page where the screen
// shows it. Empty when every cell does.
inline std::string cellsOffColour(const DiscPageLayout& layout, const std::vector<DiscTitleInfo>& ranked,
                                  const std::map<int, Colour>& colours,
                                  const std::function<Colour(int x, int y)>& pixel)
{
    std::string off;
    for (int i = 0; i < static_cast<int>(layout.cells.size()); ++i) {
        const size_t at = static_cast<size_t>(layout.page * layout.perPage + i);
        const DiscPageRect& c = layout.cells[i];
        const Colour seen = pixel(c.x + c.width / 2, c.y + layout.previewHeight / 2);
        std::optional<Colour> want;
        if (at < ranked.size() && colours.count(ranked[at].index)) want = colours.at(ranked[at].index);
        if (!want || !closeTo(seen, *want, kPreviewTolerance)) {
            off += "cell " + std::to_string(i) + " of page " + std::to_string(layout.page) + ": " + colourText(seen) +
                   (want ? " for " + colourText(*want) : std::string(" for no title")) + "\n";
        }
    }
    return off;
}

inline int recordsWith(const std::string& log, const std::string& event, const std::string& detail)
{
    int n = 0;
    for (const SessionRecord& r : sessionRecords(log))
        n += r.event() == event && r.text.find(detail) != std::string::npos ? 1 : 0;
    return n;
}

inline std::optional<double> lastSeekShown(const std::string& log)
{
    std::optional<double> time;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() != "seek_shown") continue;
        const size_t at = r.text.find("media_time=");
        if (at != std::string::npos) time = std::stod(r.text.substr(at + 11));
    }
    return time;
}

class TitleBrowser {
public:
    explicit TitleBrowser(PlayerSession& s) : s_(s), pointer_(s.display().handle()) {}

    void refreshLayout(int rows, int selected)
    {
        const auto [w, h] = s_.display().size(s_.window());
        layout_ = layoutDiscPage(w, h, rows, selected);
    }
    const DiscPageLayout& layout() const { return layout_; }

    // Whether cell i of the page is drawn highlighted: its left border in
    // the accent (the page's texture is filtered, so a little off), where a
    // plain border is grey.
    bool highlighted(int i)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        return closeTo(s_.display().pixel(s_.window(), c.x - 1, c.y + c.height / 2), kAccent, 60);
    }
    ::testing::AssertionResult waitHighlighted(int i, std::chrono::milliseconds timeout = 10s)
    {
        if (waitUntil([&] { return highlighted(i); }, timeout)) return ::testing::AssertionSuccess();
        const DiscPageRect& c = layout_.cells.at(i);
        const Colour seen = s_.display().pixel(s_.window(), c.x - 1, c.y + c.height / 2);
        return ::testing::AssertionFailure() << "cell " << i << " border " << seen[0] << "," << seen[1] << ","
                                             << seen[2];
    }
    // The middle of cell i's preview shows `colour`.
    bool showsColour(int i, const Colour& colour)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        const Colour seen = s_.display().pixel(s_.window(), c.x + c.width / 2, c.y + layout_.previewHeight / 2);
        return closeTo(seen, colour, kPreviewTolerance);
    }
    // Every cell of the page shows its own title's colour (`ranked` in page
    // order) within `timeout`: the previews arrive one by one.
    ::testing::AssertionResult waitOwnColours(const std::vector<DiscTitleInfo>& ranked,
                                              const std::map<int, Colour>& colours,
                                              std::chrono::milliseconds timeout = 15s)
    {
        const auto pixel = [&](int x, int y) { return s_.display().pixel(s_.window(), x, y); };
        std::string off;
        if (waitUntil([&] { return (off = cellsOffColour(layout_, ranked, colours, pixel)).empty(); }, timeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << off;
    }
    // The preview area of cell i is empty near its bottom edge, below where
    // "Loading preview..." is written.
    bool previewAreaEmpty(int i)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        const Colour seen =
            s_.display().pixel(s_.window(), c.x + c.width / 2, c.y + layout_.previewHeight - 6);
        return closeTo(seen, Colour{20, 20, 20}, 12);
    }
    void moveToCell(int i)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        pointer_.moveTo(s_.window(), c.x + c.width / 2, c.y + c.height / 2);
        std::this_thread::sleep_for(300ms);
        pointer_.moveTo(s_.window(), c.x + c.width / 2 + 1, c.y + c.height / 2);
    }
    void pressTrackSelection()
    {
        pointer_.moveTo(s_.window(), kTrackSelectionX, kTrackSelectionY);
        std::this_thread::sleep_for(400ms);
        pointer_.moveTo(s_.window(), kTrackSelectionX + 1, kTrackSelectionY);
        std::this_thread::sleep_for(200ms);
        pointer_.click();
    }
    // Clicks the control with `id` where its placement puts it, once the
    // pointer rests over it.
    void clickControl(int id)
    {
        const auto [w, h] = s_.display().size(s_.window());
        const ControlPoint at = controlPoint(id, w, h);
        for (int i = 0; i < 2; ++i) {
            pointer_.moveTo(s_.window(), at.x + i, at.y);
            std::this_thread::sleep_for(300ms);
        }
        pointer_.click();
    }
    PointerInput& pointer() { return pointer_; }

private:
    PlayerSession& s_;
    PointerInput pointer_;
    DiscPageLayout layout_;
};

}  // namespace e2e
