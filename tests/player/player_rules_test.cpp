// The pure rules of seeking, chapters, track labels and disc time rebasing.
#include "player/chapter_rules.h"
#include "player/disc_time_rebase.h"
#include "player/seek_rules.h"
#include "player/track_labels.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// A file may be sought to its very end, but a disc title stops one second before it: 150 of 100
// becomes 100 for a file and 99 for a title. Below zero, a known length gives 0.
TEST(SeekRules, TargetsAreClampedToTheKnownLength)
{
    struct Case {
        double seconds, duration;
        bool discTitle;  // a Blu-ray or DVD title
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In a title of 0.9 s the spare second would put the limit below zero, so the full 0.9 is
    // used. A length of 0 means unknown and even -5 passes through. NaN fails every ordering
    // comparison, so it needs its own answer, 0.
    const Case cases[] = {
        {30, 100, false, 30},     {150, 100, false, 100},  {-5, 100, false, 0},
        {150, 100, true, 99},     {99.5, 100, true, 99},   {-5, 100, true, 0},
        {0.8, 0.9, true, 0.8},    {2, 0.9, true, 0.9},     // no second to spare on a short disc title
        {-5, 0, false, -5},       {500, 0, true, 500},     // unknown length: left alone
        {nan, 100, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(clampSeekTarget(c.seconds, c.duration, c.discTitle), c.expected)
            << c.seconds << " of " << c.duration << (c.discTitle ? " on a disc title" : "");
}

TEST(SeekRules, DiscBackoffAndRetry)
{
    // A negative first argument means no backoff was chosen and the default applies: 1.5 s, or
    // none when the flag is set. A given value wins over the flag, and 0 counts as given.
    EXPECT_DOUBLE_EQ(discSeekBackoff(-1, false), 1.5);
    EXPECT_DOUBLE_EQ(discSeekBackoff(-1, true), 0.0);
    EXPECT_DOUBLE_EQ(discSeekBackoff(8, true), 8.0);
    EXPECT_DOUBLE_EQ(discSeekBackoff(0, false), 0.0);

    // A DVD retry aims 30 s earlier: 600 becomes 570, and 12 would become -18 and is held at 0. A
    // Blu-ray retry keeps its target and uses a backoff of 8 s.
    const DiscRetry dvd = discRetryFor(600, true);
    EXPECT_DOUBLE_EQ(dvd.target, 570);
    EXPECT_DOUBLE_EQ(dvd.backoff, 0);
    EXPECT_DOUBLE_EQ(discRetryFor(12, true).target, 0);
    const DiscRetry bluray = discRetryFor(100, false);
    EXPECT_DOUBLE_EQ(bluray.target, 100);
    EXPECT_DOUBLE_EQ(bluray.backoff, 8);
    // 64 MiB, that is 64 * 1024 * 1024 bytes.
    EXPECT_EQ(blurayScanBudgetBytes, 67108864);
}

TEST(ChapterRules, ChapterUnderTheClockAndTheSteps)
{
    const std::vector<double> starts{0, 60, 120};
    struct Case {
        double t;
        int chapter;
    };
    // A chapter counts as begun slightly early: 59.4 is still chapter 0 and 59.6 already chapter
    // 1, and 119.5 puts the tolerance at half a second or more. Times before the first start give
    // chapter 0.
    const Case at[] = {{0, 0}, {30, 0}, {59.4, 0}, {59.6, 1}, {60, 1}, {119.5, 2}, {500, 2}, {-3, 0}};
    for (const Case& c : at) EXPECT_EQ(chapterAtTime(starts, c.t, chapterTolerance), c.chapter) << c.t;
    // An empty list also gives 0, so the result may be used as an index only after checking that
    // there are chapters.
    EXPECT_EQ(chapterAtTime({}, 10, chapterTolerance), 0);
    // Chapters that start later than the clock: none qualifies.
    EXPECT_EQ(chapterAtTime({10, 20}, 2, chapterTolerance), 0);

    // Going back depends on how far the chapter has run: 2 s into chapter 1 goes to chapter 0, but
    // 4 s into it restarts chapter 1. In the first chapter the answer stays 0.
    EXPECT_EQ(previousChapterIndex(starts, 62, chapterTolerance), std::optional<int>(0));
    EXPECT_EQ(previousChapterIndex(starts, 64, chapterTolerance), std::optional<int>(1));
    EXPECT_EQ(previousChapterIndex(starts, 1, chapterTolerance), std::optional<int>(0));
    EXPECT_EQ(previousChapterIndex({}, 1, chapterTolerance), std::nullopt);
    EXPECT_EQ(nextChapterIndex(starts, 130, chapterTolerance), std::nullopt);
    // The tolerance counts here too: 59.6 is already chapter 1, so the next one is 2 and not 1.
    EXPECT_EQ(nextChapterIndex(starts, 59.6, chapterTolerance), std::optional<int>(2));
    EXPECT_EQ(nextChapterIndex(starts, 10, chapterTolerance), std::optional<int>(1));
}

TEST(ChapterRules, AudioCdTracksStartToTheSample)
{
    const std::vector<double> tracks{0, 180};
    EXPECT_EQ(chapterAtTime(tracks, 179.6, audioCdChapterTolerance), 0);
    // One sample lasts 1/44100 s, about 23 microseconds. One sample early still counts as the new
    // track and two do not, which absorbs rounding without cutting off the end of a track.
    EXPECT_EQ(chapterAtTime(tracks, 180 - 1.0 / 44100.0, audioCdChapterTolerance), 1);
    EXPECT_EQ(chapterAtTime(tracks, 180 - 2.0 / 44100.0, audioCdChapterTolerance), 0);
    // The ordinary tolerance would name the next track 0.4 s too soon.
    EXPECT_EQ(chapterAtTime(tracks, 179.6, chapterTolerance), 1);
}

TEST(TrackLabels, LanguageNames)
{
    // Codes of two and three letters work in either case, including both forms for French. A code
    // without a name comes back in lower case, so "SWE" gives "swe", while "und" and an empty code
    // give "Unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"eng", "English"}, {"EN", "English"},   {"FRE", "French"},    {"fra", "French"},  {"ger", "German"},
        {"spa", "Spanish"}, {"it", "Italian"},   {"por", "Portuguese"}, {"ru", "Russian"}, {"jpn", "Japanese"},
        {"ko", "Korean"},   {"chi", "Chinese"},  {"dut", "Dutch"},     {"pl", "Polish"},   {"tur", "Turkish"},
        {"und", "Unknown"}, {"", "Unknown"},     {"swe", "swe"},       {"SWE", "swe"},     {"unknown", "unknown"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(languageNameForCode(code), name) << code;
}

TEST(TrackLabels, StreamNamesComeFromTitleThenLanguage)
{
    // A context that was never opened is enough to own the streams. Freeing it also frees them and
    // their tags, so they must not be used or freed afterwards.
    AVFormatContext* context = avformat_alloc_context();
    ASSERT_NE(context, nullptr);
    AVStream* titled = avformat_new_stream(context, nullptr);
    av_dict_set(&titled->metadata, "title", "Director's commentary", 0);
    av_dict_set(&titled->metadata, "language", "eng", 0);
    AVStream* emptyTitle = avformat_new_stream(context, nullptr);
    // The keys are in capitals because tag names are matched without regard to case. An empty
    // title counts as none, and the language decides.
    av_dict_set(&emptyTitle->metadata, "TITLE", "", 0);
    av_dict_set(&emptyTitle->metadata, "LANGUAGE", "DEU", 0);
    AVStream* bare = avformat_new_stream(context, nullptr);

    EXPECT_EQ(languageDisplayName(titled), "Director's commentary");
    EXPECT_EQ(languageDisplayName(emptyTitle), "German");
    EXPECT_EQ(languageDisplayName(bare), "Unknown");
    EXPECT_EQ(languageDisplayName(nullptr), "Unknown");
    avformat_free_context(context);
}

TEST(TrackLabels, LabelsAndCounters)
{
    struct Case {
        TrackKind kind;
        const char* name;
        int shown, count;
        const char* label;
    };
    // The shown index counts from zero and the label from one, so 1 of 3 reads "Track 2/3". Names
    // that say nothing are left out: "Unknown" in either case, and the handler name of the track's
    // own kind. A sound handler's name on a caption track is kept.
    const Case cases[] = {
        {TrackKind::Audio, "English", 0, 1, "English (Track 1/1)"},
        {TrackKind::Audio, "SoundHandler", 1, 3, "Track 2/3"},
        {TrackKind::Audio, "Unknown", 2, 3, "Track 3/3"},
        {TrackKind::Audio, "unknown", 0, 2, "Track 1/2"},
        {TrackKind::Audio, "SubtitleHandler", 0, 2, "SubtitleHandler (Track 1/2)"},
        {TrackKind::Caption, "SubtitleHandler", 1, 2, "Captions 2/2"},
        {TrackKind::Caption, "French", 0, 3, "French (Captions 1/3)"},
        {TrackKind::Caption, "SoundHandler", 0, 1, "SoundHandler (Captions 1/1)"},
        {TrackKind::Caption, "Unknown", 9, 12, "Captions 10/12"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatTrackLabel(c.kind, c.name, c.shown, c.count), c.label);
}

TEST(TrackLabels, CyclingStartsFromThePendingRequest)
{
    // Audio: no request (-1) starts from the current track.
    EXPECT_EQ(nextAudioTrack(-1, 0, 3), 1);
    EXPECT_EQ(nextAudioTrack(-1, 2, 3), 0);
    // A request still waiting beats the current track, so a second key press moves on from 1 to 2
    // instead of asking for 1 again.
    EXPECT_EQ(nextAudioTrack(1, 0, 3), 2);
    // Captions: Off -> 0 -> 1 -> 2 -> Off, no request being -2.
    std::vector<int> seen;
    int requested = -2;
    // Feeding each answer back as the request acts like four quick presses while the current
    // choice stays off.
    for (int i = 0; i < 4; ++i) {
        requested = nextCaptionChoice(requested, -1, 3);
        seen.push_back(requested);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(nextCaptionChoice(-2, 1, 3), 2);
    EXPECT_EQ(nextCaptionChoice(-2, 0, 1), -1);
    // The second argument is the value that stands for "no request". When the first equals it, the
    // current track is shown; otherwise the request is, even when it is -1 for off.
    EXPECT_EQ(shownTrack(-2, -2, 1), 1);
    EXPECT_EQ(shownTrack(-1, -2, 1), -1);
}

TEST(DiscTimeRebase, FirstTimedMainPacketDecides)
{
    struct Case {
        const char* what;
        double seekTime;
        // Whether packets of other streams are thrown away while the main stream has not yet
        // decided: true in the DVD sound case, false in the Blu-ray one.
        bool dropOthers;
        bool primary, timed;
        double t;
        bool keep, stillPending;
        double adjust;
        bool adjustSet;
    };
    // The adjustment is the seek time minus the packet time when they are more than 5 s apart: 600
    // - 0.4 = 599.6 and 10 - 40 = -30. At 598.9 the gap is only 1.1 s, so the times are taken as
    // they are.
    const Case cases[] = {
        {"cell restarting near 0", 600, true, true, true, 0.4, true, false, 599.6, true},
        {"times that agree", 600, true, true, true, 598.9, true, false, 0, false},
        {"exactly 5 s apart is no jump", 600, false, true, true, 595, true, false, 0, false},
        {"clip clock ahead", 10, false, true, true, 40, true, false, -30, true},
        {"DVD sound before the picture", 600, true, false, true, 0.2, false, true, 0, false},
        {"Blu-ray sound passes meanwhile", 600, false, false, true, 0.2, true, true, 0, false},
        {"untimed main packet waits", 600, true, true, false, 0, true, true, 0, false},
    };
    for (const Case& c : cases) {
        DiscRebase state{c.seekTime, true, 0};
        const RebaseStep step = rebaseDiscPacket(state, c.primary, c.timed, c.t, c.dropOthers);
        EXPECT_EQ(step.keep, c.keep) << c.what;
        EXPECT_EQ(state.pending, c.stillPending) << c.what;
        EXPECT_NEAR(state.adjust, c.adjust, 1e-9) << c.what;
        EXPECT_EQ(step.adjustSet, c.adjustSet) << c.what;
    }
    // Once done, later packets keep the adjustment and nothing is dropped.
    DiscRebase state{600, true, 0};
    rebaseDiscPacket(state, true, true, 1, true);
    // This packet is 100 s away from the seek time, but the decision has been made, so it changes
    // nothing and 600 - 1 = 599 stays.
    const RebaseStep later = rebaseDiscPacket(state, false, true, 700, true);
    EXPECT_TRUE(later.keep);
    EXPECT_FALSE(later.adjustSet);
    EXPECT_DOUBLE_EQ(state.adjust, 599);
}

TEST(DiscTimeRebase, ALaterCellArmsItsOwnRebase)
{
    // One packet per step: its cell, the cell's start, whether it is the main
    // stream's, its time; what the step gives and the adjustment after it.
    struct Step {
        int cell;
        double cellStart;
        bool primary;
        double t;
        CellStep expected;
        bool keep;
        double adjust;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A new cell arms a rebase to its own start: 20.0 - 0.02 = 19.98. A gap of 0.4 s, from 3.0 to
    // 3.4, is left alone. The first cell seen arms nothing, whatever its number, and a cell of -1
    // never counts as a change.
    const Case cases[] = {
        {"the first cell after an open decides nothing",
         {{0, 0, true, 0.0, CellStep::Same, true, 0}, {0, 0, true, 5.0, CellStep::Same, true, 0}}},
        {"a second VOB restarting near 0 lands on its cell's start",
         {{0, 0, true, 19.9, CellStep::Same, true, 0},
          {1, 20.0, true, 0.02, CellStep::Entered, true, 19.98},
          {1, 20.0, false, 0.5, CellStep::Same, true, 19.98}}},
        {"sound of the new cell decides as well as its picture",
         {{0, 0, true, 7.9, CellStep::Same, true, 0},
          {1, 8.0, false, 0.01, CellStep::Entered, true, 7.99},
          {1, 8.0, true, 0.04, CellStep::Same, true, 7.99}}},
        {"continuous times across cells keep no adjustment",
         {{0, 0, true, 2.9, CellStep::Same, true, 0}, {1, 3.0, true, 3.4, CellStep::Entered, true, 0}}},
        {"late packets of the cell before keep its adjustment",
         {{1, 0, true, 0, CellStep::Same, true, 0},
          {2, 30.0, true, 0.0, CellStep::Entered, true, 30.0},
          {1, 0, false, 9.9, CellStep::Previous, true, 30.0},
          {2, 30.0, true, 0.1, CellStep::Same, true, 30.0}}},
        {"bytes outside every cell change nothing",
         {{0, 0, true, 1.0, CellStep::Same, true, 0}, {-1, 0, true, 50.0, CellStep::Same, true, 0}}},
    };
    for (const Case& c : cases) {
        // Both objects live through all steps of a case, so the order of the packets is part of
        // the test.
        DiscRebase state;
        DiscCells cells;
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(::testing::Message() << c.what << ", packet " << n++);
            // The cell has to be entered before the same packet is rebased, since entering arms
            // the decision that this packet then makes.
            EXPECT_EQ(enterDiscCell(state, cells, s.cell, s.cellStart), s.expected);
            // Dropping is switched on for each step, yet sound is kept: a cell's rebase, unlike a
            // seek's, accepts the first timed packet of either stream.
            const RebaseStep step = rebaseDiscPacket(state, s.primary, true, s.t, true);
            EXPECT_EQ(step.keep, s.keep);
            EXPECT_NEAR(state.adjust, s.adjust, 1e-9);
        }
    }
    // The cell before keeps the adjustment it had when the next began.
    DiscRebase state;
    DiscCells cells;
    enterDiscCell(state, cells, 0, 0);
    armDiscSeekRebase(state, 600);
    rebaseDiscPacket(state, true, true, 0.5, true);
    EXPECT_EQ(enterDiscCell(state, cells, 1, 610), CellStep::Entered);
    // 600 - 0.5 = 599.5 was in force when cell 1 began. It is saved for late packets of cell 0,
    // which still run on the old clock.
    EXPECT_NEAR(cells.previousAdjust, 599.5, 1e-9);
    EXPECT_TRUE(state.pending);
    EXPECT_DOUBLE_EQ(state.threshold, discCellRebaseThreshold);
    // A seek's rebase waits for the main stream and allows a time map's 5 s.
    armDiscSeekRebase(state, 40);
    // Sound is dropped while the seek waits. The picture at 37 is 3 s from the target of 40,
    // within the 5 s allowed, so the adjustment ends at 0.
    EXPECT_FALSE(rebaseDiscPacket(state, false, true, 1, true).keep);
    rebaseDiscPacket(state, true, true, 37, true);
    EXPECT_DOUBLE_EQ(state.adjust, 0);
}

TEST(DiscTimeRebase, AdjustmentInTicks)
{
    // Seconds are turned into ticks of the time base given as numerator and denominator: 599.6 *
    // 90000 = 53964000. Fractions round to a whole tick, 333.3 to 333, and a zero denominator
    // gives 0.
    EXPECT_EQ(adjustTicks(599.6, 1, 90000), 53964000);
    EXPECT_EQ(adjustTicks(-30, 1, 90000), -2700000);
    EXPECT_EQ(adjustTicks(1.0 / 3.0, 1, 1000), 333);
    EXPECT_EQ(adjustTicks(2.5, 1, 0), 0);
}
