// The main job: open a session on the device, lock it, check the options
// against what the chosen source offers, scan one page or a feeder batch
// and write each page to its file.
#pragma once
#include "devices.h"
#include "module.h"
#include "options.h"

#include <optional>

// The device -d names (or the first); nullopt after saying why, with the
// status to end with.
std::optional<Device> ResolveDevice(const Options& options, int& status);
// Whether the first page's file can be written, asked before the library
// loads; false after saying why.
bool OutputWritable(const Options& options);
// 0 when every page was written; 1 when something failed, 2 when the source
// does not offer what the options ask; each failure said in one sentence.
// An interrupt stops the scan (the caller says so).
int RunScan(Module& module, const Options& options, const Device& device);
