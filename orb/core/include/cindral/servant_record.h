// Servants in this process and the record through which calls reach them.
// Every collocated call runs inside a CallGuard that counts it in one of
// four counters, so that a servant whose deactivation is pending is deleted
// by the last call that leaves it, never under a running call.
#pragma once
#include "cindral/type_ref.h"

#include <atomic>
#include <cstdint>

class _Cindral_ServerRequest;

class _Cindral_Servant {
 public:
  virtual ~_Cindral_Servant() = default;

  // 1 when the servant supports the interface.
  virtual int32_t _is_a(const _Cindral_TypeRef& interface) = 0;
  // The servant's own interface type (an object-reference type).
  virtual _Cindral_TypeRef _type() const = 0;

  // Asked before a call that came through a transport is served: a value
  // of the servant's own, kept with the call. It may hand the call to the
  // servant of another record (request.redirect).
  virtual int64_t _begin_call(_Cindral_ServerRequest& request);
  // Serves a call that came through a transport: reads the arguments
  // (request.read_arguments), performs the operation and records a failure
  // in request.call_info(); it may send the reply itself. A servant that
  // serves no calls records BadOperation.
  virtual void _dispatch(_Cindral_ServerRequest& request);

  // A number of its own from a process-wide counter, given on first use (the first is 1).
  int32_t serial();

 protected:
  _Cindral_Servant() = default;

 private:
  std::atomic<int32_t> serial_{0};
};

class _Cindral_ServantRecord {
 public:
  // Holds `servant`; no references yet.
  explicit _Cindral_ServantRecord(_Cindral_Servant* servant) : servant_(servant) {}
  _Cindral_ServantRecord(const _Cindral_ServantRecord&) = delete;
  _Cindral_ServantRecord& operator=(const _Cindral_ServantRecord&) = delete;

  // Index 0-3 of the counter a call at `address` uses.
  static uint32_t select_counter(const void* address);

  // A token 1-4 for an admitted call; 0 when there is no servant or its
  // deactivation is pending.
  int32_t enter_call();
  // Leaves the call of the token (0 leaves none); deletes a servant whose
  // deactivation is pending once no call is left in it.
  void leave_call(int32_t token);

  void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
  // The last release deletes a servant pending deactivation, then the record.
  void release();
  int32_t references() const { return count_.load(std::memory_order_relaxed); }

  _Cindral_Servant* servant() const { return servant_.load(std::memory_order_acquire); }
  bool pending_deactivation() const { return pending_.load(std::memory_order_acquire) != 0; }
  // Asks for the servant's deletion by the last call to leave it (or the
  // last release of the record); no new call is admitted from now on.
  void request_deactivation() { pending_.store(1); }
  int32_t calls(uint32_t counter) const { return counter < 4 ? counters_[counter].load() : 0; }

  class CallGuard {
   public:
    // Takes a reference on the record and enters a call.
    explicit CallGuard(_Cindral_ServantRecord& record);
    // Leaves the call, then lets go of the record.
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    int32_t token() const { return token_; }
    _Cindral_ServantRecord& record() const { return record_; }

   private:
    _Cindral_ServantRecord& record_;
    int32_t token_;
  };

 private:
  ~_Cindral_ServantRecord() = default;
  void delete_when_idle();

  std::atomic<_Cindral_Servant*> servant_;
  std::atomic<int16_t> pending_{0};
  std::atomic<int32_t> counters_[4] = {};
  std::atomic<int32_t> count_{0};
};
