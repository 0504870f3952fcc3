// A broken contract stops the fuzzer with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

// Prints the failed condition's source text with its file and line, then aborts, so the fuzzer
// records the input as a crash. The do/while(0) wrapper lets the macro stand as one statement
// after an unbraced if.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "contract broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
