/*
 * Checks that a test can redirect debug output and both time sources and put them back afterwards.
 */
#include "platform/clock.h"
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugOutput, HookReceivesEveryStringAndRestores) {
  std::string seen;
  platform::SetDebugOutputHook([&](std::string_view s) { seen += s; });
  OutputDebugStringA("one ");
  // A null string must add nothing to what the hook collects.
  OutputDebugStringA(nullptr);
  OutputDebugStringA("two");
  platform::SetDebugOutputHook({});
  OutputDebugStringA("not captured");
  EXPECT_EQ(seen, "one two");
}

TEST(Clock, SourcesAreInjectable) {
  // This value lies 16 ticks below the 32-bit wrap, so it would show a result cut or treated as
  // signed.
  auto previous = platform::SetTickSource([]() -> DWORD { return 0xFFFFFFF0u; });
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  platform::SetTickSource(previous);

  platform::SetLocalTimeSource([](SYSTEMTIME* t) { *t = SYSTEMTIME{2026, 12, 4, 17, 5, 6, 7, 8}; });
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2026);
  EXPECT_EQ(t.wMilliseconds, 8);
  platform::SetLocalTimeSource(nullptr);
  GetLocalTime(&t);
  EXPECT_GE(t.wYear, 2024);
}
