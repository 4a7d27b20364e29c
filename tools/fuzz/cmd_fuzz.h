// cmd_fuzz.h: what the command-sequence fuzz targets share: a failed promise of the shared
// runner prints what failed and aborts, which libFuzzer keeps as a crash (and replay fails
// on). Included before the command headers, in place of the property harnesses' RapidCheck
// assertion; the choices then come from the input's bytes.
#ifndef KVELO_FUZZ_CMD_FUZZ_H
#define KVELO_FUZZ_CMD_FUZZ_H

#include <cstdio>
#include <cstdlib>
#include <string>

#define KV_RUNNER_CHECK(cond, message)                                              \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "failed promise: %s\n", std::string(message).c_str()); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
#define KVELO_DRAW_FROM_BYTES 1

#endif
