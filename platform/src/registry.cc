// The registry functions: handles name a hive and a key path in it; every
// call finds the key again in the hive as it is on disk now.
#include "platform/registry.h"

#include "platform/reg_text.h"
#include "registry_store.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace reg = platform::reg;
namespace store = platform::regstore;
using store::Root;

namespace {

// What a handle stands for: a place, not a pointer into a hive. A later call can so notice that
// the key was deleted, and the folder stays the one found when the predefined key was resolved.
struct OpenKey {
  Root root = Root::LocalMachine;
  std::string folder;
  std::vector<std::string> path;  // key names below the root
  REGSAM access = 0;
};

struct Predefined {
  uintptr_t handle;
  Root root;
};
// HandleTable::Add uses the first and last entries as the bounds of the reserved range, so keep
// these in ascending order.
constexpr Predefined kPredefined[] = {
    {0x80000000u, Root::ClassesRoot},
    {0x80000001u, Root::CurrentUser},
    {0x80000002u, Root::LocalMachine},
};

// Open keys by handle number. Numbers count up and are never reused, so a
// closed handle stays invalid.
class HandleTable {
 public:
  HKEY Add(OpenKey key) {
    std::lock_guard lock(mutex_);
    next_ += 4;
    // Skips the predefined handles. Steps of 4 from 0x1000 reach 0x80000000 exactly, and the jump
    // to 0x80000002 + 2 = 0x80000004 keeps the numbers multiples of 4.
    if (next_ >= kPredefined[0].handle && next_ <= kPredefined[2].handle) next_ = kPredefined[2].handle + 2;
    keys_.emplace(next_, std::move(key));
    return reinterpret_cast<HKEY>(next_);
  }
  bool Get(uintptr_t handle, OpenKey& key) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(handle);
    if (it == keys_.end()) return false;
    // A copy, so the caller can go on without the mutex even if another thread closes the handle.
    key = it->second;
    return true;
  }
  bool Remove(uintptr_t handle) {
    std::lock_guard lock(mutex_);
    return keys_.erase(handle) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uintptr_t, OpenKey> keys_;
  uintptr_t next_ = 0x1000;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // never destroyed: unload may still close keys
  return *table;
}

// A predefined key is looked up in the folder the environment names now.
LONG Resolve(HKEY key, OpenKey& out) {
  const auto handle = reinterpret_cast<uintptr_t>(key);
  for (const Predefined& p : kPredefined) {
    if (p.handle == handle) {
      out = OpenKey{p.root, store::Folder(), {}, KEY_ALL_ACCESS};
      return ERROR_SUCCESS;
    }
  }
  return Handles().Get(handle, out) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Resolves `key` and checks that it was opened with `needed` access.
LONG ResolveFor(HKEY key, REGSAM needed, OpenKey& out) {
  if (LONG error = Resolve(key, out)) return error;
  return (out.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Appends the names of "a\b\c" to `path`; null or "" appends nothing.
bool AppendPath(LPCSTR sub_key, std::vector<std::string>& path) {
  if (sub_key == nullptr || *sub_key == '\0') return true;
  std::string_view rest(sub_key);
  for (;;) {
    const size_t slash = rest.find('\\');
    const std::string_view name = rest.substr(0, slash);
    // Empty names fail here, so a leading, trailing or doubled backslash is refused. The depth
    // limit counts the names already in `path`. On failure the names before the bad one stay
    // appended, so callers must drop `path`.
    if (!reg::ValidKeyName(name) || path.size() == reg::kMaxDepth) return false;
    path.emplace_back(name);
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

template <typename K>
K* Walk(K* key, const std::vector<std::string>& path, size_t from, size_t to) {
  // With `from` equal to `to` this gives `key` itself, which is how a null or empty sub key names
  // the open key.
  for (size_t i = from; key != nullptr && i < to; ++i) key = key->FindSubkey(path[i]);
  return key;
}

// The key an open handle names, in `root`; null once it has been deleted.
template <typename K>
K* Find(K& root, const OpenKey& open) {
  return Walk(&root, open.path, 0, open.path.size());
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

const char* NameOrDefault(LPCSTR name) { return name == nullptr ? "" : name; }

// Finds the key a handle names in the hive as it is now; `snapshot` keeps
// that hive alive while the caller reads `at`.
LONG ReadKey(HKEY key, REGSAM needed, store::Snapshot& snapshot, const reg::Key*& at) {
  OpenKey open;
  if (LONG error = ResolveFor(key, needed, open)) return error;
  snapshot = store::Read(open.root, open.folder);
  if (snapshot.error != ERROR_SUCCESS) return snapshot.error;
  at = Find(snapshot.hive->root, open);
  return at == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Runs `change` on the key that `open` names, in the hive on disk.
template <typename F>
LONG ModifyKey(const OpenKey& open, F change) {
  return store::Modify(open.root, open.folder, [&](reg::Hive& hive, bool& changed) -> LONG {
    // store::Modify loads the hive afresh, so a pointer from an earlier Read would belong to
    // another object; the key is looked up by name again.
    reg::Key* key = Find(hive.root, open);
    return key == nullptr ? ERROR_KEY_DELETED : change(*key, changed);
  });
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  // Only the handle is checked, not its rights; the access asked for is stored below and checked
  // when the new handle is used.
  if (LONG error = Resolve(key, open)) return error;
  const size_t base = open.path.size();
  if (!AppendPath(sub_key, open.path)) return ERROR_INVALID_PARAMETER;
  const store::Snapshot snapshot = store::Read(open.root, open.folder);
  if (snapshot.error != ERROR_SUCCESS) return snapshot.error;
  // Walks in two parts to tell the cases apart: a missing base means the handle's own key was
  // deleted, a missing rest means the sub key does not exist.
  const reg::Key* at = Walk(&snapshot.hive->root, open.path, 0, base);
  if (at == nullptr) return ERROR_KEY_DELETED;
  if (Walk(at, open.path, base, open.path.size()) == nullptr) return ERROR_FILE_NOT_FOUND;
  open.access = access;
  *result = Handles().Add(std::move(open));
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM access, void*, PHKEY result,
                     DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  if (LONG error = Resolve(key, open)) return error;
  const size_t base = open.path.size();
  if (!AppendPath(sub_key, open.path)) return ERROR_INVALID_PARAMETER;

  DWORD how = REG_OPENED_EXISTING_KEY;
  const store::Snapshot snapshot = store::Read(open.root, open.folder);
  if (snapshot.error != ERROR_SUCCESS) return snapshot.error;
  // An existing key needs neither the create right nor the hive lock. Until it is overwritten
  // below, open.access still holds the rights of the parent handle.
  if (Find(snapshot.hive->root, open) == nullptr) {
    if ((open.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    const LONG error = store::Modify(open.root, open.folder, [&](reg::Hive& hive, bool& changed) -> LONG {
      // The base key may have been deleted between the Read and taking the lock, so it is checked
      // again.
      reg::Key* at = Walk(&hive.root, open.path, 0, base);
      if (at == nullptr) return ERROR_KEY_DELETED;
      for (size_t i = base; i < open.path.size(); ++i) {
        // operator[] inserts an empty pointer for a missing name, so it must be filled before
        // going on. With "a\b" where a exists, only b is made; names already present leave
        // `changed` alone.
        auto& slot = at->subkeys[open.path[i]];
        if (!slot) slot = std::make_unique<reg::Key>(), changed = true;
        at = slot.get();
      }
      return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) return error;
    how = REG_CREATED_NEW_KEY;
  }
  open.access = access;
  *result = Handles().Add(std::move(open));
  if (disposition != nullptr) *disposition = how;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD*, DWORD* type, BYTE* data, DWORD* data_size) {
  if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
  store::Snapshot snapshot;
  const reg::Key* at = nullptr;
  if (LONG error = ReadKey(key, KEY_QUERY_VALUE, snapshot, at)) return error;
  const reg::Value* value = at->FindValue(NameOrDefault(value_name));
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;

  // A string from a file need not end in NUL; callers use it as a C string.
  const bool add_nul = IsStringType(value->type) && (value->data.empty() || value->data.back() != 0);
  // The size reported counts the added NUL: three stored bytes "abc" of type REG_SZ give 4.
  const DWORD size = DWORD(value->data.size() + (add_nul ? 1 : 0));
  if (type != nullptr) *type = value->type;
  if (data == nullptr) {
    if (data_size != nullptr) *data_size = size;
    return ERROR_SUCCESS;
  }
  if (*data_size < size) {
    *data_size = size;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (!value->data.empty()) std::memcpy(data, value->data.data(), value->data.size());
  if (add_nul) data[size - 1] = 0;
  *data_size = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD data_size) {
  const std::string name = NameOrDefault(value_name);
  if (!reg::ValidValueName(name) || (data == nullptr && data_size != 0) || data_size > reg::kMaxValueBytes)
    return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG error = ResolveFor(key, KEY_SET_VALUE, open)) return error;
  std::vector<BYTE> bytes(data, data + data_size);
  if (IsStringType(type) && (bytes.empty() || bytes.back() != 0)) bytes.push_back(0);
  // Checked again because of the added NUL: a string of exactly kMaxValueBytes without one is now
  // a byte too long.
  if (bytes.size() > reg::kMaxValueBytes) return ERROR_INVALID_PARAMETER;

  return ModifyKey(open, [&](reg::Key& at, bool& changed) -> LONG {
    reg::Value* value = at.FindValue(name);
    if (value == nullptr) {
      at.values.push_back({name, type, std::move(bytes)});
      changed = true;
    } else if (value->type != type || value->data != bytes) {
      // The name keeps its first spelling, since FindValue ignores ASCII case. Identical type and
      // data leave `changed` false, and store::Modify then writes no file.
      value->type = type;
      value->data = std::move(bytes);
      changed = true;
    }
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD*, LPSTR key_class, DWORD* class_size,
                   void*) {
  if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
  store::Snapshot snapshot;
  const reg::Key* at = nullptr;
  if (LONG error = ReadKey(key, KEY_ENUMERATE_SUB_KEYS, snapshot, at)) return error;
  // The index counts in the hive as it is for this call, so keys added or deleted between calls
  // can shift the rest.
  if (index >= at->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& found = std::next(at->subkeys.begin(), index)->first;
  // The size passed in includes the NUL, the size passed back does not: "abc" needs 4 and reports
  // 3. When the buffer is too small, *name_size is left as it was.
  if (found.size() + 1 > *name_size) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  *name_size = DWORD(found.size());
  // Classes are not kept (RegCreateKeyExA ignores the one it is given), so an empty one is
  // reported.
  if (key_class != nullptr && class_size != nullptr && *class_size > 0) key_class[0] = '\0';
  if (class_size != nullptr) *class_size = 0;
  return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, LPCSTR value_name) {
  OpenKey open;
  if (LONG error = ResolveFor(key, KEY_SET_VALUE, open)) return error;
  const std::string name = NameOrDefault(value_name);
  return ModifyKey(open, [&](reg::Key& at, bool& changed) -> LONG {
    const reg::Value* value = at.FindValue(name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    at.values.erase(at.values.begin() + (value - at.values.data()));
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteTreeA(HKEY key, LPCSTR sub_key) {
  OpenKey open;
  if (LONG error = ResolveFor(key, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, open)) return error;
  std::vector<std::string> names;
  // AppendPath limits `names` alone, so the depth together with the handle's own path is checked
  // here.
  if (!AppendPath(sub_key, names) || open.path.size() + names.size() > reg::kMaxDepth) return ERROR_INVALID_PARAMETER;
  return ModifyKey(open, [&](reg::Key& at, bool& changed) -> LONG {
    if (names.empty()) {
      // The key stays; what it holds goes, lines kept in it included.
      changed = !at.values.empty() || !at.subkeys.empty() || !at.kept.empty();
      // Only the contents are replaced, so the key object stays in its parent and open handles to
      // it still resolve.
      at = reg::Key{};
      return ERROR_SUCCESS;
    }
    // Stops one short of the last name, because erasing needs the parent's map. `names` is not
    // empty here.
    reg::Key* parent = Walk(&at, names, 0, names.size() - 1);
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
    auto it = parent->subkeys.find(names.back());
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    // Frees the whole subtree. Handles open in it stay in the table, but calls that look up their
    // key get ERROR_KEY_DELETED unless the path is created again.
    parent->subkeys.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  const auto handle = reinterpret_cast<uintptr_t>(key);
  for (const Predefined& p : kPredefined)
    if (p.handle == handle) return ERROR_SUCCESS;
  return Handles().Remove(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::string platform::RegistryHiveFile(HKEY key) {
  for (const Predefined& p : kPredefined) {
    if (p.handle != reinterpret_cast<uintptr_t>(key)) continue;
    const std::string folder = store::Folder();
    // Without this check an empty folder would yield a path at the file system root, such as
    // "/HKLM.reg".
    return folder.empty() ? std::string() : store::HivePath(p.root, folder);
  }
  return {};
}
