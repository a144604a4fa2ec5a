/*
 * Picks the clear colour of a draw, starts the fades towards a disc cover's blur and mean colour,
 * and releases the media textures. The colours, fade flags and textures are shared state outside
 * the Renderer, which supplies the device and the background mode. A new cover is uploaded first,
 * then blurred, and only then are both fades started. Releasing the media stops the fades and puts
 * the greys back.
 */
#include "render/background.h"

#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "render/video_upload.h"
#include "render/view_cache.h"

namespace {

Colour4 greyColour(const float (&c)[4])
{
    return {c[0], c[1], c[2], c[3]};
}
}  // namespace

void chooseBaseBackgroundColour(const Renderer& r)
{
    switch (r.backgroundMode) {
    case 1: baseBackgroundColor = backgroundColor; break;
    case 2: baseBackgroundColor = {lightGrey[0], lightGrey[1], lightGrey[2], lightGrey[3]}; break;
    case 3: baseBackgroundColor = {darkGrey[0], darkGrey[1], darkGrey[2], darkGrey[3]}; break;
    default: break;
    }
}

Colour4 averageSurfaceColor(SDL_Surface* picture, int width, int height)
{
    double sum[3] = {0, 0, 0};
    int samples = 0;
    for (int j = 0; j < 4 && picture; ++j) {
        for (int i = 0; i < 4; ++i) {
            Uint8 r, g, b, a;
            // The steps are whole quarters: a width of 400 samples columns 0, 100, 200 and 300,
            // and a side under 4 repeats pixel 0. Pixels that cannot be read are left out of the
            // mean.
            if (SDL_ReadSurfacePixel(picture, i * (width / 4), j * (height / 4), &r, &g, &b, &a)) {
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
                ++samples;
            }
        }
    }
    if (samples == 0) {
        // Nothing could be read: keep the neutral dark grey rather than divide by zero.
        return greyColour(darkGrey);
    }
    Colour4 colour{};
    for (int c = 0; c < 3; ++c) {
        // A channel mean of 127.5 becomes 0.5 * 0.9 + 0.01 = 0.46.
        colour[c] = static_cast<float>(sum[c] / samples / 255.0 * 0.9 + 0.01);
    }
    colour[3] = 1.0f;
    return colour;
}

void setDiscPreviewBackground(Renderer& r, SDL_Surface* cover)
{
    if (!cover) {
        releaseTexture(r.device, discPreviewTexture);
        blurFadeActive = false;
        colorFadeActive = false;
        videoColorSeeded = false;
        // Without a cover the grey applies at once, with both fades switched off above.
        backgroundColor = greyColour(darkGrey);
        return;
    }
    // Read before the upload, which fills discPreviewTexture; afterwards a first cover would look
    // like a replacement.
    const bool previewShown = discPreviewTexture != nullptr;
    if (uploadSurfaceTexture(&r, cover, &discPreviewTexture, "Disc preview background", false, false, true) != 0) {
        return;
    }
    Renderer copy = r;
    // Set on a copy, so the blur is made with stereo format 0 while the caller's renderer keeps
    // its own.
    copy.stereoFormat = 0;
    if (previewShown) {
        // The last cover's blur moves to the current slot, so the cross-fade starts from it.
        std::swap(blurTextureCurrent, blurTextureNext);
    }
    // The blur is made on the CPU from the cover: a software driver compiles
    // the GPU's copies at their first use, and the video playing behind the
    // title browser would wait for it.
    if (updateBlurTexturesFromPicture(&copy, cover, previewShown) != 0) {
        updateBlurTextures(&copy, discPreviewTexture, static_cast<unsigned>(cover->w), cover->h, previewShown, false);
    }
    blurFadeActive = true;
    imageFragmentUniforms.blurFade = 0;
    blurFadeStart = steadyNowNs();
    if (colorFadeActive) {
        tickColorFade();
    }
    // The new fade starts from backgroundColor, so a fade still running is ticked first; a cover
    // picked halfway through then goes on from the colour reached.
    colorFadeFrom = backgroundColor;
    colorFadeTo = averageSurfaceColor(cover, cover->w, cover->h);
    colorFadeActive = true;
    colorFadeStart = steadyNowNs();
}

void releaseVideoDepthTexture(Renderer& r)
{
    // Drawn unrefined, the depth texture is the map texture itself.
    if (videoDepthTexture == videoUploadState.depthSource) videoDepthTexture = nullptr;
    // With the alias cleared above, a texture shared by both names is released once, through
    // depthSource.
    releaseTexture(r.device, videoDepthTexture);
    releaseTexture(r.device, videoUploadState.depthSource);
    videoUploadState.depthWidth = 0;
    videoUploadState.depthHeight = 0;
    videoUploadState.depthSourceWidth = 0;
    videoUploadState.depthSourceHeight = 0;
    videoUploadState.refineOwed = false;
}

void releaseMediaTextures(Renderer& r)
{
    releaseTexture(r.device, imageTexture);
    // The photo's views go with its texture.
    forgetStillPicture();
    releaseViewCache(r.device);
    releaseTexture(r.device, videoYTexture);
    releaseTexture(r.device, videoUVTexture);
    releaseTexture(r.device, videoVTexture);
    releasePlaneUpload(r.device);
    releaseTexture(r.device, blurTextureCurrent);
    releaseTexture(r.device, blurTextureNext);
    releaseVideoDepthTexture(r);
    resetVideoUploadSizes();
    videoColorSeeded = false;
    colorFadeActive = false;
    blurFadeActive = false;
    imageFragmentUniforms.blurFade = 0;
    backgroundColor = greyColour(darkGrey);
    // Only mode 2 returns to light grey; the others, solid included, get the dark grey just given
    // to backgroundColor.
    baseBackgroundColor = r.backgroundMode == 2 ? greyColour(lightGrey) : greyColour(darkGrey);
    nativeOutputHasContent = false;
}
