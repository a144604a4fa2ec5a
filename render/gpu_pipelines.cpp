#include "render/gpu_pipelines.h"

#include "render/install_paths.h"
#include "render/quad_draw.h"
#include "render/renderer.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>

#include <cstring>
#include <string>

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

enum ShaderId { ImageVert, ImageFrag, LanczosFrag, DepthRefineFrag, VideoYuvVert, VideoYuvFrag, InterlacerFrag,
                IconVert, IconFrag, SpriteVert, SpriteFrag, ShaderCount };

constexpr ShaderSpec shaderSpecs[ShaderCount] = {
    {"Image.vert", 0, 1, "Failed To Create Image Vertex Shader."},
    {"Image.frag", 4, 1, "Failed To Create Image Fragment Shader."},
    {"Lanczos.frag", 1, 1, "Failed To Create Lanczos Fragment Shader."},
    {"DepthRefine.frag", 2, 1, "Failed To Create Depth Refine Shader."},
    {"VideoYUV.vert", 0, 0, "Failed To Create Video YUV Shaders."},
    {"VideoYUV.frag", 3, 1, "Failed To Create Video YUV Shaders."},
    {"Interlacer.frag", 2, 1, "Failed To Create Interlacer Fragment Shader."},
    {"Icon.vert", 0, 1, "Failed To Create Icon Vertex Shader."},
    {"Icon.frag", 1, 1, "Failed To Create Icon Fragment Shader."},
    {"Sprite.vert", 0, 1, "Failed To Create Sprite Vertex Shader."},
    {"Sprite.frag", 1, 1, "Failed To Create Sprite Fragment Shader."},
};

enum class TargetKind { Swapchain, Rgba8, R16, Interlacer };

struct PipelineSpec {
    SDL_GPUGraphicsPipeline** slot;
    ShaderId vertex;
    ShaderId fragment;
    TargetKind target;
    BlendKind blend;
    const char* failure;
};

const PipelineSpec pipelineSpecs[] = {
    {&imagePipeline, ImageVert, ImageFrag, TargetKind::Swapchain, BlendKind::Image, "Failed To Create Image Pipeline."},
    {&lanczosPipeline, ImageVert, LanczosFrag, TargetKind::Rgba8, BlendKind::Off, "Failed To Create Lanczos Pipeline."},
    {&depthRefinePipeline, ImageVert, DepthRefineFrag, TargetKind::Rgba8, BlendKind::Off,
     "Failed To Create Depth Refine Pipeline."},
    {&depthRefineR16Pipeline, ImageVert, DepthRefineFrag, TargetKind::R16, BlendKind::Off,
     "Failed To Create R16 Depth Refine Pipeline."},
    {&videoYuvPipeline, VideoYuvVert, VideoYuvFrag, TargetKind::Rgba8, BlendKind::Off,
     "Failed To Create Video YUV Pipeline."},
    {&interlacerPipeline, ImageVert, InterlacerFrag, TargetKind::Interlacer, BlendKind::Off,
     "Failed To Create Interlacer Pipeline."},
    {&iconPipeline, IconVert, IconFrag, TargetKind::Swapchain, BlendKind::Ui, "Failed To Create Icon Pipeline."},
    {&spritePipeline, SpriteVert, SpriteFrag, TargetKind::Swapchain, BlendKind::Ui, "Failed To Create Sprite Pipeline."},
};

void releaseShaders(SDL_GPUDevice* device, SDL_GPUShader* (&shaders)[ShaderCount])
{
    for (SDL_GPUShader*& shader : shaders) {
        if (shader) SDL_ReleaseGPUShader(device, shader);
        shader = nullptr;
    }
}

}  // namespace

int createRendererPipelines(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                            SDL_GPUTextureFormat interlacerFormat)
{
    SDL_GPUShader* shaders[ShaderCount] = {};
    for (int i = 0; i < ShaderCount; ++i) {
        const ShaderSpec& spec = shaderSpecs[i];
        shaders[i] = loadShader(device, spec.file, spec.samplers, spec.uniformBuffers, 0, 0);
        // The two Video YUV shaders are loaded as a pair and checked together.
        if (i == VideoYuvVert) continue;
        const bool failed = i == VideoYuvFrag ? (!shaders[VideoYuvVert] || !shaders[VideoYuvFrag]) : !shaders[i];
        if (failed) {
            SDL_Log("%s", spec.failure);
            releaseShaders(device, shaders);
            return -1;
        }
    }
    for (const PipelineSpec& spec : pipelineSpecs) {
        SDL_GPUTextureFormat format = swapchainFormat;
        switch (spec.target) {
        case TargetKind::Swapchain: format = swapchainFormat; break;
        case TargetKind::Rgba8: format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM; break;
        case TargetKind::R16: format = SDL_GPU_TEXTUREFORMAT_R16_UNORM; break;
        case TargetKind::Interlacer: format = interlacerFormat; break;
        }
        *spec.slot = createQuadPipeline(device, shaders[spec.vertex], shaders[spec.fragment], format, spec.blend);
        if (!*spec.slot) {
            SDL_Log("%s", spec.failure);
            releaseShaders(device, shaders);
            return -1;
        }
    }
    releaseShaders(device, shaders);
    return 0;
}

void releaseRendererPipelines(SDL_GPUDevice* device)
{
    SDL_GPUGraphicsPipeline** order[] = {&interlacerPipeline, &imagePipeline, &lanczosPipeline,
                                         &depthRefinePipeline, &depthRefineR16Pipeline, &videoYuvPipeline,
                                         &iconPipeline, &spritePipeline};
    for (SDL_GPUGraphicsPipeline** slot : order) {
        if (*slot && device) SDL_ReleaseGPUGraphicsPipeline(device, *slot);
        *slot = nullptr;
    }
}
