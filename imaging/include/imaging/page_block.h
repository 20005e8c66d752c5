// A block of memory that the owner of a job's pages keeps from one page to
// the next and lends to the transform that holds a whole page (the mirror,
// turning a page over), so that a large page is not faulted in afresh every
// page. The owner gives it back when its pages end; it outlives every
// pipeline it lends to. One loan at a time, from the transform's traits to
// its close; one thread at a time.
#pragma once
#include <cstddef>
#include <memory>

#include "platform/win_types.h"

class IpPageBlock {
 public:
  IpPageBlock() = default;
  IpPageBlock(const IpPageBlock&) = delete;
  IpPageBlock& operator=(const IpPageBlock&) = delete;

  // At least `bytes` octets: the block kept when it is large enough (holding
  // whatever the last page left in it), else a new one in its place. Null
  // while lent, or without memory.
  BYTE* Lend(size_t bytes);
  // Ends the loan of what Lend answered.
  void GiveBack(const BYTE* octets);
  // Gives the memory back to the system: now, or as the loan ends.
  void Release();

  size_t capacity() const { return capacity_; }
  bool lent() const { return lent_; }

 private:
  std::unique_ptr<BYTE[]> block_;
  size_t capacity_ = 0;
  bool lent_ = false;
  bool release_on_return_ = false;
};
