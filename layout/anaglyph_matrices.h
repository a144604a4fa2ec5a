#pragma once
// The red-cyan anaglyph matrices (Dubois' least-squares projection): a 3 x 3
// matrix per eye, applied to a column vector (r, g, b) in linear light; rows
// give the output red, green and blue. The Natural Color mix adds the two
// products and clamps: out = left * l + right * r.
//
// The CPU's one copy of the numbers. Shaders/Image.frag holds the same table
// for the GPU; the GPU tests compare its output with a mix computed from this
// one, so the two cannot drift apart unnoticed.

#include <array>

using AnaglyphMatrix = std::array<std::array<float, 3>, 3>;

inline constexpr AnaglyphMatrix anaglyphLeftMatrix{{
    {0.4561f, 0.500484f, 0.176381f},
    {-0.0400822f, -0.0378246f, -0.0157589f},
    {-0.0152161f, -0.0205971f, -0.00546856f},
}};

inline constexpr AnaglyphMatrix anaglyphRightMatrix{{
    {-0.0434706f, -0.0879388f, -0.00155529f},
    {0.378476f, 0.73364f, -0.0184503f},
    {-0.0721527f, -0.112961f, 1.2264f},
}};
