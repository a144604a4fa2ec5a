/*
 * Turns bins into a bit vector and back with plain integer arithmetic, one bit at a time. Encoder
 * and Decoder narrow a range_ of their own through the same two tables, while the adaptive state
 * sits in a Context that the caller owns and passes in. A round trip therefore needs equal
 * starting contexts and the same sequence of decision, bypass and terminate calls on both sides.
 * An encoder run ends with terminate(1), which flushes the pending bits; rawBit() and then
 * restart() can append samples and a second run.
 */
#pragma once
// A CABAC encoder and a bit-serial CABAC decoder written straight from the
// standard's processes (clauses 9.3.4.2 to 9.3.4.5 and 9.3.3.2), with their
// own transcription of Tables 9-44 and 9-45, for checking the decoder's
// engine and its syntax element parsers.

#include <cstdint>
#include <vector>

namespace avc_ref {

// Rows are pStateIdx, columns the quarter of the range that decision() takes from range_.
inline const uint8_t kRangeTabLps[64][4] = {{128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216},
    {123, 150, 178, 205}, {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158}, {90, 110, 130, 150}, {85, 104, 123, 142}, {81, 99, 117, 135}, {77, 94, 111, 128},
    {73, 89, 105, 122}, {69, 85, 100, 116}, {66, 80, 95, 110}, {62, 76, 90, 104}, {59, 72, 86, 99},
    {56, 69, 81, 94}, {53, 65, 77, 89}, {51, 62, 73, 85}, {48, 59, 69, 80}, {46, 56, 66, 76}, {43, 53, 63, 72},
    {41, 50, 59, 69}, {39, 48, 56, 65}, {37, 45, 54, 62}, {35, 43, 51, 59}, {33, 41, 48, 56}, {32, 39, 46, 53},
    {30, 37, 43, 50}, {29, 35, 41, 48}, {27, 33, 39, 45}, {26, 31, 37, 43}, {24, 30, 35, 41}, {23, 28, 33, 39},
    {22, 27, 32, 37}, {21, 26, 30, 35}, {20, 24, 29, 33}, {19, 23, 27, 31}, {18, 22, 26, 30}, {17, 21, 25, 28},
    {16, 20, 23, 27}, {15, 19, 22, 25}, {14, 18, 21, 24}, {14, 17, 20, 23}, {13, 16, 19, 22}, {12, 15, 18, 21},
    {12, 14, 17, 20}, {11, 14, 16, 19}, {11, 13, 15, 18}, {10, 12, 15, 17}, {10, 12, 14, 16}, {9, 11, 13, 15},
    {9, 11, 12, 14}, {8, 10, 12, 14}, {8, 9, 11, 13}, {7, 9, 11, 12}, {7, 9, 10, 12}, {7, 8, 10, 11},
    {6, 8, 9, 11}, {6, 7, 9, 10}, {6, 7, 8, 9}, {2, 2, 2, 2}};
inline const uint8_t kTransIdxLps[64] = {0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12, 13, 13, 15, 15, 16,
    16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33, 33,
    33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
// Repeated MPS bins climb to state 62 and stay there; 63 also maps to itself, here and in
// kTransIdxLps.
inline int transIdxMps(int p) { return p < 62 ? p + 1 : p; }

struct Context {
    int pStateIdx = 0;
    int valMps = 0;
};

// Context variable from the state byte layout pStateIdx * 4 + valMPS.
inline Context contextOf(uint8_t stateByte) { return {stateByte >> 2, stateByte & 1}; }
// For example, state 20 with MPS 1 gives 81, and contextOf(81) gives both back.
inline uint8_t stateByteOf(const Context& c) { return static_cast<uint8_t>(c.pStateIdx * 4 + c.valMps); }

// Clause 9.3.4: the arithmetic encoder. Bits go to an RBSP vector.
class Encoder {
public:
    void decision(Context& c, int bin)
    {
        // Between bins range_ is 256 to 510, so this picks a quarter: 510 >> 6 is 7, giving column
        // 3. In state 0 the LPS part is then 240 and the MPS part 270.
        const int q = (range_ >> 6) & 3;
        const int lps = kRangeTabLps[c.pStateIdx][q];
        range_ -= lps;
        if (bin != c.valMps) {
            low_ += range_;
            range_ = lps;
            // Tested before the transition: only an LPS in state 0 swaps the MPS, and the state
            // stays 0.
            if (c.pStateIdx == 0) c.valMps = 1 - c.valMps;
            c.pStateIdx = kTransIdxLps[c.pStateIdx];
        } else {
            c.pStateIdx = transIdxMps(c.pStateIdx);
        }
        renorm();
    }
    void bypass(int bin)
    {
        // Doubling low_ stands in for halving range_, so the limits below are twice those in
        // renorm().
        low_ <<= 1;
        if (bin) low_ += range_;
        if (low_ >= 1024) {
            putBit(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            putBit(0);
        } else {
            low_ -= 512;
            // The interval straddles the midpoint, so this bit waits for the next one settled.
            ++outstanding_;
        }
    }
    void terminate(int bin)
    {
        range_ -= 2;
        if (bin) {
            low_ += range_;
            flush();
        } else {
            renorm();
        }
    }
    // Bits written so far (after a terminate bin of 1: the stop bit included).
    const std::vector<int>& bits() const { return bits_; }
    // The RBSP bytes: the bits padded with zeros to a whole byte.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }
    // Raw bits appended after a flush (I_PCM alignment and samples).
    void rawBit(int b) { bits_.push_back(b); }
    // Keeps bits_ and does no alignment; the caller pads to a whole byte first.
    void restart()
    {
        low_ = 0;
        range_ = 510;
        outstanding_ = 0;
        first_ = true;
    }

private:
    void renorm()
    {
        while (range_ < 256) {
            if (low_ < 256) {
                putBit(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                putBit(1);
            } else {
                low_ -= 256;
                ++outstanding_;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }
    void putBit(int b)
    {
        // The first bit of a run is 0, because low_ + range_ starts at 510, below 512. It is
        // dropped to match the decoder's 9-bit offset, but waiting bits are still written.
        if (first_) first_ = false;
        else bits_.push_back(b);
        while (outstanding_ > 0) {
            // With two bits waiting, a 1 writes 1 0 0 and a 0 writes 0 1 1.
            bits_.push_back(1 - b);
            --outstanding_;
        }
    }
    // Terminating a fresh encoder has low_ = 508 and writes 111111101, or 509. The decoder
    // compares that with 510 - 2 = 508 and returns 1.
    void flush()
    {
        range_ = 2;
        renorm();
        putBit((low_ >> 9) & 1);
        // The forced low bit becomes the stop bit.
        const int two = ((low_ >> 7) & 3) | 1;
        bits_.push_back((two >> 1) & 1);
        bits_.push_back(two & 1);
    }

    int low_ = 0;
    int range_ = 510;
    int outstanding_ = 0;
    bool first_ = true;
    std::vector<int> bits_;
};

// Clause 9.3.3.2: the decoder, reading an RBSP bit by bit.
class Decoder {
public:
    explicit Decoder(const std::vector<uint8_t>& rbsp, size_t firstBit = 0) : data_(rbsp), pos_(firstBit)
    {
        offset_ = readBits(9);
    }
    int decision(Context& c)
    {
        const int q = (range_ >> 6) & 3;
        const int lps = kRangeTabLps[c.pStateIdx][q];
        range_ -= lps;
        int bin;
        if (offset_ >= range_) {
            bin = 1 - c.valMps;
            offset_ -= range_;
            range_ = lps;
            if (c.pStateIdx == 0) c.valMps = 1 - c.valMps;
            c.pStateIdx = kTransIdxLps[c.pStateIdx];
        } else {
            bin = c.valMps;
            c.pStateIdx = transIdxMps(c.pStateIdx);
        }
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | readBit();
        }
        return bin;
    }
    int bypass()
    {
        offset_ = (offset_ << 1) | readBit();
        // offset_ was below range_ before doubling, so one subtraction is enough.
        if (offset_ >= range_) {
            offset_ -= range_;
            return 1;
        }
        return 0;
    }
    int terminate()
    {
        range_ -= 2;
        // Returns without renormalising, so bitPosition() does not move.
        if (offset_ >= range_) return 1;
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | readBit();
        }
        return 0;
    }
    size_t bitPosition() const { return pos_; }

private:
    int readBit()
    {
        const size_t byte = pos_ / 8;
        // Bits come most significant first; past the end they read as 0 while pos_ keeps counting.
        const int b = byte < data_.size() ? (data_[byte] >> (7 - pos_ % 8)) & 1 : 0;
        ++pos_;
        return b;
    }
    int readBits(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | readBit();
        return v;
    }

    std::vector<uint8_t> data_;
    size_t pos_ = 0;
    int range_ = 510;
    int offset_ = 0;
};

}  // namespace avc_ref
