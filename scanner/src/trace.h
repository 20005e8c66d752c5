// The per-call trace: every COM method and every scanner-lock operation opens
// one on its stack. It logs the entry when built and the exit, with the
// recorded result and the device error code read through the caller's
// pointer, when destroyed.
#pragma once
#include "platform/com.h"

#include <cstdint>

class CHRESULT {
 public:
  CHRESULT(const char* name, uint32_t session, const uint32_t* error_code, uint32_t level);
  virtual ~CHRESULT();
  CHRESULT(const CHRESULT&) = delete;
  CHRESULT& operator=(const CHRESULT&) = delete;

  void SetResult(HRESULT result) { result_ = result; }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_ = S_OK;
  const char* name_;
  uint32_t session_;
  const uint32_t* error_code_;
  uint32_t level_;
};
