// libscanlink.so loaded as a driver host loads it: by path, through its four
// exports only.
#pragma once
#include "scanlink/interfaces.h"

#include <string>

class Module {
 public:
  // `path` empty: libscanlink.so next to scanhost (or in ../lib when installed).
  bool Load(const std::string& path, std::string& error);
  ~Module();

  HRESULT (*get_class_object)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*can_unload)() = nullptr;
  HRESULT (*register_server)() = nullptr;
  HRESULT (*unregister_server)() = nullptr;

 private:
  void* handle_ = nullptr;
};
