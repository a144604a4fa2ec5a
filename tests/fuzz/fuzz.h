#pragma once
// The entry point of a fuzz target (tests/fuzz/fuzz_*.cpp). Built with clang's
// -fsanitize=fuzzer, libFuzzer brings main and calls it with inputs that it
// mutates guided by coverage; in the GCC builds replay_main.cpp calls it once
// for each file of the seed corpus and the regression inputs.

#include <cstddef>
#include <cstdint>

// Runs the parser under test on one input. Returns 0; a bug shows as a crash,
// a sanitizer report or an abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
