// The call trace of -v: one line per COM call, its HRESULT and device error
// code, each as number and name. A null `to` prints nothing.
#pragma once
#include "platform/com.h"

#include <cstdint>
#include <cstdio>

bool Report(std::FILE* to, const char* call, HRESULT result);
bool Report(std::FILE* to, const char* call, HRESULT result, uint32_t error);
