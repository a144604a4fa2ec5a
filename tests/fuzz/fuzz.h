#pragma once
// What a fuzz target (tests/fuzz/fuzz_*.cpp) gives the bounded driver in
// driver.cpp. The same target also builds with libFuzzer, which brings its own
// main and ignores fuzzSeeds.

#include <cstddef>
#include <cstdint>
#include <vector>

// Runs the parser under test on one input. Returns 0; a bug shows as a crash,
// a sanitizer report or an abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Valid example inputs that the driver mutates. Optional: the driver's weak
// default returns none, and a target overrides it by defining this function.
std::vector<std::vector<uint8_t>> fuzzSeeds();
