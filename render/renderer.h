#pragma once
// The renderer context handed to every renderer call, and the renderer's GPU
// objects. Everything here belongs to the main thread.

#include "common/vec2.h"
#include "render/stereo_format.h"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct MediaItem;
struct UiControl;
struct OptionEntry;
typedef struct TTF_Font TTF_Font;

// Output modes, in "3D Mode" menu order: 4, 5, 7, 8, 6, 11, 12, 13, 9, 15, 1.
enum OutputMode : int {
    OutputNone = 0,
    OutputDisabled = 1,
    OutputNaturalColor = 4,
    OutputVividColor = 5,
    OutputColorDepth = 6,
    OutputSbsFull = 7,
    OutputSbsHalf = 8,
    OutputFreeView = 9,
    OutputHorizontal = 11,
    OutputVertical = 12,
    OutputCheckerboard = 13,
    Output2DView = 14,
    OutputLightField = 15,
};

struct Renderer {
    const char* windowTitle = nullptr;
    std::string itemTitle;
    std::string itemPath;
    SDL_Window* window = nullptr;
    SDL_Window* nativeWindow = nullptr;
    SDL_GPUDevice* device = nullptr;
    bool stepBackPending = false;
    bool stepForwardPending = false;
    bool jumpPending = false;
    float displayScale = 0;
    float pixelDensity = 0;
    Vec2f windowPixelSize;
    Vec2f windowSize;
    Vec2f displaySize;
    Vec2f displayPixelSize;
    Vec2f contentSize;
    QuiltLayout quilt{0, 0, 0};
    Vec2f viewSize;
    float windowAspect = 0;
    float contentAspect = 0;
    bool fullscreen = false;
    bool maximized = false;
    float contentOpacity = 0;
    bool loading = false;
    double zoom = 0;
    int outputMode = 0;
    bool stereoEnabled = false;
    std::vector<UiControl>* controlList = nullptr;
    std::vector<OptionEntry>* optionEntries = nullptr;
    std::unordered_map<std::string, int>* optionSelection = nullptr;
    std::unordered_map<std::string, int>* optionHover = nullptr;
    std::unordered_map<std::string, std::function<void(int)>>* menuCallback = nullptr;
    Vec2f pan;
    Vec2f mousePosition;
    std::string infoLine;
    float cursorHidden = 0;
    float pulsePhase = 0;
    int stereoFormat = 0;
    double stereoStrength = 0;
    double depthRange = 0;
    double parallaxOffset = 0;
    double parallaxPosition = 0;
    double transitionProgress = 0;
    bool optionsOpen = false;
    int backgroundMode = 0;
    int transitionVariant = 0;
    int swapEyes = 0;
    Vec2f panLimit;
    std::vector<double> chapterMarks;
    // Set before init when the program starts with a video or a disc: init
    // then starts making the pipelines its frames draw with at once, beside
    // the rest, instead of behind the first frame (gpu_pipelines.h).
    bool startsWithVideo = false;
    // Set with it when the video's file name gives a 3D layout: the layout,
    // and the output modes its frames will be drawn in, windowed [0] and
    // fullscreen [1]. The video start warms up what they draw with.
    int startVideoFormat = 0;
    int startVideoOutputs[2] = {0, 0};

    // Lifecycle (renderer_init.cpp). init returns with what the first frame
    // draws with; the rest of the pipelines are not made yet: their shader
    // compilation would take the CPU a software GPU draws the first frame
    // with. followStartup, which drawFrame calls after each frame it submits,
    // starts creating them behind the first frame and, once they exist,
    // finishes start-up without waiting for anything. finishStartup waits
    // for them (drawFrame calls it before any frame that draws with one of
    // them; call it before drawing any other way). One that failed fails
    // that call, and so the draw: the program then ends after its first
    // frames. 0, or -1 when a pipeline failed (its message logged).
    // finishFirstFrames, called by drawFrame after each frame, does what the
    // first frames leave for later: it warms the later pipelines up (a
    // driver that compiles at the first draw does it then, not in a frame
    // that needs them) and readies the whole start picture's upload
    // (prepareStartPicture). On a software GPU either would hold back the
    // frames of the start picture's fade-in, so both wait until it is nearly
    // faded in, or until something else is shown.
    static int init(Renderer& renderer, MediaItem& startItem);
    static int followStartup(Renderer& renderer);
    static int finishStartup(Renderer& renderer);
    static void finishFirstFrames(Renderer& renderer);
    // Whether start-up still waits for frames: the later pipelines are not
    // made and checked yet. The frame loop keeps drawing until then, so a
    // pipeline that failed ends the program even on a screen that would
    // otherwise draw nothing more.
    static bool startupWantsFrames();
    static void shutdown(Renderer& renderer);
    // Showing a picture (show_image.cpp).
    static int showImage(Renderer& renderer, MediaItem& item, SDL_Surface* picture, int format);
    // The same for a smaller preview of a picture of `wholeSize` (the
    // content takes that size; the renderer owns the preview once shown).
    static int showImagePreview(Renderer& renderer, MediaItem& item, SDL_Surface* preview, Vec2f wholeSize);
    // The start picture shown as a preview (renderer_init.cpp) is replaced by
    // the whole picture once its decode is done. prepareStartPicture readies
    // the whole picture's upload (a texture of its full size, which the
    // preview's fade-in need not wait for: finishFirstFrames calls it).
    // finishStartPicture then makes the replacement, at once when `wait` is
    // set (an export, a zoom or any other draw that must see every pixel; it
    // readies the upload itself if need be), else only once the upload is
    // ready and the decode done. abandonStartPicture drops it (another
    // picture is shown). All are cheap when nothing is pending.
    static void prepareStartPicture(Renderer& renderer);
    static void finishStartPicture(Renderer& renderer, bool wait);
    static void abandonStartPicture(Renderer& renderer);
    // The same for a picture others read too: it is only read here and stays
    // theirs, on success as on failure.
    static int showSharedImage(Renderer& renderer, MediaItem& item, const std::shared_ptr<SDL_Surface>& picture,
                               int format);
    // One frame of the main window (frame_draw.cpp).
    static int drawFrame(Renderer& renderer);
    // The whole frame while the guide overlay is open (render/guide_draw.cpp).
    static int drawGuideOverlay(Renderer& renderer);
};

// The one renderer context of the program.
extern Renderer renderer;

// ---- GPU objects (renderer_gpu.cpp), created by Renderer::init ----
extern SDL_GPUGraphicsPipeline* imagePipeline;
// The image program built for its two most common draws: the blurred
// background alone, and the content shown as it is (drawMode 0).
extern SDL_GPUGraphicsPipeline* imageBackgroundPipeline;
extern SDL_GPUGraphicsPipeline* imageBackgroundKeptPipeline;  // from the kept fills (background_cache.h)
extern SDL_GPUGraphicsPipeline* backgroundGridPipeline;       // in bands, as a grid (background_grid.h)
extern SDL_GPUGraphicsPipeline* imagePlainPipeline;
// The image program built for the depth map shown as a picture (drawMode 6).
extern SDL_GPUGraphicsPipeline* imageDepthMapPipeline;
// The image program built for the views of a stereo pair (cellDrawsPairViews).
extern SDL_GPUGraphicsPipeline* imagePairPipeline;
// The image program built for the eye views synthesised from colour plus
// depth (cellSynthesisesViews), and its build writing unblended: for an
// opaque picture, and for the views drawn once into a texture.
extern SDL_GPUGraphicsPipeline* imageSynthesisedPipeline;
extern SDL_GPUGraphicsPipeline* imageSynthesisedOpaquePipeline;
// The plain and pair builds, and the planes program, writing unblended: for
// a picture that is opaque wherever it is drawn (a converted video frame at
// full opacity).
extern SDL_GPUGraphicsPipeline* imagePlainOpaquePipeline;
extern SDL_GPUGraphicsPipeline* imagePairOpaquePipeline;
extern SDL_GPUGraphicsPipeline* videoPlanesOpaquePipeline;
// The general image program writing its colour unblended, for the views
// drawn once into a texture (render/view_cache.h) when the views build is
// not there.
extern SDL_GPUGraphicsPipeline* imageViewsPipeline;
extern SDL_GPUGraphicsPipeline* lanczosPipeline;
extern SDL_GPUGraphicsPipeline* depthRefinePipeline;
extern SDL_GPUGraphicsPipeline* depthRefineR16Pipeline;
extern SDL_GPUGraphicsPipeline* videoYuvPipeline;
// The conversion of a stereo frame whose eyes were packed as they were
// uploaded (render/packed_eye_planes.h) into the frame as stored.
extern SDL_GPUGraphicsPipeline* videoYuvPackedPipeline;
// The content drawn straight from a video frame's planes: as it is, and as
// the views of a stereo pair stored in the frame (cellDrawsPairViews): one
// eye, the flat view or the eyes interlaced (the pair build), and the two
// eyes as an anaglyph (the anaglyph build), each also writing unblended for
// an opaque frame.
extern SDL_GPUGraphicsPipeline* videoPlanesPipeline;
extern SDL_GPUGraphicsPipeline* videoPlanesPairPipeline;
extern SDL_GPUGraphicsPipeline* videoPlanesPairOpaquePipeline;
extern SDL_GPUGraphicsPipeline* videoPlanesAnaglyphPipeline;
extern SDL_GPUGraphicsPipeline* videoPlanesAnaglyphOpaquePipeline;
// The anaglyph of a stereo frame whose eyes were packed as they were uploaded.
extern SDL_GPUGraphicsPipeline* videoPlanesPackedAnaglyphPipeline;
extern SDL_GPUGraphicsPipeline* videoPlanesPackedAnaglyphOpaquePipeline;
extern SDL_GPUGraphicsPipeline* interlacerPipeline;
extern SDL_GPUGraphicsPipeline* iconPipeline;
// The sprite pipelines, one per shape (SpriteFragmentUniforms::shapeMode):
// textured, solid, stretched. Callers bind spritePipeline; drawSpriteQuad
// switches to the build of the shape it draws.
extern SDL_GPUGraphicsPipeline* spritePipeline;
extern SDL_GPUGraphicsPipeline* spriteSolidPipeline;
extern SDL_GPUGraphicsPipeline* spriteStretchedPipeline;
extern SDL_GPUSampler* quadSampler;
extern SDL_GPUSampler* planeSampler;  // video planes: bilinear, clamped, no anisotropy
extern SDL_GPUBuffer* sharedVertexBuffer;
extern SDL_GPUBuffer* sharedIndexBuffer;
extern SDL_GPUShaderFormat shaderFormat;

extern SDL_GPUTexture* imageTexture;
extern SDL_GPUTexture* videoYTexture;
extern SDL_GPUTexture* videoUVTexture;
extern SDL_GPUTexture* videoVTexture;
extern SDL_GPUTexture* videoDepthTexture;
extern SDL_GPUTexture* blurTextureCurrent;
extern SDL_GPUTexture* blurTextureNext;
extern SDL_GPUTexture* discPreviewTexture;
extern SDL_GPUTexture* iconTexture;
extern SDL_GPUTexture* sliderTexture;
extern SDL_GPUTexture* helpTexture;
extern SDL_GPUTexture* infoTexture;
extern SDL_GPUTexture* menuTexture;
extern SDL_GPUTexture* calibrationHelpTexture;
extern SDL_GPUTexture* exportTexture;
extern SDL_GPUTexture* gettingStartedTexture;
extern SDL_GPUTexture* subtitleTexture;
extern SDL_GPUTexture* subtitleShadowTexture;
// The subtitle those two hold (render/subtitle_texture.cpp): its image size,
// whether it is a bitmap, whether that bitmap has a caption for each eye,
// and the bitmap's place on its canvas. All 0 / false without a subtitle.
extern float subtitleSize[2];
extern bool subtitleIsBitmap;
extern bool subtitleStereoPair;
extern int32_t subtitlePosition[2];
extern int32_t subtitleCanvasSize[2];
extern SDL_GPUTexture* discPageTexture;       // title browser page taken for drawing
extern SDL_GPUTexture* discPageDepthTexture;  // its depth picture
extern float helpTextSize[2];
extern float infoTextSize[2];

extern TTF_Font* helpFont;
extern TTF_Font* infoFont;
extern TTF_Font* subtitleFont;
extern TTF_Font* menuFont;

extern bool helpMessageShown;
extern bool helpMessageOverlay;
// The info line as the interface pass draws it: the opacity of the shaded
// bar along the top edge, and whether the line's text is shown in it.
extern float infoBarOpacity;
extern bool infoTextShown;
extern bool audioScreenShown;
extern bool audioWithoutCover;
extern bool guideOverlayOpen;
extern bool nativeDisplayFound;
extern bool nativeOutputOnMainWindow;
extern bool nativeOutputHasContent;

extern bool borderlessWindow;

inline constexpr float contentFitFraction = 0.8f;
inline constexpr int iconGridSize = 8;
inline constexpr float darkGrey[4] = {0.11f, 0.11f, 0.11f, 1.0f};
inline constexpr float lightGrey[4] = {0.99f, 0.99f, 0.99f, 1.0f};
