/*
 * Copies renderer state into the fragment block in two halves that write disjoint members, so
 * either can run first; members outside both keep their earlier values.
 */
#include "render/image_block.h"

#include "render/renderer.h"
#include "render/stereo_format.h"

void setContentMembers(const Renderer& r, ImageFragmentUniforms& f, float W, float H)
{
    const bool quilt = r.stereoFormat == Quilt;
    f.targetSize[0] = W;
    f.targetSize[1] = H;
    f.contentSize[0] = r.contentSize.x;
    f.contentSize[1] = r.contentSize.y;
    // Outside Quilt the grid is 1 x 1 with aspect 1, whatever r.quilt holds.
    f.quiltGrid[0] = quilt ? r.quilt.columns : 1;
    f.quiltGrid[1] = quilt ? r.quilt.rows : 1;
    f.quiltAspect = quilt ? r.quilt.aspect : 1;
    f.sourceFormat = r.stereoFormat;
    f.hasDepthTexture = videoDepthTexture ? 1 : 0;
    // Fixed values, so a caller that needs others must set them after this call.
    f.opacity = 1.0f;
    f.backgroundPass = 1;
}

void setViewMembers(const Renderer& r, ImageFragmentUniforms& f)
{
    f.strength = static_cast<float>(r.stereoStrength);
    f.depthRange = static_cast<float>(r.depthRange);
    f.parallaxOffset = static_cast<float>(r.parallaxOffset);
    f.parallaxPosition = static_cast<float>(r.parallaxPosition);
    f.transitionProgress = static_cast<float>(r.transitionProgress);
    f.transitionVariant = r.transitionVariant;
}
