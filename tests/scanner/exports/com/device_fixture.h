// A scanner object reached through the exports with the simulated scanner
// behind it, as a host meets a real one: a network scanner registered in
// this process's registry on loopback the way an installer would, or a USB
// scanner at the simulator's socket. Tests open and lock it through IScanner
// and reach the other interfaces with QueryInterface; tests that check what
// the component logs capture its debugger output.
#pragma once
#include "loaded_module.h"
#include "log_registry.h"
#include "test_folders.h"

#include "sim/device_variants.h"
#include "sim/scan_constants.h"
#include "sim/scanner.h"

#include "platform/debug_output.h"
#include "platform/registry.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kUsbIo = 1;
constexpr uint32_t kNetworkIo = 5;

// The imaging class key (under HKEY_LOCAL_MACHINE) where the driver's installer registers a scanner.
inline constexpr char kImagingClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr char16_t kNetworkScanner[] = u"net-scanner";

// One value of the machine hive.
inline void SetMachineValue(const std::string& path, const char* name, DWORD type, const void* data, size_t size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void SetMachineText(const std::string& path, const char* name, const std::string& value) {
  SetMachineValue(path, name, REG_SZ, value.c_str(), value.size() + 1);
}

inline void SetMachineDword(const std::string& path, const char* name, DWORD value) {
  SetMachineValue(path, name, REG_DWORD, &value, sizeof value);
}

// Registers instance 0000 for `io_type`, with the driver switch MaskADF: a
// USB scanner at `device_path`, or the network scanner kNetworkScanner at
// 127.0.0.1 (the bootstrap port comes from SCANLINK_BOOTSTRAP_PORT).
inline void RegisterScanner(uint32_t io_type, const std::string& device_path, uint32_t mask_adf) {
  const std::string instance = std::string(kImagingClassKey) + "\\0000";
  const std::string data = instance + "\\DeviceData";
  SetMachineDword(data, "FennoIOType", io_type);
  SetMachineDword(data, "MaskADF", mask_adf);
  if (io_type == kUsbIo) {
    SetMachineText(instance, "CreateFileName", device_path);
    return;
  }
  SetMachineText(instance, "CreateFileName", "unused");
  SetMachineText(data, "NetworkDeviceID", "net-scanner");
  SetMachineText(data, "ModelString", "ScanSim");
  SetMachineText(data, "StaticIP", "127.0.0.1");
  SetMachineText(data, "PortNumber", "9500");
}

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

class ModuleDeviceTest : public ModuleTest {
 protected:
  // Also ends a device within a test, so that the next can start.
  void TearDown() override {
    CloseDevice();
    for (IUnknown* itf : interfaces_) itf->Release();
    interfaces_.clear();
    if (scanner_ != nullptr) scanner_->Release();
    scanner_ = nullptr;
    sim_.reset();
    platform::SetDebugOutputHook({});
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kImagingClassKey) + "\\0000").c_str());
    DeleteLogKey();
  }

  // Starts the simulated scanner as `device`, a network or a USB scanner
  // whose driver switches include `mask_adf`, and makes the scanner object
  // (which reads the log settings then).
  void StartDevice(const sim::DeviceProfile& device, uint32_t io_type = kNetworkIo, uint32_t mask_adf = 0) {
    sim::Config config;
    config.device = device;
    config.usb = io_type == kUsbIo;
    config.read_timeout_ms = 3000;
    sim_ = std::make_unique<sim::Scanner>(config);
    std::string why;
    ASSERT_TRUE(sim_->start(&why)) << why;
    io_type_ = io_type;
    if (config.usb) {
      const std::string path = sim_->usb_path();
      ASSERT_NO_FATAL_FAILURE(RegisterScanner(io_type, path, mask_adf));
      name_.assign(path.begin(), path.end());
    } else {
      setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(sim_->bootstrap_port()).c_str(), 1);
      ASSERT_NO_FATAL_FAILURE(RegisterScanner(io_type, "", mask_adf));
      name_ = kNetworkScanner;
    }
    scanner_ = module_.Create<IScanner>(IID_IScanner);
    ASSERT_NE(scanner_, nullptr);
  }

  // Opens and locks the device started last; its handle, 0 on failure.
  uint32_t OpenLocked() {
    uint32_t error = 0;
    EXPECT_EQ(scanner_->OpenScannerSession(name_.data(), io_type_, &handle_, &error), S_OK);
    if (scanner_->LockScanner(handle_, 0, 5000, &error) != S_OK || error != TERR_NONE) {
      ADD_FAILURE() << "LockScanner: TERR " << error;
      return 0;
    }
    return handle_;
  }

  // A network scanner that logs everything to the captured output, started
  // as `device` with `mask_adf`, and a session on it opened and locked.
  // Check with HasFatalFailure.
  void StartLogged(const sim::DeviceProfile& device, uint32_t mask_adf = 0) {
    WriteLogSettings(0xFFFFFFFFu, 2);
    platform::SetDebugOutputHook([this](std::string_view text) {
      std::lock_guard<std::mutex> hold(log_mutex_);
      log_.append(text);
    });
    ASSERT_NO_FATAL_FAILURE(StartDevice(device, kNetworkIo, mask_adf));
    ASSERT_NE(OpenLocked(), 0u);
  }

  // StartLogged, then the scanner object's `Interface`; null when either failed.
  template <typename Interface>
  Interface* StartLoggedFor(const sim::DeviceProfile& device, REFIID iid, uint32_t mask_adf = 0) {
    StartLogged(device, mask_adf);
    return HasFatalFailure() ? nullptr : Get<Interface>(iid);
  }

  // Gives back every lock level and closes the session.
  void CloseDevice() {
    if (handle_ == 0 || scanner_ == nullptr) return;
    uint32_t error = 0;
    while (scanner_->UnlockScanner(handle_, &error) == S_OK && error == TERR_NONE) {
    }
    scanner_->CloseScannerSession(handle_, &error);
    handle_ = 0;
  }

  // The scanner object's `Interface`, released with the fixture.
  template <typename Interface>
  Interface* Get(REFIID iid) {
    void* itf = nullptr;
    EXPECT_EQ(scanner_->QueryInterface(iid, &itf), S_OK);
    if (itf != nullptr) interfaces_.push_back(static_cast<IUnknown*>(itf));
    return static_cast<Interface*>(itf);
  }

  // A logged device without its flatbed, so that every capability getter
  // asks it again (the scanner record keeps no resolution), and every such
  // fetch fails as a lost connection; its `Interface`, or null.
  template <typename Interface>
  Interface* FailingDevice(sim::DeviceProfile device, REFIID iid) {
    std::erase_if(device.capabilities.inputSources,
                  [](const sim::InputSource2& s) { return s.inputSourceType == sim::kSourcePlaten; });
    StartLogged(device);
    if (HasFatalFailure()) return nullptr;
    sim_->set_faults({{"GetCapabilities", 0, sim::fault::SystemException{"IDL:CORBA/CommunicationFailure:1.0"}}});
    return Get<Interface>(iid);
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

  IScanner* scanner_ = nullptr;
  std::unique_ptr<sim::Scanner> sim_;
  std::u16string name_;
  uint32_t io_type_ = kNetworkIo;
  uint32_t handle_ = 0;

 private:
  std::vector<IUnknown*> interfaces_;
  std::mutex log_mutex_;
  std::string log_;
};
