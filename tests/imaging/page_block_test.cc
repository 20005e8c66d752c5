// The block a job's owner keeps for its pages: lent one page at a time, the
// same memory while the size allows, given back to the system on release.
#include <gtest/gtest.h>

#include "imaging/page_block.h"

namespace {

TEST(PageBlock, LendsTheSameMemoryWhileTheSizeAllowsAndOnlyOnceAtATime) {
  IpPageBlock block;
  EXPECT_EQ(block.capacity(), 0u);
  BYTE* first = block.Lend(100);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(block.lent());
  EXPECT_EQ(block.Lend(10), nullptr);  // out on loan
  const BYTE elsewhere = 0;
  block.GiveBack(&elsewhere);  // not the loan: it stays out
  EXPECT_TRUE(block.lent());
  block.GiveBack(first);
  EXPECT_FALSE(block.lent());

  BYTE* smaller = block.Lend(60);
  EXPECT_EQ(smaller, first);
  EXPECT_EQ(block.capacity(), 100u);
  block.GiveBack(smaller);

  BYTE* larger = block.Lend(1000);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(block.capacity(), 1000u);
  larger[999] = 7;  // the whole size is there
  block.GiveBack(larger);
}

TEST(PageBlock, ReleaseGivesTheMemoryBackNowOrWhenTheLoanEnds) {
  struct Row {
    const char* name;
    bool lent_at_release;
  };
  for (const Row& row : {Row{"idle", false}, Row{"lent", true}}) {
    SCOPED_TRACE(row.name);
    IpPageBlock block;
    BYTE* loan = block.Lend(4096);
    ASSERT_NE(loan, nullptr);
    if (!row.lent_at_release) block.GiveBack(loan);
    block.Release();
    EXPECT_EQ(block.capacity(), row.lent_at_release ? 4096u : 0u);
    if (row.lent_at_release) {
      loan[4095] = 1;  // still the borrower's until it gives it back
      block.GiveBack(loan);
    }
    EXPECT_EQ(block.capacity(), 0u);
    EXPECT_FALSE(block.lent());
    // A later page is lent a block afresh.
    BYTE* next = block.Lend(16);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(block.capacity(), 16u);
    block.GiveBack(next);
  }
}

}  // namespace
