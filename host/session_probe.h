// The session probe (scanhost session NAME IOTYPE): open and close a session
// on NAME and show every result, on scanhost's own output.
#pragma once
#include "module.h"

#include <cstdint>
#include <string>

int RunSession(Module& module, const std::string& name, uint32_t io_type);
