// What the COM methods keep per device between calls. Every thread of a
// process holding a PROCESS lock may call on one session at once, so the
// state is private and is read and written in groups, each whole, under one
// lock that nothing waits under.
#pragma once
#include "scanlink/records.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class SessionState {
 public:
  static constexpr size_t kGammaEntries = 256;

  // The capability records as the methods last kept them.
  struct Capabilities {
    SCANNER_CAPABILITIES ScanCaps{};
    ADF_CAPABILITIES ADFCaps{};
    ADF2_CAPABILITIES ADF2Caps{};
    ADF3_CAPABILITIES ADF3Caps{};
    XPA_CAPABILITIES XPACaps{};
    XPA3_CAPABILITIES XPA3Caps{};
    COMPRESSION_CAPABILITIES CompressionCaps{};
    CONTROL_PANEL_CAPABILITIES ControlPanelCaps{};
    SPF_CAPABILITIES SPFCaps{};
  };

  // The device as the first open found it.
  struct DeviceIdentity {
    uint32_t dwDevIOType = 0;  // 1, 4 or 5 (network)
    std::string IODevName;     // the device address
    std::string InstanceKey;   // the device's instance in the imaging class key
  };

  SessionState() = default;
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  Capabilities Caps() const;
  template <typename Record>
  Record Caps(Record Capabilities::*record) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return caps_.*record;
  }
  template <typename Record>
  void SetCaps(Record Capabilities::*record, const Record& value) {
    std::lock_guard<std::mutex> hold(mutex_);
    caps_.*record = value;
  }

  void SetGammaTable(const uint8_t (&table)[kGammaEntries]);
  BUFFER_INFO BufferInfo() const;
  void SetBufferInfo(const BUFFER_INFO& info);

  // The user-ready-to-scan state of a device that is not a network device.
  uint32_t UrsState() const;
  void SetUrsState(uint32_t state);
  // A feed or an eject asked for (no paper moves); answers the flag as set.
  uint32_t NoteFeedPaper();
  uint32_t NoteEjectPaper();

  DeviceIdentity Identity() const;
  uint32_t IOType() const;
  std::string InstanceKey() const;
  void SetIdentity(DeviceIdentity identity);
  // At the last close: no later lock connects to the address.
  void ForgetAddress();

 private:
  mutable std::mutex mutex_;
  Capabilities caps_;
  uint8_t gamma_table_[kGammaEntries]{};
  BUFFER_INFO buffer_info_{};
  uint32_t urs_state_ = 0;
  uint32_t delayed_feed_paper_ = 0;
  uint32_t delayed_eject_paper_ = 0;
  DeviceIdentity identity_;
};
