// A host's view of a scanner with a device behind it: libscanlink.so loaded
// with dlopen, a simulated network scanner on loopback registered in the
// imaging class key the way an installer would, and a session on it opened
// and locked through IScanner. The component's log goes to the debugger
// output, which the fixture captures.
#pragma once
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "loaded_module.h"
#include "log_registry.h"
#include "platform/debug_output.h"
#include "platform/registry.h"
#include "sim/scan_constants.h"
#include "sim/scanner.h"

inline constexpr char kImagingClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// One call of a table of method cases: its result, its device error code and
// the lines it must (and must not) log.
template <typename Interface>
struct MethodRow {
  const char* name;
  std::function<HRESULT(Interface*, uint32_t handle, uint32_t* error)> call;
  HRESULT result;
  uint32_t terr;
  std::vector<std::string> logged;
  std::vector<std::string> not_logged;  // may be left out
};

class SimDeviceTest : public ModuleTest {
 protected:
  void TearDown() override {
    if (scanner_ != nullptr) {
      uint32_t error = 0;
      if (handle_ != 0) {
        scanner_->UnlockScanner(handle_, &error);
        scanner_->CloseScannerSession(handle_, &error);
      }
      scanner_->Release();
      scanner_ = nullptr;
    }
    sim_.reset();
    platform::SetDebugOutputHook({});
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kImagingClassKey) + "\\0000").c_str());
    DeleteLogKey();
  }

  // Starts the simulated scanner with `device`, registers it as a network
  // scanner whose driver switches include `mask_adf`, and opens and locks a
  // session on it through a new scanner object. Check with HasFatalFailure.
  void StartDevice(sim::DeviceProfile device, uint32_t mask_adf = 0) {
    sim::Config config;
    config.device = std::move(device);
    config.read_timeout_ms = 3000;
    sim_ = std::make_unique<sim::Scanner>(config);
    ASSERT_TRUE(sim_->start());
    setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(sim_->bootstrap_port()).c_str(), 1);
    RegisterDevice(mask_adf);
    WriteLogSettings(0xFFFFFFFFu, 2);
    platform::SetDebugOutputHook([this](std::string_view text) {
      std::lock_guard<std::mutex> hold(log_mutex_);
      log_.append(text);
    });

    scanner_ = module_.Create<IScanner>(IID_IScanner);
    ASSERT_NE(scanner_, nullptr);
    uint32_t error = 99;
    ASSERT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(kDeviceName), 5, &handle_, &error), S_OK);
    ASSERT_EQ(scanner_->LockScanner(handle_, 0, 0, &error), S_OK);
    ASSERT_EQ(error, 0u);
  }

  // A device without its flatbed, so that every capability getter asks it
  // again (the scanner record keeps no resolution), and every such fetch
  // fails as a lost connection; its `Interface`, or null.
  template <typename Interface>
  Interface* FailingDevice(sim::DeviceProfile device, REFIID iid) {
    std::erase_if(device.capabilities.inputSources,
                  [](const sim::InputSource2& s) { return s.inputSourceType == sim::kSourcePlaten; });
    StartDevice(std::move(device));
    if (HasFatalFailure()) return nullptr;
    sim_->set_faults({{"GetCapabilities", 0, sim::fault::SystemException{"IDL:CORBA/CommunicationFailure:1.0"}}});
    return As<Interface>(iid);
  }

  // Another interface of the same scanner object, released with the fixture.
  template <typename Interface>
  Interface* As(REFIID iid) {
    Interface* other = nullptr;
    EXPECT_EQ(scanner_->QueryInterface(iid, reinterpret_cast<void**>(&other)), S_OK);
    if (other != nullptr) other->Release();  // the object holds it alive
    return other;
  }

  // The log written since the last call.
  std::string TakeLog() {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return std::exchange(log_, std::string());
  }

  // Calls each row on the locked session and checks what it answers and logs.
  template <typename Interface>
  void Walk(Interface* object, const std::vector<MethodRow<Interface>>& rows) {
    for (const MethodRow<Interface>& row : rows) {
      SCOPED_TRACE(row.name);
      TakeLog();
      uint32_t error = 99;
      EXPECT_EQ(row.call(object, handle_, &error), row.result);
      EXPECT_EQ(error, row.terr);
      const std::string log = TakeLog();
      for (const std::string& line : row.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
      for (const std::string& line : row.not_logged) EXPECT_EQ(log.find(line), std::string::npos) << line;
    }
  }

  // With a handle that names no session, and then without the lock, every
  // row is refused before the device is asked anything.
  template <typename Interface>
  void ExpectRefusedWithoutSessionOrLock(Interface* object, const std::vector<MethodRow<Interface>>& rows) {
    const size_t asked = sim_->requests().size();
    for (const MethodRow<Interface>& row : rows) {
      SCOPED_TRACE(row.name);
      uint32_t error = 0;
      EXPECT_EQ(row.call(object, 0, &error), E_FAIL);
      EXPECT_EQ(error, TERR_INVALID_SESSION);
    }
    uint32_t error = 0;
    ASSERT_EQ(scanner_->UnlockScanner(handle_, &error), S_OK);
    for (const MethodRow<Interface>& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(row.call(object, handle_, &error), E_FAIL);
      EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);
    }
    EXPECT_EQ(sim_->requests().size(), asked);
    ASSERT_EQ(scanner_->LockScanner(handle_, 0, 0, &error), S_OK);
  }

  // The scan-service operations the device was asked for so far.
  size_t Requests(const std::string& operation) const {
    size_t count = 0;
    for (const sim::RecordedRequest& request : sim_->requests()) count += request.operation == operation;
    return count;
  }

  static constexpr char16_t kDeviceName[] = u"sim-network-scanner";

  std::unique_ptr<sim::Scanner> sim_;
  IScanner* scanner_ = nullptr;
  uint32_t handle_ = 0;

 private:
  static void SetString(HKEY key, const char* name, const std::string& text) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  }
  static void SetDword(HKEY key, const char* name, uint32_t value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

  void RegisterDevice(uint32_t mask_adf) {
    const std::string instance = std::string(kImagingClassKey) + "\\0000";
    HKEY key = nullptr, data = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, instance.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    SetString(key, "CreateFileName", "unused");
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (instance + "\\DeviceData").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &data, nullptr),
              ERROR_SUCCESS);
    SetDword(data, "FennoIOType", 5);
    SetString(data, "NetworkDeviceID", "sim-network-scanner");
    SetString(data, "StaticIP", "127.0.0.1");
    SetString(data, "PortNumber", "9500");
    SetDword(data, "MaskADF", mask_adf);
    RegCloseKey(data);
  }

  std::mutex log_mutex_;
  std::string log_;
};
