#include "render/image_loader.h"

#include "common/session_log.h"
#include "render/avif_decode.h"
#include "render/exif_orientation.h"
#include "render/image_header.h"
#include "render/surface_rotate.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>
#include <SDL3_image/SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The file's extension (text after the last dot of the last path component), lower-cased.
std::string lowerExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

class IoByteSource final : public ByteSource {
public:
    explicit IoByteSource(SDL_IOStream* io) : io_(io) {}
    size_t read(void* dst, size_t n) override { return SDL_ReadIO(io_, dst, n); }
    bool seek(uint64_t offset) override
    {
        return SDL_SeekIO(io_, static_cast<Sint64>(offset), SDL_IO_SEEK_SET) == static_cast<Sint64>(offset);
    }
    uint64_t tell() override
    {
        const Sint64 p = SDL_TellIO(io_);
        return p < 0 ? 0 : static_cast<uint64_t>(p);
    }

private:
    SDL_IOStream* io_;
};

// The rotation in degrees clockwise that a decoder may attach to a surface.
constexpr const char* kSurfaceRotationProperty = "SDL.surface.rotation";

SDL_Surface* refuseDimensions(const char* why = "Image dimensions exceed the safe limit")
{
    SessionLog::write("ERROR", "image_decode_end", "result=failed stage=dimensions");
    SDL_SetError("%s", why);
    return nullptr;
}

}  // namespace

SharedSurface makeSharedSurface(SDL_Surface* surface)
{
    return SharedSurface(surface, [](SDL_Surface* s) { SDL_DestroySurface(s); });
}

std::string decodeFormatLabel(const std::string& path)
{
    struct Row {
        std::string_view extension;
        const char* label;
    };
    static constexpr std::array<Row, 20> labels{{
        {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jpe", "jpeg"}, {"jfif", "jpeg"}, {"jif", "jpeg"}, {"jps", "jpeg"},
        {"png", "png"}, {"pns", "png"}, {"tif", "tiff"}, {"tiff", "tiff"}, {"avif", "avif"}, {"avifs", "avif"},
        {"jxl", "jxl"}, {"webp", "webp"}, {"bmp", "bmp"}, {"dib", "bmp"}, {"tga", "tga"}, {"qoi", "qoi"},
        {"ico", "icon"}, {"cur", "icon"},
    }};
    const std::string ext = lowerExtension(path);
    for (const Row& row : labels) {
        if (row.extension == ext) return row.label;
    }
    return "other";
}

std::string imageFormatLabel(const std::string& path)
{
    static constexpr std::array<std::string_view, 20> known{
        ".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".jif", ".jps", ".pns", ".bmp", ".dib",
        ".tga", ".tif", ".tiff", ".webp", ".avif", ".avifs", ".jxl", ".qoi", ".ico", ".cur"};
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view k : known) {
        if (k == ext) return ext.substr(1);
    }
    return "other";
}

std::filesystem::path homeDirectory()
{
    const char* home = std::getenv("HOME");
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

unsigned readJpegExifOrientation(const char* path)
{
    SDL_IOStream* io = path ? SDL_IOFromFile(path, "rb") : nullptr;
    if (!io) return 1;
    std::vector<uint8_t> bytes(65536);
    size_t total = 0;
    while (total < bytes.size()) {
        const size_t got = SDL_ReadIO(io, bytes.data() + total, bytes.size() - total);
        if (got == 0) break;
        total += got;
    }
    SDL_CloseIO(io);
    return readJpegExifOrientationFromBytes(bytes.data(), total);
}

bool readImageSize(const std::string& path, uint64_t& width, uint64_t& height)
{
    SDL_IOStream* io = SDL_IOFromFile(path.c_str(), "rb");
    if (!io) return false;
    IoByteSource source(io);
    const ImageHeaderInfo header = sniffImageHeader(source, lowerExtension(path));
    SDL_CloseIO(io);
    if (!header.sizeKnown || header.type.empty()) return false;
    width = header.width;
    height = header.height;
    if (header.type == "JPG" && readJpegExifOrientation(path.c_str()) >= 5) std::swap(width, height);
    return true;
}

SDL_Surface* applySurfaceOrientation(SDL_Surface* surface, const std::string& path)
{
    if (!surface) return nullptr;
    // A decoder that already knows the picture's rotation records it on the
    // surface; the EXIF block is then not consulted, so nothing turns twice.
    const SDL_PropertiesID properties = SDL_GetSurfaceProperties(surface);
    const float decoderRotation =
        properties ? SDL_GetFloatProperty(properties, kSurfaceRotationProperty, 0.0f) : 0.0f;
    int rotation = 0;
    if (decoderRotation != 0.0f) {
        rotation = static_cast<int>(std::lround(decoderRotation)) % 360;
        if (rotation < 0) rotation += 360;
    } else if (!path.empty()) {
        switch (readJpegExifOrientation(path.c_str())) {
        case 2: SDL_FlipSurface(surface, SDL_FLIP_HORIZONTAL); break;
        case 3: rotation = 180; break;
        case 4: SDL_FlipSurface(surface, SDL_FLIP_VERTICAL); break;
        case 5: SDL_FlipSurface(surface, SDL_FLIP_HORIZONTAL); rotation = 270; break;
        case 6: rotation = 90; break;
        case 7: SDL_FlipSurface(surface, SDL_FLIP_HORIZONTAL); rotation = 90; break;
        case 8: rotation = 270; break;
        default: break;
        }
    }
    if (rotation != 0) {
        // An angle that is no quarter turn, or a copy that cannot be made,
        // keeps the picture unrotated rather than lose it.
        if (SDL_Surface* turned = rotateSurfaceClockwise(surface, rotation)) {
            SDL_DestroySurface(surface);
            surface = turned;
        }
    }
    if (decoderRotation != 0.0f) {
        SDL_ClearProperty(SDL_GetSurfaceProperties(surface), kSurfaceRotationProperty);
    }
    return surface;
}

SDL_Surface* decodeImage(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    SessionLog::write("INFO", "image_decode_start", decodeFormatLabel(path));

    // Read the picture's declared size from its header first, so that a
    // picture over the limits is refused before its pixels are allocated.
    SDL_IOStream* io = SDL_IOFromFile(path.c_str(), "rb");
    ImageHeaderInfo header;
    if (io) {
        IoByteSource source(io);
        header = sniffImageHeader(source, extension);
        if (header.sizeKnown && !isImageSizeSafe(header.width, header.height)) {
            SDL_CloseIO(io);
            return refuseDimensions();
        }
        // The JPEG decoder reads past what the header walk understands (it
        // skips stray bytes between segments, for one), so a JPEG whose size
        // the walk cannot find could still decode to any size: it is refused.
        if (header.type == "JPG" && !header.sizeKnown) {
            SDL_CloseIO(io);
            return refuseDimensions("Image dimensions cannot be read from the JPEG header");
        }
        SDL_SeekIO(io, 0, SDL_IO_SEEK_SET);
    }
    if (!io || header.type.empty()) {
        // Only formats whose header the check above understands are decoded.
        if (io) {
            SDL_CloseIO(io);
            SDL_SetError("Unsupported image format");
        }
        SessionLog::write("ERROR", "image_decode_end", "result=failed stage=decoder");
        return nullptr;
    }
    SDL_Surface* surface = nullptr;
    if (header.type == "AVIF") {
        SDL_CloseIO(io);
        surface = decodeAvifFile(path);
    } else {
        surface = IMG_LoadTyped_IO(io, true, header.type.c_str());
    }
    if (!surface) {
        SessionLog::write("ERROR", "image_decode_end", "result=failed stage=decoder");
        return nullptr;
    }
    if (!isImageSizeSafe(static_cast<uint64_t>(surface->w), static_cast<uint64_t>(surface->h))) {
        SDL_DestroySurface(surface);
        return refuseDimensions();
    }
    return surface;
}

bool decodedImageConvertsDirectly(SDL_Surface* decoded, const std::string& path)
{
    if (!decoded || !decoded->pixels || SDL_MUSTLOCK(decoded)) return false;
    const SDL_PixelFormat format = decoded->format;
    const int bytes = SDL_BYTESPERPIXEL(format);
    if (SDL_ISPIXELFORMAT_INDEXED(format) || SDL_ISPIXELFORMAT_FOURCC(format) || SDL_ISPIXELFORMAT_10BIT(format) ||
        SDL_ISPIXELFORMAT_FLOAT(format) || (bytes != 3 && bytes != 4)) {
        return false;
    }
    if (SDL_SurfaceHasColorKey(decoded) || SDL_GetSurfaceColorspace(decoded) != SDL_COLORSPACE_SRGB) return false;
    const SDL_PropertiesID properties = SDL_GetSurfaceProperties(decoded);
    if (properties && SDL_GetFloatProperty(properties, kSurfaceRotationProperty, 0.0f) != 0.0f) return false;
    return readJpegExifOrientation(path.c_str()) == 1;
}

SDL_Surface* finishDecodedImage(SDL_Surface* surface, const std::string& path)
{
    if (!surface) return nullptr;
    // Converted before turning upright: the rotation works on 32-bit pixels.
    if (surface->format != SDL_PIXELFORMAT_ABGR8888) {
        SDL_Surface* converted = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ABGR8888);
        SDL_DestroySurface(surface);
        if (!converted) {
            SessionLog::write("ERROR", "image_decode_end", "result=failed stage=conversion");
            return nullptr;
        }
        surface = converted;
    }
    surface = applySurfaceOrientation(surface, path);
    if (!surface) {
        SessionLog::write("ERROR", "image_decode_end", "result=failed stage=orientation");
        return nullptr;
    }
    SessionLog::write("INFO", "image_decode_end", "result=ready");
    return surface;
}

SDL_Surface* loadImage(const std::string& path)
{
    return finishDecodedImage(decodeImage(path), path);
}

namespace {
int loadImageThreadMain(void* data)
{
    auto* job = static_cast<ImageLoadJob*>(data);
    if (job->surface) SDL_DestroySurface(job->surface);
    job->surface = loadImage(job->path);
    if (job->surface && job->prepare) {
        job->preparing = true;
        try {
            job->surface = job->prepare(job->surface);
        } catch (...) {
            // The step owns the picture it was given; a throw leaves nothing
            // safe to keep, and the item is then decoded again when shown.
            job->surface = nullptr;
        }
    }
    const int index = job->index;
    const std::function<void()> finished = job->finished;
    job->done = 1;
    // The job may be taken and reused as soon as done is set: only copies
    // are used from here on.
    if (finished) finished();
    return index;
}
}  // namespace

SDL_Thread* startLoadImageThread(ImageLoadJob* job)
{
    return SDL_CreateThread(loadImageThreadMain, "LoadImageThread", job);
}
