// What a person reads when something fails: one "scanhost: " sentence on
// standard error that names the cause and the value.
#pragma once
#include "platform/com.h"

#include <cstdint>
#include <string>

void Say(const std::string& sentence);
// Why a call failed, in words, from its HRESULT and device error code.
std::string Reason(HRESULT result, uint32_t error);
