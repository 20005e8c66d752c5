// Fixed-width stand-ins for the Windows base types the component was written
// against. The C++ type `long` never appears in a record or a signature.
#pragma once
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using USHORT = uint16_t;
using LONG = int32_t;
using HRESULT = int32_t;
using BOOL = int32_t;
using WCHAR = char16_t;
using LPCSTR = const char*;
using LPSTR = char*;
using HANDLE = void*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
