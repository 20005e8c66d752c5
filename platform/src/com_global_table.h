// The process's one global interface table, as a built-in class.
#pragma once
#include "platform/com.h"

namespace platform {
// QueryInterface on the table: what CoCreateInstance answers for
// CLSID_StdGlobalInterfaceTable.
HRESULT QueryGlobalInterfaceTable(REFIID riid, void** ppv);
}  // namespace platform
