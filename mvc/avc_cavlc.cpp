/*
 * Turns CAVLC bits into coefficient blocks. The code strings of the standard's tables are expanded
 * at compile time into lookup arrays, so decoding a symbol means peeking at the bit cache,
 * indexing an array and consuming the length found there. A block runs through coeff_token,
 * trailing-one signs, levels, total_zeros and runs in that order, because the later steps choose
 * their tables and bounds from the counts found earlier. The functions taking the slice state wrap
 * this core with its bit reader, scan and coefficient buffer. Blocks must be read in coding order,
 * since counts stored in `nonZero` steer the nC of later ones.
 */
#include "mvc/avc_cavlc.h"

#include "mvc/avc_block_neighbours.h"

#include <string_view>

namespace {

// Table 9-5, one line per TotalCoeff 0..16, codes for TrailingOnes 0..3.
constexpr std::string_view kCoeffToken[3][17] = {
    {"1", "000101 01", "00000111 000100 001", "000000111 00000110 0000101 00011",
        "0000000111 000000110 00000101 000011", "00000000111 0000000110 000000101 0000100",
        "0000000001111 00000000110 0000000101 00000100", "0000000001011 0000000001110 00000000101 000000100",
        "0000000001000 0000000001010 0000000001101 0000000100",
        "00000000001111 00000000001110 0000000001001 00000000100",
        "00000000001011 00000000001010 00000000001101 0000000001100",
        "000000000001111 000000000001110 00000000001001 00000000001100",
        "000000000001011 000000000001010 000000000001101 00000000001000",
        "0000000000001111 000000000000001 000000000001001 000000000001100",
        "0000000000001011 0000000000001110 0000000000001101 000000000001000",
        "0000000000000111 0000000000001010 0000000000001001 0000000000001100",
        "0000000000000100 0000000000000110 0000000000000101 0000000000001000"},
    {"11", "001011 10", "000111 00111 011", "0000111 001010 001001 0101", "00000111 000110 000101 0100",
        "00000100 0000110 0000101 00110", "000000111 00000110 00000101 001000",
        "00000001111 000000110 000000101 000100", "00000001011 00000001110 00000001101 0000100",
        "000000001111 00000001010 00000001001 000000100", "000000001011 000000001110 000000001101 00000001100",
        "000000001000 000000001010 000000001001 00000001000",
        "0000000001111 0000000001110 0000000001101 000000001100",
        "0000000001011 0000000001010 0000000001001 0000000001100",
        "0000000000111 00000000001011 0000000000110 0000000001000",
        "00000000001001 00000000001000 00000000001010 0000000000001",
        "00000000000111 00000000000110 00000000000101 00000000000100"},
    {"1111", "001111 1110", "001011 01111 1101", "001000 01100 01110 1100", "0001111 01010 01011 1011",
        "0001011 01000 01001 1010", "0001001 001110 001101 1001", "0001000 001010 001001 1000",
        "00001111 0001110 0001101 01101", "00001011 00001110 0001010 001100",
        "000001111 00001010 00001101 0001100", "000001011 000001110 00001001 00001100",
        "000001000 000001010 000001101 00001000", "0000001101 000000111 000001001 000001100",
        "0000001001 0000001100 0000001011 0000001010", "0000000101 0000001000 0000000111 0000000110",
        "0000000001 0000000100 0000000011 0000000010"}};
// Table 9-5, nC = -1.
constexpr std::string_view kCoeffTokenChromaDc[5] = {
    "01", "000111 1", "000100 000110 001", "000011 0000011 0000010 000101", "000010 00000011 00000010 0000000"};
// Tables 9-7 and 9-8: total_zeros 0.. per TotalCoeff 1..15 of 4x4 blocks.
constexpr std::string_view kTotalZeros[15] = {
    "1 011 010 0011 0010 00011 00010 000011 000010 0000011 0000010 00000011 00000010 000000011 000000010 000000001",
    "111 110 101 100 011 0101 0100 0011 0010 00011 00010 000011 000010 000001 000000",
    "0101 111 110 101 0100 0011 100 011 0010 00011 00010 000001 00001 000000",
    "00011 111 0101 0100 110 101 100 0011 011 0010 00010 00001 00000",
    "0101 0100 0011 111 110 101 100 011 0010 00001 0001 00000", "000001 00001 111 110 101 100 011 010 0001 001 000000",
    "000001 00001 101 100 011 11 010 0001 001 000000", "000001 0001 00001 011 11 10 010 001 000000",
    "000001 000000 0001 11 10 001 01 00001", "00001 00000 001 11 10 01 0001", "0000 0001 001 010 1 011",
    "0000 0001 01 1 001", "000 001 1 01", "00 01 1", "0 1"};
// Table 9-9 (a): total_zeros of chroma DC 2x2 blocks, TotalCoeff 1..3.
constexpr std::string_view kTotalZerosChromaDc[3] = {"1 01 001 000", "1 01 00", "1 0"};
// Table 9-10: run_before for zerosLeft 1..6 and above 6 (its codes up to
// three bits; longer ones are 4 + leading zeros).
constexpr std::string_view kRunBefore[7] = {"1 0", "1 01 00", "11 10 01 00", "11 10 01 001 000",
    "11 10 011 010 001 000", "11 000 001 011 010 101 100", "111 110 101 100 011 010 001"};

// Calls f(code, index) for each space-separated code of a line.
template <typename F>
constexpr void forEachCode(std::string_view line, F f)
{
    // The index is the decoded value (TrailingOnes, total_zeros or run_before), so the order of
    // codes in a line matters. Codes must be parted by exactly one space: a second one would yield
    // an empty code and shift the values after it.
    int index = 0;
    size_t i = 0;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string_view::npos) j = line.size();
        f(line.substr(i, j - i), index++);
        i = j + 1;
    }
}

constexpr unsigned bitsOf(std::string_view code)
{
    unsigned v = 0;
    for (char c : code) v = (v << 1) | (c == '1');
    return v;
}

// Entry of a lookup: code length, then the two values.
struct Vlc {
    // `length` is the number of bits to consume. For coeff_token, `a` is TotalCoeff and `b`
    // TrailingOnes; for total_zeros and run_before both hold the value.
    uint8_t length, a, b;
};

// coeff_token by leading zeros (0..15) and the three bits after the 1.
struct CoeffTokenTable {
    // First index is the nC range: 0 for nC 0..1, 1 for 2..3, 2 for 4..7.
    Vlc e[3][16][8];
};

constexpr CoeffTokenTable makeCoeffTokenTable()
{
    CoeffTokenTable t{};
    for (int range = 0; range < 3; ++range) {
        // Patterns that match no code keep this entry: they consume the zeros and the 1 and decode
        // as an empty block.
        for (int zeros = 0; zeros < 16; ++zeros)
            for (int k = 0; k < 8; ++k) t.e[range][zeros][k] = {static_cast<uint8_t>(zeros + 1), 0, 0};
        for (int tc = 0; tc <= 16; ++tc) {
            forEachCode(kCoeffToken[range][tc], [&](std::string_view code, int t1) {
                const int zeros = static_cast<int>(code.find('1'));
                const int after = static_cast<int>(code.size()) - zeros - 1;
                const unsigned bits = bitsOf(code.substr(static_cast<size_t>(zeros) + 1));
                // A code with fewer than three bits after its 1 owns every entry that starts with
                // them. "000100" has three zeros and two bits after the 1, so it fills entries 0
                // and 1 of row 3, both with length 6.
                const int fill = 1 << (3 - after);
                for (int k = 0; k < fill; ++k)
                    t.e[range][zeros][(bits << (3 - after)) + k] = {
                        static_cast<uint8_t>(code.size()), static_cast<uint8_t>(tc), static_cast<uint8_t>(t1)};
            });
        }
    }
    return t;
}

// A code table looked up by the next `Peek` bits.
template <int Peek>
struct PeekTable {
    Vlc e[1 << Peek];
};

// Each code fills all entries that begin with it: "011" in a 9-bit table covers 192..255. A code
// longer than `Peek` would need a negative shift, which stops compilation because the tables are
// constant-evaluated.
template <int Peek>
constexpr PeekTable<Peek> makePeekTable(std::string_view line, bool valueIsTotalCoeffLine = false, int tc = 0)
{
    PeekTable<Peek> t{};
    // Bit patterns without a code consume one bit and give 0, so the reader still moves forward.
    for (auto& v : t.e) v = {1, 0, 0};
    forEachCode(line, [&](std::string_view code, int index) {
        const int length = static_cast<int>(code.size());
        const unsigned bits = bitsOf(code);
        for (int k = 0; k < (1 << (Peek - length)); ++k)
            t.e[(bits << (Peek - length)) + k] = {static_cast<uint8_t>(length),
                static_cast<uint8_t>(valueIsTotalCoeffLine ? tc : index), static_cast<uint8_t>(index)};
    });
    return t;
}

// Merges the five TotalCoeff rows into one table, which works because no code of one row is a
// prefix of a code in another.
constexpr PeekTable<8> makeChromaDcTokenTable()
{
    PeekTable<8> t{};
    for (auto& v : t.e) v = {8, 0, 0};
    for (int tc = 0; tc <= 4; ++tc) {
        // This row also holds filler entries for patterns outside its own codes. Only the ranges
        // of its codes are copied below, otherwise the filler would overwrite the other rows.
        const PeekTable<8> row = makePeekTable<8>(kCoeffTokenChromaDc[tc], true, tc);
        forEachCode(kCoeffTokenChromaDc[tc], [&](std::string_view code, int) {
            const int length = static_cast<int>(code.size());
            const unsigned first = bitsOf(code) << (8 - length);
            for (int k = 0; k < (1 << (8 - length)); ++k) t.e[first + k] = row.e[first + k];
        });
    }
    return t;
}

// `block` and `chromaDc` are indexed by TotalCoeff - 1, `runBefore` by min(zerosLeft, 7) - 1. The
// peek widths equal the longest code stored in each group: 9 bits for `block`, 3 for the others.
struct TotalZerosTables {
    PeekTable<9> block[15];
    PeekTable<3> chromaDc[3];
    PeekTable<3> runBefore[7];
};

constexpr TotalZerosTables makeTotalZerosTables()
{
    TotalZerosTables t{};
    for (int i = 0; i < 15; ++i) t.block[i] = makePeekTable<9>(kTotalZeros[i]);
    for (int i = 0; i < 3; ++i) t.chromaDc[i] = makePeekTable<3>(kTotalZerosChromaDc[i]);
    for (int i = 0; i < 7; ++i) t.runBefore[i] = makePeekTable<3>(kRunBefore[i]);
    return t;
}

constexpr CoeffTokenTable kCoeffTokenTable = makeCoeffTokenTable();
constexpr PeekTable<8> kChromaDcToken = makeChromaDcTokenTable();
constexpr TotalZerosTables kZeroTables = makeTotalZerosTables();

// The next unread bit is the top bit of `cache`. Nothing is consumed or refilled here, and n must
// be at least 1, as a shift by 64 is undefined.
inline unsigned peek(const AvcBitReader* r, int n) { return static_cast<unsigned>(r->cache >> (64 - n)); }

// Lets callers pass a count of 0, as for a block without trailing ones, without calling readBits.
inline void skip(AvcBitReader* r, unsigned n)
{
    if (n) readBits(r, n);
}

}  // namespace

int avcReadCoeffToken(AvcBitReader* r, int nC, int* trailingOnes)
{
    if (nC < 0) {
        const Vlc& v = kChromaDcToken.e[peek(r, 8)];
        readBits(r, v.length);
        *trailingOnes = v.b;
        return v.a;
    }
    if (nC >= 8) {
        // For nC of 8 and above the code is a fixed six bits: TotalCoeff - 1 in the upper four,
        // TrailingOnes in the lower two. 001011 gives 3 and 3; the value 3 is set aside for the
        // empty block.
        const unsigned code = static_cast<unsigned>(readBits(r, 6));
        if (code == 3) {
            *trailingOnes = 0;
            return 0;
        }
        const int totalCoeff = static_cast<int>(code >> 2) + 1;
        // Some codes name more ones than coefficients, such as 000010 with TotalCoeff 1 and two
        // ones, hence the bound.
        const int ones = static_cast<int>(code & 3);
        *trailingOnes = ones < totalCoeff ? ones : totalCoeff;
        return totalCoeff;
    }
    const int range = nC < 2 ? 0 : (nC < 4 ? 1 : 2);
    // The bit set at position 48 limits the count to 15, the last row of the table, even when the
    // cache starts with more zeros.
    const int zeros = __builtin_clzll(r->cache | (uint64_t{1} << 48));
    const unsigned after = static_cast<unsigned>((r->cache << (zeros + 1)) >> 61);
    const Vlc& v = kCoeffTokenTable.e[range][zeros][after];
    readBits(r, v.length);
    *trailingOnes = v.b;
    return v.a;
}

void avcReadLevelsAndRuns(AvcBitReader* r, int startIdx, int endIdx, int trailingOnes, int totalCoeff,
    const uint8_t* scan, int32_t* coeffs)
{
    const int maxNumCoeff = endIdx + 1 - startIdx;
    if (totalCoeff > maxNumCoeff) totalCoeff = maxNumCoeff;
    // Returns before any bit is read; the table lookups below use totalCoeff - 1 as an index.
    if (totalCoeff <= 0) return;
    if (trailingOnes > totalCoeff) trailingOnes = totalCoeff;
    if (trailingOnes > 3) trailingOnes = 3;

    // Levels are kept highest frequency first, as they are coded. The range startIdx..endIdx must
    // not span more than 16 positions.
    int32_t levels[16];
    const unsigned signs = peek(r, 3);
    // The first sign is the top one of the three peeked bits, and a set bit means -1. Only as many
    // bits as there are trailing ones are consumed afterwards.
    for (int i = 0; i < trailingOnes; ++i) levels[i] = 1 - 2 * static_cast<int32_t>((signs >> (2 - i)) & 1);
    skip(r, static_cast<unsigned>(trailingOnes));

    // Clause 9.2.2.1.
    int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
    for (int i = trailingOnes; i < totalCoeff; ++i) {
        int prefix = __builtin_clzll(r->cache | 1);
        // The cap holds the single read below to 25 + 1 + 22 = 48 bits.
        if (prefix > 25) prefix = 25;
        // Prefix 14 with suffixLength 0 and prefixes from 15 up are escapes with longer suffixes:
        // 4 bits for the former, 12 for prefix 15, 13 for prefix 16.
        const int suffixSize = prefix >= 15 ? prefix - 3 : (prefix == 14 && suffixLength == 0 ? 4 : suffixLength);
        // prefix zeros, the stop bit and the suffix in one read
        const int32_t suffix =
            static_cast<int32_t>(readBits(r, static_cast<unsigned>(prefix + 1 + suffixSize)) - (uint64_t{1} << suffixSize));
        // With suffixLength 1, the bits 0011 have prefix 2 and read as 3; less the stop bit's 2
        // that leaves suffix 1, so levelCode is 2 * 2 + 1 = 5.
        int32_t levelCode = ((prefix < 15 ? prefix : 15) << suffixLength) + suffix;
        if (prefix >= 15 && suffixLength == 0) levelCode += 15;
        // Prefix 15 has 4096 suffix values, so prefix 16 adds 8192 - 4096 = 4096 and carries on
        // directly after them.
        if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
        // With fewer than three trailing ones, the first remaining level cannot be 1 or -1, so the
        // codes start at magnitude 2.
        if (i == trailingOnes && trailingOnes < 3) levelCode += 2;
        // Even codes are positive and odd ones negative: 4 gives 3, 5 gives -3.
        const int32_t level = (levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
        levels[i] = level;
        if (suffixLength == 0) suffixLength = 1;
        const int32_t magnitude = level < 0 ? -level : level;
        // Runs after the step from 0 to 1, so a first level of magnitude above 3 moves
        // suffixLength straight from 0 to 2.
        if (magnitude > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    }

    // Clause 9.2.3: total_zeros, bounded by the positions the block has left.
    int zerosLeft = 0;
    // A full block has no zeros and no total_zeros code. A range of exactly four positions is
    // taken as chroma DC.
    if (totalCoeff < maxNumCoeff) {
        const Vlc& v = maxNumCoeff == 4 ? kZeroTables.chromaDc[totalCoeff - 1].e[peek(r, 3)]
                                        : kZeroTables.block[totalCoeff - 1].e[peek(r, 9)];
        readBits(r, v.length);
        zerosLeft = v.a;
        // The block tables are made for 16 positions. With 15 positions and one coefficient they
        // can still give 15, where only 14 zeros fit.
        if (zerosLeft > maxNumCoeff - totalCoeff) zerosLeft = maxNumCoeff - totalCoeff;
    }

    // Clause 9.2.4: the highest level first, each run at most the zeros left.
    int position = startIdx + totalCoeff - 1 + zerosLeft;
    // From startIdx 0 with three levels and two zeros, the first lands at position 4. Runs of 1
    // and 0 then put the others at 2 and 1, and the zero left over is position 0.
    for (int i = 0; i < totalCoeff; ++i) {
        coeffs[scan[position]] = levels[i];
        // The lowest level has no run_before; the zeros still left lie below it.
        if (i == totalCoeff - 1) break;
        int run = 0;
        if (zerosLeft > 0) {
            const unsigned bits = peek(r, 3);
            if (zerosLeft <= 6 || bits != 0) {
                const Vlc& v = kZeroTables.runBefore[(zerosLeft < 7 ? zerosLeft : 7) - 1].e[bits];
                readBits(r, v.length);
                run = v.a;
            } else {
                // More than six zeros left and three zero bits peeked: 0001 has three leading
                // zeros and gives run 7, using four bits.
                int zeros = __builtin_clzll(r->cache | 1);
                if (zeros > 31) zeros = 31;
                readBits(r, static_cast<unsigned>(zeros + 1));
                run = 4 + zeros;
            }
            // Keeps `position` from falling below startIdx, since the long codes can name a run
            // larger than the zeros left.
            if (run > zerosLeft) run = zerosLeft;
            zerosLeft -= run;
        }
        position -= run + 1;
    }
}

int avcReadResidualBlockCavlc(AvcBitReader* r, int nC, int startIdx, int endIdx, const uint8_t* scan, int32_t* coeffs)
{
    int trailingOnes = 0;
    int totalCoeff = avcReadCoeffToken(r, nC, &trailingOnes);
    const int maxNumCoeff = endIdx + 1 - startIdx;
    // Bounded here too, so that the returned count equals the number of levels written.
    if (totalCoeff > maxNumCoeff) totalCoeff = maxNumCoeff;
    if (totalCoeff == 0) return 0;
    avcReadLevelsAndRuns(r, startIdx, endIdx, trailingOnes, totalCoeff, scan, coeffs);
    return totalCoeff;
}

void avcNeighbourCounts(const AvcSliceState* s, int block, int* nA, int* nB)
{
    const AvcBlockNeighbours n = avcBlockNeighbours(s, block);
    *nA = n.a->nonZero[n.aIndex];
    *nB = n.b->nonZero[n.bIndex];
}

// Reads the whole block, not just its coeff_token. With startIdx 1 the block has 15 coefficients,
// and the count stored is bounded to that.
int readCoeffToken(AvcSliceState* s, int startIdx, int block, int nA, int nB)
{
    const int nC = avcPredictNc(nA, nB, avcBlockMissing(s, block));
    const uint8_t* scan = reinterpret_cast<const uint8_t*>(s->scan);
    const int totalCoeff = avcReadResidualBlockCavlc(&s->task.bits, nC, startIdx, 15, scan, s->coeffs);
    s->currMb->nonZero[block] = static_cast<uint8_t>(totalCoeff);
    return totalCoeff;
}

void readLevelsAndRuns(AvcSliceState* s, int startIdx, int endIdx, int trailingOnes, int totalCoeff)
{
    const uint8_t* scan = reinterpret_cast<const uint8_t*>(s->scan);
    avcReadLevelsAndRuns(&s->task.bits, startIdx, endIdx, trailingOnes, totalCoeff, scan, s->coeffs);
}

// nC -1 selects the chroma DC coeff_token table, and the range 0..3 the matching total_zeros
// tables. The count is only returned, not stored in `nonZero`.
int readChromaDcCavlc(AvcSliceState* s, int plane)
{
    return avcReadResidualBlockCavlc(
        &s->task.bits, -1, 0, 3, plane ? avcChromaDcScanCr : avcChromaDcScanCb, s->coeffs);
}
