#pragma once
// A broken invariant in a fuzz target: say which and abort, so that
// libFuzzer keeps the input that shows it.

#include <cstdio>
#include <cstdlib>

#define MB_FUZZ_CHECK(condition)                                                             \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
