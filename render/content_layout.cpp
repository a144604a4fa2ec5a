/*
 * Derives the size of one view from the picture's packing and fits the last recorded content size
 * into a window, so a size must be recorded before computeViewAspect can follow new content.
 */
#include "render/content_layout.h"

#include "layout/theme.h"

namespace {
Vec2f recordedContentSize{1, 1};
}

Vec2f viewSizeForFormat(float width, float height, int format, const QuiltLayout& quilt)
{
    switch (format) {
    case 2: case 3: case 4:
        return {width / 2, height};
    case 9:
        return {width, height / 2};
    case 8:
        // A 3200 x 2400 quilt of 8 columns and 6 rows gives 400 x 400 views; a zero count must not
        // reach the division.
        if (quilt.columns > 0 && quilt.rows > 0) return {width / quilt.columns, height / quilt.rows};
        return {width, height};
    default:
        return {width, height};
    }
}

void recordContentSize(Vec2f size)
{
    recordedContentSize = size;
}

void updateContentLayout(Renderer& r)
{
    recordContentSize(r.contentSize);
}

Vec2f computeViewAspect(Renderer& r, float W, float H)
{
    Vec2f size = recordedContentSize;
    if (r.outputMode == OutputSbsFull && r.fullscreen) size.x *= 2;
    if (r.stereoFormat == 7) size.y *= 3;
    const Vec2f fitted = fitImageSize(size, Vec2f{W, H}, 1.0f);
    r.windowAspect = W / H;
    r.contentAspect = fitted.x / fitted.y;
    return fitted;
}
