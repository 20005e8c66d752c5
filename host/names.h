// Names for what scanhost prints: every HRESULT (Win32-derived ones as
// HRESULT_FROM_WIN32(ERROR_...)) and every device error code.
#pragma once
#include <cstdint>
#include <string>

std::string HresultName(uint32_t result);
std::string TerrName(uint32_t code);
