// The texts and colours of the guide pages.
#include "layout/guide_pages.h"


namespace {

// Plain text has icon cell 0, which the paragraph layout takes to mean that the segment is no
// icon.
GuideSegment words(const char* text)
{
    return {text, 0, false};
}

// The cell must not be 0, or the segment would be laid out as empty text and show nothing. The
// cells used in the steps match the icons in the control list, so a control that gets a new icon
// needs the same change here.
GuideSegment icon(int cell)
{
    return {"", cell, false};
}

// The flag makes the layout draw each word in the link colour with an underline and report a
// rectangle for it.
GuideSegment linkWords(const char* text)
{
    return {text, 0, true};
}

}  // namespace

// Returns one of four prepared lists, chosen anew at each call by asking the two hooks, so the
// answer can change while the program runs. The lists are built once, on the first call, and live
// until the program ends, so a returned reference stays valid.
const std::vector<GuideStep>& gettingStartedSteps()
{
    static const std::vector<GuideStep> steps = {
        {"1. Open your media",
         {words("Click"), icon(37),
          words("at the top-left to open a photo or video. You can also drag a file into the window.")}},
        {"2. Bring it into 3D",
         {words("Click"), icon(28),
          words("at the bottom-center to switch to 3D. The first conversion may need to download a model.")}},
        {"3. Make the depth feel right",
         {words("Open"), icon(19), words("near the lower-left. Adjust"), icon(24), words("Separation,"), icon(25),
          words("Depth, and"), icon(26), words("Parallax with the sliders. Start with small changes.")}},
        {"4. Choose your view and save",
         {words("Use"), icon(18), words("at the lower-left for the 3D mode, quality, and other settings. Use"),
          icon(8), words("for fullscreen and"), icon(21), words("to save the current image or video frame.")}},
        {"5. Use your GPU for AI",
         {words("Open"), icon(18),
          words("at the lower-left, then choose GPU Support > Choose AI Engine. Select an engine for your GPU, "
                "download its pack if prompted, and restart Stelvano.")}},
    };
    // The same steps in a build that has no depth models, no GPU packs or
    // neither to download, in the words of the AI engine box.
    const auto withoutDownloads = [](bool models, bool packs) {
        // Works on a copy, so the full list stays as it is for the builds that can download.
        std::vector<GuideStep> s = steps;
        if (!models) {
            // Replaces the second step by index, and the packs text below replaces the last one.
            // Reordering, inserting or appending steps means adjusting both places. The titles are
            // kept.
            s[1].segments = {words("Click"), icon(28),
                             words("at the bottom-center to switch to 3D. Stereo photos and videos show in 3D at "
                                   "once. This Stelvano build has no depth models to download, so flat pictures "
                                   "are not converted.")};
        }
        if (!packs) {
            s.back().segments = {
                words("Open"), icon(18),
                words("at the lower-left, then choose GPU Support > Choose AI Engine. This Stelvano build has no GPU "
                      "packs to download: with a pack placed in the pack folder shown there, select its engine and "
                      "restart Stelvano.")};
        }
        return s;
    };
    static const std::vector<GuideStep> noModels = withoutDownloads(false, true);
    static const std::vector<GuideStep> noPacks = withoutDownloads(true, false);
    static const std::vector<GuideStep> neither = withoutDownloads(false, false);
    // A hook that is not set counts as nothing to download.
    const bool models = depthModelsDownloadableHook && depthModelsDownloadableHook();
    const bool packs = gpuPacksDownloadableHook && gpuPacksDownloadableHook();
    // The names say what is lacking: models without packs gives noPacks, packs without models
    // gives noModels.
    return models ? (packs ? steps : noPacks) : (packs ? noModels : neither);
}

// These are display texts only and bind no keys, so a changed shortcut has to be changed here as
// well. Sections and rows appear in this order, the keys on the left and the action wrapped beside
// them.
const std::vector<GuideKeySection>& controlGuideSections()
{
    static const std::vector<GuideKeySection> sections = {
        {"Across Stelvano",
         {
             {"F1", "Open or close Getting started"},
             {"F2", "Open or close Control guide"},
             {"Tab", "Open or close the options menu"},
             {"F / F11 / Alt+Enter / Num 0", "Toggle fullscreen"},
             {"Esc", "Close a guide or menu, leave fullscreen, or exit"},
             {"0 / 1 / 2 / 3", "Disable, cycle, view in 2D, or start 3D"},
             {"- / =", "Choose left-eye or right-eye order"},
             {"Space / Num 5", "Toggle 3D for photos"},
             {"E", "Save the current image or video frame"},
             {"Left / A / Up / Num 4, 8", "Previous photo"},
             {"Right / D / Down / Num 6, 2", "Next photo"},
         }},
        {"Video mode",
         {
             {"Space", "Play or pause the video"},
             {"Left / A / Up / Num 4, 8", "Skip back 15 seconds"},
             {"Right / D / Down / Num 6, 2", "Skip forward 15 seconds"},
             {"Page Up / [", "Go to the previous chapter"},
             {"Page Down / ]", "Go to the next chapter"},
             {"Num 5", "Toggle 3D during playback"},
         }},
    };
    return sections;
}

// Any page other than the control guide counts as Getting started. The subtitle, footer sentence,
// button label and page body use the same test, so a new page needs a case in each of them or it
// would show mixed content.
const char* guidePageTitle(int page)
{
    return page == GuidePage::ControlGuide ? "Going deeper with Stelvano" : "Getting started with Stelvano";
}

// Laid out on a single line without wrapping, so a long text here would run past the page column.
const char* guidePageSubtitle(int page)
{
    return page == GuidePage::ControlGuide ? "The keys at your fingertips." : "A little depth. A whole new view.";
}

const std::vector<GuideSegment>& guideFooterSegments(int page)
{
    // Only the link part is clickable, and it is split into words: "Control guide." gives two
    // rectangles, one for "Control" and one for "guide.", the full stop included.
    static const std::vector<GuideSegment> gettingStarted = {
        words("Move the mouse to reveal controls. Press F1 to open this menu, or press F2 to open the"),
        linkWords("Control guide."),
    };
    static const std::vector<GuideSegment> controlGuide = {
        words("Press F1 to return to"),
        linkWords("Getting started."),
    };
    return page == GuidePage::ControlGuide ? controlGuide : gettingStarted;
}

// The button keeps a width of 112 scaled units whatever its label, so a longer text has to be
// checked against that.
const char* guideButtonLabel(int page)
{
    return page == GuidePage::ControlGuide ? "Okay" : "Got it";
}

// Both schemes are built once and returned by reference. They differ in their first four colours
// and share the accent and white at the end; the initialisers are positional, so their order has
// to follow the fields of GuideScheme.
const GuideScheme& guideScheme(bool light)
{
    static const GuideScheme dark{{20, 20, 20, 255},   {245, 245, 245, 255}, {190, 190, 190, 255},
                                  {56, 56, 56, 255},   guideAccent,          guideWhite};
    static const GuideScheme lightScheme{{238, 238, 238, 255}, {48, 48, 48, 255},    {80, 80, 80, 255},
                                         {200, 200, 200, 255}, guideAccent,          guideWhite};
    return light ? lightScheme : dark;
}

const GuideScheme& guideDepthScheme()
{
    // Uses no hue at all: one light grey for the first colour and white for every other, so the
    // link and accent colours do not bring colour into the depth picture.
    static const GuideScheme depth{{192, 192, 192, 255}, guideWhite, guideWhite, guideWhite, guideWhite, guideWhite};
    return depth;
}
