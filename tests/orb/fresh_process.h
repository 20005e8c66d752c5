// Runs `body` in a new run of this test program (started afresh, not forked),
// so that it meets the broker as a process does: loaded, with its hooks
// registered and nothing started, whatever the suites before it in this
// process have started. The case passes when the body ends without a failed
// expectation; the body's messages are shown when it fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#define EXPECT_IN_FRESH_PROCESS(...)                           \
  do {                                                         \
    GTEST_FLAG_SET(death_test_style, "threadsafe");            \
    EXPECT_EXIT(                                               \
        {                                                      \
          dup2(2, 1);                                          \
          (__VA_ARGS__)();                                     \
          std::exit(::testing::Test::HasFailure() ? 1 : 0);    \
        },                                                     \
        ::testing::ExitedWithCode(0), "");                     \
  } while (0)
