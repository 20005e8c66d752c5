// The main job: open a session on the device, lock it, set the scan up,
// scan one page or a feeder batch and write each page to a file.
#pragma once
#include "devices.h"
#include "module.h"
#include "options.h"

#include <optional>
#include <string>

// The device -d names (or the first), or nullopt after saying so on one line.
std::optional<Device> ResolveDevice(const Options& options);
// 0 when every page was written; 1 when a call failed.
int RunScan(Module& module, const Options& options, const Device& device);
// -A: the device's capabilities.
int RunCapabilities(Module& module, const Device& device);
// The old session probe: open and close a session on NAME.
int RunSession(Module& module, const std::string& name, uint32_t io_type);
