#pragma once
// Coefficient scans and default scaling lists. Positions are column-major:
// the entry of row r, column c of an N x N block is at c * N + r.

#include <algorithm>
#include <array>
#include <cstdint>

namespace avc_tables {

// Zig-zag scan of an N x N frame block (clause 8.5.6, Tables 8-12 and 8-13).
template <int N>
constexpr std::array<uint8_t, N * N> makeZigzag()
{
    std::array<uint8_t, N * N> t{};
    int k = 0;
    for (int s = 0; s <= 2 * (N - 1); ++s) {
        const int lo = std::max(0, s - (N - 1));
        const int hi = std::min(s, N - 1);
        for (int i = 0; i <= hi - lo; ++i) {
            const int row = (s & 1) ? lo + i : hi - i;
            t[k++] = static_cast<uint8_t>((s - row) * N + row);
        }
    }
    return t;
}

template <int N>
constexpr std::array<uint8_t, N * N> inColumnMajor(const std::array<uint8_t, N * N>& scanOrder)
{
    std::array<uint8_t, N * N> t{};
    const auto zigzag = makeZigzag<N>();
    for (int i = 0; i < N * N; ++i) t[zigzag[i]] = scanOrder[i];
    return t;
}

}  // namespace avc_tables

// Scan position -> column-major coefficient position.
inline constexpr std::array<uint8_t, 16> avcZigzag4x4 = avc_tables::makeZigzag<4>();
inline constexpr std::array<uint8_t, 64> avcZigzag8x8 = avc_tables::makeZigzag<8>();

// Tables 7-3 and 7-4 (given there in scan order), column-major.
inline constexpr std::array<uint8_t, 16> avcDefault4x4Intra = avc_tables::inColumnMajor<4>(
    {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42});
inline constexpr std::array<uint8_t, 16> avcDefault4x4Inter = avc_tables::inColumnMajor<4>(
    {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34});
inline constexpr std::array<uint8_t, 64> avcDefault8x8Intra = avc_tables::inColumnMajor<8>(
    {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
     25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
     31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42});
inline constexpr std::array<uint8_t, 64> avcDefault8x8Inter = avc_tables::inColumnMajor<8>(
    {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
     22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
     27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35});
