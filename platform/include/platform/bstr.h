// BSTR: UTF-16 text preceded by its length in bytes (32 bits, not counting
// the terminating NUL, which is always present). The pointer names the first
// character; the text may hold NULs of its own.
#pragma once
#include "platform/win_types.h"

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;

extern "C" {
// Null for a null source or when out of memory.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters copied from `text`, or zeros when `text` is null; null
// when the byte length would not fit the prefix or memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Both answer 0 for a null BSTR.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
void SysFreeString(BSTR text);
}
