/*
 * Works out subtitle geometry from plain numbers and pixel bytes, with no GPU calls. Two scans
 * look at the alpha byte of each pixel: clearSideColumns finds how much can be trimmed from
 * centred text, and isStereoPairSubtitle decides whether a bitmap carries a caption per eye. That
 * verdict and the eye from subtitleEye are meant as inputs to placeBitmapSubtitle, which clips the
 * bitmap to one eye's region and maps it onto the picture. The functions share no state.
 */
#include "render/subtitle_layout.h"

#include "render/renderer.h"

#include <algorithm>

int subtitleWrapWidth(float windowPixelWidth)
{
    const int wrap = static_cast<int>(0.95f * windowPixelWidth);
    // The floor wins in narrow windows: 200 pixels would give 190, so 256 is returned, wider than
    // the window itself.
    return wrap > 256 ? wrap : 256;
}

int clearSideColumns(const uint8_t* rgba, int width, int height, int pitch)
{
    if (!rgba || width <= 0 || height <= 0) return 0;
    int first = width, last = -1;
    for (int row = 0; row < height; ++row) {
        const uint8_t* pixels = rgba + static_cast<size_t>(row) * pitch;
        for (int column = 0; column < width; ++column) {
            if (pixels[4 * column + 3] == 0) continue;
            first = std::min(first, column);
            last = std::max(last, column);
        }
    }
    if (last < 0) return width / 2;
    // The smaller margin counts for both sides. With width 10 and visible columns 3 to 5 the
    // margins are 3 and 4, so 3 is returned and columns 3 to 6 remain.
    return std::min(first, width - 1 - last);
}

bool isStereoPairSubtitle(const uint8_t* rgba, int width, int height, int x, int y, int canvasWidth, int canvasHeight,
                          int stereoFormat)
{
    const bool sideBySide = stereoFormat == 3 || stereoFormat == 4 || stereoFormat == 5;
    const bool topAndBottom = stereoFormat == 9 || stereoFormat == 10;
    if (!rgba || width <= 0 || height <= 0 || (!sideBySide && !topAndBottom)) return false;
    // Along the axis that splits the eyes: the canvas extent and where on it
    // each pixel lies.
    const int extent = sideBySide ? canvasWidth : canvasHeight;
    const int origin = sideBySide ? x : y;
    // Both start values mean "nothing seen in this half", and the final test rejects them, so a
    // caption in one half only is not a pair.
    int lastLeft = -1, firstRight = extent;
    for (int row = 0; row < height; ++row) {
        const uint8_t* pixel = rgba + static_cast<size_t>(row) * width * 4;
        for (int column = 0; column < width; ++column, pixel += 4) {
            if (pixel[3] == 0) continue;
            const int at = origin + (sideBySide ? column : row);
            // Doubling in 64 bits cannot overflow and avoids rounding the middle: on an extent of
            // 1920, 959 is left and 960 is right.
            if (2 * static_cast<int64_t>(at) < extent) {
                lastLeft = std::max(lastLeft, at);
            } else {
                firstRight = std::min(firstRight, at);
            }
        }
    }
    return lastLeft >= 0 && firstRight < extent && firstRight - lastLeft > extent / 8;
}

int interfaceViewCount(int outputMode, bool fullscreen)
{
    const bool twoViewMode =
        outputMode == OutputColorDepth || outputMode == OutputSbsFull || outputMode == OutputSbsHalf;
    return twoViewMode && fullscreen ? 2 : 1;
}

float interfaceStretch(int outputMode, bool fullscreen)
{
    return outputMode == OutputSbsFull && fullscreen ? 2.0f : 1.0f;
}

int subtitleEye(int viewIndex, int viewCount, bool stereoEnabled, int swapEyes)
{
    if (viewCount != 2 || !stereoEnabled) return 0;
    return swapEyes ? 1 - viewIndex : viewIndex;
}

bool placeBitmapSubtitle(const BitmapSubtitleView& v, SubtitleQuad& quad)
{
    if (v.width <= 0 || v.height <= 0 || v.canvasWidth <= 0 || v.canvasHeight <= 0) return false;
    float rx = 0, ry = 0, rw = static_cast<float>(v.canvasWidth), rh = static_cast<float>(v.canvasHeight);
    if (v.stereoPair) {
        const bool second = v.eye == 1;
        if (v.stereoFormat == 9 || v.stereoFormat == 10) {
            rh *= 0.5f;
            if (second) ry = rh;
        } else if (v.stereoFormat == 3 || v.stereoFormat == 5 || v.stereoFormat == 4) {
            // Stereo JPEG/PNG store the right eye's picture first.
            const bool rightHalf = v.stereoFormat == 4 ? !second : second;
            rw *= 0.5f;
            if (rightHalf) rx = rw;
        }
    }
    // Clips the bitmap to the eye's region, in canvas pixels.
    const float left = std::max(static_cast<float>(v.x), rx);
    const float top = std::max(static_cast<float>(v.y), ry);
    const float right = std::min(static_cast<float>(v.x + v.width), rx + rw);
    const float bottom = std::min(static_cast<float>(v.y + v.height), ry + rh);
    if (right <= left || bottom <= top) return false;

    // The eye's region, not the whole canvas, fills the view, so a half-width region gets twice
    // the horizontal scale.
    const float scaleX = v.viewSize.x / rw * v.zoom;
    const float scaleY = v.viewSize.y / rh * v.zoom;
    const float dx = ((left + right) * 0.5f - (rx + rw * 0.5f)) * scaleX;
    // Negated because canvas rows run downwards while the quad's y runs up.
    const float dy = -((top + bottom) * 0.5f - (ry + rh * 0.5f)) * scaleY;
    quad.centre = {v.targetWidth * 0.5f + v.pan.x + dx, v.targetHeight * 0.5f - v.pan.y + dy};
    quad.size = {(right - left) * scaleX, (bottom - top) * scaleY};
    // Fractions of the bitmap, not of the canvas. A bitmap at x 100, 1720 wide, on a 1920
    // side-by-side canvas is cut at 960 for the first half: offset 0, extent 860 / 1720 = 0.5.
    quad.cell[0] = (left - v.x) / v.width;
    quad.cell[1] = (top - v.y) / v.height;
    quad.cell[2] = (right - left) / v.width;
    quad.cell[3] = (bottom - top) / v.height;
    return true;
}
