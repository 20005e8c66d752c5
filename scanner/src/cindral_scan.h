// The device client: the session's connection to one scanner, present while
// the session's scanner lock is held. Only its teardown is needed so far.
#pragma once
#include <cstdint>

using CINDRAL_STATUS = uint32_t;
constexpr CINDRAL_STATUS CINDRAL_SUCCESS = 0;

class CindralScan {
 public:
  CindralScan() = default;
  virtual ~CindralScan() = default;
  CindralScan(const CindralScan&) = delete;
  CindralScan& operator=(const CindralScan&) = delete;

  virtual CINDRAL_STATUS Disconnect() { return CINDRAL_SUCCESS; }
};
