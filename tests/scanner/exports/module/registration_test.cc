// DllRegisterServer and DllUnregisterServer against a registry of this test's
// own: the keys of the registrar script, the categories and the type library.
#include "loaded_module.h"
#include "test_folders.h"

#include "platform/registry.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

constexpr char kClass[] = "CLSID\\{B69D5A93-353B-4232-822A-688C6620ECB8}";
constexpr char kTypeLib[] = "TypeLib\\{F52EA31E-84DF-4f3f-8F7E-4885E15A8CB0}";

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The string value `name` (null: the default value) of HKCR\path, or "<none>".
std::string Value(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[PATH_MAX + 64] = {};
  DWORD size = sizeof data, type = 0;
  LONG error = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || type != REG_SZ) return "<none>";
  return data;
}

std::string ModuleRealPath() {
  char* real = realpath(SCANLINK_MODULE_PATH, nullptr);
  std::string path = real != nullptr ? real : "";
  std::free(real);
  return path;
}

class RegistrationTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // Keys of other classes and libraries that must survive.
    for (const char* path : {"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "TypeLib\\{AAAA}\\1.0"}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }
};

TEST_F(RegistrationTest, RegistersTheScriptCategoriesAndTypeLibraryThenRemovesThem) {
  const std::string module = ModuleRealPath();
  const std::string folder = std::filesystem::path(module).parent_path().string();
  ASSERT_EQ(module_.DllRegisterServer(), S_OK);
  ASSERT_EQ(module_.DllRegisterServer(), S_OK);  // again: the same keys

  struct Row {
    std::string path;
    const char* name;
    std::string value;
  } rows[] = {
      {"Orvamo_scanlink.scanner.1", nullptr, "scanner Class"},
      {"Orvamo_scanlink.scanner.1\\CLSID", nullptr, "{B69D5A93-353B-4232-822A-688C6620ECB8}"},
      {"Orvamo_scanlink.scanner", nullptr, "scanner Class"},
      {"Orvamo_scanlink.scanner\\CLSID", nullptr, "{B69D5A93-353B-4232-822A-688C6620ECB8}"},
      {"Orvamo_scanlink.scanner\\CurVer", nullptr, "Orvamo_scanlink.scanner.1"},
      {kClass, nullptr, "scanner Class"},
      {std::string(kClass) + "\\ProgID", nullptr, "Orvamo_scanlink.scanner.1"},
      {std::string(kClass) + "\\VersionIndependentProgID", nullptr, "Orvamo_scanlink.scanner"},
      {std::string(kClass) + "\\InprocServer32", nullptr, module},
      {std::string(kClass) + "\\InprocServer32", "ThreadingModel", "Both"},
      {std::string(kClass) + "\\TypeLib", nullptr, "{F52EA31E-84DF-4f3f-8F7E-4885E15A8CB0}"},
      {std::string(kTypeLib) + "\\1.0", nullptr, "scanlink 1.0 Type Library"},
      {std::string(kTypeLib) + "\\1.0\\0\\win32", nullptr, module},
      {std::string(kTypeLib) + "\\1.0\\FLAGS", nullptr, "0"},
      {std::string(kTypeLib) + "\\1.0\\HELPDIR", nullptr, folder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + (row.name != nullptr ? std::string(" ") + row.name : ""));
    EXPECT_EQ(Value(row.path, row.name), row.value);
  }
  for (const char* category : {"{F2A5E1D0-F075-4A3B-9D2F-908B3BFE2DD2}", "{A2D2C384-2021-4105-B2A5-13313FEC1789}",
                               "{3A10D4E3-3AFF-469F-92EE-1C013F0EB992}"}) {
    EXPECT_TRUE(KeyExists(std::string(kClass) + "\\Implemented Categories\\" + category)) << category;
  }

  ASSERT_EQ(module_.DllUnregisterServer(), S_OK);
  for (const std::string& gone : {std::string("Orvamo_scanlink.scanner.1"), std::string("Orvamo_scanlink.scanner"),
                                  std::string(kClass), std::string(kTypeLib)}) {
    EXPECT_FALSE(KeyExists(gone)) << gone;
  }
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_TRUE(KeyExists("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32"));
  EXPECT_TRUE(KeyExists("TypeLib\\{AAAA}\\1.0"));
  EXPECT_EQ(module_.DllUnregisterServer(), S_OK);  // nothing left to remove
}

TEST_F(RegistrationTest, ProgIdKeysWithForeignSubkeysStay) {
  ASSERT_EQ(module_.DllRegisterServer(), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Orvamo_scanlink.scanner\\Extra", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(module_.DllUnregisterServer(), S_OK);
  EXPECT_TRUE(KeyExists("Orvamo_scanlink.scanner\\Extra"));
  EXPECT_FALSE(KeyExists("Orvamo_scanlink.scanner\\CLSID"));
  EXPECT_FALSE(KeyExists("Orvamo_scanlink.scanner.1"));
}

TEST_F(RegistrationTest, ARegistryThatRefusesWritesGivesItsError) {
  const std::string hive = RegistryFolder() + "/HKCR.reg";
  ASSERT_TRUE(std::filesystem::exists(hive));
  ASSERT_EQ(chmod(hive.c_str(), 0444), 0);
  EXPECT_EQ(module_.DllRegisterServer(), E_ACCESSDENIED);
  EXPECT_FALSE(KeyExists(kClass));
  chmod(hive.c_str(), 0644);
}

}  // namespace
