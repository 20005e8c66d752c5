// -A: what the scanner offers, source by source, on scanhost's own output.
#pragma once
#include "devices.h"
#include "module.h"
#include "options.h"

// 0 when the listing was written; 1 after saying why not.
int RunCapabilities(Module& module, const Options& options, const Device& device);
