// The renderer context and the renderer's GPU objects.
#include "render/renderer.h"

// Holds the renderer context and the GPU handles, fonts and screen flags that the renderer shares
// as globals. Handles start null, which lets the warm-up draws skip pipelines not made yet.
// Renderer::init fills in the device, samplers, quad buffers and first textures, and
// Renderer::shutdown waits for the GPU to be idle and releases them before it destroys the device.
Renderer renderer{};

SDL_GPUGraphicsPipeline* imagePipeline = nullptr;
SDL_GPUGraphicsPipeline* imageBackgroundPipeline = nullptr;
SDL_GPUGraphicsPipeline* imageBackgroundKeptPipeline = nullptr;
// Warmed up on a path of its own, since its vertex stage reads the blur texture and it draws one
// instance a cell instead of the shared quad.
SDL_GPUGraphicsPipeline* backgroundGridPipeline = nullptr;
SDL_GPUGraphicsPipeline* imagePlainPipeline = nullptr;
SDL_GPUGraphicsPipeline* imageDepthMapPipeline = nullptr;
SDL_GPUGraphicsPipeline* imagePairPipeline = nullptr;
SDL_GPUGraphicsPipeline* imageSynthesisedPipeline = nullptr;
SDL_GPUGraphicsPipeline* imageSynthesisedOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* imagePlainOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* imagePairOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* imageViewsPipeline = nullptr;
SDL_GPUGraphicsPipeline* lanczosPipeline = nullptr;
SDL_GPUGraphicsPipeline* depthRefinePipeline = nullptr;
SDL_GPUGraphicsPipeline* depthRefineR16Pipeline = nullptr;
SDL_GPUGraphicsPipeline* videoYuvPipeline = nullptr;
SDL_GPUGraphicsPipeline* videoYuvPackedPipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesPipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesPairPipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesPairOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesAnaglyphPipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesAnaglyphOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesPackedAnaglyphPipeline = nullptr;
SDL_GPUGraphicsPipeline* videoPlanesPackedAnaglyphOpaquePipeline = nullptr;
SDL_GPUGraphicsPipeline* interlacerPipeline = nullptr;
SDL_GPUGraphicsPipeline* iconPipeline = nullptr;
SDL_GPUGraphicsPipeline* spritePipeline = nullptr;
SDL_GPUGraphicsPipeline* spriteSolidPipeline = nullptr;
SDL_GPUGraphicsPipeline* spriteStretchedPipeline = nullptr;
SDL_GPUSampler* quadSampler = nullptr;
SDL_GPUSampler* planeSampler = nullptr;
// Both buffers are filled from one transfer buffer, with the indices placed straight after the
// vertices.
SDL_GPUBuffer* sharedVertexBuffer = nullptr;
SDL_GPUBuffer* sharedIndexBuffer = nullptr;
// Renderer::init takes the first format the device supports in the order DXIL, MSL, SPIRV, and
// fails if it has none of them.
SDL_GPUShaderFormat shaderFormat = SDL_GPU_SHADERFORMAT_INVALID;

SDL_GPUTexture* imageTexture = nullptr;
SDL_GPUTexture* videoYTexture = nullptr;
SDL_GPUTexture* videoUVTexture = nullptr;
SDL_GPUTexture* videoVTexture = nullptr;
// May be the same texture as videoUploadState.depthSource; shutdown nulls that alias first, or the
// texture would be released twice.
SDL_GPUTexture* videoDepthTexture = nullptr;
SDL_GPUTexture* blurTextureCurrent = nullptr;
SDL_GPUTexture* blurTextureNext = nullptr;
SDL_GPUTexture* discPreviewTexture = nullptr;
SDL_GPUTexture* iconTexture = nullptr;
SDL_GPUTexture* sliderTexture = nullptr;
SDL_GPUTexture* helpTexture = nullptr;
SDL_GPUTexture* infoTexture = nullptr;
SDL_GPUTexture* menuTexture = nullptr;
SDL_GPUTexture* calibrationHelpTexture = nullptr;
SDL_GPUTexture* exportTexture = nullptr;
// Released by name at the start of shutdown, not through its texture list.
SDL_GPUTexture* gettingStartedTexture = nullptr;
SDL_GPUTexture* subtitleTexture = nullptr;
SDL_GPUTexture* subtitleShadowTexture = nullptr;
float subtitleSize[2] = {0, 0};
bool subtitleIsBitmap = false;
bool subtitleStereoPair = false;
int32_t subtitlePosition[2] = {0, 0};
int32_t subtitleCanvasSize[2] = {0, 0};
SDL_GPUTexture* discPageTexture = nullptr;
SDL_GPUTexture* discPageDepthTexture = nullptr;
float helpTextSize[2] = {0, 0};
float infoTextSize[2] = {0, 0};

// Fonts must be closed before TTF_Quit, so shutdown calls closeUiFonts first.
TTF_Font* helpFont = nullptr;
TTF_Font* infoFont = nullptr;
TTF_Font* subtitleFont = nullptr;
TTF_Font* menuFont = nullptr;

// Set by Renderer::init when the program starts without a picture.
bool helpMessageShown = false;
bool helpMessageOverlay = false;
float infoBarOpacity = 0;
bool infoTextShown = false;
bool audioScreenShown = false;
bool audioWithoutCover = false;
bool guideOverlayOpen = false;
bool nativeDisplayFound = false;
bool nativeOutputOnMainWindow = false;
bool nativeOutputHasContent = false;

// Read when Renderer::init builds the window flags, so it has to be set before that call to affect
// the main window's creation.
bool borderlessWindow = true;
