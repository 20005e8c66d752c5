// The scanners the driver's installer registered: the instances under the
// imaging device class key, each with its "DeviceData".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Device {
  std::string instance;     // "0000", "0001", ...
  std::string name;         // what the host opens a session on
  std::string description;  // "DriverDesc"
  uint32_t io_type = 1;     // 5 for a network device
  std::string address;      // host:port or the device path, for the listing
};

std::vector<Device> ListDevices();
// The device added under `name` (its description, session name or path,
// without regard to case), or the first one for an empty name.
std::optional<Device> FindDevice(const std::string& name);

// Writes a new instance as the installer would: a network device reached at
// `host` (and `port`), or a USB device at `usb_path`. The instance name, or
// nullopt with a reason.
std::optional<std::string> AddDevice(const std::string& name, const std::string& host, uint16_t port,
                                     const std::string& usb_path, std::string& error);
