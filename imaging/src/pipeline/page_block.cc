/*
 * Lends out one reusable block at a time: Lend enlarges it when too small, GiveBack ends the loan,
 * and a Release made during a loan is put off until then.
 */
#include "imaging/page_block.h"

#include <algorithm>
#include <new>

BYTE* IpPageBlock::Lend(size_t bytes) {
  if (lent_) return nullptr;
  bytes = std::max<size_t>(bytes, 1);
  if (capacity_ < bytes) {
    // The old block goes first: two pages' worth at once may not fit.
    block_.reset();
    // Cleared now so that a failed allocation leaves the capacity matching the empty block.
    capacity_ = 0;
    block_.reset(new (std::nothrow) BYTE[bytes]);
    if (!block_) return nullptr;
    capacity_ = bytes;
  }
  lent_ = true;
  release_on_return_ = false;
  return block_.get();
}

void IpPageBlock::GiveBack(const BYTE* octets) {
  if (!lent_ || octets != block_.get()) return;
  lent_ = false;
  if (release_on_return_) Release();
}

void IpPageBlock::Release() {
  if (lent_) {
    release_on_return_ = true;
    return;
  }
  release_on_return_ = false;
  block_.reset();
  capacity_ = 0;
}
