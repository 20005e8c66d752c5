/*
 * Makes one temporary folder for the process and points the registry, lock, runtime and temp
 * variables into it during static initialisation.
 */
#include "test_folders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "temp_folder.h"

namespace {

struct Folders {
  test_support::TempFolder root{"scanlink-test"};
  Folders() {
    if (root.path().empty()) throw std::runtime_error("cannot make the test folder");
    setenv("SCANLINK_REGISTRY_DIR", root.subfolder("registry").c_str(), 1);
    setenv("SCANLINK_LOCK_DIR", root.subfolder("locks").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.subfolder("runtime").c_str(), 1);
    setenv("TMPDIR", root.subfolder("tmp").c_str(), 1);
  }
};

// Built on first use, so a caller in another file's static initialiser still finds the folders
// made.
Folders& Instance() {
  static Folders folders;
  return folders;
}

// Set the environment before any test runs.
const bool made = (Instance(), true);

}  // namespace

const std::string& TestFolder() { return Instance().root.path(); }
std::string RegistryFolder() { return Instance().root / "registry"; }
