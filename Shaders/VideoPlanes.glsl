// Video planes to RGB, shared by the conversion into the video texture
// (VideoYUV.frag) and the draw straight from the planes (VideoPlanes.frag).
// The including shader declares lumaPlane, chromaPlane and secondChromaPlane.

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

// Bilinear filtering of level 0 with the edge texels repeated (the shared
// sampler's clamp to edge), written out with texelFetch: software
// rasterisers take a slow general path for the filtered reads of one- and
// two-channel textures, and their unfiltered reads cost a fraction of it.
vec4 bilinear(sampler2D plane, vec2 at)
{
    ivec2 size = max(textureSize(plane, 0), ivec2(1));
    vec2 p = at * vec2(size) - 0.5;
    ivec2 base = ivec2(floor(p));
    vec2 f = p - vec2(base);
    ivec2 last = size - 1;
    ivec2 a = clamp(base, ivec2(0), last);
    ivec2 b = clamp(base + 1, ivec2(0), last);
    vec4 c00 = texelFetch(plane, ivec2(a.x, a.y), 0);
    vec4 c10 = texelFetch(plane, ivec2(b.x, a.y), 0);
    vec4 c01 = texelFetch(plane, ivec2(a.x, b.y), 0);
    vec4 c11 = texelFetch(plane, ivec2(b.x, b.y), 0);
    return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
}

// The colour at `at` (0..1 over the picture) of planes in mode `planes`
// (1 NV12, 2 I420) with colour matrix `matrix` and range `fullRange`.
vec3 planesColour(vec2 at, int planes, int matrix, int fullRange)
{
    float y = bilinear(lumaPlane, at).r;
    vec2 uv;
    if (planes == PLANES_I420) {
        uv = vec2(bilinear(chromaPlane, at).r, bilinear(secondChromaPlane, at).r);
    } else {
        uv = bilinear(chromaPlane, at).rg;
    }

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
