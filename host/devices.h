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
  std::string host;         // a network device's address, or the device path
  std::string address;      // where the component reaches it: host:port, or the path
};

// The port the component reaches a network scanner's bootstrap on: 9500,
// unless SCANLINK_BOOTSTRAP_PORT names another.
uint16_t BootstrapPort();

// The devices added; with a registry hive that cannot be read, none, and
// `error` names the file and the reason.
std::vector<Device> ListDevices(std::string& error);
std::vector<Device> ListDevices();
// The device added under `name` (its description, session name or path,
// without regard to case), or the first one for an empty name.
std::optional<Device> FindDevice(const std::string& name, std::string& error);
std::optional<Device> FindDevice(const std::string& name);

// Writes a new instance as the installer would: a network device reached at
// `host` (and `port`), or a USB device at `usb_path`. The instance name, or
// nullopt with a reason.
std::optional<std::string> AddDevice(const std::string& name, const std::string& host, uint16_t port,
                                     const std::string& usb_path, std::string& error);
// Deletes the instance of `device`; false with a reason.
bool RemoveDevice(const Device& device, std::string& error);
