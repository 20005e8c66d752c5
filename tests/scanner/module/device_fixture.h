// A scanner object reached through the exports with the simulated scanner
// behind it, as a host meets a real one: a network scanner registered in
// this process's registry on loopback, or a USB scanner at the simulator's
// socket. Tests open and lock it through IScanner and reach the other
// interfaces with QueryInterface.
#pragma once
#include "loaded_module.h"
#include "test_folders.h"

#include "sim/device_variants.h"
#include "sim/scanner.h"

#include "platform/registry.h"

#include <cstdlib>
#include <memory>
#include <string>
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

// Registers a USB scanner at `device_path` as instance 0000.
inline void RegisterUsbScanner(const std::string& device_path) {
  const std::string instance = std::string(kImagingClassKey) + "\\0000";
  const DWORD usb = kUsbIo;
  SetMachineText(instance, "CreateFileName", device_path);
  SetMachineValue(instance + "\\DeviceData", "FennoIOType", REG_DWORD, &usb, sizeof usb);
}

// Registers the network scanner kNetworkScanner at 127.0.0.1 (the bootstrap
// port comes from SCANLINK_BOOTSTRAP_PORT) in this process's machine hive.
inline void RegisterNetworkScanner() {
  const std::string instance = std::string(kImagingClassKey) + "\\0000";
  const std::string data = instance + "\\DeviceData";
  const DWORD network = kNetworkIo;
  SetMachineText(instance, "CreateFileName", "unused");
  SetMachineValue(data, "FennoIOType", REG_DWORD, &network, sizeof network);
  SetMachineText(data, "NetworkDeviceID", "net-scanner");
  SetMachineText(data, "ModelString", "ScanSim");
  SetMachineText(data, "StaticIP", "127.0.0.1");
  SetMachineText(data, "PortNumber", "9500");
}

class ModuleDeviceTest : public ModuleTest {
 protected:
  void TearDown() override {
    CloseDevice();
    for (IUnknown* itf : interfaces_) itf->Release();
    interfaces_.clear();
    if (scanner_ != nullptr) scanner_->Release();
    scanner_ = nullptr;
    sim_.reset();
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
  }

  // Starts the simulated scanner as `device`, a network or a USB scanner,
  // and makes the scanner object (which reads the log settings then).
  void StartDevice(const sim::DeviceProfile& device, uint32_t io_type = kNetworkIo) {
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
      RegisterUsbScanner(path);
      name_.assign(path.begin(), path.end());
    } else {
      setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(sim_->bootstrap_port()).c_str(), 1);
      RegisterNetworkScanner();
      name_ = kNetworkScanner;
    }
    scanner_ = module_.Create<IScanner>(IID_IScanner);
    ASSERT_NE(scanner_, nullptr);
  }

  // Opens and locks the device started last; its handle, 0 on failure.
  uint32_t OpenLocked() {
    uint32_t error = 0;
    EXPECT_EQ(scanner_->OpenScannerSession(name_.data(), io_type_, &handle_, &error), S_OK);
    if (scanner_->LockScanner(handle_, 0, 5000, &error) != S_OK) {
      ADD_FAILURE() << "LockScanner: TERR " << error;
      return 0;
    }
    return handle_;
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

  IScanner* scanner_ = nullptr;
  std::unique_ptr<sim::Scanner> sim_;
  std::u16string name_;
  uint32_t io_type_ = kNetworkIo;
  uint32_t handle_ = 0;
  std::vector<IUnknown*> interfaces_;
};
