// The registry: hives HKLM, HKCU and HKCR kept as REGEDIT4 text files
// (HKLM.reg, HKCU.reg, HKCR.reg) in $SCANLINK_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/scanlink/registry, else ~/.config/scanlink/registry. The
// folder is looked up again at every open of a predefined key. Names compare
// without case and keep their case. Results are Win32 error numbers.
#pragma once
#include "platform/win_error.h"
#include "platform/win_types.h"

#include <cstdint>
#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// As on Windows, the predefined keys are fixed handle values.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(uintptr_t{0x80000000u}))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(uintptr_t{0x80000001u}))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(uintptr_t{0x80000002u}))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// A null or empty value name is the key's default value ("@" in the file).
// Each call needs the access Windows asks for on `key`: querying
// KEY_QUERY_VALUE, setting and deleting values KEY_SET_VALUE, enumerating
// KEY_ENUMERATE_SUB_KEYS, creating KEY_CREATE_SUB_KEY, and RegDeleteTreeA
// DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE. A hive whose file or
// folder has no write permission bits answers ERROR_ACCESS_DENIED to every
// change, for root too.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                     void* security_attributes, PHKEY result, DWORD* disposition);
// Sizes are in bytes; a string's size counts its NUL, and a string value
// always comes back NUL-terminated. A short buffer answers ERROR_MORE_DATA
// with the size needed; null `data` answers the size.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* data_size);
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size);
// Subkeys in name order, ignoring case. `name_size` is in characters with the
// NUL; on success it becomes the name's length without it.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD* reserved, LPSTR key_class,
                   DWORD* class_size, void* last_write_time);
LONG RegDeleteValueA(HKEY key, LPCSTR value_name);
// Deletes `sub_key` with everything below it; with no `sub_key`, the values
// and subkeys of `key` itself.
LONG RegDeleteTreeA(HKEY key, LPCSTR sub_key);
LONG RegCloseKey(HKEY key);

namespace platform {
// The file that holds a predefined key's hive, in the folder the environment
// names now, so that a host can say which file it could not read; empty for
// any other key or when no folder is named.
std::string RegistryHiveFile(HKEY key);
}  // namespace platform
