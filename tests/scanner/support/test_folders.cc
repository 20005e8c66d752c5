#include "test_folders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

struct Folders {
  std::string root;
  pid_t owner;
  Folders() : owner(getpid()) {
    char name[] = "/tmp/scanlink-test-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    root = name;
    std::filesystem::create_directory(root + "/registry");
    std::filesystem::create_directory(root + "/locks");
    std::filesystem::create_directory(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    setenv("SCANLINK_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("SCANLINK_LOCK_DIR", (root + "/locks").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  }
  ~Folders() {
    // Forked children leave the folder to the process that made it.
    if (getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Folders& Instance() {
  static Folders folders;
  return folders;
}

// Set the environment before any test runs.
const bool made = (Instance(), true);

}  // namespace

const std::string& TestFolder() { return Instance().root; }
std::string RegistryFolder() { return Instance().root + "/registry"; }
