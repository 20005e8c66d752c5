/*
 * Finds the component library, loads it and looks up the four functions the host calls it through.
 * The pointers may be used only after Load has returned true. They point into the loaded library,
 * which the destructor closes, so the Module has to outlive every use of them.
 */
#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// Falls back to the current folder when the link cannot be read. readlink adds no terminating
// zero, so the string is built from the returned length.
std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

bool Module::Load(const std::string& path, std::string& error) {
  std::string candidates[2] = {path, {}};
  if (path.empty()) {
    const std::string folder = OwnFolder();
    candidates[0] = folder + "/libscanlink.so";
    candidates[1] = folder + "/../lib/libscanlink.so";
  }
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    // A path given by the user goes straight to dlopen, whose message then explains a missing
    // file. A default place is skipped if nothing is there, but a file that exists and fails to
    // load ends the search.
    if (!path.empty() || access(candidate.c_str(), F_OK) == 0) {
      handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) {
        error = dlerror();
        return false;
      }
      break;
    }
  }
  if (handle_ == nullptr) {
    error = "libscanlink.so is not next to scanhost; name it with --library PATH";
    return false;
  }
  get_class_object = reinterpret_cast<decltype(get_class_object)>(dlsym(handle_, "DllGetClassObject"));
  can_unload = reinterpret_cast<decltype(can_unload)>(dlsym(handle_, "DllCanUnloadNow"));
  register_server = reinterpret_cast<decltype(register_server)>(dlsym(handle_, "DllRegisterServer"));
  unregister_server = reinterpret_cast<decltype(unregister_server)>(dlsym(handle_, "DllUnregisterServer"));
  if (!get_class_object || !can_unload || !register_server || !unregister_server) {
    error = "the library lacks the COM server exports";
    return false;
  }
  return true;
}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}
