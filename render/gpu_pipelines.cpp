#include "render/gpu_pipelines.h"

#include "common/thread_name.h"
#include "render/install_paths.h"
#include "render/quad_draw.h"
#include "render/renderer.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

int shaderStageFromName(const char* name)
{
    if (!name || std::strlen(name) <= 4) return 0;
    if (std::strstr(name, ".vert")) return 1;
    if (std::strstr(name, ".frag")) return 2;
    return 0;
}

SDL_GPUShader* loadShader(SDL_GPUDevice* device, const char* name, Uint32 samplers, Uint32 uniformBuffers,
                          Uint32 storageBuffers, Uint32 storageTextures)
{
    const int stage = shaderStageFromName(name);
    if (stage == 0) {
        SDL_Log("Invalid Graphics Shader.");
        return nullptr;
    }
    const SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(device);
    const char* entry = "main";
    const char* extension = nullptr;
    if (formats & SDL_GPU_SHADERFORMAT_SPIRV) {
        shaderFormat = SDL_GPU_SHADERFORMAT_SPIRV;
        extension = "spv";
    } else if (formats & SDL_GPU_SHADERFORMAT_MSL) {
        shaderFormat = SDL_GPU_SHADERFORMAT_MSL;
        entry = "main0";
        extension = "msl";
    } else if (formats & SDL_GPU_SHADERFORMAT_DXIL) {
        shaderFormat = SDL_GPU_SHADERFORMAT_DXIL;
        extension = "dxil";
    } else {
        SDL_Log("Invalid Graphics Shader.");
        return nullptr;
    }
    const std::string path =
        (installRootPath() / "Shaders" / "Compiled" / (std::string(name) + "." + extension)).string();
    size_t size = 0;
    void* code = SDL_LoadFile(path.c_str(), &size);
    if (!code) {
        SDL_Log("Failed To Load Shader: %s", path.c_str());
        return nullptr;
    }
    SDL_GPUShaderCreateInfo info{};
    info.code = static_cast<const Uint8*>(code);
    info.code_size = size;
    info.entrypoint = entry;
    info.format = shaderFormat;
    info.stage = stage == 1 ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT;
    info.num_samplers = samplers;
    info.num_uniform_buffers = uniformBuffers;
    info.num_storage_buffers = storageBuffers;
    info.num_storage_textures = storageTextures;
    SDL_GPUShader* shader = SDL_CreateGPUShader(device, &info);
    SDL_free(code);
    if (!shader) {
        SDL_Log("Failed To Create Shader.");
    }
    return shader;
}

SDL_GPUGraphicsPipeline* createQuadPipeline(SDL_GPUDevice* device, SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                            SDL_GPUTextureFormat target, BlendKind blend)
{
    SDL_GPUVertexBufferDescription buffer{};
    buffer.slot = 0;
    buffer.pitch = sizeof(QuadVertex);
    buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    SDL_GPUVertexAttribute attributes[2]{};
    attributes[0] = {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0};
    attributes[1] = {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 12};

    SDL_GPUColorTargetDescription colour{};
    colour.format = target;
    if (blend != BlendKind::Off) {
        SDL_GPUColorTargetBlendState& b = colour.blend_state;
        b.enable_blend = true;
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        b.color_blend_op = SDL_GPU_BLENDOP_ADD;
        b.src_alpha_blendfactor = blend == BlendKind::Image ? SDL_GPU_BLENDFACTOR_SRC_ALPHA : SDL_GPU_BLENDFACTOR_ONE;
        b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
        b.color_write_mask = SDL_GPU_COLORCOMPONENT_R | SDL_GPU_COLORCOMPONENT_G | SDL_GPU_COLORCOMPONENT_B |
                             SDL_GPU_COLORCOMPONENT_A;
    }

    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertex;
    info.fragment_shader = fragment;
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 2;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
    info.rasterizer_state.enable_depth_clip = false;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    info.target_info.color_target_descriptions = &colour;
    info.target_info.num_color_targets = 1;
    info.target_info.has_depth_stencil_target = false;
    return SDL_CreateGPUGraphicsPipeline(device, &info);
}

namespace {

struct ShaderSpec {
    const char* file;
    Uint32 samplers;
    Uint32 uniformBuffers;
    const char* failure;
};

enum ShaderId { ImageVert, ImageFrag, ImageBackgroundFrag, ImageBackgroundKeptFrag, ImagePlainFrag, ImageDepthMapFrag,
                ImagePairFrag, ImageViewsFrag, LanczosFrag, DepthRefineFrag,
                DepthRefinePackedFrag,
                VideoYuvVert, VideoYuvFrag, VideoYuvPackedFrag, VideoPlanesFrag, VideoPlanesPairFrag, VideoPlanesAnaglyphFrag,
                VideoPlanesPackedAnaglyphFrag, InterlacerFrag, IconVert, IconFrag, SpriteVert, SpriteFrag,
                SpriteSolidFrag, SpriteStretchedFrag,
                BackgroundGridVert, BackgroundGridFrag, ShaderCount };

// The quad programs take two vertex uniform buffers, their placement (slot 0)
// and the draw's values (slot 1, Shaders/DrawValues.glsl), and no fragment
// uniform buffer: their fragment stage reads the draw's values as flat
// interpolants.
constexpr ShaderSpec shaderSpecs[ShaderCount] = {
    {"Image.vert", 0, 2, "Failed To Create Image Vertex Shader."},
    {"Image.frag", 4, 0, "Failed To Create Image Fragment Shader."},
    {"ImageBackground.frag", 4, 0, "Failed To Create Image Background Shader."},
    {"ImageBackgroundKept.frag", 4, 0, "Failed To Create Image Background Shader."},
    {"ImagePlain.frag", 4, 0, "Failed To Create Plain Image Shader."},
    {"ImageDepthMap.frag", 4, 0, "Failed To Create Depth Map Image Shader."},
    {"ImagePair.frag", 4, 0, "Failed To Create Stereo Pair Image Shader."},
    {"ImageViews.frag", 4, 0, "Failed To Create Synthesised Views Image Shader."},
    {"Lanczos.frag", 1, 0, "Failed To Create Lanczos Fragment Shader."},
    {"DepthRefine.frag", 2, 0, "Failed To Create Depth Refine Shader."},
    {"DepthRefinePacked.frag", 2, 0, "Failed To Create Depth Refine Shader."},
    {"VideoYUV.vert", 0, 2, "Failed To Create Video YUV Shaders."},
    {"VideoYUV.frag", 3, 0, "Failed To Create Video YUV Shaders."},
    {"VideoYUVPacked.frag", 3, 0, "Failed To Create Video YUV Shaders."},
    {"VideoPlanes.frag", 3, 0, "Failed To Create Video Planes Shader."},
    {"VideoPlanesPair.frag", 3, 0, "Failed To Create Video Planes Shader."},
    {"VideoPlanesAnaglyph.frag", 3, 0, "Failed To Create Video Planes Shader."},
    {"VideoPlanesPackedAnaglyph.frag", 3, 0, "Failed To Create Video Planes Shader."},
    {"Interlacer.frag", 2, 0, "Failed To Create Interlacer Fragment Shader."},
    {"Icon.vert", 0, 2, "Failed To Create Icon Vertex Shader."},
    {"Icon.frag", 1, 0, "Failed To Create Icon Fragment Shader."},
    {"Sprite.vert", 0, 2, "Failed To Create Sprite Vertex Shader."},
    {"Sprite.frag", 1, 0, "Failed To Create Sprite Fragment Shader."},
    {"SpriteSolid.frag", 1, 0, "Failed To Create Sprite Fragment Shader."},
    {"SpriteStretched.frag", 1, 0, "Failed To Create Sprite Fragment Shader."},
    {"BackgroundGrid.vert", 2, 1, "Failed To Create Background Grid Shader."},
    {"BackgroundGrid.frag", 0, 0, "Failed To Create Background Grid Shader."},
};

enum class TargetKind { Swapchain, Rgba8, R16, Interlacer };

// The pipelines a first frame draws with (the blurred background, the plain
// picture, the idle screen) and those created while it is shown.
enum class Stage { FirstFrame, Later };

struct PipelineSpec {
    SDL_GPUGraphicsPipeline** slot;
    ShaderId vertex;
    ShaderId fragment;
    TargetKind target;
    BlendKind blend;
    Stage stage;
    const char* failure;
};

// For each resource layout (the sampler and uniform buffer counts of the two
// shaders) of a stage its quickest pipeline comes first; see createStage.
const PipelineSpec pipelineSpecs[] = {
    {&imagePlainPipeline, ImageVert, ImagePlainFrag, TargetKind::Swapchain, BlendKind::Image, Stage::FirstFrame,
     "Failed To Create Plain Image Pipeline."},
    {&iconPipeline, IconVert, IconFrag, TargetKind::Swapchain, BlendKind::Ui, Stage::FirstFrame,
     "Failed To Create Icon Pipeline."},
    {&imageBackgroundPipeline, ImageVert, ImageBackgroundFrag, TargetKind::Swapchain, BlendKind::Image,
     Stage::FirstFrame, "Failed To Create Image Background Pipeline."},
    {&spritePipeline, SpriteVert, SpriteFrag, TargetKind::Swapchain, BlendKind::Ui, Stage::FirstFrame,
     "Failed To Create Sprite Pipeline."},
    {&spriteSolidPipeline, SpriteVert, SpriteSolidFrag, TargetKind::Swapchain, BlendKind::Ui, Stage::FirstFrame,
     "Failed To Create Sprite Pipeline."},
    {&spriteStretchedPipeline, SpriteVert, SpriteStretchedFrag, TargetKind::Swapchain, BlendKind::Ui,
     Stage::FirstFrame, "Failed To Create Sprite Pipeline."},
    {&depthRefinePipeline, ImageVert, DepthRefinePackedFrag, TargetKind::Rgba8, BlendKind::Off, Stage::Later,
     "Failed To Create Depth Refine Pipeline."},
    {&videoYuvPipeline, VideoYuvVert, VideoYuvFrag, TargetKind::Rgba8, BlendKind::Off, Stage::Later,
     "Failed To Create Video YUV Pipeline."},
    {&videoPlanesPipeline, ImageVert, VideoPlanesFrag, TargetKind::Swapchain, BlendKind::Image, Stage::Later,
     "Failed To Create Video Planes Pipeline."},
    // The background is drawn at full opacity, so its colour replaces what is
    // there: written unblended, the target is not read for it.
    {&imageBackgroundKeptPipeline, ImageVert, ImageBackgroundKeptFrag, TargetKind::Swapchain, BlendKind::Off,
     Stage::Later, "Failed To Create Image Background Pipeline."},
    {&backgroundGridPipeline, BackgroundGridVert, BackgroundGridFrag, TargetKind::Swapchain, BlendKind::Off,
     Stage::Later, "Failed To Create Background Grid Pipeline."},
    {&imagePipeline, ImageVert, ImageFrag, TargetKind::Swapchain, BlendKind::Image, Stage::Later,
     "Failed To Create Image Pipeline."},
    {&imageDepthMapPipeline, ImageVert, ImageDepthMapFrag, TargetKind::Swapchain, BlendKind::Image, Stage::Later,
     "Failed To Create Depth Map Image Pipeline."},
    {&imagePairPipeline, ImageVert, ImagePairFrag, TargetKind::Swapchain, BlendKind::Image, Stage::Later,
     "Failed To Create Stereo Pair Image Pipeline."},
    {&imagePlainOpaquePipeline, ImageVert, ImagePlainFrag, TargetKind::Swapchain, BlendKind::Off, Stage::Later,
     "Failed To Create Plain Image Pipeline."},
    {&imagePairOpaquePipeline, ImageVert, ImagePairFrag, TargetKind::Swapchain, BlendKind::Off, Stage::Later,
     "Failed To Create Stereo Pair Image Pipeline."},
    {&imageSynthesisedPipeline, ImageVert, ImageViewsFrag, TargetKind::Swapchain, BlendKind::Image, Stage::Later,
     "Failed To Create Synthesised Views Image Pipeline."},
    {&imageSynthesisedOpaquePipeline, ImageVert, ImageViewsFrag, TargetKind::Swapchain, BlendKind::Off,
     Stage::Later, "Failed To Create Synthesised Views Image Pipeline."},
    {&videoPlanesOpaquePipeline, ImageVert, VideoPlanesFrag, TargetKind::Swapchain, BlendKind::Off, Stage::Later,
     "Failed To Create Video Planes Pipeline."},
    {&videoPlanesPairPipeline, ImageVert, VideoPlanesPairFrag, TargetKind::Swapchain, BlendKind::Image, Stage::Later,
     "Failed To Create Video Planes Pipeline."},
    {&videoPlanesPairOpaquePipeline, ImageVert, VideoPlanesPairFrag, TargetKind::Swapchain, BlendKind::Off,
     Stage::Later, "Failed To Create Video Planes Pipeline."},
    {&videoPlanesAnaglyphPipeline, ImageVert, VideoPlanesAnaglyphFrag, TargetKind::Swapchain, BlendKind::Image,
     Stage::Later, "Failed To Create Video Planes Pipeline."},
    {&videoPlanesAnaglyphOpaquePipeline, ImageVert, VideoPlanesAnaglyphFrag, TargetKind::Swapchain, BlendKind::Off,
     Stage::Later, "Failed To Create Video Planes Pipeline."},
    {&videoPlanesPackedAnaglyphPipeline, ImageVert, VideoPlanesPackedAnaglyphFrag, TargetKind::Swapchain,
     BlendKind::Image, Stage::Later, "Failed To Create Video Planes Pipeline."},
    {&videoPlanesPackedAnaglyphOpaquePipeline, ImageVert, VideoPlanesPackedAnaglyphFrag, TargetKind::Swapchain,
     BlendKind::Off, Stage::Later, "Failed To Create Video Planes Pipeline."},
    {&videoYuvPackedPipeline, VideoYuvVert, VideoYuvPackedFrag, TargetKind::Rgba8, BlendKind::Off, Stage::Later,
     "Failed To Create Video YUV Pipeline."},
    {&imageViewsPipeline, ImageVert, ImageFrag, TargetKind::Swapchain, BlendKind::Off, Stage::Later,
     "Failed To Create Image Views Pipeline."},
    {&lanczosPipeline, ImageVert, LanczosFrag, TargetKind::Rgba8, BlendKind::Off, Stage::Later,
     "Failed To Create Lanczos Pipeline."},
    {&depthRefineR16Pipeline, ImageVert, DepthRefineFrag, TargetKind::R16, BlendKind::Off, Stage::Later,
     "Failed To Create R16 Depth Refine Pipeline."},
    {&interlacerPipeline, ImageVert, InterlacerFrag, TargetKind::Interlacer, BlendKind::Off, Stage::Later,
     "Failed To Create Interlacer Pipeline."},
};

void releaseShaders(SDL_GPUDevice* device, SDL_GPUShader* (&shaders)[ShaderCount])
{
    for (SDL_GPUShader*& shader : shaders) {
        if (shader) SDL_ReleaseGPUShader(device, shader);
        shader = nullptr;
    }
}

// The resource layout a pipeline's shaders declare.
std::array<Uint32, 4> layoutKey(const PipelineSpec& spec)
{
    const ShaderSpec& vertex = shaderSpecs[spec.vertex];
    const ShaderSpec& fragment = shaderSpecs[spec.fragment];
    return {vertex.samplers, vertex.uniformBuffers, fragment.samplers, fragment.uniformBuffers};
}

// What the two stages of creation share. The later stage runs on its own
// thread, started after the first frame (made while the first frame draws,
// its shader compilation would take the CPU that a software driver draws
// that frame with) and joined by finishRendererPipelines; nothing else
// touches this while it runs.
//
// A start with a video creates the pipelines a flat video's frames draw
// with (the video part of the later stage) at once on a thread of their own,
// while the disc or file opens: those that read a video frame's planes, and
// the unblended builds of the plain picture and of the background. The
// programs that read the planes are the only ones with three samplers, so
// their resource layout is theirs alone; the other two have the first
// stage's. So the rest of the later stage may be created beside them: on
// one thread, so that it takes little of the CPU the video's opening, its
// first frames and a software driver's drawing of them need.
struct PipelineBuild {
    SDL_GPUDevice* device = nullptr;
    SDL_GPUTextureFormat swapchainFormat = SDL_GPU_TEXTUREFORMAT_INVALID;
    SDL_GPUTextureFormat interlacerFormat = SDL_GPU_TEXTUREFORMAT_INVALID;
    SDL_GPUShader* shaders[ShaderCount] = {};
    // The resource layouts the first stage made (each part of the later
    // stage starts from them).
    std::vector<std::array<Uint32, 4>> firstLayouts;
    bool laterPending = false;  // the later stage is still to be finished
    bool laterStarted = false;
    std::thread later;
    std::atomic<bool> laterDone{false};
    int laterResult = 0;
    bool videoStarted = false;  // the video part runs on a thread of its own, the others on one
    std::thread video;
    std::atomic<bool> videoDone{false};
    int videoResult = 0;

    ~PipelineBuild()
    {
        if (later.joinable()) later.join();
        if (video.joinable()) video.join();
    }
};
PipelineBuild build;

// Which pipelines of a stage are made: all, the video part, or the others.
enum class Part { All, Video, Others };

bool inPart(const PipelineSpec& spec, Stage stage, Part part)
{
    if (spec.stage != stage) return false;
    // With the programs reading a frame's planes: what draws a video's
    // picture and its blurred background (the grid's: a stereo pair's
    // views, and any frame under a fading picture, need no target-sized
    // fills with it).
    const bool video = shaderSpecs[spec.fragment].samplers == 3 || spec.slot == &imagePlainOpaquePipeline ||
                       spec.slot == &imageBackgroundKeptPipeline || spec.slot == &backgroundGridPipeline;
    return part == Part::All || (part == Part::Video) == video;
}

void createPipeline(const PipelineSpec& spec)
{
    SDL_GPUTextureFormat format = build.swapchainFormat;
    switch (spec.target) {
    case TargetKind::Swapchain: format = build.swapchainFormat; break;
    case TargetKind::Rgba8: format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM; break;
    case TargetKind::R16: format = SDL_GPU_TEXTUREFORMAT_R16_UNORM; break;
    case TargetKind::Interlacer: format = build.interlacerFormat; break;
    }
    *spec.slot = createQuadPipeline(build.device, build.shaders[spec.vertex], build.shaders[spec.fragment], format,
                                    spec.blend);
}

// Creates the pipelines of one stage; 0, or -1 after logging the first that
// failed. Pipeline creation is mostly shader compilation, which software
// Vulkan does on the CPU, so the pipelines are created side by side. SDL's
// Vulkan backend keeps one descriptor set layout and pipeline layout per
// resource layout, made by the first pipeline that needs it; two threads
// making the same one at once would each store their own and the second
// store would destroy the first, still in use. So the first pipeline of every
// layout is created on this thread, in order, and only the rest run on
// threads of their own.
int createStage(Stage stage, Part part = Part::All)
{
    std::vector<std::array<Uint32, 4>> layoutsMade = build.firstLayouts;
    std::vector<const PipelineSpec*> parallel;
    for (const PipelineSpec& spec : pipelineSpecs) {
        if (!inPart(spec, stage, part)) continue;
        const std::array<Uint32, 4> key = layoutKey(spec);
        if (std::find(layoutsMade.begin(), layoutsMade.end(), key) != layoutsMade.end()) {
            parallel.push_back(&spec);
            continue;
        }
        createPipeline(spec);
        if (*spec.slot) layoutsMade.push_back(key);
    }
    if (stage == Stage::FirstFrame) build.firstLayouts = layoutsMade;
    std::vector<std::thread> threads;
    for (const PipelineSpec* spec : parallel) {
        if (part == Part::Others) {
            createPipeline(*spec);  // beside the video part: one at a time
            continue;
        }
        try {
            threads.emplace_back([spec] {
                nameThisThread("GpuPipeline");
                createPipeline(*spec);
            });
        } catch (const std::system_error&) {
            createPipeline(*spec);  // no thread to be had: create it here
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (const PipelineSpec& spec : pipelineSpecs) {
        if (inPart(spec, stage, part) && !*spec.slot) {
            SDL_Log("%s", spec.failure);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int startRendererPipelines(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                           SDL_GPUTextureFormat interlacerFormat)
{
    releaseRendererPipelines(device);
    build.device = device;
    build.swapchainFormat = swapchainFormat;
    build.interlacerFormat = interlacerFormat;
    build.firstLayouts.clear();
    build.laterResult = 0;
    build.videoResult = 0;
    build.videoStarted = false;
    build.videoDone = false;
    for (int i = 0; i < ShaderCount; ++i) {
        const ShaderSpec& spec = shaderSpecs[i];
        build.shaders[i] = loadShader(device, spec.file, spec.samplers, spec.uniformBuffers, 0, 0);
        // The two Video YUV shaders are loaded as a pair and checked together.
        if (i == VideoYuvVert) continue;
        const bool failed =
            i == VideoYuvFrag ? (!build.shaders[VideoYuvVert] || !build.shaders[VideoYuvFrag]) : !build.shaders[i];
        if (failed) {
            SDL_Log("%s", spec.failure);
            releaseShaders(device, build.shaders);
            return -1;
        }
    }
    if (createStage(Stage::FirstFrame) != 0) {
        releaseShaders(device, build.shaders);
        releaseRendererPipelines(device);
        return -1;
    }
    build.laterPending = true;
    build.laterStarted = false;
    build.laterDone = false;
    return 0;
}

void startLaterRendererPipelines()
{
    if (!build.laterPending || build.laterStarted) return;
    build.laterStarted = true;
    try {
        build.later = std::thread([part = build.videoStarted ? Part::Others : Part::All] {
            nameThisThread("LaterPipelines");
            build.laterResult = createStage(Stage::Later, part);
            build.laterDone = true;
        });
    } catch (const std::system_error&) {
        // No thread to be had: they are created here.
        build.laterResult = createStage(Stage::Later, build.videoStarted ? Part::Others : Part::All);
        build.laterDone = true;
    }
}

void startVideoRendererPipelines(std::function<void()> warmUp)
{
    if (!build.laterPending || build.laterStarted || build.videoStarted) return;
    build.videoStarted = true;
    auto run = [warmUp = std::move(warmUp)] {
        nameThisThread("VideoPipelines");
        build.videoResult = createStage(Stage::Later, Part::Video);
        build.videoDone = true;
        if (build.videoResult == 0 && warmUp) warmUp();
    };
    try {
        build.video = std::thread(run);
    } catch (const std::system_error&) {
        run();
    }
}

int finishVideoRendererPipelines()
{
    if (!build.videoStarted) return finishRendererPipelines();
    if (build.video.joinable()) build.video.join();
    return build.videoResult;
}

std::vector<SDL_GPUGraphicsPipeline**> laterPipelinesBesideVideo()
{
    std::vector<SDL_GPUGraphicsPipeline**> slots;
    for (const PipelineSpec& spec : pipelineSpecs) {
        if (inPart(spec, Stage::Later, Part::Others)) slots.push_back(spec.slot);
    }
    return slots;
}

bool laterRendererPipelinesDone()
{
    return !build.laterPending || build.laterDone;
}

bool videoRendererPipelinesDone()
{
    return !build.laterPending || (build.videoStarted ? build.videoDone.load() : build.laterDone.load());
}

int finishRendererPipelines()
{
    if (!build.laterPending) return build.laterResult;
    startLaterRendererPipelines();
    if (build.later.joinable()) build.later.join();
    if (build.video.joinable()) build.video.join();
    build.laterPending = false;
    releaseShaders(build.device, build.shaders);
    if (build.videoResult != 0) build.laterResult = build.videoResult;
    if (build.laterResult != 0) releaseRendererPipelines(build.device);
    return build.laterResult;
}

void releaseRendererPipelines(SDL_GPUDevice* device)
{
    if (build.later.joinable()) build.later.join();
    if (build.video.joinable()) build.video.join();
    if (build.laterPending) {
        build.laterPending = false;
        releaseShaders(build.device, build.shaders);
    }
    for (const PipelineSpec& spec : pipelineSpecs) {
        SDL_GPUGraphicsPipeline** slot = spec.slot;
        if (*slot && device) SDL_ReleaseGPUGraphicsPipeline(device, *slot);
        *slot = nullptr;
    }
}
