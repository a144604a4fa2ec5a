// Video planes to RGB, shared by the conversion into the video texture
// (VideoYUV.frag) and the draw straight from the planes (VideoPlanes.frag).
// The including shader declares lumaPlane, chromaPlane and secondChromaPlane.
// The planes are as decoded (NV12 or I420), or a stereo frame's eyes packed
// into planes of one eye's size (render/packed_eye_planes.h).

const int PLANES_I420 = 2;
const int MATRIX_BT709 = 1;
const int MATRIX_BT2020 = 2;

// (a, b, c, d) of R = Y + a V, G = Y - b U - c V, B = Y + d U.
vec4 matrixCoefficients(int matrix)
{
    if (matrix == MATRIX_BT709) {
        return vec4(1.5748, 0.18732426, 0.46812427, 1.8556);
    }
    if (matrix == MATRIX_BT2020) {
        return vec4(1.4746, 0.16455312, 0.57135314, 1.8814);
    }
    return vec4(1.402, 0.3441363, 0.7141363, 1.772);
}

// One sample's Y and (U, V), 0..1 as stored, to RGB with colour matrix
// `matrix` and range `fullRange`.
vec3 yuvColour(float y, vec2 uv, int matrix, int fullRange)
{
    if (fullRange != 0) {
        uv -= 0.5;
    } else {
        // Studio range: luma 16..235, chroma 16..240 around 128.
        y = (y - 16.0 / 255.0) * (255.0 / 219.0);
        uv = (uv - 128.0 / 255.0) * (255.0 / 224.0);
    }

    vec4 k = matrixCoefficients(matrix);
    vec3 rgb = vec3(y + k.x * uv.y, y - k.y * uv.x - k.z * uv.y, y + k.w * uv.x);
    return clamp(rgb, 0.0, 1.0);
}

// The colour at `at` (0..1 over the picture) of planes in mode `planes`
// (1 NV12, 2 I420) with colour matrix `matrix` and range `fullRange`.
//
// Each plane is read once, filtered by the planes' sampler at level 0
// (bilinear, edges repeated, no anisotropy): software rasterisers take a
// fast path for such reads of 8-bit textures, which costs less than a
// gather and its filtering in the program. Software rasterisers run both
// sides of a branch on the plane layout, so the layouts share their reads:
// the chroma plane's two channels (U and V of NV12, U and nothing of I420),
// and I420's V plane, which an NV12 frame (its luma bound there) reads at one
// texel only.
vec3 planesColour(vec2 at, int planes, int matrix, int fullRange)
{
    bool i420 = planes == PLANES_I420;
    float y = textureLod(lumaPlane, at, 0.0).r;
    vec2 chroma = textureLod(chromaPlane, at, 0.0).rg;
    float v = textureLod(secondChromaPlane, i420 ? at : vec2(0.5), 0.0).r;
    return yuvColour(y, vec2(chroma.x, i420 ? v : chroma.y), matrix, fullRange);
}

// The two eyes of a stereo frame whose planes are packed eye by eye (the
// luma plane holding the left and right eye's luma, the chroma plane the
// left eye's U and V and the right eye's): the colour of each at `at` (0..1
// over one eye), from one read of each plane.
void packedEyeColours(vec2 at, int matrix, int fullRange, out vec3 left, out vec3 right)
{
    vec2 y = textureLod(lumaPlane, at, 0.0).rg;
    vec4 chroma = textureLod(chromaPlane, at, 0.0);
    left = yuvColour(y.x, chroma.xy, matrix, fullRange);
    right = yuvColour(y.y, chroma.zw, matrix, fullRange);
}
