// A bounded stand-in for libFuzzer: feeds the target random buffers and
// mutations of its seeds for a fixed number of iterations from a fixed seed, so
// that a run in the test suite is short and repeatable.
//
//   fuzz_NAME [--iterations N] [--seed S] [FILE...]
//
// Files named on the command line are run first, once each (to replay a crash).

#include "tests/fuzz/fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A target that defines its own fuzzSeeds replaces this weak default at link time; without one the
// list is empty and main runs random buffers only.
__attribute__((weak)) std::vector<std::vector<uint8_t>> fuzzSeeds() { return {}; }

namespace {

constexpr size_t kMaxInputBytes = 1 << 20;
constexpr size_t kMaxRandomBytes = 4096;
constexpr int kMaxMutationsPerInput = 8;

// Every choice is drawn from the one generator, so a run repeats only while the draws keep their
// number and order: one extra draw changes all later inputs.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : random_(seed) {}

    // Gives 0 to n - 1, and 0 for n == 0, which avoids a division by zero.
    size_t below(size_t n) { return n == 0 ? 0 : size_t(random_() % n); }

    // Mostly short buffers: the size is itself drawn from a random range.
    Bytes randomBuffer()
    {
        // The inner draw plus one is a limit of 1 to 4096, and the size stays below it: a draw of
        // 99 gives a limit of 100 and 0 to 99 bytes.
        Bytes out(below(below(kMaxRandomBytes) + 1));
        for (uint8_t& byte : out) {
            byte = uint8_t(random_());
        }
        return out;
    }

    void mutate(Bytes& input, const std::vector<Bytes>& seeds)
    {
        switch (below(8)) {
        case 0: flipBit(input); break;
        case 1: setInterestingByte(input); break;
        case 2: insertBytes(input); break;
        case 3: eraseBytes(input); break;
        case 4: spliceSeed(input, seeds); break;
        case 5: duplicateRange(input); break;
        case 6: setInterestingWord(input); break;
        // Cuts the tail; the + 1 lets the length stay as it is, and it may also drop to zero.
        default: input.resize(below(input.size() + 1)); break;
        }
        // Insertions, splices and duplicates add up over several rounds, so the cap is applied
        // after each one.
        if (input.size() > kMaxInputBytes) {
            input.resize(kMaxInputBytes);
        }
    }

private:
    void flipBit(Bytes& input)
    {
        if (!input.empty()) {
            input[below(input.size())] ^= uint8_t(1u << below(8));
        }
    }

    void setInterestingByte(Bytes& input)
    {
        static constexpr uint8_t kValues[] = {0x00, 0x01, 0x02, 0x07, 0x08, 0x0C, 0x10, 0x7F, 0x80, 0xFE, 0xFF};
        if (!input.empty()) {
            input[below(input.size())] = below(4) == 0 ? uint8_t(random_()) : kValues[below(std::size(kValues))];
        }
    }

    // A 16-, 32- or 64-bit boundary value in either byte order: sizes, counts
    // and offsets are where header parsers break.
    void setInterestingWord(Bytes& input)
    {
        static constexpr uint64_t kValues[] = {0, 1, 2, 7, 8, 16, 0x3FFF, 0x4000, 0x4001, 0x7FFF, 0x8000, 0xFFFF,
                                               0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, UINT64_MAX};
        const size_t widths[] = {2, 4, 8};
        size_t width = widths[below(3)];
        if (input.size() < width) {
            return;
        }
        uint64_t value = kValues[below(std::size(kValues))];
        // The + 1 keeps the last position that fits: with size equal to width, below(1) gives 0.
        size_t at = below(input.size() - width + 1);
        bool little = below(2) == 0;
        for (size_t i = 0; i < width; ++i) {
            // For 0x4001 in two bytes, little-endian stores 01 40 and big-endian 40 01. A value
            // wider than the field keeps its low bytes, so 0x10000 becomes 00 00.
            input[at + (little ? i : width - 1 - i)] = uint8_t(value >> (8 * i));
        }
    }

    void insertBytes(Bytes& input)
    {
        size_t at = below(input.size() + 1);
        // Adds 1 to 8 bytes three times in four, otherwise 1 to 256.
        size_t count = 1 + below(below(4) == 0 ? 256 : 8);
        uint8_t fill = uint8_t(random_());
        bool repeat = below(2) == 0;
        Bytes inserted(count);
        for (uint8_t& byte : inserted) {
            byte = repeat ? fill : uint8_t(random_());
        }
        input.insert(input.begin() + ptrdiff_t(at), inserted.begin(), inserted.end());
    }

    void eraseBytes(Bytes& input)
    {
        if (input.empty()) {
            return;
        }
        size_t at = below(input.size());
        // The count is bounded by what follows the position: with 10 bytes and at = 7, it is 1 to
        // 3, so the range ends inside the buffer.
        size_t count = 1 + below(std::min<size_t>(input.size() - at, 64));
        input.erase(input.begin() + ptrdiff_t(at), input.begin() + ptrdiff_t(at + count));
    }

    // The input up to a random point, then another seed from a random point.
    void spliceSeed(Bytes& input, const std::vector<Bytes>& seeds)
    {
        if (seeds.empty()) {
            return;
        }
        const Bytes& other = seeds[below(seeds.size())];
        input.resize(below(input.size() + 1));
        input.insert(input.end(), other.begin() + ptrdiff_t(below(other.size() + 1)), other.end());
    }

    void duplicateRange(Bytes& input)
    {
        if (input.empty()) {
            return;
        }
        size_t from = below(input.size());
        size_t count = 1 + below(std::min<size_t>(input.size() - from, 128));
        // The range is copied first because a vector must not insert from iterators into itself.
        Bytes range(input.begin() + ptrdiff_t(from), input.begin() + ptrdiff_t(from + count));
        input.insert(input.begin() + ptrdiff_t(below(input.size() + 1)), range.begin(), range.end());
    }

    std::mt19937_64 random_;
};

bool runFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz: cannot read %s\n", path);
        return false;
    }
    // Stream iterators do not convert to bytes, so the braces pick the range constructor, not a
    // list of two elements.
    Bytes input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

bool parseCount(const char* text, uint64_t& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    // The whole text must be used: "12x" stops at the x and is refused, and empty text leaves end
    // at its start.
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t iterations = 10000;
    uint64_t seed = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--iterations") == 0 && hasValue && parseCount(argv[i + 1], iterations)) {
            ++i;
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue && parseCount(argv[i + 1], seed)) {
            ++i;
        } else if (argv[i][0] != '-') {
            // An option whose number is missing or malformed fails the tests above and, as it
            // starts with a dash, ends in the usage message.
            files.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: %s [--iterations N] [--seed S] [FILE...]\n", argv[0]);
            return 2;
        }
    }
    for (const char* file : files) {
        if (!runFile(file)) {
            return 1;
        }
    }

    const std::vector<Bytes> seeds = fuzzSeeds();
    // Each seed runs unchanged before any mutation.
    for (const Bytes& input : seeds) {
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    Mutator mutator(seed);
    for (uint64_t i = 0; i < iterations; ++i) {
        Bytes input;
        // With seeds, iterations 0, 8, 16 and so on use a fresh buffer: 1250 of the default 10000.
        if (seeds.empty() || i % 8 == 0) {
            input = mutator.randomBuffer();
        } else {
            // This is a copy, so mutations do not build up in the seeds.
            input = seeds[mutator.below(seeds.size())];
            // The draw is made once, at the start of the loop, for 1 to 8 mutations.
            for (size_t m = 1 + mutator.below(kMaxMutationsPerInput); m > 0; --m) {
                mutator.mutate(input, seeds);
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("fuzz: %llu inputs from seed %llu, %zu seeds, %zu files: no failure\n",
                static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed), seeds.size(),
                files.size());
    return 0;
}
