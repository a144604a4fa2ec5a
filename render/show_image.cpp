// Renderer::showImage: one media item becomes the picture on screen.
#include "common/media_item.h"
#include "common/session_log.h"
#include "render/background.h"
#include "render/content_layout.h"
#include "render/image_header.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/text_texture.h"
#include "render/texture_upload.h"
#include "render/view_cache.h"

#include <fmt/format.h>

extern int forcedStereoFormat;

namespace {
void showHelpText(Renderer& r, const char* text)
{
    renderTextTexture(r, text, helpFont, &helpTexture, helpTextSize, "Help Texture");
    helpMessageShown = true;
}
}  // namespace

namespace {

// Shows `picture` (or, when null, the item's file decoded here). A picture
// handed in with `owned` is the renderer's once shown; one without stays the
// caller's and is only read. A `wholeSize` above 0 says the picture is a
// smaller preview of a picture of that size, which sizes the content.
int showPicture(Renderer& r, MediaItem& item, SDL_Surface* picture, int format, bool owned, Vec2f wholeSize = {})
{
    // The start picture still decoding behind its preview is not wanted
    // once another picture is shown.
    Renderer::abandonStartPicture(r);
    if (item.loadPath.empty()) {
        SDL_SetWindowTitle(r.window, r.windowTitle);
        showHelpText(r, "Drag & Drop, Open File, or Open Disc Folder");
        return 1;
    }
    helpMessageShown = false;
    SessionLog::write("INFO", "image_open", "format=" + imageFormatLabel(item.loadPath));
    r.loading = true;
    r.zoom = 1.0;

    const bool handedIn = picture != nullptr;
    if (!picture) {
        picture = loadImage(item.loadPath);
        if (!picture && item.loadPath != item.path) {
            item.loadPath = item.path;  // its converted image is gone: show the file itself
            picture = loadImage(item.loadPath);
        }
    }
    if (!picture) {
        SessionLog::write("ERROR", "image_decode", "result=failed");
        SDL_SetWindowTitle(r.window, item.fileName.c_str());
        r.loading = false;
        showHelpText(r, "Could Not Load Media");
        return 2;
    }
    SessionLog::write("INFO", "image_decoded", fmt::format("width={} height={}", picture->w, picture->h));
    const bool preview = wholeSize.x > 0 && wholeSize.y > 0;
    const Vec2f size = preview ? wholeSize : Vec2f{static_cast<float>(picture->w), static_cast<float>(picture->h)};
    if (!isImageSizeSafe(static_cast<uint64_t>(size.x), static_cast<uint64_t>(size.y))) {
        SessionLog::write("ERROR", "image_dimensions", "result=too_large");
        if (!handedIn) SDL_DestroySurface(picture);
        SDL_SetWindowTitle(r.window, r.windowTitle);
        r.loading = false;
        showHelpText(r, "Image Dimensions Exceeded");
        return 3;
    }
    r.loading = false;
    r.itemPath = item.path;
    r.itemTitle = item.title;

    if (format == StereoFormat::Unspecified) {
        format = stereoFormatFromPath(item.loadPath);
        if (format == StereoFormat::Unspecified) format = forcedStereoFormat;
    }
    item.stereoFormat = format;
    r.stereoFormat = format;
    if (format == StereoFormat::Quilt) r.quilt = quiltLayoutFromName(item.title);
    r.contentSize = viewSizeForFormat(size.x, size.y, format, r.quilt);
    r.infoLine = formatMediaTitle(item, nullptr, r.contentSize.x, r.contentSize.y, 0);
    updateContentLayout(r);
    SDL_SetWindowTitle(r.window, item.fileName.c_str());

    SessionLog::write("INFO", "image_upload_start", "");
    if (uploadPictureTexture(r, picture, &imageTexture, "Image Texture") != 0) {
        SessionLog::write("ERROR", "image_upload", "result=failed");
        if (!handedIn) SDL_DestroySurface(picture);
        showHelpText(r, "Could Not Display Image");
        return 4;
    }
    SessionLog::write("INFO", "image_upload", "result=submitted");
    noteStillPictureShown(imageTexture);
    if (updateBlurTexturesFromPicture(&r, picture) != 0) {
        updateBlurTextures(&r, imageTexture, static_cast<unsigned>(picture->w), picture->h, false, false);
    }
    backgroundColor = averageSurfaceColor(picture, picture->w, picture->h);
    if (owned || !handedIn) destroySurfaceSoon(picture);
    SessionLog::write("INFO", "image_ready", "");
    return 0;
}

}  // namespace

int Renderer::showImage(Renderer& r, MediaItem& item, SDL_Surface* picture, int format)
{
    return showPicture(r, item, picture, format, true);
}

int Renderer::showImagePreview(Renderer& r, MediaItem& item, SDL_Surface* preview, Vec2f wholeSize)
{
    return showPicture(r, item, preview, StereoFormat::Unspecified, true, wholeSize);
}

int Renderer::showSharedImage(Renderer& r, MediaItem& item, const std::shared_ptr<SDL_Surface>& picture, int format)
{
    return showPicture(r, item, picture.get(), format, false);
}
