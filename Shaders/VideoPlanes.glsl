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
// sampler's clamp to edge), from gathers of the four texels around `at`:
// one read of a plane's channel instead of four, where software rasterisers
// take a slow general path for the filtered reads of one- and two-channel
// textures. The gather is taken at the corner its four texels share, so the
// sampler's own rounding of the position cannot pick others; planes of one
// size share the footprint.
struct Footprint {
    vec2 corner;  // where the four texels meet, 0..1 over the plane
    vec2 weight;  // of the right and lower texels
};

Footprint footprintAt(sampler2D plane, vec2 at)
{
    vec2 size = vec2(max(textureSize(plane, 0), ivec2(1)));
    vec2 p = at * size - 0.5;
    vec2 base = floor(p);
    return Footprint((base + 1.0) / size, p - base);
}

// A gather holds (left lower, right lower, right upper, left upper), lower
// being the row below in texture coordinates.
float filtered(vec4 gathered, vec2 weight)
{
    return mix(mix(gathered.w, gathered.z, weight.x), mix(gathered.x, gathered.y, weight.x), weight.y);
}

// The colour at `at` (0..1 over the picture) of planes in mode `planes`
// (1 NV12, 2 I420) with colour matrix `matrix` and range `fullRange`.
vec3 planesColour(vec2 at, int planes, int matrix, int fullRange)
{
    Footprint luma = footprintAt(lumaPlane, at);
    float y = filtered(textureGather(lumaPlane, luma.corner, 0), luma.weight);
    Footprint chroma = footprintAt(chromaPlane, at);
    vec2 uv;
    if (planes == PLANES_I420) {
        uv = vec2(filtered(textureGather(chromaPlane, chroma.corner, 0), chroma.weight),
                  filtered(textureGather(secondChromaPlane, chroma.corner, 0), chroma.weight));
    } else {
        uv = vec2(filtered(textureGather(chromaPlane, chroma.corner, 0), chroma.weight),
                  filtered(textureGather(chromaPlane, chroma.corner, 1), chroma.weight));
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
