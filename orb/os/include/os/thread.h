// Threads of the broker. A TVM_Thread handle shares a thread record with the
// running thread; the record lives until both have let go of it, so a handle
// can be joined (any number of times) or released before or after the thread
// ends.
#pragma once
#include "os/status.h"

using TVM_ThreadFunction = int32_t (*)(void* argument);

class TVM_Thread {
 public:
  TVM_Thread() = default;
  ~TVM_Thread() { release(); }
  TVM_Thread(TVM_Thread&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  TVM_Thread& operator=(TVM_Thread&& other) noexcept;
  TVM_Thread(const TVM_Thread&) = delete;
  TVM_Thread& operator=(const TVM_Thread&) = delete;

  // Runs function(argument) on a new thread at normal priority; its result is
  // the exit code. A handle that held a thread lets go of it first.
  // QZ_OK, or QZ_FAILED when no thread could be made.
  qzStatus start(TVM_ThreadFunction function, void* argument);
  // Waits for the thread to end and gives its exit code (when exit_code is
  // not null). A handle without a thread returns at once. Always QZ_OK.
  qzStatus join(int32_t* exit_code);
  // Drops this handle's share of the record; the handle is empty afterwards.
  void release();
  bool is_null() const { return record_ == nullptr; }

  struct Record;

 private:
  Record* record_ = nullptr;
};

// Starts entry(argument) on a new detached thread. The priority, clamped to
// -2..2 (lowest to highest), moves the thread's nice value by 5 a step from
// the caller's. QZ_OK; QZ_FAILED when no thread could be made;
// QZ_PRIORITY_NOT_SET when the thread runs but its priority could not be set.
qzStatus qzOSThreadCreate(int32_t priority, void (*entry)(void* argument), void* argument);

// Sleeps the calling thread. A negative (or not-a-number) delay returns
// 0xFFFFFFFF at once; otherwise 0 after the delay.
uint32_t qzOSThreadDelay(double seconds);
