// A scanner object over a registry of its own: small .reg fixtures of the
// imaging class key, a neighbour table file, and the sessions a test opened.
#pragma once
#include "device_settings.h"
#include "scanner_fixture.h"
#include "session.h"

#include "temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>


// Includes the root's name because .reg section headers spell it out. The read helpers take the
// root as a handle instead, and their paths leave it out.
inline const std::string kClassKey = std::string("HKEY_LOCAL_MACHINE\\") + kImagingClassPath;

// One instance: its values, and those of its DeviceData, in .reg text.
inline std::string InstanceText(const std::string& instance, const std::string& values, const std::string& data) {
  // The values and data go in verbatim, so callers pass complete .reg lines. Instance "0000"
  // yields two sections, one ending in \0000 and one in \0000\DeviceData.
  return "[" + kClassKey + "\\" + instance + "]\n" + values + "\n[" + kClassKey + "\\" + instance + "\\DeviceData]\n" +
         data + "\n";
}

// Answers nullopt for a missing key, a missing value, or one that does not fit the 260-byte
// buffer, so a test cannot tell these apart.
inline std::optional<std::string> ReadString(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  char buffer[260] = {};
  DWORD size = sizeof(buffer), type = 0;
  LONG error = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  // Closed before the result is judged, so the failing path releases the key too.
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return std::nullopt;
  return std::string(buffer);
}

// A value of another type counts as absent, even when it fits in four bytes.
inline std::optional<uint32_t> ReadDword(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0, size = sizeof(value), type = 0;
  LONG error = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

inline const std::string kDeviceData = std::string(kImagingClassPath) + "\\0000\\DeviceData";
inline const std::string kUserSettings = "Software\\Brackwell\\Morvane\\Tarn Settings\\0000_Model X";

// Both environment variables are set before the base fixture's SetUp, so what that reads from the
// registry already comes from this test's folder.
class DeviceSettingsTest : public ScannerTest {
 protected:
  void SetUp() override {
    const char* before = std::getenv("SCANLINK_REGISTRY_DIR");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    saved_ = before != nullptr ? before : "";
    registry_ = folder_.subfolder("registry");
    setenv("SCANLINK_REGISTRY_DIR", registry_.c_str(), 1);
    setenv("SCANLINK_NEIGHBOUR_TABLE", (folder_ / "arp").c_str(), 1);
    ScannerTest::SetUp();
  }
  void TearDown() override {
    // Sessions are closed while the base fixture still holds the scanner they belong to.
    CloseAll();
    ScannerTest::TearDown();
    // Gives the owner read and write access again in case a test changed the mode. A missing file
    // does no harm, as the result is ignored.
    chmod((registry_ + "/HKLM.reg").c_str(), 0600);
    setenv("SCANLINK_REGISTRY_DIR", saved_.c_str(), 1);
    unsetenv("SCANLINK_NEIGHBOUR_TABLE");
  }

  // Each write replaces the whole file, so a test passes everything it needs in one body.
  void WriteMachine(const std::string& body) { Write("HKLM.reg", body); }
  void Write(const std::string& file, const std::string& body) {
    std::ofstream(registry_ + "/" + file) << "REGEDIT4\n\n" << body;
  }
  void WriteNeighbours(const std::string& rows) {
    std::ofstream(folder_ / "arp") << "IP address       HW type     Flags       HW address            Mask     Device\n"
                                   << rows;
  }

  // Opens `name` and answers the session's address and instance key.
  std::pair<std::string, std::string> Open(const std::u16string& name, uint32_t io_type) {
    uint32_t handle = 0, error = 99;
    EXPECT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(name.c_str()), io_type, &handle, &error), S_OK);
    // Recorded even when the open failed, because the EXPECT above does not stop the function. The
    // caller then gets two empty strings.
    handles_.push_back(handle);
    SessionRef session = SessionFromHandle(handle);
    if (!session) return {};
    return {session->state.IODevName, session->state.InstanceKey};
  }

  uint32_t LastHandle() const { return handles_.empty() ? 0 : handles_.back(); }

  void CloseAll() {
    for (uint32_t handle : handles_) {
      uint32_t error = 0;
      Close(handle, &error);
    }
    // Cleared so that TearDown does not close the same handles again after a test has called
    // CloseAll itself.
    handles_.clear();
  }

  // The cast is not checked at run time and relies on scanner_ being a CScanner.
  const CScanner::DeviceSettings& Settings() const { return static_cast<CScanner*>(scanner_)->device_settings(); }

  test_support::TempFolder folder_{"scanlink-settings"};
  std::string registry_;
  std::string saved_;
  std::vector<uint32_t> handles_;
};

