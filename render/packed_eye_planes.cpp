/*
 * Rearranges a stereo frame so that the samples both eyes need for one place lie next to each
 * other in memory. packEyePlanes checks layout, split and plane sizes before the first write,
 * takes the eye sizes from packedEyeSizes and runs one luma and one chroma packer. The packers
 * walk the left eye row by row and find the right eye at a constant offset from it.
 */
#include "render/packed_eye_planes.h"

#include "render/stereo_format.h"

#include <cstddef>

EyeSplit packableEyeSplit(int stereoFormat, int width, int height)
{
    if (width <= 0 || height <= 0) return EyeSplit::None;
    switch (stereoFormat) {
    case SideBySide:
    case SideBySideHalf:
        // Half the width must itself be even, or the middle falls inside a chroma sample: 1920
        // gives each eye 960 luma and 480 chroma columns, but 1922 has 961 chroma columns, which
        // do not halve.
        return width % 4 == 0 ? EyeSplit::Columns : EyeSplit::None;
    case TopBottom:
    case TopBottomHalf:
        return height % 4 == 0 ? EyeSplit::Rows : EyeSplit::None;
    default:
        return EyeSplit::None;
    }
}

PackedEyeSizes packedEyeSizes(EyeSplit split, int width, int height)
{
    // None leaves every size 0. At 1920x1080, Columns gives luma 960x1080 and chroma 480x540, Rows
    // 1920x540 and 960x270. The side that is not split may be odd, so chroma rounds up: 1081 rows
    // have 541 chroma rows.
    PackedEyeSizes s;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (split == EyeSplit::Columns) {
        s = {width / 2, height, cw / 2, ch};
    } else if (split == EyeSplit::Rows) {
        s = {width, height / 2, cw, ch / 2};
    }
    return s;
}

namespace {

// Where the right eye's samples start in a plane of `rowLength` samples a
// row, relative to the left eye's: beside it, or below it.
size_t rightEyeOffset(EyeSplit split, int eyeWidth, int eyeHeight, int rowLength)
{
    // For 1920x1080 luma this is 960 with Columns and 540 * 1920 = 1036800 with Rows. One offset
    // serves every row because both eyes share the plane's row length.
    return split == EyeSplit::Columns ? static_cast<size_t>(eyeWidth)
                                      : static_cast<size_t>(eyeHeight) * static_cast<size_t>(rowLength);
}

void packLuma(const uint8_t* plane, int width, EyeSplit split, const PackedEyeSizes& s, uint8_t* out)
{
    const size_t right = rightEyeOffset(split, s.lumaWidth, s.lumaHeight, width);
    for (int y = 0; y < s.lumaHeight; ++y) {
        const uint8_t* left = plane + static_cast<size_t>(y) * width;
        // Source rows advance by the whole plane width, output rows by two bytes per eye sample;
        // neither has padding.
        uint8_t* row = out + static_cast<size_t>(y) * s.lumaWidth * 2;
        for (int x = 0; x < s.lumaWidth; ++x) {
            row[2 * x] = left[x];
            row[2 * x + 1] = left[right + x];
        }
    }
}

// NV12: one plane of U, V pairs, a pair for each eye's sample.
void packInterleavedChroma(const uint8_t* plane, int chromaWidth, EyeSplit split, const PackedEyeSizes& s,
                           uint8_t* out)
{
    // The offset counts samples and each is a two-byte U, V pair here, hence the doubling: 480
    // pairs are 960 bytes.
    const size_t right = 2 * rightEyeOffset(split, s.chromaWidth, s.chromaHeight, chromaWidth);
    for (int y = 0; y < s.chromaHeight; ++y) {
        const uint8_t* left = plane + static_cast<size_t>(y) * chromaWidth * 2;
        uint8_t* row = out + static_cast<size_t>(y) * s.chromaWidth * 4;
        for (int x = 0; x < s.chromaWidth; ++x) {
            row[4 * x] = left[2 * x];
            row[4 * x + 1] = left[2 * x + 1];
            row[4 * x + 2] = left[right + 2 * x];
            row[4 * x + 3] = left[right + 2 * x + 1];
        }
    }
}

// I420: U and V in planes of their own.
void packSeparateChroma(const uint8_t* u, const uint8_t* v, int chromaWidth, EyeSplit split,
                        const PackedEyeSizes& s, uint8_t* out)
{
    const size_t right = rightEyeOffset(split, s.chromaWidth, s.chromaHeight, chromaWidth);
    for (int y = 0; y < s.chromaHeight; ++y) {
        const size_t start = static_cast<size_t>(y) * chromaWidth;
        const uint8_t* uLeft = u + start;
        const uint8_t* vLeft = v + start;
        uint8_t* row = out + static_cast<size_t>(y) * s.chromaWidth * 4;
        for (int x = 0; x < s.chromaWidth; ++x) {
            row[4 * x] = uLeft[x];
            row[4 * x + 1] = vLeft[x];
            row[4 * x + 2] = uLeft[right + x];
            row[4 * x + 3] = vLeft[right + x];
        }
    }
}

}  // namespace

bool packEyePlanes(const VideoFrame& f, EyeSplit split, uint8_t* luma, uint8_t* chroma)
{
    if (f.layout != Nv12 && f.layout != I420) return false;
    // Turns the split back into a layout that has it, so the size rule stays in packableEyeSplit
    // alone. The full layouts serve for the half ones too, as both get the same answer.
    if (split == EyeSplit::None || packableEyeSplit(split == EyeSplit::Columns ? SideBySide : TopBottom, f.width,
                                                    f.height) != split) {
        return false;
    }
    const size_t cw = static_cast<size_t>(f.width + 1) / 2, ch = static_cast<size_t>(f.height + 1) / 2;
    const size_t lumaBytes = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    const bool nv12 = f.layout == Nv12;
    const std::span<const uint8_t> y = framePlane(f, 0), chromaPlane = framePlane(f, 1), v = framePlane(f, 2);
    // The packers do no bounds checks, so this must come first. At 1920x1080 luma needs 2073600
    // bytes, and chroma 1036800 in one NV12 plane or 518400 in each of the two I420 planes.
    if (y.size() < lumaBytes || chromaPlane.size() < cw * ch * (nv12 ? 2 : 1) || (!nv12 && v.size() < cw * ch)) {
        return false;
    }
    const PackedEyeSizes s = packedEyeSizes(split, f.width, f.height);
    packLuma(y.data(), f.width, split, s, luma);
    if (nv12) {
        packInterleavedChroma(chromaPlane.data(), static_cast<int>(cw), split, s, chroma);
    } else {
        packSeparateChroma(chromaPlane.data(), v.data(), static_cast<int>(cw), split, s, chroma);
    }
    return true;
}
