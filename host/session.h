// A locked session on one scanner, through the component's exports only;
// unlocked, closed and released on the way out. Every call is traced with -v.
#pragma once
#include "devices.h"
#include "module.h"

#include "scanlink/interfaces.h"

#include <cstdint>
#include <cstdio>

// A call's two results.
struct CallResult {
  HRESULT result = S_OK;
  uint32_t error = 0;
  bool ok() const { return SUCCEEDED(result); }
};

class Session {
 public:
  // `trace` null: no call trace.
  Session(std::FILE* trace, const Device& device) : trace_(trace), device_(device) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Makes the scanner object, opens a session and locks the scanner; false
  // after saying why.
  bool Open(Module& module);

  // Runs one call that takes the handle and the error code, and traces it.
  template <class Call>
  CallResult Do(const char* name, Call call) {
    CallResult r;
    r.result = call(handle_, &r.error);
    Report(name, r);
    return r;
  }
  // One read of page data, traced only when it ends the page or fails: a
  // page is many reads.
  CallResult Read(uint8_t* buffer, uint32_t size, uint32_t* got);

  IScanner* scanner() const { return scanner_; }
  ICompression* compression() const { return compression_; }
  IADF2* adf() const { return adf_; }
  IXPA* xpa() const { return xpa_; }
  const Device& device() const { return device_; }
  std::FILE* trace() const { return trace_; }

 private:
  void Report(const char* name, const CallResult& r) const;

  std::FILE* const trace_;
  const Device device_;
  IScanner* scanner_ = nullptr;
  ICompression* compression_ = nullptr;
  IADF2* adf_ = nullptr;
  IXPA* xpa_ = nullptr;
  uint32_t handle_ = 0;
  bool locked_ = false;
};
