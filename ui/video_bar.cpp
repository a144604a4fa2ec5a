// The video control bar: seek bar, volume, audio and caption buttons.
#include "ui/video_bar.h"

#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/option_entries.h"
#include "layout/theme.h"
#include "layout/video_bar_placement.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/app_hooks.h"
#include "ui/seek_info_text.h"
#include "ui/ui_globals.h"
#include "ui/ui_services.h"
#include "ui/video_bar_rules.h"

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>

namespace {

double sdlSeconds()
{
    return SDL_GetTicks() / 1000.0;
}

// The control with the id, or null when the list has none.
UiControl* barControl(int id)
{
    // The id is compared again, so a control found under another id counts as missing; callers
    // then skip their work on null.
    UiControl* control = findControl(controlList, id);
    return control && control->id == id ? control : nullptr;
}

void setVisible(int id, bool visible)
{
    if (UiControl* control = barControl(id)) control->visible = visible;
}

void hideInfoLine()
{
    // Fade and fade target drop to 0 together, so nothing is left to fade out gradually.
    infoMessageVisible = false;
    infoFade = infoFadeTarget = 0;
}

// The seek bar's knob as a position 0..1, moved to a chapter start nearby
// for a file with chapters (a disc's chapters are not snapped to).
double seekBarTarget(const UiControl& bar)
{
    double t = sliderFraction(bar.knobOffset, bar.sliderLength);
    // seekBarAction passes in whichever control is active, so the id test keeps other sliders from
    // snapping to chapters.
    if (bar.id == IdVideoSeek && !videoPlayer.isDisc() && videoPlayer.hasChapters()) t = snapSeekToChapter(t);
    return t;
}

// Ends a seek-bar drag: seeks to the knob (commit) or puts the knob back at
// the playing position, and lets playback go on as it was at the press.
void finishSeekDrag(bool commit)
{
    // With the player gone there is nothing to seek or resume. Only the drag flags are reset;
    // endSliderDrag clears the active control itself.
    if (!videoOpen || !videoPlayer.isOpen()) {
        seekDragActive = seekDragWasPlaying = false;
        return;
    }
    if (UiControl* bar = barControl(IdVideoSeek)) {
        // The target is read before the knob moves, since both the snap and the seek start from
        // the dragged offset.
        const double t = seekBarTarget(*bar);
        if (!videoPlayer.isDisc() && videoPlayer.hasChapters()) {
            // Offsets count from the middle of the track: t = 0.75 on a length of 400 puts the
            // knob at 100.
            bar->knobOffset = static_cast<float>((t - 0.5) * bar->sliderLength);
        }
        if (commit) {
            seekVideoHook(false, t * videoPlayer.duration());
        } else {
            bar->knobOffset = seekKnobOffset(videoPlayer.position(), videoPlayer.duration(), bar->sliderLength);
            hideInfoLine();
        }
    }
    // Playback is restored after the seek and before the next line clears the remembered state.
    videoPlayer.setPlaying(seekDragWasPlaying);
    seekDragActive = seekDragWasPlaying = false;
    activeControl = nullptr;
}

}  // namespace

bool videoControlsShown = false;
double lastScrubAt = 0;
double (*videoBarClock)() = sdlSeconds;

void layoutVideoControls()
{
    const int sizeClass = uiSizeClass();
    const bool halfWidth = renderer.outputMode == 7 && renderer.fullscreen;
    videoBarLayout = videoBarMetrics(sizeClass, renderer.windowPixelSize.x, renderer.displayScale, halfWidth);
    const float thickness = UiTheme::sliderThickness(sizeClass);
    const double duration = videoPlayer.duration();

    if (UiControl* volume = barControl(IdVideoVolume)) {
        volume->sliderLength = videoBarLayout.volumeLength;
        volume->sliderThickness = thickness;
        // A volume of 0.25 on a 200 long track gives an offset of -50. The clamp keeps the knob on
        // the track and leaves videoVolume itself as it is.
        volume->knobOffset = static_cast<float>((std::clamp(videoVolume, 0.0, 1.0) - 0.5) * volume->sliderLength);
    }
    if (UiControl* seek = barControl(IdVideoSeek)) {
        seek->sliderLength = videoBarLayout.seekLength;
        seek->sliderThickness = thickness;
        // During a drag the knob follows the pointer, so a new layout must not pull it back to the
        // playing position.
        if (!seekDragActive && duration > 0) {
            seek->knobOffset = seekKnobOffset(videoPlayer.position(), duration, seek->sliderLength);
        }
    }

    // Cleared first, so that a closed video or one without chapters leaves no ticks of the
    // previous one behind.
    renderer.chapterMarks.clear();
    if (videoOpen && videoPlayer.isOpen() && videoPlayer.hasChapters() && duration > 0) {
        std::vector<double> starts;
        for (int i = 0; i < videoPlayer.chapterCount(); ++i) starts.push_back(videoPlayer.chapterTime(i));
        renderer.chapterMarks = chapterMarkPositions(starts, duration);
    }
}

void endSliderDrag(bool commit)
{
    UiControl* dragged = activeControl;
    bool savesSettings = false;
    if (dragged) {
        dragged->hoverState = 0;
        // The 3D sliders' places are settings too; a cancelled drag of them
        // leaves the value it reached unsaved until the next save.
        savesSettings = dragged->id == IdVideoVolume || (commit && dragged->panelSlider);
    }
    if (seekDragActive) finishSeekDrag(commit);
    activeControl = nullptr;
    if (savesSettings) saveSettingsHook();
    leftButtonHeld = false;
    panDragActive = false;
    controlHovered = false;
    SDL_CaptureMouse(false);
}

// Also refreshes the play control's icon from the playing state. Without an open video the request
// is overridden to hidden and the icon follows the slideshow, while the play control keeps its
// visibility.
void showVideoControls(bool visible)
{
    bool playing = false;
    if (videoOpen) {
        videoControlsShown = visible;
        playing = videoPlayer.isPlaying();
    } else {
        videoControlsShown = false;
        playing = slideshowRunning;
        visible = false;
    }
    if (UiControl* play = barControl(IdPlay)) play->icon = IdPlay + (playing ? 1 : 0);
    setVisible(IdVideoSeek, visible);
    if (!visible) {
        const bool barDragged = activeControl && (activeControl->id == IdVideoSeek || activeControl->id == IdVideoVolume);
        // A drag cannot go on over a hidden bar. Drags of other sliders are left running unless a
        // seek drag is active.
        if (barDragged || seekDragActive) endSliderDrag(!videoPlayer.isDisc());
        if (videoOpen) setVisible(IdPlay, false);
        setVisible(IdVideoVolume, false);
        setVisible(IdVideoAudio, false);
        setVisible(IdVideoCaption, false);
        return;
    }
    setVisible(IdPlay, true);
    setVisible(IdVideoVolume, true);
    setVisible(IdVideoAudio, true);
    setVisible(IdVideoCaption, !videoPlayer.isAudioOnly());
}

double snapSeekToChapter(double x)
{
    if (!videoOpen || !videoPlayer.hasChapters() || !(videoPlayer.duration() > 0)) return x;
    UiControl* bar = findControl(controlList, IdVideoSeek);
    if (!bar) return x;
    std::vector<double> chapters;
    for (int i = 0; i < videoPlayer.chapterCount(); ++i) {
        // Chapter times become fractions of the duration to match x. The reach is in pixels, so it
        // grows in time on short bars: 8 pixels of 400 are 0.02, or two minutes of a 100-minute
        // film.
        chapters.push_back(videoPlayer.chapterTime(i) / videoPlayer.duration());
    }
    return snapToNearestChapter(x, chapters, bar->sliderLength);
}

void seekBarAction()
{
    if (!videoOpen || !activeControl) return;
    const UiControl& bar = *activeControl;
    const double t = seekBarTarget(bar);
    const double duration = videoPlayer.duration();
    // Outside a drag the action is one full seek, with no pacing and no info line.
    if (!seekDragActive) {
        seekVideoHook(false, duration * t);
        return;
    }
    const double now = videoBarClock();
    const bool disc = videoPlayer.isDisc();
    // A disc does not seek until the drag ends, so the line shows the knob's place even with
    // tooltips off.
    if (tooltipsShown || disc) {
        const std::string text = seekInfoText(bar);
        // The texture is rendered again only when the text changed or the line was hidden. The
        // time below is renewed on each step, which keeps the line up during the drag.
        if (text != renderer.infoLine || !infoMessageVisible) showInfoMessage(text);
        infoMessageTime = now;
    }
    // A disc seeks slowly: it goes to the knob once the drag ends.
    if (disc) return;
    if (scrubDue(now, lastScrubAt)) {
        seekVideoHook(true, duration * t);
        // Set only when a seek was sent, so skipped steps do not delay the next: after a scrub at
        // 0 ms, a step at 50 ms is skipped and one at 80 ms seeks.
        lastScrubAt = now;
    }
}

void volumeSliderAction()
{
    UiControl* slider = activeControl;
    if (!slider) return;
    const VolumeKnob knob = volumeForKnob(slider->knobOffset, slider->sliderLength);
    // The snapped offset is written back so the knob agrees with videoVolume, from which
    // layoutVideoControls places it later.
    slider->knobOffset = knob.knobOffset;
    videoVolume = knob.volume;
    videoPlayer.setVolume(knob.volume);
}

std::string seekInfoText(const UiControl& seekBar)
{
    SeekInfo info;
    info.duration = videoPlayer.duration();
    info.t = seekInfoFraction(seekBar.knobOffset, seekBar.sliderLength);
    info.audioOnly = videoPlayer.isAudioOnly();
    info.audioCd = videoPlayer.isAudioCd();
    if (videoPlayer.hasChapters()) {
        info.chapterCount = videoPlayer.chapterCount();
        // The chapter is looked up at the knob's time, not at the playing position.
        info.chapterIndex = videoPlayer.chapterAt(seekInfoSeconds(info.duration, info.t));
    }
    return seekInfoText(info);
}

const std::string& exportFormatLabel()
{
    // Static because the function returns a reference; a later call that needs the fallback
    // overwrites it. The menu entry's own text comes first, and the fallback serves when the entry
    // is missing or too short.
    static std::string fallback;
    const int position = exportFormatPosition(exportFormatId);
    const OptionEntry* entry = findOptionEntry(optionEntries, "Export Format");
    if (entry && position < static_cast<int>(entry->items.size())) return entry->items[position];
    fallback = exportFormatMenuLabel(position);
    return fallback;
}
