// runner_check.h: KV_RUNNER_CHECK(cond, message), a failed promise of the shared runner. Under
// RapidCheck it logs the message and fails the property (which then shrinks); a fuzz target
// defines it before any test header to print the message and abort (tools/fuzz/cmd_fuzz.h).
#ifndef KVELO_TEST_RUNNER_CHECK_H
#define KVELO_TEST_RUNNER_CHECK_H

#ifndef KV_RUNNER_CHECK
#include <rapidcheck.h>
#define KV_RUNNER_CHECK(cond, message) \
  do {                                  \
    if (!(cond)) {                      \
      RC_LOG() << (message) << "\n";    \
      RC_ASSERT(cond);                  \
    }                                   \
  } while (0)
#endif

#endif
