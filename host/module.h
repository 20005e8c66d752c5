// libscanlink.so loaded as a driver host loads it: by path, through its four
// exports only.
#pragma once
#include "scanlink/exports.h"
#include "scanlink/interfaces.h"

#include <string>

class Module {
 public:
  // `path` empty: libscanlink.so next to scanhost (or in ../lib when installed).
  bool Load(const std::string& path, std::string& error);
  ~Module();

  decltype(&DllGetClassObject) get_class_object = nullptr;
  decltype(&DllCanUnloadNow) can_unload = nullptr;
  decltype(&DllRegisterServer) register_server = nullptr;
  decltype(&DllUnregisterServer) unregister_server = nullptr;

 private:
  void* handle_ = nullptr;
};
