// The unit quad, the matrix helpers and the two projections: where the quad's
// corners land once the matrices are applied, and the byte layout of the
// uniform blocks the shaders read.
#include "render/quad_draw.h"

#include "render/uniforms.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

using Vec4 = std::array<float, 4>;

// Column-major: element (row, col) is m[col * 4 + row].
float at(const Matrix4& m, int row, int col) { return m.m[col * 4 + row]; }

// Treats v as a column on the right of the matrix. With a fourth component of 1, the translation
// in column 3 is added in; with 0 it would drop out.
Vec4 apply(const Matrix4& m, Vec4 v)
{
    // The braces zero the sums, which the loop below only adds to.
    Vec4 out{};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            out[row] += at(m, row, col) * v[col];
        }
    }
    return out;
}

// The textbook product a x b, written out as a reference to hold the helpers against. Applied to a
// point, b acts first and a second.
Matrix4 multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out{};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += at(a, row, k) * at(b, k, col);
            }
            out.m[col * 4 + row] = sum;
        }
    }
    return out;
}

// Lets a test write a matrix as it looks on paper and stores it by columns: rows[0][3], the x
// translation, lands in m[12].
Matrix4 fromRows(const std::array<std::array<float, 4>, 4>& rows)
{
    Matrix4 out{};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            out.m[col * 4 + row] = rows[row][col];
        }
    }
    return out;
}

void expectMatrixNear(const Matrix4& actual, const Matrix4& expected)
{
    for (int i = 0; i < 16; ++i) {
        // The index is turned back into a position for the message: element 13 is row 1, column 3.
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4) << "element (row " << i % 4 << ", column " << i / 4 << ")";
    }
}

// A corner of the quad through projection x model, as clip x, y.
std::array<float, 2> clipOf(const Matrix4& projection, const Matrix4& model, const QuadVertex& v)
{
    // The model has to be applied before the projection, since the projection expects coordinates
    // already placed in the target.
    const Vec4 p = apply(projection, apply(model, {v.x, v.y, v.z, 1}));
    // The divide by w follows the usual clip-space rule. The models and projections used here keep
    // w at 1, so it changes nothing for them.
    return {p[0] / p[3], p[1] / p[3]};
}

// A general matrix with no zero and no repeated entry.
Matrix4 sampleMatrix()
{
    // Multiplying from the left and from the right gives the same result on an identity matrix.
    // This one tells the two apart, and its last row shows whether w is carried along too.
    return fromRows({{{1.5f, -2, 0.25f, 3}, {4, 0.5f, -1, 7}, {-3, 2.5f, 6, -0.75f}, {0.125f, -0.5f, 1.25f, 2}}});
}

// ------------------------------------------------------------ unit quad

TEST(UnitQuad, CornersAndTextureCoordinates)
{
    struct Corner {
        float x, y, z, u, v;
    };
    // The order matters beyond this test: the indices refer to it, and other tests take vertex 0
    // as top-left and vertex 2 as bottom-right. The quad's y grows upward while v grows downward.
    const Corner expected[4] = {
        {-0.5f, 0.5f, 0, 0, 0},   // top-left
        {0.5f, 0.5f, 0, 1, 0},    // top-right
        {0.5f, -0.5f, 0, 1, 1},   // bottom-right
        {-0.5f, -0.5f, 0, 0, 1},  // bottom-left
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quadVertices[i].x, expected[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(quadVertices[i].y, expected[i].y) << "vertex " << i;
        EXPECT_FLOAT_EQ(quadVertices[i].z, expected[i].z) << "vertex " << i;
        EXPECT_FLOAT_EQ(quadVertices[i].u, expected[i].u) << "vertex " << i;
        EXPECT_FLOAT_EQ(quadVertices[i].v, expected[i].v) << "vertex " << i;
    }
    // Two triangles that share the diagonal from top-left to bottom-right, so vertices 0 and 2 are
    // used twice.
    const Uint16 indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(quadIndices[i], indices[i]) << "index " << i;
    }
    // 80 bytes of vertices and 12 of indices fill the 92-byte upload.
    EXPECT_EQ(sizeof quadVertices, 80u);
    // That is four vertices of five 4-byte floats and six 2-byte indices. Another vertex member or
    // a wider index type would change the size of the upload.
    EXPECT_EQ(sizeof quadIndices, 12u);
}

TEST(UnitQuad, FullTargetFillCoversClipSpaceUpright)
{
    // The quad reaches from -0.5 to 0.5, so a scale of 2 takes it to the clip-space edges at -1
    // and 1 without any projection.
    const Matrix4 model = scaleMatrix(identityMatrix(), {2, 2, 1});
    const Matrix4 projection = identityMatrix();
    for (const QuadVertex& v : quadVertices) {
        const auto clip = clipOf(projection, model, v);
        // Each corner lands on a corner of clip space.
        EXPECT_FLOAT_EQ(std::abs(clip[0]), 1.0f);
        EXPECT_FLOAT_EQ(std::abs(clip[1]), 1.0f);
        // u runs left to right, v top to bottom.
        EXPECT_FLOAT_EQ(v.u, (clip[0] + 1) / 2);
        // Clip y grows upward and v downward, hence the reversed sign: the top edge at y 1 gives v
        // 0, the bottom edge at -1 gives v 1.
        EXPECT_FLOAT_EQ(v.v, (1 - clip[1]) / 2);
    }
}

// ------------------------------------------------------------ matrix helpers

TEST(MatrixHelpers, IdentityLeavesPointsWhereTheyAre)
{
    const Vec4 p = apply(identityMatrix(), {3, -4, 5, 1});
    EXPECT_EQ(p, (Vec4{3, -4, 5, 1}));
}

// The new translation goes on the right of m, so it acts on a point before anything m already
// holds.
TEST(MatrixHelpers, TranslateIsMultiplicationByATranslation)
{
    const Matrix4 m = sampleMatrix();
    const Vec3f v{5, -7, 0.5f};
    const Matrix4 translation = fromRows({{{1, 0, 0, v.x}, {0, 1, 0, v.y}, {0, 0, 1, v.z}, {0, 0, 0, 1}}});
    expectMatrixNear(translateMatrix(m, v), multiply(m, translation));
}

// Scaling also goes on the right. It multiplies the first three columns and leaves column 3, so a
// translation made earlier is not scaled.
TEST(MatrixHelpers, ScaleIsMultiplicationByAScale)
{
    const Matrix4 m = sampleMatrix();
    const Vec3f v{2, -3, 0.5f};
    const Matrix4 scale = fromRows({{{v.x, 0, 0, 0}, {0, v.y, 0, 0}, {0, 0, v.z, 0}, {0, 0, 0, 1}}});
    expectMatrixNear(scaleMatrix(m, v), multiply(m, scale));
}

TEST(MatrixHelpers, TranslateThenScaleMovesTheScaledQuad)
{
    // identity, translate (10, 20), scale (4, 2): the quad is 4 x 2 around (10, 20).
    const Matrix4 model = scaleMatrix(translateMatrix(identityMatrix(), {10, 20, 0}), {4, 2, 1});
    // The corner (-0.5, 0.5) is scaled to (-2, 1) and then moved to (8, 21). With the two calls
    // swapped, the translation would be scaled as well and the centre would land at (40, 40).
    const Vec4 topLeft = apply(model, {quadVertices[0].x, quadVertices[0].y, 0, 1});
    const Vec4 bottomRight = apply(model, {quadVertices[2].x, quadVertices[2].y, 0, 1});
    EXPECT_FLOAT_EQ(topLeft[0], 8);
    EXPECT_FLOAT_EQ(topLeft[1], 21);
    EXPECT_FLOAT_EQ(bottomRight[0], 12);
    EXPECT_FLOAT_EQ(bottomRight[1], 19);
}

// ------------------------------------------------------------ projections

TEST(Projections, UiProjectionHasItsOriginAtTheBottomLeft)
{
    const Matrix4 p = uiProjection(1920, 1080);
    const Vec4 origin = apply(p, {0, 0, 0, 1});
    const Vec4 far = apply(p, {1920, 1080, 0, 1});
    const Vec4 middle = apply(p, {960, 540, 0, 1});
    EXPECT_FLOAT_EQ(origin[0], -1);
    EXPECT_FLOAT_EQ(origin[1], -1);
    EXPECT_FLOAT_EQ(far[0], 1);
    EXPECT_FLOAT_EQ(far[1], 1);
    // The expected value is 0, where a comparison by relative float precision would reject even
    // tiny rounding errors, so a fixed tolerance is used.
    EXPECT_NEAR(middle[0], 0, 1e-6);
    EXPECT_NEAR(middle[1], 0, 1e-6);
    // Diagonal (2 / w, 2 / h, -1, 1), column 3 (-1, -1, 0, 1).
    expectMatrixNear(p, fromRows({{{2.0f / 1920, 0, 0, -1}, {0, 2.0f / 1080, 0, -1}, {0, 0, -1, 0}, {0, 0, 0, 1}}}));
}

TEST(Projections, ContentProjectionHasItsOriginAtTheCentre)
{
    // Half the width and half the height reach the clip-space edge: x 500 times 2 / 1000 is 1.
    const Matrix4 p = contentProjection(1000, 500);
    const Vec4 origin = apply(p, {0, 0, 0, 1});
    const Vec4 corner = apply(p, {500, 250, 0, 1});
    EXPECT_FLOAT_EQ(origin[0], 0);
    EXPECT_FLOAT_EQ(origin[1], 0);
    EXPECT_FLOAT_EQ(corner[0], 1);
    EXPECT_FLOAT_EQ(corner[1], 1);
    // Unlike the UI projection, column 3 holds no shift. Both projections negate z.
    expectMatrixNear(p, fromRows({{{2.0f / 1000, 0, 0, 0}, {0, 2.0f / 500, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}));
}

TEST(Projections, ContentModelFillsTheTargetAndPansInPixels)
{
    const float W = 1000, H = 500;
    const Matrix4 projection = contentProjection(W, H);
    // Each helper multiplies on the right, so a point meets the steps in reverse: size, then zoom,
    // then pan. The pan is therefore in target pixels at any zoom, and 100 stays 100 when zoom is
    // 0.5.
    auto model = [&](float panX, float panY, float zoom) {
        // Pan y is negated because it grows downward while the projection's y grows upward.
        Matrix4 m = translateMatrix(identityMatrix(), {panX, -panY, 0});
        m = scaleMatrix(m, {zoom, zoom, 1});
        return scaleMatrix(m, {W, H, 1});
    };
    // Zoom 1, no pan: corner to corner.
    const auto topLeft = clipOf(projection, model(0, 0, 1), quadVertices[0]);
    const auto bottomRight = clipOf(projection, model(0, 0, 1), quadVertices[2]);
    EXPECT_FLOAT_EQ(topLeft[0], -1);
    EXPECT_FLOAT_EQ(topLeft[1], 1);
    EXPECT_FLOAT_EQ(bottomRight[0], 1);
    EXPECT_FLOAT_EQ(bottomRight[1], -1);
    // Zoom 0.5: half the target around the centre.
    const auto half = clipOf(projection, model(0, 0, 0.5f), quadVertices[1]);
    // The top-right corner is 0.5 * 1000 * 0.5 = 250 pixels from the centre, and 250 * 2 / 1000 =
    // 0.5 in clip space.
    EXPECT_FLOAT_EQ(half[0], 0.5f);
    EXPECT_FLOAT_EQ(half[1], 0.5f);
    // A pan of (100, 50) pixels moves the content right and down (pan y grows downward).
    const Matrix4 panned = model(100, 50, 1);
    const Vec4 centre = apply(projection, apply(panned, {0, 0, 0, 1}));
    // Converts clip space back to pixels from the left edge: the pan gives clip x 0.2, and 1.2 / 2
    // * 1000 = 600.
    EXPECT_FLOAT_EQ((centre[0] + 1) / 2 * W, W / 2 + 100);
    // This height is measured from the bottom edge, so moving down makes it smaller: clip y is
    // -0.2, and 0.8 / 2 * 500 = 200.
    EXPECT_FLOAT_EQ((centre[1] + 1) / 2 * H, H / 2 - 50);
}

// ------------------------------------------------------------ setQuadTransform

TEST(SetQuadTransform, PlacesARectangleInWindowPixels)
{
    VertexUniforms block{};
    const Matrix4 projection = uiProjection(1920, 1080);
    block.projection = projection;
    // The cell values are set beforehand so that the checks at the end can tell whether the call
    // touched them.
    block.cell[0] = 8;
    block.cell[1] = 8;
    block.cell[2] = 0;
    block.cell[3] = 0.5f;
    setQuadTransform(block, {200, 300, 0}, {100, 50, 1}, {1, 1, 1});

    // Columns (sx, 0, 0, 0), (0, sy, 0, 0), (0, 0, sz, 0), (x, y, z, 1).
    expectMatrixNear(block.model, fromRows({{{100, 0, 0, 200}, {0, 50, 0, 300}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));

    // Window pixels from the bottom-left of each corner.
    auto pixels = [&](const QuadVertex& v) {
        const auto clip = clipOf(block.projection, block.model, v);
        return std::array<float, 2>{(clip[0] + 1) / 2 * 1920, (clip[1] + 1) / 2 * 1080};
    };
    const auto topLeft = pixels(quadVertices[0]);
    const auto bottomRight = pixels(quadVertices[2]);
    // The position is the centre of the rectangle, not a corner: 200 - 100 / 2 = 150 on the left
    // and 300 + 50 / 2 = 325 at the top.
    EXPECT_NEAR(topLeft[0], 150, 1e-3);
    EXPECT_NEAR(topLeft[1], 325, 1e-3);
    EXPECT_NEAR(bottomRight[0], 250, 1e-3);
    EXPECT_NEAR(bottomRight[1], 275, 1e-3);

    // Only the model changes.
    EXPECT_EQ(std::memcmp(&block.projection, &projection, sizeof projection), 0);
    EXPECT_FLOAT_EQ(block.cell[0], 8);
    EXPECT_FLOAT_EQ(block.cell[1], 8);
    EXPECT_FLOAT_EQ(block.cell[2], 0);
    EXPECT_FLOAT_EQ(block.cell[3], 0.5f);
}

TEST(SetQuadTransform, SizeIsMultipliedByScaleAndReplacesTheOldModel)
{
    VertexUniforms block{};
    // Starts from a matrix full of other values, so any element the call failed to overwrite, or
    // multiplied into, would show.
    block.model = sampleMatrix();
    setQuadTransform(block, {-4, 6, 0.5f}, {10, 20, 1}, {2, 0.5f, 3});
    // The diagonal is size times scale for each axis: 10 * 2, 20 * 0.5 and 1 * 3. The position is
    // not scaled.
    expectMatrixNear(block.model, fromRows({{{20, 0, 0, -4}, {0, 10, 0, 6}, {0, 0, 3, 0.5f}, {0, 0, 0, 1}}}));
}

TEST(SetCellFlag, TheIntegerTravelsInTheLastFloat)
{
    VertexUniforms block{};
    block.cell[0] = 1.5f;
    block.cell[1] = 2.5f;
    block.cell[2] = 1.0f;
    for (int flag : {1, 0, -3}) {
        setCellFlag(block, flag);
        int32_t read = 7;
        // The flag is stored as raw integer bits, not converted to a float, so it is copied out
        // bytewise. Read as a float, the bits of -3 are a NaN, which equals nothing in a
        // comparison.
        std::memcpy(&read, &block.cell[3], sizeof read);
        EXPECT_EQ(read, flag);
        EXPECT_FLOAT_EQ(block.cell[0], 1.5f);
        EXPECT_FLOAT_EQ(block.cell[1], 2.5f);
        EXPECT_FLOAT_EQ(block.cell[2], 1.0f);
    }
}

// ------------------------------------------------------------ uniform layout

TEST(UniformLayout, BlocksHaveTheShaderOffsets)
{
    // Two matrices of 64 bytes and one group of four floats make 64 + 64 + 16 = 144.
    EXPECT_EQ(sizeof(VertexUniforms), 144u);
    EXPECT_EQ(offsetof(VertexUniforms, model), 0u);
    EXPECT_EQ(offsetof(VertexUniforms, projection), 64u);
    EXPECT_EQ(offsetof(VertexUniforms, cell), 128u);
    EXPECT_EQ(sizeof(Matrix4), 64u);

    // The last named value ends at byte 88, and the padding fills the block up to 96, a multiple
    // of 16.
    EXPECT_EQ(sizeof(ImageFragmentUniforms), 96u);
    struct Member {
        const char* name;
        size_t offset;
        size_t expected;
    };
    const Member image[] = {
        {"targetSize", offsetof(ImageFragmentUniforms, targetSize), 0},
        {"contentSize", offsetof(ImageFragmentUniforms, contentSize), 8},
        {"quiltGrid", offsetof(ImageFragmentUniforms, quiltGrid), 16},
        {"quiltAspect", offsetof(ImageFragmentUniforms, quiltAspect), 24},
        {"opacity", offsetof(ImageFragmentUniforms, opacity), 28},
        {"backgroundPass", offsetof(ImageFragmentUniforms, backgroundPass), 32},
        {"drawMode", offsetof(ImageFragmentUniforms, drawMode), 36},
        {"sourceFormat", offsetof(ImageFragmentUniforms, sourceFormat), 40},
        {"strength", offsetof(ImageFragmentUniforms, strength), 44},
        {"depthRange", offsetof(ImageFragmentUniforms, depthRange), 48},
        {"parallaxOffset", offsetof(ImageFragmentUniforms, parallaxOffset), 52},
        {"parallaxPosition", offsetof(ImageFragmentUniforms, parallaxPosition), 56},
        {"transitionProgress", offsetof(ImageFragmentUniforms, transitionProgress), 60},
        {"transitionVariant", offsetof(ImageFragmentUniforms, transitionVariant), 64},
        {"swapEyes", offsetof(ImageFragmentUniforms, swapEyes), 68},
        {"depthMissing", offsetof(ImageFragmentUniforms, depthMissing), 72},
        {"blurFade", offsetof(ImageFragmentUniforms, blurFade), 76},
        {"hasDepthTexture", offsetof(ImageFragmentUniforms, hasDepthTexture), 80},
        {"exportDepthLayout", offsetof(ImageFragmentUniforms, exportDepthLayout), 84},
        {"padding", offsetof(ImageFragmentUniforms, padding), 88},
    };
    // Shaders find these values by offset and not by name. A member added or moved on the C++ side
    // would shift those after it without any compile error, so each offset is checked and named on
    // failure.
    for (const Member& m : image) {
        EXPECT_EQ(m.offset, m.expected) << m.name;
    }

    // shapeParam starts at 24 and the block ends at 32, so there are eight bytes from its start to
    // the end.
    EXPECT_EQ(sizeof(SpriteFragmentUniforms), 32u);
    EXPECT_EQ(offsetof(SpriteFragmentUniforms, opacity), 16u);
    EXPECT_EQ(offsetof(SpriteFragmentUniforms, shapeMode), 20u);
    EXPECT_EQ(offsetof(SpriteFragmentUniforms, shapeParam), 24u);

    EXPECT_EQ(sizeof(IconFragmentUniforms), 32u);
    EXPECT_EQ(offsetof(IconFragmentUniforms, opacity), 16u);
    EXPECT_EQ(offsetof(IconFragmentUniforms, spinPhase), 20u);
    EXPECT_EQ(offsetof(IconFragmentUniforms, spinning), 24u);
    EXPECT_EQ(offsetof(IconFragmentUniforms, depthSilhouette), 28u);
}

}  // namespace
